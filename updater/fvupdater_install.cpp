// The full update: the install request, the full download and its checks,
// the installer with its backups, extraction and revert, the recovery of an
// installation cut short, the clean-up of backups and the restart.
#include "updater/fvupdater.h"

#include "core/logging.h"
#include "updater/centraldirectory.h"
#include "updater/fvavailableupdate.h"
#include "updater/fvignoredversions.h"
#include "updater/fvredact.h"
#include "updater/partialupdateworker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

// Downloads, verifies and installs a full update archive, and recovers from an installation that
// was cut short. InstallUpdate reuses a partial plan or a complete archive already on disk for the
// proposed hash; otherwise it starts the partial run on a worker thread, and
// onPartialUpdateCompleted falls back to startFullUpdate when that run fails. The full download
// streams the reply into the archive file, feeding a running SHA-1 and refusing bytes past the
// announced length; httpUpdateDownloadFinished then checks size, digest, signature and zip before
// installing or writing a metadata line for later. InstallUpdateFromDownloadedFile checks
// everything again, writes a journal, renames old files to backups, extracts, reverts on failure
// and restarts. Every method here shares the updateInProgress flag, and installStepHook runs
// between the installation's steps.
void (*FvUpdater::installStepHook)() = nullptr;

namespace {

// Twenty minutes, restarted by every progress signal, so it bounds a stall rather than the whole
// download.
constexpr int kDownloadTimeoutMs = 1200000;
// 268435456 bytes is 256 MiB, the most the reply buffers before takeDownloadedData drains it.
constexpr qint64 kDownloadReadBuffer = 268435456;
// Free space demanded on top of the summed uncompressed entry sizes.
constexpr qint64 kFreeSpaceReserve = 100000000;
constexpr qint64 kHashBlock = 8192;
constexpr qint64 kExtractBlock = 1048576;
// Number of flush attempts while buffered download bytes remain; see the wait loop in
// httpUpdateDownloadFinished.
constexpr int kWriteRetries = 1000;
constexpr int kWriteRetryMs = 50;
// Passed to readLine, so a metadata file without a newline is read only up to 65536 bytes.
constexpr qint64 kMetadataLineMax = 65536;
// Recovery treats a journal whose first line differs as unreadable and deletes it without
// restoring anything.
const char kJournalHeader[] = "vellaro install journal 1";
// removeBackupsBelow matches these by QFileInfo::suffix, the text after the last dot, so
// "app.oldversion2" yields "oldversion2".
const char kBackupSuffix[] = ".oldversion";
const char kRevertSuffix[] = ".oldversion2";
// Unix file type bits of a zip entry's external attributes (high 16 bits).
constexpr quint32 kUnixTypeMask = 0170000;
// Compared with the external attributes after masking with kUnixTypeMask, so only the file-type
// bits count.
constexpr quint32 kUnixSymlink = 0120000;
// Host system id stored in the upper byte of versionCreated; only entries made on this host carry
// Unix mode bits.
constexpr int kHostUnix = 3;

// A hook point placed after each move, creation and write of the installation, so a hook can run
// at every point where it could be cut short.
void installStep()
{
    if (FvUpdater::installStepHook)
        FvUpdater::installStepHook();
}

// Pushes Qt's buffer to the descriptor, then asks the OS to write it out; false when either step
// fails.
bool syncToDisk(QFile &file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

// Hashes from the current position to the end in 8 KiB blocks and returns the raw 20-byte digest,
// not hex, so callers compare it with QByteArray::fromHex. A read error also yields an empty block
// and ends the loop.
QByteArray fileSha1(QFile &file)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray block;
    while (!(block = file.read(kHashBlock)).isEmpty())
        hash.addData(block);
    return hash.result();
}

bool isDirectoryEntry(const QString &name)
{
    // Zip folder entries are the names ending in a separator, e.g. "lib/" or "lib\".
    return name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
}

QString entryPath(const QString &root, const QString &name)
{
    // cleanPath merges doubled separators and resolves ".." segments: root "/app" and "lib/x.so"
    // give "/app/lib/x.so". Containment is decided by isSafeEntryName, not here.
    return QDir::cleanPath(root + QLatin1Char('/') + name);
}

QString moveLine(const QString &from, const QString &to)
{
    return QStringLiteral("Moving file %1 to %2").arg(from, to);
}

// The mode an extracted file gets: the archive's own for an entry made on a
// Unix host, else that of the file it replaces.
QFile::Permissions entryPermissions(const QuaZipFileInfo64 &info, const QString &backup, bool *known)
{
    *known = true;
    // Mode bits sit in the upper 16 bits; a zero there means the creator stored no mode, so the
    // entry falls through to the replaced file's mode.
    if ((info.versionCreated >> 8) == kHostUnix && (info.externalAttr >> 16) != 0)
        return info.getPermissions();
    if (QFileInfo::exists(backup))
        return QFileInfo(backup).permissions();
    *known = false;
    // known is false only when the entry has no Unix mode and no backup exists, i.e. a new file;
    // its mode is then left as created.
    return {};
}

const char *networkErrorName(QNetworkReply::NetworkError e)
{
    // Looks the value up by name through the meta-object; a value that is not a declared
    // enumerator gives null, hence the fallback.
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e);
    return name ? name : "UnknownNetworkError";
}

} // namespace

// --- Clean-up, recovery and restart ------------------------------------------

