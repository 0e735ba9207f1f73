// The partial update's downloaded segments turned into checked new versions,
// and their installation under the install journal.
#include "updater/fvupdater.h"

#include "updater/centraldirectory.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <zlib.h>

namespace {

// Fixed part of a zip local file header; the name and extra-field lengths read at offsets 26 and
// 28 give the bytes that follow it.
constexpr int kLocalHeaderSize = 30;
const char kLocalSignature[] = "PK\x03\x04";
constexpr qint64 kStoredChunk = 65536;
constexpr int kInflateIn = 32768;
// kInflateIn bounds each read from the segment and kInflateOut each block inflate writes.
constexpr int kInflateOut = 65536;
// Host 3 in the high byte of "version made by" marks an archive written on Unix, whose external
// attributes then carry the file mode in their upper 16 bits.
constexpr int kHostUnix = 3;

bool isDirectoryEntry(const QString &name)
{
    return name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
}

// Calls the static hook, when set, after the journal is written and after each file-system change
// of the install, so it runs between every pair of steps.
void installStep()
{
    if (FvUpdater::installStepHook)
        FvUpdater::installStepHook();
}

} // namespace

// The segment must begin with the entry's local header. The output file is hashed as it is written
// and removed on every failure once opened; true needs both the announced size and the expected
// SHA-1.
bool FvUpdater::extractCheckDownloadedSegment(const ZipEntry &entry, QString segmentPath, QString outputPath)
{
    const auto line = [] { return qDebug() << "[FW]:" << "extractCheckDownloadedSegment"; };
    const auto critical = [] { return qCritical() << "[FW]:" << "extractCheckDownloadedSegment"; };
    line() << "Extracting" << entry.name << "from" << segmentPath << "to" << outputPath;
    // Without an expected hash the result could not be checked, so nothing is extracted.
    if (entry.sha1.isEmpty())
        return false;
    QFile segment(segmentPath);
    if (!segment.open(QIODevice::ReadOnly)) {
        critical() << "Cannot open segment file:" << segmentPath;
        return false;
    }
    const QByteArray header = segment.read(kLocalHeaderSize);
    if (header.size() < kLocalHeaderSize) {
        critical() << "Invalid local header size in" << segmentPath;
        return false;
    }
    if (!header.startsWith(QByteArray(kLocalSignature, 4))) {
        critical() << "Invalid local header signature in" << segmentPath;
        return false;
    }
    const quint16 n = qFromLittleEndian<quint16>(header.constData() + 26);
    const quint16 e = qFromLittleEndian<quint16>(header.constData() + 28);
    // Example: a 12-byte name and no extra field put the data at offset 30 + 12 + 0 = 42.
    if (!segment.seek(kLocalHeaderSize + n + e)) {
        critical() << "Cannot seek to compressed data in" << segmentPath;
        return false;
    }
    const QDir folder = QFileInfo(outputPath).absoluteDir();
    if (!folder.exists() && !QDir().mkpath(folder.absolutePath())) {
        critical() << "Failed to create destination directory:" << folder.absolutePath();
        return false;
    }
    QFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        critical() << "Cannot create output file:" << outputPath;
        return false;
    }

    QCryptographicHash hash(QCryptographicHash::Sha1);
    qint64 total = 0;
    bool ok = true;
    // Method 0 is stored data: exactly compressedSize bytes are copied, and a short read fails.
    if (entry.method == 0) {
        line() << "File stored without compression:" << entry.name;
        qint64 rest = entry.compressedSize;
        while (rest > 0) {
            const QByteArray chunk = segment.read(std::min(rest, kStoredChunk));
            if (chunk.size() != std::min(rest, kStoredChunk)) {
                critical() << "Failed to read chunk from segment file";
                ok = false;
                break;
            }
            if (output.write(chunk) != chunk.size()) {
                critical() << "Failed to write chunk to output file";
                ok = false;
                break;
            }
            hash.addData(chunk);
            total += chunk.size();
            rest -= chunk.size();
        }
    } else if (entry.method == 8) {
        line() << "Decompressing deflated file:" << entry.name;
        // Method 8 is deflate, read as a raw stream without a zlib header.
        z_stream stream{};
        const int init = inflateInit2(&stream, -MAX_WBITS);
        if (init != Z_OK) {
            critical() << "inflateInit2 failed:" << init;
            segment.close();
            output.close();
            QFile::remove(outputPath);
            return false;
        }
        QByteArray in;
        QByteArray out(kInflateOut, Qt::Uninitialized);
        qint64 readSoFar = 0;
        bool ended = false;
        while (ok && !ended) {
            // New input is read only once the last block is used up, and never past compressedSize
            // bytes in total.
            if (stream.avail_in == 0) {
                if (readSoFar >= qint64(entry.compressedSize)) {
                    // All the data is in and the stream has not ended: it is
                    // cut short.
                    critical() << "Failed to read compressed data";
                    ok = false;
                    break;
                }
                in = segment.read(std::min<qint64>(qint64(entry.compressedSize) - readSoFar, kInflateIn));
                if (in.isEmpty()) {
                    critical() << "Failed to read compressed data";
                    ok = false;
                    break;
                }
                readSoFar += in.size();
                stream.next_in = reinterpret_cast<Bytef *>(in.data());
                stream.avail_in = static_cast<uInt>(in.size());
            }
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = kInflateOut;
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) {
                critical() << "inflate failed:" << result;
                ok = false;
                break;
            }
            // inflate may be called again on the same input when the output block filled, so each
            // pass writes only what it produced.
            const qint64 produced = kInflateOut - stream.avail_out;
            if (produced > 0) {
                if (output.write(out.constData(), produced) != produced) {
                    critical() << "Failed to write decompressed data";
                    ok = false;
                    break;
                }
                hash.addData(QByteArrayView(out.constData(), produced));
                total += produced;
            }
            // An entry larger than announced is refused before it fills the disk.
            if (total > qint64(entry.uncompressedSize))
                break;
            ended = result == Z_STREAM_END;
        }
        // Runs on every path after a successful init, freeing zlib's state.
        inflateEnd(&stream);
    } else {
        critical() << "Unsupported compression method" << entry.method << "for file" << entry.name;
        segment.close();
        output.close();
        QFile::remove(outputPath);
        return false;
    }
    segment.close();
    output.close();
    if (!ok) {
        qCritical() << "[FW]: Unsuccessful extraction";
        QFile::remove(outputPath);
        return false;
    }
    // Also catches the oversized break above, where ok is still true: with 100 bytes expected and
    // 65536 produced in the first pass, total differs and the file is removed.
    if (total != qint64(entry.uncompressedSize)) {
        critical() << "Decompressed size mismatch for" << entry.name << "expected:" << entry.uncompressedSize
                   << "got:" << total;
        QFile::remove(outputPath);
        return false;
    }
    const QByteArray digest = hash.result();
    // entry.sha1 holds the raw 20-byte digest, not hex text.
    if (digest != entry.sha1) {
        qCritical() << "[FW]: SHA1 hash mismatch for" << entry.name;
        qCritical() << "[FW]: Expected:" << entry.sha1.toHex();
        qCritical() << "[FW]: Calculated:" << digest.toHex();
        QFile::remove(outputPath);
        return false;
    }
    line() << "SHA1 hash verified for" << entry.name;
    line() << "Successfully extracted and verified" << entry.name << "(" << total << "bytes)";
    return true;
}

