// Log upload for support. Comes with its own change; until then the entry
// points only log their names.
#include "updater/fvupdater.h"

#include <QDebug>

bool FvUpdater::uploadLogFiles(QString userId, QString userToken, QString userSalt, QString userRand,
                               QString userHash)
{
    Q_UNUSED(userId);
    Q_UNUSED(userToken);
    Q_UNUSED(userSalt);
    Q_UNUSED(userRand);
    Q_UNUSED(userHash);
    qDebug() << "[FW]:" << "uploadLogFiles";
    return false;
}

void FvUpdater::LogUploadProgress(qint64 sent, qint64 total)
{
    Q_UNUSED(sent);
    Q_UNUSED(total);
    qDebug() << "[FW]:" << "LogUploadProgress";
}

void FvUpdater::logSlotFinished()
{
    qDebug() << "[FW]:" << "logSlotFinished";
}

void FvUpdater::logSlotReadyRead()
{
    qDebug() << "[FW]:" << "logSlotReadyRead";
}

void FvUpdater::logSlotError(QNetworkReply::NetworkError e)
{
    Q_UNUSED(e);
    qDebug() << "[FW]:" << "logSlotError";
}

void FvUpdater::logSlotSslErrors(QList<QSslError> e)
{
    Q_UNUSED(e);
    qDebug() << "[FW]:" << "logSlotSslErrors";
}