void FvUpdater::removeOldVersionFiles(QString dir)
{
    // An empty argument means the application directory.
    const QString root = dir.isEmpty() ? applicationDirectory : dir;
    // An installation cut short is put back whole before its backups go.
    // While part of it could not be put back, the backups are all that is
    // left of the old files: they stay for the next start to try again.
    if (!recoverInterruptedInstall(root)) {
        qWarning() << "[FW]: Backups kept until the previous version is restored";
        return;
    }
    // Reached only when there was no journal, the journal was unreadable, or every file it names
    // was put back.
    removeBackupsBelow(root);
}

// Walks the tree recursively and deletes every file ending in either backup suffix. Symlinked
// folders are not descended into, though a link whose name ends in a backup suffix is itself
// removed. A failed removal is only logged.
void FvUpdater::removeBackupsBelow(const QString &dir)
{
    // Hidden and system entries are not the installation's: neither listed
    // nor descended into.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            removeBackupsBelow(entry.absoluteFilePath());
            continue;
        }
        const QString suffix = entry.suffix();
        if (suffix != QLatin1String("oldversion") && suffix != QLatin1String("oldversion2"))
            continue;
        if (!QFile::remove(entry.absoluteFilePath()))
            qDebug() << "[FW]: Error: Unable to clean up file: " << entry.absoluteFilePath();
    }
}

QString FvUpdater::journalPath(const QString &root) const
{
    // The journal sits in the root folder and is named after the update archive plus ".journal".
    return QDir(root).filePath(updateFileName + QStringLiteral(".journal"));
}