// Returns false when no entry is marked Install, before the UI lock is signalled.
bool FvUpdater::installPartialUpdate(QList<ZipEntry> &entries, QString rootDirectory)
{
    qDebug() << "[FW]:" << "installPartialUpdate";
    const QString root = QDir::cleanPath(rootDirectory);
    // The pointers stay valid because entries is not changed while they are used.
    QList<const ZipEntry *> toInstall;
    for (const ZipEntry &entry : entries) {
        if (entry.status == ZipEntry::Install)
            toInstall << &entry;
    }
    if (toInstall.isEmpty())
        return false;
    emit UIElementLock(3);

    // The same journal as the full install: written before the first file is
    // touched, so an installation cut short is undone at the next start.
    QStringList journal;
    // This pass changes nothing but stale backups: it checks every name and every new version, so
    // a refused entry or missing download stops the install before the journal exists.
    for (const ZipEntry *entry : toInstall) {
        if (!isSafeEntryName(entry->name, root)) {
            qCritical() << "[FW]:" << "installPartialUpdate" << "refused archive entry:" << entry->name;
            return false;
        }
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + entry->name);
        if (isDirectoryEntry(entry->name) || QFileInfo(path).isDir()) {
            // Each journal line names the change its entry gets: D for a directory to create, B
            // for an existing file that gets a backup, N for a file with no earlier version.
            if (!QFileInfo(path).isDir())
                journal << QStringLiteral("D ") + entry->name;
            continue;
        }
        if (!QFileInfo(path + QStringLiteral(".newversion")).isFile()) {
            qCritical() << "[FW]:" << "installPartialUpdate" << "the new version is missing:" << entry->name;
            return false;
        }
        if (QFileInfo(path).isFile()) {
            // QFile::rename never overwrites, so a stale backup would make the backup rename below
            // fail.
            QFile::remove(path + QStringLiteral(".oldversion"));
            journal << QStringLiteral("B ") + entry->name;
        } else {
            journal << QStringLiteral("N ") + entry->name;
        }
    }
    // Without a journal nothing has been touched yet, and false is returned.
    if (!writeInstallJournal(root, journal)) {
        qCritical() << "[FW]: Unable to write the install journal; update interrupted";
        return false;
    }
    installStep();

    int replaced = 0;
    for (const ZipEntry *entry : toInstall) {
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + entry->name);
        if (isDirectoryEntry(entry->name) || QFileInfo(path).isDir()) {
            // A directory entry's own path is made; for a file entry whose path is already a
            // directory, its parent folder is made.
            const QString dir = isDirectoryEntry(entry->name) ? path : QFileInfo(path).absolutePath();
            if (!QDir().mkpath(dir)) {
                qCritical() << "[FW]:" << "installPartialUpdate" << "Failed to create directory path:"
                            << QFileInfo(dir).absoluteFilePath();
                // Any failure once the journal exists hands over to recoverInterruptedInstall for
                // this root before returning false.
                recoverInterruptedInstall(root);
                return false;
            }
            qDebug() << "[FW]:" << "installPartialUpdate" << "Created directory path:" << QFileInfo(dir).absoluteFilePath();
            installStep();
            continue;
        }
        const QString newVersion = path + QStringLiteral(".newversion");
        // The new file keeps the mode the archive gives it when made on Unix,
        // otherwise that of the file it replaces (an executable stays one).
        QFile::Permissions mode;
        bool knownMode = false;
        // Example: mode 0755 gives read, write and execute to the owner and read and execute to
        // group and others; owner bits are then copied to the User flags, which Qt keeps apart.
        if ((entry->madeBy >> 8) == kHostUnix && (entry->externalAttributes >> 16) != 0) {
            mode = {};
            const quint32 unixMode = entry->externalAttributes >> 16;
            const std::pair<quint32, QFile::Permission> bits[] = {
                {0400, QFile::ReadOwner}, {0200, QFile::WriteOwner}, {0100, QFile::ExeOwner},
                {0040, QFile::ReadGroup}, {0020, QFile::WriteGroup}, {0010, QFile::ExeGroup},
                {0004, QFile::ReadOther}, {0002, QFile::WriteOther}, {0001, QFile::ExeOther}};
            for (const auto &[bit, permission] : bits) {
                if (unixMode & bit)
                    mode |= permission;
            }
            if (mode & QFile::ReadOwner)
                mode |= QFile::ReadUser;
            if (mode & QFile::WriteOwner)
                mode |= QFile::WriteUser;
            if (mode & QFile::ExeOwner)
                mode |= QFile::ExeUser;
            knownMode = true;
        } else if (QFileInfo(path).isFile()) {
            mode = QFileInfo(path).permissions();
            knownMode = true;
        }
        if (knownMode)
            QFile::setPermissions(newVersion, mode);
        if (QFileInfo(path).isFile()) {
            qDebug() << "[FW]: " << tr("Moving version for file %1").arg(path);
            // A file that cannot be moved aside stays in place, and the
            // rename below refuses to put the new version over it (QFile
            // never replaces an existing file): the installation is undone
            // there, one check for both faults.
            if (QFile::rename(path, path + QStringLiteral(".oldversion")))
                installStep();
            else
                qCritical() << "[FW]:" << "installPartialUpdate" << "Unable to back up" << path;
        }
        if (!QFile::rename(newVersion, path)) {
            qCritical() << "[FW]:" << "installPartialUpdate" << "Unable to put the new version in place:" << path;
            recoverInterruptedInstall(root);
            return false;
        }
        installStep();
        // Only files are counted, so the final log shows fewer replaced than planned when
        // directories were in the plan.
        ++replaced;
    }
    // The journal is removed only after every entry is in place.
    removeInstallJournal(root);
    qDebug() << "[FW]:" << "installPartialUpdate" << "need to replace files:" << toInstall.size()
             << "replaced:" << replaced;
    return true;
}
