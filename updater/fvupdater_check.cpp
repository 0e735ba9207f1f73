// The update check: the cached archive, the abort of a running download, the
// preconditions and the start of the feed request.
#include "updater/fvupdater.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {
// An archive older than this is downloaded anew rather than installed.
constexpr qint64 kCachedArchiveMaxAgeSecs = 10800;
}

// Nothing is touched when the ".metadata" file is absent. Otherwise the archive is kept only when
// it exists, is at most kCachedArchiveMaxAgeSecs old, and is exactly as long as the second ';'
// field of the metadata's first line. For example, "x;1048576" beside a 1048576-byte archive
// installs it; every other case deletes both files.
bool FvUpdater::handleCachedArchive()
{
    const QString archivePath = applicationDirectory + updateFileName;
    const QString metadataPath = archivePath + QStringLiteral(".metadata");
    if (!QFile::exists(metadataPath))
        return false;

    auto removeBoth = [&] {
        QFile::remove(archivePath);
        QFile::remove(metadataPath);
    };

    const QFileInfo archive(archivePath);
    if (!archive.exists()) {
        removeBoth();
        qDebug() << "[FW]:" << "CheckForUpdates" << "Removed invalid/old download + metadata";
        return false;
    }
    // secsTo is positive for an archive modified in the past. One written 4 hours ago gives 14400
    // > 10800 and is removed.
    if (archive.lastModified().secsTo(QDateTime::currentDateTime()) > kCachedArchiveMaxAgeSecs) {
        qDebug() << "[FW]:" << "CheckForUpdates" << "Cached bundle is older than 3 hours;removing for fresh download.";
        removeBoth();
        qDebug() << "[FW]:" << "CheckForUpdates" << "Removed invalid/old download + metadata";
        return false;
    }

    QFile metadata(metadataPath);
    if (metadata.open(QIODevice::ReadOnly)) {
        QString line = QString::fromUtf8(metadata.readLine());
        metadata.close();
        // Strips the line ending so "x;123\r\n" yields "123" and not a field that fails to parse.
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // KeepEmptyParts keeps the size at index 1 even when the first field is empty: ";123"
        // gives ["", "123"].
        const QStringList parts = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        if (parts.size() >= 2) {
            bool isNumber = false;
            const qulonglong expected = parts.at(1).toULongLong(&isNumber, 10);
            if (isNumber) {
                const QFileInfo current(archivePath);
                if (current.exists() && static_cast<qulonglong>(current.size()) == expected) {
                    qDebug() << "[FW]:" << "CheckForUpdates" << "Found complete, fresh download, installing now";
                    InstallUpdateFromDownloadedFile(true);
                    return true;
                }
                qWarning() << "[FW]:" << "CheckForUpdates" << "Size mismatch or missing:" << current.exists()
                           << current.size() << "vs expected" << expected;
            }
        }
    }
    // Reached when the metadata cannot be opened, has fewer than two fields, holds a non-numeric
    // size, or the sizes differ.
    removeBoth();
    qDebug() << "[FW]:" << "CheckForUpdates" << "Removed invalid download + metadata";
    return false;
}

// Steps run in a fixed order. A usable cached archive is installed without any feed request. A
// running download is aborted and the call returns false, so a second check acts as a cancel. Only
// after that does the feed check begin.
bool FvUpdater::CheckForUpdates(bool silentAsMuchAsItCouldGet)
{
    qWarning() << "[FW]:" << "CheckForUpdates";

    if (handleCachedArchive())
        return true;

    if (updateReply && updateReply->isRunning()) {
        qDebug() << "[FW]:" << "abortUpdate";
        abortRunningDownload();
        emit UIElementLock(-2);
        return false;
    }

    // Emitted before the preconditions, so a failing precondition shows 1 followed by -1.
    emit UIElementLock(1);
    qDebug() << "[FW]" << "CheckForUpdates" << "started...";

    auto fail = [this] {
        emit UIElementLock(-1);
        qCritical() << "[FW]:" << "CheckForUpdates" << "Ended fail...";
        return false;
    };

    if (feedUrl.isEmpty()) {
        qWarning() << "[FW]: Please set feed URL via setFeedURL() before calling CheckForUpdates().";
        return fail();
    }

    // Set only after the address check, so an empty feedUrl fails whatever the requested silence.
    silentCheck = silentAsMuchAsItCouldGet;

    if (QCoreApplication::organizationName().isEmpty() || QCoreApplication::organizationDomain().isEmpty()
        || QCoreApplication::applicationName().isEmpty() || QCoreApplication::applicationVersion().isEmpty()) {
        qCritical() << "[FW]: Application metadata (org, domain, name, version) must be set.";
        return fail();
    }

    if (feedReply) {
        // Its error and finished handlers run during the abort and dispose of it.
        requestAborted = true;
        feedReply->abort();
    }
    // Also left set by a time-out or an aborted download: the new request
    // must not be taken for an aborted one.
    requestAborted = false;

    // httpFeedDownloadFinished counts redirects against kMaxFeedRedirects; each new check starts
    // from zero.
    feedRedirects = 0;
    startDownloadFeed(QUrl(feedUrl));
    qDebug() << "[FW]:" << "CheckForUpdates" << "Ended ok...";
    return true;
}

void FvUpdater::feedTimeout()
{
    qWarning() << "[FW]: feed download timeouted!";
    stopFeedTimers();
    if (feedReply) {
        // requestAborted makes httpFeedDownloadFinished dispose of the reply and report -2 instead
        // of parsing it. The -3 emitted afterwards marks the time-out.
        requestAborted = true;
        feedReply->abort();
    }
    emit UIElementLock(-3);
}