// Writes the header line, then one UTF-8 line per entry, each ending in a newline. QSaveFile
// writes to a temporary file and renames it only on commit, so a crash leaves either no journal or
// a complete one. Returns false on an open failure, a short write or a failed commit.
bool FvUpdater::writeInstallJournal(const QString &root, const QStringList &lines)
{
    QSaveFile journal(journalPath(root));
    if (!journal.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = QByteArray(kJournalHeader) + '\n';
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    // commit() syncs the file before it takes the journal's name.
    return journal.write(text) == text.size() && journal.commit();
}

void FvUpdater::removeInstallJournal(const QString &root)
{
    // A missing journal is not an error here.
    QFile::remove(journalPath(root));
    // The removal is what makes the installation final.
    const int fd = ::open(QFile::encodeName(QDir::cleanPath(root)).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Undoes a journalled installation and returns true when no journal exists, when it was unreadable
// and removed, or when every step succeeded. Any failure keeps the journal and returns false, so
// the next start tries again.
bool FvUpdater::recoverInterruptedInstall(const QString &root)
{
    QFile journal(journalPath(root));
    if (!journal.exists())
        return true;
    qWarning() << "[FW]: An update installation was interrupted; restoring the previous version";
    QStringList lines;
    if (journal.open(QIODevice::ReadOnly)) {
        lines = QString::fromUtf8(journal.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        journal.close();
    }
    // A journal that cannot be opened yields no lines and takes this branch too.
    if (lines.value(0) != QLatin1String(kJournalHeader)) {
        qWarning() << "[FW]: The install journal is unreadable; removed";
        removeInstallJournal(root);
        return true;
    }
    int restored = 0;
    int removed = 0;
    int failed = 0;
    QStringList createdDirs;
    for (const QString &line : lines.mid(1)) {
        // Each line is a two-character tag and an entry name: "B bin/app" gives kind "B " and name
        // "bin/app". Lines with any other tag are ignored.
        const QString kind = line.left(2);
        const QString name = line.mid(2);
        // Names that fail the check are neither restored nor removed.
        if (!isSafeEntryName(name, root))
            continue;
        const QString path = entryPath(root, name);
        if (kind == QLatin1String("B ")) {
            const QString backup = path + QLatin1String(kBackupSuffix);
            const QFileInfo backupInfo(backup);
            if (!backupInfo.exists())
                continue; // never moved aside: the old file is still in place
            if (!backupInfo.isFile()) {
                // Something else holds the name (the reason the move failed):
                // the old file was never moved aside and stays.
                qWarning() << "[FW]: Not a backup, left alone:" << backup;
                continue;
            }
            // QFile::rename does not overwrite an existing target, so whatever the installation
            // put at the path goes first.
            QFile::remove(path);
            if (QFile::rename(backup, path)) {
                ++restored;
            } else {
                ++failed;
                qCritical() << "[FW]: Unable to restore" << path;
            }
        } else if (kind == QLatin1String("N ")) {
            // A file the installation created is removed, as is a link standing in its place; a
            // path that is still absent counts as nothing.
            if (QFileInfo(path).isFile() || QFileInfo(path).isSymLink()) {
                if (QFile::remove(path))
                    ++removed;
                else
                    ++failed;
            }
        } else if (kind == QLatin1String("D ")) {
            // Folders are only collected here; they can be removed once the files in them are
            // gone.
            createdDirs.prepend(path);
        }
    }
    // Deepest first; only what the installation left empty.
    std::sort(createdDirs.begin(), createdDirs.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &dir : createdDirs)
        QDir().rmdir(dir);
    qWarning() << "[FW]: Interrupted installation undone: restored" << restored << "files, removed" << removed
               << "new files, failed" << failed;
    // The journal and the backups both survive a partial failure; removeOldVersionFiles then keeps
    // the backups as well.
    if (failed != 0)
        return false;
    removeInstallJournal(root);
    return true;
}

// Starts the same executable, detached, with the same arguments and working directory and one
// added environment variable, then emits appQuit. It does not wait for the new process; ending
// this one is left to whoever handles the signal.
void FvUpdater::restartApplication()
{
    const QString program = QCoreApplication::applicationFilePath();
    QStringList args = QCoreApplication::arguments();
    // The first argument is the program itself, which setProgram already supplies.
    if (!args.isEmpty())
        args.removeFirst();
    const QString currentPath = QDir::currentPath();
    qDebug() << "[FW]: start new instance..." << program << "args:" << args << "curr path: " << currentPath;
    // The new process waits for this one to end before it takes over; only
    // its environment says so.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KWB_VELLARO_DELAYED"), QStringLiteral("2"));
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(currentPath);
    process.setProcessEnvironment(env);
    process.startDetached();
    qDebug() << "[FW]: Quit scheduled";
    emit appQuit();
}

// --- Install request ----------------------------------------------------------

void FvUpdater::InstallUpdate()
{
    // Each refusal or failure below reports its own code through UIElementLock.
    if (updateInProgress) {
        qWarning() << "Abort Update: Update process is already running.";
        emit UIElementLock(-2);
        return;
    }
    updateInProgress = true;
    if (!proposedUpdate) {
        qWarning() << "Abort Update: No update prososed! This should not happen.";
        updateInProgress = false;
        emit UIElementLock(-3);
        return;
    }
    const QString proposedHash = proposedUpdate->sha1Hash();
    qDebug() << "[FW]: Last hashes cached:" << partialUpdateHash << " == proposed:" << proposedHash;

    // partialUpdateHash is set by onPartialUpdateCompleted, so a match means a plan for this very
    // version is still cached. The flag is cleared before InstallUpdateFromDownloadedFile because
    // that method refuses to run while it is set.
    if (partialUpdateHash == proposedHash && !partialUpdateEntries.isEmpty()) {
        qDebug() << "[FW]: Partial update is already avaliable";
        if (autoInstall) {
            updateInProgress = false;
            InstallUpdateFromDownloadedFile(false);
            emit updatedFinishedSuccessfully();
            emit UIElementLock(0);
        } else {
            emit updatedFinishedSuccessfully();
            emit UIElementLock(0);
            updateInProgress = false;
        }
        return;
    }

    const QString archivePath = applicationDirectory + updateFileName;
    const QString metadataPath = archivePath + QStringLiteral(".metadata");
    const QFileInfo archive(archivePath);
    // An archive counts as complete only with its metadata file, the announced size and a SHA-1
    // equal to the proposed hex hash; it is then reused without downloading.
    if (archive.isFile() && QFile::exists(metadataPath) && archive.size() == qint64(proposedUpdate->enclosureLength())) {
        QFile file(archivePath);
        if (file.open(QIODevice::ReadOnly)
            && fileSha1(file) == QByteArray::fromHex(proposedHash.toLatin1())) {
            qDebug() << "[FW]: zip file is already avaliable and fully downloaded";
            updateInProgress = false;
            if (autoInstall)
                InstallUpdateFromDownloadedFile(false);
            emit updatedFinishedSuccessfully();
            emit UIElementLock(0);
            return;
        }
    }

    const QUrl url = proposedUpdate->enclosureUrl();
    qDebug() << "[FW]: URI:" << url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();

    // An archive that failed those checks is deleted together with its metadata.
    if (QFile::exists(archivePath)) {
        qDebug() << "[FW]: Deleting previously downloaded update: " << updateFileName;
        removeDownloadedUpdate();
    }

    // When the hashes match but no plan is cached, the partial run for this version already ended
    // without one, so nothing more is fetched.
    if (partialUpdateHash != proposedHash) {
        partialUpdateEntries.clear();
        updateUrl = url;
        startPartialUpdate();
        return;
    }
    qDebug() << "[FW]: exiting after comparing hashes";
    emit updatedFinishedSuccessfully();
    emit UIElementLock(0);
    updateInProgress = false;
}

// The first call creates the thread and worker and starts the run when the thread starts; later
// calls reuse the running thread through a queued invocation. The run's arguments are copied into
// locals, so it keeps the values it started with.
void FvUpdater::startPartialUpdate()
{
    const QUrl url = updateUrl;
    const ulong zipSize = proposedUpdate->enclosureLength();
    const QString root = applicationDirectory;
    const QString fileName = updateFileName;
    // The run's own network manager goes through the same proxy.
    partialUpdateProxy = networkManager.proxy();
    if (partialUpdateThread) {
        // A queued call runs doPartialUpdate on the worker's own thread rather than this one.
        QMetaObject::invokeMethod(partialUpdateWorker, "doPartialUpdate", Qt::QueuedConnection, Q_ARG(QUrl, url),
                                  Q_ARG(ulong, zipSize), Q_ARG(QString, root), Q_ARG(QString, fileName));
        return;
    }
    partialUpdateThread = new QThread(this);
    partialUpdateWorker = new PartialUpdateWorker(this);
    partialUpdateWorker->moveToThread(partialUpdateThread);
    PartialUpdateWorker *worker = partialUpdateWorker;
    // QThread::started is emitted from the new thread, and a direct connection runs the lambda
    // there.
    connect(partialUpdateThread, &QThread::started, worker,
            [worker, url, zipSize, root, fileName] { worker->doPartialUpdate(url, zipSize, root, fileName); },
            Qt::DirectConnection);
    connect(worker, &PartialUpdateWorker::partialUpdateCompleted, this, &FvUpdater::onPartialUpdateCompleted);
    connect(worker, &PartialUpdateWorker::partialUpdateProgress, this, &FvUpdater::onPartialUpdateProgress);
    partialUpdateThread->start(QThread::InheritPriority);
}

// On failure it falls back to the full download. On success it records the hash so InstallUpdate
// recognises the plan. An empty plan ends the update. Without autoInstall the plan is kept for a
// later InstallUpdateFromDownloadedFile. Otherwise it is installed and the application restarts,
// and a failed install drops the plan and downloads the full archive.
void FvUpdater::onPartialUpdateCompleted(bool success)
{
    qDebug() << "[FW]: Partial update completed with result:" << success;
    if (!success) {
        qDebug() << "[FW]: Partial update failed, proceeding with full update";
        startFullUpdate();
        return;
    }
    qDebug() << "[FW]: Partial update succeeded";
    partialUpdateHash = proposedUpdate ? proposedUpdate->sha1Hash() : QString();
    if (partialUpdateEntries.isEmpty()) {
        emit updatedFinishedSuccessfully();
        emit UIElementLock(-4);
        updateInProgress = false;
        return;
    }
    if (!autoInstall) {
        emit downloadFinishedSuccessfully();
        emit UIElementLock(4);
        updateInProgress = false;
        return;
    }
    if (installPartialUpdate(partialUpdateEntries, applicationDirectory)) {
        partialUpdateEntries.clear();
        restartApplication();
        return;
    }
    qDebug() << "[FW]: Failed to install partial update, proceeding with full update";
    partialUpdateEntries.clear();
    startFullUpdate();
}

void FvUpdater::onPartialUpdateProgress(QString message)
{
    qDebug() << "[FW]: Partial update progress:" << message;
}

// --- Full download ------------------------------------------------------------

void FvUpdater::removeDownloadedUpdate()
{
    // Removes the archive and its metadata; absent files are not an error.
    const QString archivePath = applicationDirectory + updateFileName;
    QFile::remove(archivePath);
    QFile::remove(archivePath + QStringLiteral(".metadata"));
}

// Closes and deletes the download file and the running hash. Both pointers may already be null.
// The file on disk is kept.
void FvUpdater::closeDownloadFile()
{
    if (downloadFile) {
        downloadFile->close();
        delete downloadFile;
        downloadFile = nullptr;
    }
    delete downloadHash;
    downloadHash = nullptr;
}

void FvUpdater::releaseUpdateReply()
{
    if (updateReply) {
        // deleteLater, because this can run inside a slot the reply itself is signalling.
        updateReply->deleteLater();
        updateReply = nullptr;
    }
}

// Tears down the reply, the open file and the files on disk, then reports -1.
void FvUpdater::failFullDownload()
{
    releaseUpdateReply();
    closeDownloadFile();
    removeDownloadedUpdate();
    updateInProgress = false;
    emit UIElementLock(-1);
}

void FvUpdater::startFullUpdate()
{
    qDebug() << "[FW]: Starting full update";
    // Left set by a download given up earlier; this one is new.
    requestAborted = false;
    closeDownloadFile();
    downloadFile = new QFile();
    QNetworkRequest request(updateUrl);
    updateReply = networkManager.get(request);
    updateReply->setReadBufferSize(kDownloadReadBuffer);

    qDebug() << "[FW]: Writing downloaded file into " << updateFileName;
    downloadFile->setFileName(applicationDirectory + updateFileName);
    // Truncate discards bytes left from an earlier attempt, since the running hash starts empty.
    const bool opened = downloadFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
    downloadHash = new QCryptographicHash(QCryptographicHash::Sha1);

    connect(updateReply, &QNetworkReply::finished, this, &FvUpdater::httpUpdateDownloadFinished);
    connect(updateReply, &QNetworkReply::errorOccurred, this, &FvUpdater::slotError);
    connect(updateReply, &QNetworkReply::downloadProgress, this, &FvUpdater::downloadProgress);

    // The reply is disconnected before abort, so the abort's own signals reach none of this
    // object's slots.
    if (updateReply->error() != QNetworkReply::NoError || !opened) {
        qDebug() << "[FW]: Unable to download the update: "
                 << (opened ? withoutUrlQueries(updateReply->errorString(), updateReply) : downloadFile->errorString());
        QNetworkReply *reply = updateReply;
        updateReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        closeDownloadFile();
        updateInProgress = false;
        emit UIElementLock(-1);
        return;
    }
    // The timeout runs from here and is renewed by downloadProgress.
    downloadTimer->start(kDownloadTimeoutMs);
    qDebug() << "[FW]: OK";
    emit updatedFinishedSuccessfully();
    emit UIElementLock(2);
}

// Drains whatever the reply holds into the file and the hash. Returns true when there is no file
// or reply. The limit is the announced length, or 0 without a proposal, so then any data is
// refused. The check comes before the write: with a limit of 1000, 900 bytes on disk and 200
// arriving, 1100 > 1000 and nothing is written.
bool FvUpdater::takeDownloadedData()
{
    if (!downloadFile || !updateReply)
        return true;
    const qint64 limit = proposedUpdate ? qint64(proposedUpdate->enclosureLength()) : 0;
    const QByteArray data = updateReply->readAll();
    if (downloadFile->size() + data.size() > limit) {
        qWarning() << "[FW]: The server sends more than the announced" << limit << "bytes; download stopped";
        return false;
    }
    downloadHash->addData(data);
    // The hash has already taken these bytes, so a short write must end the download.
    if (downloadFile->write(data) != data.size()) {
        qWarning() << "[FW]: Unable to write the update download:" << downloadFile->errorString();
        return false;
    }
    return true;
}

void FvUpdater::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    qDebug() << "[FW]:" << "downloadProgress" << "progress: " << bytesReceived << "/" << bytesTotal
             << " fpos:" << (downloadFile ? downloadFile->pos() : 0);
    downloadTimer->start(kDownloadTimeoutMs);
    const qint64 limit = proposedUpdate ? qint64(proposedUpdate->enclosureLength()) : 0;
    // A body announced longer than the update, or one that grows past it, is
    // cut off at once rather than written to disk.
    bool ok = bytesTotal <= limit;
    if (!ok)
        qWarning() << "[FW]: The server announces" << bytesTotal << "bytes for an update of" << limit
                   << "bytes; download stopped";
    else
        ok = takeDownloadedData();
    if (!ok && updateReply) {
        // The reply may already count as finished, when an abort signals
        // nothing: it is dropped here, and the download ends as failed.
        QNetworkReply *reply = updateReply;
        updateReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        // Stopped so downloadTimeout cannot fire for a download that is already over.
        downloadTimer->stop();
        failFullDownload();
    }
}

void FvUpdater::downloadTimeout()
{
    qDebug() << "[FW]:" << "downloadTimeout" << "Download update file timeouted! Will try to update next time...";
    if (updateReply) {
        // Set before the abort, so httpUpdateDownloadFinished, if the abort's finished signal
        // reaches it, deletes the partial file instead of checking it. The open file is closed
        // there or by the next startFullUpdate.
        requestAborted = true;
        QNetworkReply *reply = updateReply;
        reply->abort();
        releaseUpdateReply();
        updateInProgress = false;
        // A connection that stalled is not used again.
        networkManager.clearConnectionCache();
    }
    emit UIElementLock(-1);
}

void FvUpdater::slotError(QNetworkReply::NetworkError e)
{
    qDebug() << "[FW]:" << "slotError" << "Download update file error : " << networkErrorName(e)
             << " will try to update next time...";
    // Only the timer and the flag are handled here; the reply and the file are left to
    // httpUpdateDownloadFinished, which follows and removes the files.
    downloadTimer->stop();
    updateInProgress = false;
    emit UIElementLock(-1);
}

// Checks run in order: an aborted request, no reply, a network error, an unreadable reply,
// draining and flushing the rest, size, digest length, signature form, signature, and opening the
// zip. After all of them pass, the archive is installed at once or described in a metadata file
// for later.
void FvUpdater::httpUpdateDownloadFinished()
{
    qDebug() << "[FW]:" << "httpUpdateDownloadFinished";
    downloadTimer->stop();
    if (requestAborted) {
        qWarning() << "[FW]: this request been aborted";
        releaseUpdateReply();
        closeDownloadFile();
        removeDownloadedUpdate();
        updateInProgress = false;
        emit UIElementLock(-3);
        return;
    }
    if (!updateReply) {
        qWarning() << "The slot httpUpdateDownloadFinished() should only be invoked by S&S.";
        updateInProgress = false;
        emit UIElementLock(-1);
        return;
    }

    // Network errors and unreadable replies also end through this, reporting code 0 after their
    // files are removed.
    auto finish = [this] {
        emit UIElementLock(0);
        releaseUpdateReply();
        updateInProgress = false;
    };
    // The ends that give up without code 0 release the reply as well.
    auto fail = [this](bool removeFiles) {
        releaseUpdateReply();
        if (removeFiles)
            removeDownloadedUpdate();
        updateInProgress = false;
        emit UIElementLock(-1);
    };

    const bool failed = updateReply->error() != QNetworkReply::NoError;
    if (failed)
        qDebug() << "[FW]:" << "httpUpdateDownloadFinished" << "Eror String:"
                 << withoutUrlQueries(updateReply->errorString(), updateReply);
    qDebug() << "[FW]: Reply:" << updateReply;
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &header : updateReply->rawHeaderPairs())
        headers.append({header.first.left(kLogValueMax), redactedForLog(QString::fromUtf8(header.second), {}).toUtf8()});
    qDebug() << "[FW]: Headers:" << headers;

    const QVariant status = updateReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (failed) {
        qDebug() << "[FW]: Download errors ocurred! HTTP Error Code:" << status.toInt();
        // What arrived is of no use and must never be taken for an update.
        closeDownloadFile();
        removeDownloadedUpdate();
        finish();
        return;
    }
    if (!updateReply->isReadable()) {
        qDebug() << "[FW]: Error: QNetworkReply is not readable!";
        closeDownloadFile();
        removeDownloadedUpdate();
        finish();
        return;
    }

    QByteArray digest;
    const QString archivePath = applicationDirectory + updateFileName;
    if (downloadFile) {
        const qint64 before = downloadFile->size();
        if (!takeDownloadedData()) {
            failFullDownload();
            return;
        }
        qDebug() << "[FW]:" << "httpUpdateDownloadFinished" << "Downloaded DATA segment size:"
                 << downloadFile->size() - before;
        downloadFile->flush();
        // Up to 1000 attempts 50 ms apart, so at most about 50 seconds of waiting for buffered
        // bytes to reach the file.
        for (int i = 0; i < kWriteRetries && downloadFile->bytesToWrite() > 0; ++i) {
            qDebug() << "[FW]:" << "httpUpdateDownloadFinished";
            QThread::msleep(kWriteRetryMs);
            downloadFile->flush();
        }
        if (downloadFile->bytesToWrite() > 0) {
            qDebug() << "[FW]:" << "httpUpdateDownloadFinished" << "writing " << downloadFile->bytesToWrite()
                     << " bytes failed, gave up!";
            failFullDownload();
            return;
        }
        syncToDisk(*downloadFile);
        downloadFile->close();
        delete downloadFile;
        downloadFile = nullptr;
        // The digest covers the bytes as they were received and written; the file is not read
        // back.
        digest = downloadHash->result();
        delete downloadHash;
        downloadHash = nullptr;
    }

    // A connection that closed early leaves a shorter file, e.g. 4000 bytes for a length of 5000,
    // which is deleted.
    const qint64 size = QFileInfo(archivePath).size();
    const quint32 length = proposedUpdate ? proposedUpdate->enclosureLength() : 0;
    if (size != qint64(length)) {
        qDebug() << "[FW]:" << "httpUpdateDownloadFinished" << "update size mismatch:" << size << " != " << length;
        fail(true);
        return;
    }
    qDebug() << "[FW]: testRead(): filesize: " << size;
    qDebug() << "[FW]: sha1hash: " << digest.toHex();
    // 20 bytes is a SHA-1 digest; without an open download file no hash was taken and the digest
    // is empty.
    if (digest.size() != 20) {
        qDebug() << "[FW]: sha1 hash bad: sha1len=" << digest.size();
        fail(false);
        return;
    }
    QByteArray sigR, sigS;
    // A signature that parseAsn1DsaSignature rejects ends here before verification, and the
    // archive stays on disk.
    if (!parseAsn1DsaSignature(proposedUpdate->dsaSignature(), sigR, sigS)) {
        fail(false);
        return;
    }
    if (!verifyUpdateSignature(digest, proposedUpdate->dsaSignature())) {
        qDebug() << "[FW]: signature mismatch";
        fail(true);
        return;
    }
    qDebug() << "[FW]: SIGNATURE MATCH!";
    {
        // Opened and closed only to confirm the file reads as a zip archive.
        QuaZip zip(archivePath);
        if (!zip.open(QuaZip::mdUnzip)) {
            qWarning("[FW]: testRead(): zip.open(): %d", zip.getZipError());
            fail(false);
            return;
        }
        zip.close();
    }

    if (autoInstall) {
        // Cleared first because InstallUpdateFromDownloadedFile refuses while the flag is set.
        updateInProgress = false;
        InstallUpdateFromDownloadedFile(false);
    } else {
        // Written as "version;length;signature", e.g. version 2.1 of 5242880 bytes gives
        // "2.1;5242880;" followed by the signature. InstallUpdateFromDownloadedFile(true) splits
        // it at ';'.
        const QString line = QStringLiteral("%1;%2;%3")
                                 .arg(proposedUpdate->enclosureVersion())
                                 .arg(proposedUpdate->enclosureLength())
                                 .arg(proposedUpdate->dsaSignature());
        // Written whole or not at all: a cut line would only be discarded.
        QSaveFile metadata(archivePath + QStringLiteral(".metadata"));
        if (metadata.open(QIODevice::WriteOnly)) {
            metadata.write(line.toUtf8());
            metadata.commit();
        }
        emit UIElementLock(2);
        emit downloadFinishedSuccessfully();
    }
    finish();
}

// --- Installation -------------------------------------------------------------

bool FvUpdater::checkArchiveEntries(QuaZip &zip, const QString &root, qint64 &unpackedSize)
{
    unpackedSize = 0;
    const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
    if (zip.getZipError() != UNZ_OK)
        return false;
    for (const QuaZipFileInfo64 &info : entries) {
        const bool link = (info.versionCreated >> 8) == kHostUnix
            && ((info.externalAttr >> 16) & kUnixTypeMask) == kUnixSymlink;
        if (link || !isSafeEntryName(info.name, root)) {
            qCritical() << "[FW]: The update holds an entry outside the application folder or a link:"
                        << logCut(info.name) << "; update refused";
            return false;
        }
        unpackedSize += qint64(info.uncompressedSize);
    }
    return true;
}

// Emits 3 before anything else, even when it then refuses. A cached partial plan is preferred. The
// archive is checked with either the proposal's length and signature or those from the metadata
// file: size, a SHA-1 read back from disk, signature, entries and free space. Then come the
// journal, the backups and the extraction. Once extraction has been tried, the application
// restarts whether it succeeded or was reverted; the earlier refusals return without restarting.
void FvUpdater::InstallUpdateFromDownloadedFile(bool from_metadata)
{
    emit UIElementLock(3);
    if (updateInProgress) {
        qDebug() << "[FW]:" << "InstallUpdateFromDownloadedFile"
                 << " update is running from another thread. Reject installation for now!";
        return;
    }
    updateInProgress = true;

    if (!partialUpdateEntries.isEmpty()) {
        if (installPartialUpdate(partialUpdateEntries, applicationDirectory)) {
            // The installed plan is this start's update; a full archive left
            // from before is not installed over it.
            partialUpdateEntries.clear();
            updateInProgress = false;
            restartApplication();
            return;
        }
        qDebug() << "[FW]: failed to install partial update";
        partialUpdateEntries.clear();
    }

    const QString archivePath = applicationDirectory + updateFileName;
    const QString metadataPath = archivePath + QStringLiteral(".metadata");
    quint32 length = 0;
    QString signature;
    if (!from_metadata) {
        if (!proposedUpdate) {
            updateInProgress = false;
            return;
        }
        length = proposedUpdate->enclosureLength();
        signature = proposedUpdate->dsaSignature();
    } else {
        QFile metadata(metadataPath);
        if (!metadata.exists()) {
            updateInProgress = false;
            return;
        }
        if (!metadata.open(QIODevice::ReadOnly)) {
            qDebug() << "[FW]:" << "InstallUpdateFromDownloadedFile" << "error opening file: " << metadata.error();
            updateInProgress = false;
            return;
        }
        // readLine stops at kMetadataLineMax; the loop then strips any CR and LF left at the end.
        QString line = QString::fromUtf8(metadata.readLine(kMetadataLineMax));
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        qDebug() << "[FW]:" << "InstallUpdateFromDownloadedFile" << " metadata: " << logCut(line);
        metadata.close();
        const QStringList fields = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        // Too few fields or a version the user chose to ignore deletes the archive and its
        // metadata.
        if (fields.size() < 3 || FVIgnoredVersions::isIgnored(fields.at(0))) {
            removeDownloadedUpdate();
            updateInProgress = false;
            return;
        }
        // A length that does not parse becomes 0, which the size check then rejects unless the
        // archive is empty.
        length = fields.at(1).toUInt(nullptr, 10);
        signature = fields.at(2);
    }

    const QFileInfo archive(archivePath);
    if (!archive.exists() || !archive.isFile()) {
        updateInProgress = false;
        return;
    }
    if (archive.size() != qint64(length)) {
        qDebug() << "[FW]: update size mismatch:" << archive.size() << " != " << length;
        removeDownloadedUpdate();
        updateInProgress = false;
        return;
    }
    qDebug() << "[FW]: testRead(): filesize: " << archive.size();
    qDebug() << "[FW]: installUpdate: " << updateFileName;
    QByteArray digest;
    {
        QFile file(archivePath);
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug() << "[FW]: file no more exists...";
            removeDownloadedUpdate();
            updateInProgress = false;
            return;
        }
        digest = fileSha1(file);
    }
    qDebug() << "[FW]: sha1hash: " << digest.toHex();
    QByteArray sigR, sigS;
    // A rejected signature form returns without deleting the archive.
    if (!parseAsn1DsaSignature(signature, sigR, sigS)) {
        updateInProgress = false;
        return;
    }
    if (!verifyUpdateSignature(digest, signature)) {
        qDebug() << "[FW]: signature mismatch";
        removeDownloadedUpdate();
        updateInProgress = false;
        return;
    }
    qDebug() << "[FW]: SIGNATURE MATCH!";
    qDebug() << "[FW]: zipRead(): opening zip.open(): " << updateFileName;

    QuaZip zip(archivePath);
    // Set before open, so every name read later, including those given to the safety check, is
    // decoded the same way.
    zip.setFileNameCodec("IBM866");
    if (!zip.open(QuaZip::mdUnzip)) {
        qWarning("[FW]: zipRead(): zip.open(): %d", zip.getZipError());
        updateInProgress = false;
        removeDownloadedUpdate();
        return;
    }
    // Closes the zip, clears the flag, deletes the archive and reports -1; the free-space refusal
    // below does the same but without -1.
    auto abandon = [&] {
        zip.close();
        updateInProgress = false;
        removeDownloadedUpdate();
        emit UIElementLock(-1);
    };

    const QString root = QDir::cleanPath(applicationDirectory);
    qint64 needed = 0;
    if (!checkArchiveEntries(zip, root, needed)) {
        abandon();
        return;
    }
    const qint64 available = QStorageInfo(root).bytesAvailable();
    // For 400,000,000 unpacked bytes at least 500,000,000 must be free.
    if (available < needed + kFreeSpaceReserve) {
        qWarning("[FW]: Not enought space to extract update: avaliable: %lld, required %lld, update interrupted",
                 static_cast<long long>(available), static_cast<long long>(needed));
        zip.close();
        updateInProgress = false;
        removeDownloadedUpdate();
        return;
    }

    // The journal names every file the installation will touch before the
    // first one is moved: B an existing file backed up, N a new file, D a new
    // folder. Stale backups go first, so none can be taken for this one's.
    QStringList journal;
    QStringList backedUp;
    for (const QuaZipFileInfo64 &info : zip.getFileInfoList64()) {
        const QString path = entryPath(root, info.name);
        if (isDirectoryEntry(info.name)) {
            if (!QFileInfo(path).isDir())
                journal << QStringLiteral("D ") + info.name;
        } else if (QFileInfo(path).isFile()) {
            // QFile::rename will not overwrite, so a stale backup would block this file's backup
            // and could be mistaken for it on recovery.
            QFile::remove(path + QLatin1String(kBackupSuffix));
            journal << QStringLiteral("B ") + info.name;
            backedUp << path;
        } else {
            journal << QStringLiteral("N ") + info.name;
        }
    }
    // The journal exists before any file moves, so an interruption from here on can always be
    // undone; a failure here has changed nothing but the stale backups.
    if (!writeInstallJournal(root, journal)) {
        qCritical() << "[FW]: Unable to write the install journal; update interrupted";
        abandon();
        return;
    }
    installStep();

    // Backups are taken in listing order with a hook point after each. On failure, recovery puts
    // back only the files whose backups exist, and the files not yet moved stay where they are.
    for (int i = 0; i < backedUp.size(); ++i) {
        const QString &path = backedUp.at(i);
        const QString backup = path + QLatin1String(kBackupSuffix);
        qDebug() << "[FW]: " << moveLine(path, backup);
        if (!QFile::rename(path, backup)) {
            // Without its backup the file could not be restored: nothing is
            // extracted, and the files already moved go back.
            qCritical() << "[FW]: Unable to back up" << path << "; update interrupted";
            recoverInterruptedInstall(root);
            abandon();
            return;
        }
        installStep();
    }

    // The revert moves the extracted files to ".oldversion2" and the backups back. Recovery then
    // finds no backup left for those restores, removes nothing for new files already moved aside,
    // and removes new folders only if empty. removeBackupsBelow deletes the ".oldversion2" files
    // at a later start.
    if (!unzipUpdate(zip, root)) {
        revertOldVersionFiles(zip);
        // Whatever the revert could not move is put right from the journal.
        recoverInterruptedInstall(root);
        qCritical() << "[FW]: The update could not be installed; the previous version is restored";
        emit UIElementLock(-1);
    } else {
        // The backups stay until removeOldVersionFiles clears them at a later start.
        removeInstallJournal(root);
    }
    installStep();
    zip.close();
    removeDownloadedUpdate();
    restartApplication();
}

// Extracts entries in archive order into extDirPath. A non-empty singleFileName keeps only names
// containing it as a substring: "app" matches both "bin/app.so" and "app/x". Every failure clears
// the flag and returns false, leaving the files already written; success clears it too.
bool FvUpdater::unzipUpdate(QuaZip &zip, QString extDirPath, QString singleFileName)
{
    auto fail = [this] {
        updateInProgress = false;
        return false;
    };
    qDebug("[FW]: Update contains %d files\n", zip.getEntriesCount());
    const QString archiveName = zip.getZipName();
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            qWarning("[FW]: Error: Unable to retrieve fileInfo about the file to extract: %d", zip.getZipError());
            return fail();
        }
        if (!singleFileName.isEmpty() && !info.name.contains(singleFileName))
            continue;
        const QString target = entryPath(extDirPath, info.name);
        if (!isSafeEntryName(info.name, extDirPath)) {
            qWarning("[FW]: Error: Unsafe entry name in %s", qPrintable(archiveName));
            return fail();
        }
        if (isDirectoryEntry(info.name)) {
            if (!QDir().mkpath(target)) {
                qWarning("[FW]: Error: Unable to create folder %s", qPrintable(target));
                return fail();
            }
            installStep();
            continue;
        }
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            qWarning("[FW]: CREATE FILE: Error: Unable to open file %s for unzipping: %d", qPrintable(archiveName),
                     entry.getZipError());
            return fail();
        }
        if (entry.getZipError() != UNZ_OK) {
            qWarning("[FW]: Error: Unable to retrieve zipped filename to unzip from %s: %d", qPrintable(archiveName),
                     entry.getZipError());
            entry.close();
            return fail();
        }
        // Creates parent folders for entries listed without their own folder entry. A failure here
        // shows up when the file is opened below.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile out(target);
        // An existing file was renamed to its backup beforehand, so the target is normally absent;
        // Truncate covers one that is present, such as a name listed twice.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qWarning("[FW]: Error: Unable to open file %s for writing: %s", qPrintable(target),
                     qPrintable(out.errorString()));
            entry.close();
            return fail();
        }
        installStep();
        while (!entry.atEnd() && entry.getZipError() == UNZ_OK) {
            const QByteArray block = entry.read(kExtractBlock);
            // An empty read ends the copy; the atEnd check below tells a cut-short entry from a
            // finished one.
            if (block.isEmpty())
                break;
            if (out.write(block) != block.size()) {
                out.close();
                entry.close();
                return fail();
            }
        }
        syncToDisk(out);
        out.close();
        bool known = false;
        // The backup path supplies the replaced file's own mode; a new file without Unix mode bits
        // keeps the mode it was created with.
        const QFile::Permissions mode = entryPermissions(info, target + QLatin1String(kBackupSuffix), &known);
        if (known)
            out.setPermissions(mode);
        if (entry.getZipError() != UNZ_OK) {
            qWarning("[FW]: Error: Unable to unzip file %s: %d", qPrintable(target), entry.getZipError());
            entry.close();
            return fail();
        }
        if (!entry.atEnd()) {
            qWarning("[FW]: Error: Have read all available bytes, but pointer still does not show EOF: %d",
                     entry.getZipError());
            entry.close();
            return fail();
        }
        entry.close();
        if (entry.getZipError() != UNZ_OK) {
            // Closing checks the entry's CRC.
            qWarning("[FW]: Error: Unable to close zipped file %s: %d", qPrintable(target), entry.getZipError());
            return fail();
        }
        installStep();
    }
    // QuaZip ends the walk at the last entry with UNZ_OK, so any other code means a read error
    // stopped it early.
    if (zip.getZipError() == UNZ_OK) {
        updateInProgress = false;
        return true;
    }
    qWarning("[FW]: Error: Unable to close zip archive file %s: %d", qPrintable(archiveName), zip.getZipError());
    return fail();
}

// For each file entry, whatever occupies the path is moved to ".oldversion2", replacing an older
// one, and the ".oldversion" backup is moved back: "bin/app" goes to "bin/app.oldversion2" and
// "bin/app.oldversion" returns to "bin/app". A new file has no backup, so only its first move
// happens. Rename results are not checked here; the caller runs recoverInterruptedInstall next to
// settle what did not move.
bool FvUpdater::revertOldVersionFiles(QuaZip &zip)
{
    const QString root = QDir::cleanPath(applicationDirectory);
    for (const QuaZipFileInfo64 &info : zip.getFileInfoList64()) {
        if (isDirectoryEntry(info.name) || !isSafeEntryName(info.name, root))
            continue;
        const QString path = entryPath(root, info.name);
        if (QFileInfo::exists(path)) {
            qDebug() << "[FW]: " << moveLine(path, path + QLatin1String(kRevertSuffix));
            QFile::remove(path + QLatin1String(kRevertSuffix));
            QFile::rename(path, path + QLatin1String(kRevertSuffix));
            installStep();
        }
        qDebug() << "[FW]: " << moveLine(path + QLatin1String(kBackupSuffix), path);
        QFile::rename(path + QLatin1String(kBackupSuffix), path);
        installStep();
    }
    return true;
}
