// The upload pass and the segment upload: entry points only so far. A pass
// ends at once with "nothing to do now", so the owner's tick keeps running.
#include "upload/uploadqueue.h"

#include <QDebug>
#include <QTimer>

void UploadQueue::processQueue()
{
    qDebug() << "[UP]:" << "processQueue";
    is_running = 1;
    currentFileId = 0;
    endPass(0);
}

void UploadQueue::uploadChunkNext()
{
    qDebug() << "[UP]:" << "uploadChunkNext";
    endPass(0);
}

void UploadQueue::slotFinished()
{
    qDebug() << "[UP]:" << "slotFinished";
}

void UploadQueue::slotReadyRead()
{
    qDebug() << "[UP]:" << "slotReadyRead" << " SLOT";
}

void UploadQueue::slotError(QNetworkReply::NetworkError e)
{
    qDebug() << "[UP]:" << "slotError" << e;
}

void UploadQueue::slotSslErrors(QList<QSslError> e)
{
    qDebug() << "[UP]:" << "slotSslErrors" << e;
}

bool UploadQueue::uploadCheckReAuthNeeded()
{
    return false;
}

void UploadQueue::uploadProgress(qlonglong sent, qlonglong total)
{
    Q_UNUSED(sent)
    Q_UNUSED(total)
    uploadTimer->start(kUploadTimeoutMs);
}

void UploadQueue::uploadTimeout()
{
    qDebug() << "[UP]:" << "uploadTimeout";
}
