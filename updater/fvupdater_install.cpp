// Installation side of the updater: the clean-up of backups from an earlier
// installation and the restart. The full download and the installer itself
// come with their own change; their entry points only log until then.
#include "updater/fvupdater.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

void FvUpdater::removeOldVersionFiles(QString dir)
{
    const QString root = dir.isEmpty() ? applicationDirectory : dir;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = QFileInfo(path).suffix();
        if (suffix != QLatin1String("oldversion") && suffix != QLatin1String("oldversion2"))
            continue;
        if (!QFile::remove(path))
            qDebug() << "[FW]: Error: Unable to clean up file: " << path;
    }
}

void FvUpdater::restartApplication()
{
    const QString program = QCoreApplication::applicationFilePath();
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    const QString currentPath = QDir::currentPath();
    qDebug() << "[FW]: start new instance..." << program << "args:" << args << "curr path: " << currentPath;
    // The new process waits for this one to end before it takes over.
    qputenv("KWB_VELLARO_DELAYED", "2");
    QProcess::startDetached(program, args, currentPath);
    qDebug() << "[FW]: Quit scheduled";
    emit appQuit();
}

void FvUpdater::InstallUpdate()
{
    qDebug() << "[FW]:" << "InstallUpdate";
}

void FvUpdater::InstallUpdateFromDownloadedFile(bool from_metadata)
{
    Q_UNUSED(from_metadata);
    qDebug() << "[FW]:" << "InstallUpdateFromDownloadedFile";
}

void FvUpdater::startFullUpdate()
{
    qDebug() << "[FW]:" << "startFullUpdate";
}

void FvUpdater::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_UNUSED(bytesReceived);
    Q_UNUSED(bytesTotal);
    qDebug() << "[FW]:" << "downloadProgress";
}

void FvUpdater::downloadTimeout()
{
    qDebug() << "[FW]:" << "downloadTimeout";
}

void FvUpdater::slotError(QNetworkReply::NetworkError e)
{
    Q_UNUSED(e);
    qDebug() << "[FW]:" << "slotError";
}

void FvUpdater::httpUpdateDownloadFinished()
{
    qDebug() << "[FW]:" << "httpUpdateDownloadFinished";
}

bool FvUpdater::revertOldVersionFiles(QuaZip &zip)
{
    Q_UNUSED(zip);
    qDebug() << "[FW]:" << "revertOldVersionFiles";
    return true;
}

bool FvUpdater::unzipUpdate(QuaZip &zip, QString extDirPath, QString singleFileName)
{
    Q_UNUSED(zip);
    Q_UNUSED(extDirPath);
    Q_UNUSED(singleFileName);
    qDebug() << "[FW]:" << "unzipUpdate";
    return false;
}

void FvUpdater::onPartialUpdateCompleted(bool success)
{
    Q_UNUSED(success);
    qDebug() << "[FW]:" << "onPartialUpdateCompleted";
}

void FvUpdater::onPartialUpdateProgress(QString message)
{
    qDebug() << "[FW]: Partial update progress:" << message;
}
