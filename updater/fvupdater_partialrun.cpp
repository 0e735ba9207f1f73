// The partial update's run on the worker thread: the signed central directory
// fetched by range requests, the plan, and the download of the entries that
// differ.
#include "updater/fvupdater.h"

#include "updater/centraldirectory.h"
#include "updater/dersignature.h"
#include "updater/dsaverify.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace {

// Bytes read from the archive's end in one first request; the end record and its signed comment
// are searched for within them, and the central directory is taken from them whenever it lies
// inside.
constexpr quint32 kTailSize = 65536;
// Fixed part of the ZIP end record: the directory size sits at offset 12, its offset at 16 and the
// comment length at 20.
constexpr int kEndRecordSize = 22;
// Comments shorter than this are refused before any signature text is decoded.
constexpr int kMinCommentLength = 53;
// Most bytes taken from the reply per read while streaming to a file.
constexpr qint64 kChunk = 65536;
const char kEndSignature[] = "PK\x05\x06";
// Unix file type bits of an entry's external attributes (high 16 bits).
constexpr quint32 kUnixTypeMask = 0170000;
// Symlink file type; together with the Unix host code in the high byte of "version made by", it
// marks a link entry.
constexpr quint32 kUnixSymlink = 0120000;
constexpr int kHostUnix = 3;

// Bounds are inclusive: first 0 and last 99 ask for 100 bytes.
QNetworkRequest rangeRequest(const QUrl &url, qint64 first, qint64 last)
{
    QNetworkRequest request(url);
    request.setRawHeader("Range", QStringLiteral("bytes=%1-%2").arg(first).arg(last).toLatin1());
    request.setRawHeader("User-Agent",
                         QStringLiteral("KWB Updater/%1").arg(QCoreApplication::applicationVersion()).toLatin1());
    return request;
}

// A range answer is usable only as 206 with the range asked for: a server
// that ignores Range would otherwise hand over the whole archive as if it
// were the entry.
bool isExactRangeAnswer(QNetworkReply *reply, qint64 first, qint64 last)
{
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 206)
        return false;
    const QByteArray range = reply->rawHeader("Content-Range").trimmed();
    // Only the prefix is compared, so any total size after the slash is accepted; first 100 and
    // last 199 need "bytes 100-199/".
    return range.startsWith(QStringLiteral("bytes %1-%2/").arg(first).arg(last).toLatin1());
}

// One millisecond per ten bytes, never below the floor: a range of 1,048,576 bytes (last - first =
// 1,048,575) gets 104,857 ms.
int rangeTimeout(qint64 first, qint64 last, int least)
{
    return std::max(static_cast<int>((last - first) / 10), least);
}

bool isUnixLink(const ZipEntry &entry)
{
    return (entry.madeBy >> 8) == kHostUnix && ((entry.externalAttributes >> 16) & kUnixTypeMask) == kUnixSymlink;
}

} // namespace

// Blocks in a local event loop until the reply ends, is refused or times out; returns the whole
// range in memory, or an empty array on any failure.
QByteArray FvUpdater::httpRangeGet(QNetworkAccessManager &manager, QUrl url, qint64 first, qint64 last)
{
    qDebug() << "[FW]:" << "httpRangeGet" << "get" << first << "..." << last;
    QNetworkReply *reply = manager.get(rangeRequest(url, first, last));
    const qint64 expected = last - first + 1;
    bool refused = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Refused as soon as the headers show a different answer, before any
    // body is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        if (!isExactRangeAnswer(reply, first, last)) {
            refused = true;
            reply->abort();
        }
    });
    // Guards against a body longer than asked even when the headers looked right.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > expected) {
            refused = true;
            reply->abort();
        }
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        qWarning() << "[FW]: Download timeout";
        reply->abort();
        loop.quit();
    });
    // One deadline for the whole request: unlike the file download, progress never restarts it.
    timer.start(rangeTimeout(first, last, rangeTimeoutMinMs.load()));
    // A reply that has already finished will never emit finished again, so entering the loop would
    // hang.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();
    if (refused) {
        qCritical() << "[FW]: The server did not answer with the range" << first << "-" << last << "; status"
                     << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return {};
    }
    // A timeout abort also lands here, as a cancelled operation.
    if (reply->error() != QNetworkReply::NoError) {
        qCritical() << "[FW]: HTTP error for range" << first << "-" << last << ":" << reply->errorString();
        reply->deleteLater();
        return {};
    }
    const QByteArray data = reply->readAll();
    reply->deleteLater();
    // Checked again once the body is read, so a short body or headers never seen by
    // metaDataChanged still fail.
    if (!isExactRangeAnswer(reply, first, last) || data.size() != expected) {
        qCritical() << "[FW]: The server did not answer with the range" << first << "-" << last << "; got"
                     << data.size() << "bytes";
        return {};
    }
    return data;
}

// Streams the range into filePath, truncating it first; the timer measures silence and restarts on
// every chunk; on any failure the file is removed and false returned.
bool FvUpdater::httpRangeGetToFile(QNetworkAccessManager &manager, QUrl url, qint64 first, qint64 last,
                                   QString filePath)
{
    qDebug() << "[FW]:" << "httpRangeGetToFile" << "get" << first << "..." << last;
    const QNetworkRequest request = rangeRequest(url, first, last);
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical() << "[FW]: Cannot open output file:" << filePath;
        return false;
    }
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    const int interval = rangeTimeout(first, last, rangeTimeoutMinMs.load());
    const qint64 expected = last - first + 1;
    qint64 written = 0;
    bool ok = true;

    // Writes what has arrived; false when the file does not take it all or
    // the server sends more than asked.
    auto drain = [&](const char *shortWriteLine) {
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kChunk);
            if (chunk.isEmpty())
                break;
            if (written + chunk.size() > expected) {
                qCritical() << "[FW]: The server sends more than the range" << first << "-" << last;
                return false;
            }
            const qint64 now = file.write(chunk);
            if (now != chunk.size()) {
                if (shortWriteLine)
                    qCritical() << shortWriteLine;
                else
                    qCritical() << "[FW]: Failed to write data chunk to file, expected:" << chunk.size()
                                << "written:" << now;
                return false;
            }
            written += now;
        }
        return true;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        if (ok && !isExactRangeAnswer(reply, first, last)) {
            qCritical() << "[FW]: The server did not answer with the range" << first << "-" << last << "; status"
                         << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            ok = false;
            reply->abort();
            loop.quit();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (!ok)
            return;
        if (!drain(nullptr)) {
            ok = false;
            reply->abort();
            loop.quit();
            return;
        }
        // Data arrived, so the silence deadline starts over.
        timer.start(interval);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        // Bytes still buffered when the reply ends are written here; skipped once a failure has
        // already been logged.
        if (ok && !drain("[FW]: Failed to write final data chunk to file"))
            ok = false;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        qWarning() << "[FW]: Download timeout for" << filePath;
        ok = false;
        reply->abort();
        loop.quit();
    });
    timer.start(interval);
    if (!reply->isFinished())
        loop.exec();
    timer.stop();
    file.close();

    // Only reported when nothing else failed first, so an abort of our own is not logged twice.
    if (reply->error() != QNetworkReply::NoError && ok) {
        qCritical() << "[FW]: HTTP error for range" << first << "-" << last << ":" << reply->errorString();
        ok = false;
    }
    if (ok && !isExactRangeAnswer(reply, first, last))
        ok = false;
    // Cut off before the reply outlives this frame: its late signals would otherwise reach lambdas
    // holding references to locals that are gone.
    reply->disconnect(&loop);
    reply->deleteLater();
    if (!ok) {
        QFile::remove(filePath);
        return false;
    }
    if (written != expected)
        qWarning() << "[FW]: Downloaded size mismatch for" << filePath << "expected:" << expected << "got:" << written;
    qDebug() << "[FW]: Successfully streamed" << written << "bytes to" << filePath;
    return true;
}

// Steps, each returning false on failure: fetch the tail, read the end record and the signed
// comment, obtain the central directory, verify its DSA signature, parse and compare entries with
// the local files, refuse unsafe entries, give up when too much is needed, then download and
// extract each changed entry's span; the plan is stored in partialUpdateEntries on success.
bool FvUpdater::tryPartialUpdate(QUrl url, ulong zipSize, QString rootDirectory, QString fileName)
{
    Q_UNUSED(fileName);
    qDebug() << "[FW]:" << "tryPartialUpdate";
    emit UIElementLock(1);
    QNetworkAccessManager manager;
    manager.setProxy(partialUpdateProxy);
    // Archive offsets are taken as 32-bit values, as the end record stores them.
    const quint32 size = static_cast<quint32>(zipSize);

    // A small archive is read whole: the tail starts at its first byte.
    const quint32 tailStart = size > kTailSize ? size - kTailSize : 0;
    if (size == 0)
        return false;
    QByteArray tail = httpRangeGet(manager, url, tailStart, qint64(size) - 1);
    if (tail.isEmpty())
        return false;

    // The last match is taken, since the end record is the final structure before the comment.
    const qsizetype eocdIndex = tail.lastIndexOf(QByteArray(kEndSignature, 4));
    qDebug() << "[FW]: eocdIndex:" << eocdIndex;
    if (eocdIndex < 0 || tail.size() - eocdIndex < kEndRecordSize) {
        qCritical() << "[FW]: EOCD not found or incomplete.";
        return false;
    }
    const char *record = tail.constData() + eocdIndex;
    const quint32 cdSize = qFromLittleEndian<quint32>(record + 12);
    const quint32 cdOffset = qFromLittleEndian<quint32>(record + 16);
    quint16 commentLength = qFromLittleEndian<quint16>(record + 20);
    const qsizetype remainder = tail.size() - eocdIndex - kEndRecordSize;
    // A stated length longer than what arrived is clamped: tail size 65,536 and index 65,500 give
    // a remainder of 14, and a comment of 14 characters is then refused as shorter than
    // kMinCommentLength.
    if (commentLength > remainder) {
        qDebug() << "[FW]: Error tail.size() - eocdIndex + 22 <  commentLen!" << commentLength + 22 + eocdIndex
                 << tail.size();
        commentLength = static_cast<quint16>(remainder % 65536);
    }
    const QString comment = QString::fromUtf8(tail.mid(eocdIndex + kEndRecordSize, commentLength));
    qDebug() << "[FW]: Central Directory offset:" << cdOffset << ", size:" << cdSize;
    qDebug() << "[FW]: ZIP archive comment(" << commentLength << "):" << comment;

    const QString prefix = QStringLiteral("CD-SHA1:");
    // comment.size() counts UTF-16 units, so a comment with multibyte UTF-8 text no longer matches
    // its byte length and is refused.
    if (comment.size() != commentLength || comment.size() < kMinCommentLength || !comment.contains(prefix))
        return false;
    // The signature text runs from just after the prefix to the first space, or to the end.
    QString signatureText = comment.mid(comment.indexOf(prefix) + prefix.size());
    const qsizetype blank = signatureText.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        signatureText.truncate(blank);
    // The full download's decoder: r or s may encode in fewer than 20 bytes
    // (about one signature in a few hundred), and such a signature is as
    // valid as any other.
    const DerSignature signature = decodeDerSignature(QByteArray::fromBase64(signatureText.toLocal8Bit()));
    if (signature.fault != DerSignature::None)
        return false;

    const quint32 cdEnd = cdOffset + cdSize;
    const quint32 tailEnd = tailStart + static_cast<quint32>(tail.size());
    QByteArray directory;
    // 32-bit addition can wrap; an end below the start means the offsets cannot describe this
    // archive.
    if (cdEnd < cdOffset) {
        return false; // wraps around: not a directory of this archive
    } else if (cdEnd > tailEnd) {
        directory = httpRangeGet(manager, url, cdOffset, qint64(cdEnd) - 1);
    } else if (cdOffset >= tailStart) {
        // The directory lies wholly inside the tail; no request needed.
        directory = tail.mid(cdOffset - tailStart, cdSize);
    } else if (cdEnd <= tailStart) {
        directory = httpRangeGet(manager, url, cdOffset, qint64(cdEnd) - 1);
    } else {
        // Straddling case: tailStart 1,000,000 and a directory at 980,000..1,009,999 fetch
        // 980,000..999,999 and append the tail's first 10,000 bytes.
        directory = httpRangeGet(manager, url, cdOffset, qint64(tailStart) - 1);
        if (!directory.isEmpty())
            directory += tail.left(cdEnd - tailStart);
    }
    // An empty directory is accepted only when its declared size is zero.
    if (directory.isEmpty() && cdSize > 0)
        return false;

    // The signature lives in the comment, so it covers the directory plus the end record as if the
    // comment were empty: the copied length field at offsets 20-21 is zeroed before hashing.
    QByteArray endRecord = tail.mid(eocdIndex, kEndRecordSize);
    endRecord[20] = 0;
    endRecord[21] = 0;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(directory);
    hash.addData(endRecord);
    const QByteArray digest = hash.result();
    qDebug() << "[FW]:" << "tryPartialUpdate" << "SHA1 hash:" << digest.toHex();

    const UpdateSigningKey key = updateSigningKey();
    const QByteArray rHex = signature.r.toHex().toUpper();
    const QByteArray sHex = signature.s.toHex().toUpper();
    // Without a built-in key the result stays 0 and the directory is refused; r and s are passed
    // as upper-case hex text, as in verifyUpdateSignature.
    const int verified = key.size == 0 ? 0
                                       : verifyDsaSignature(digest.constData(), static_cast<unsigned>(digest.size()),
                                                            key.blob, rHex.constData(), sHex.constData());
    if (verified != 1) {
        qDebug() << "[FW]: CentralDirectory SIGNATURE NOT MATCH!";
        return false;
    }
    qDebug() << "[FW]: CentralDirectory SIGNATURE MATCH!";

    directory.truncate(cdSize);
    QList<ZipEntry> entries = parseCentralDirectory(directory);
    QElapsedTimer elapsed;
    elapsed.start();
    // The loops below act on each entry's status as it stands after this call.
    checkFilesForUpdate(entries, rootDirectory);
    qDebug() << "[FW]:" << "tryPartialUpdate" << "checkFilesForUpdate Function execution time:" << elapsed.elapsed()
             << "ms";

    // The same refusals as the full install: nothing outside the folder, no
    // links.
    const QString root = QDir::cleanPath(rootDirectory);
    // A single refused entry stops the run before anything is downloaded.
    for (const ZipEntry &entry : entries) {
        if (!isSafeEntryName(entry.name, root) || isUnixLink(entry)) {
            qCritical() << "[FW]:" << "tryPartialUpdate" << "refused archive entry:" << entry.name;
            return false;
        }
    }

    quint32 needed = 0;
    int downloadCount = 0;
    for (const ZipEntry &entry : entries) {
        if (entry.status == ZipEntry::Download) {
            needed += entry.compressedSize;
            ++downloadCount;
        }
    }
    // Partial update only pays off for small changes: in a 10,000,000-byte archive, 6,000,000
    // compressed bytes to fetch means returning false.
    if (needed > size / 2) {
        qDebug() << "[FW]:" << "tryPartialUpdate"
                 << "Compressed size is greater than half of the zip size, skipping partial update";
        return false;
    }
    // Sorted over all entries, not only those to download, so each entry's span ends where the
    // next header begins.
    std::sort(entries.begin(), entries.end(),
              [](const ZipEntry &a, const ZipEntry &b) { return a.localHeaderOffset < b.localHeaderOffset; });
    emit UIElementLock(2);

    int extracted = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        ZipEntry &entry = entries[i];
        if (entry.status != ZipEntry::Download)
            continue;
        // The entry's final path under the root: its span is saved beside it with .nvz added and
        // extracted with .newversion added.
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + entry.name);
        const QString segmentPath = path + QStringLiteral(".nvz");
        const QDir folder = QFileInfo(segmentPath).absoluteDir();
        if (!folder.exists()) {
            if (!QDir().mkpath(folder.absolutePath())) {
                qCritical() << "[FW]:" << "tryPartialUpdate" << "Failed to create directory path:"
                            << folder.absolutePath();
                return false;
            }
            qDebug() << "[FW]:" << "tryPartialUpdate" << "Created directory path:" << folder.absolutePath();
        }
        const quint32 first = entry.localHeaderOffset;
        // The span covers the local header, the data and any trailing descriptor up to the next
        // header, or up to the directory for the last entry: offsets 0 and 5,000 give bytes
        // 0..4,999.
        const quint32 last = (i + 1 < entries.size() ? entries.at(i + 1).localHeaderOffset : cdOffset) - 1;
        // Two entries sharing one header offset give last = first - 1.
        if (last < first) {
            qCritical() << "[FW]:" << "tryPartialUpdate" << "Failed to download segment for" << entry.name;
            return false;
        }
        const QString newVersionPath = path + QStringLiteral(".newversion");
        qDebug() << "[FW]:" << "tryPartialUpdate" << "Downloading segment for" << entry.name << "from" << first << "to"
                 << last << "(" << qint64(last) - first + 1 << "bytes)";
        if (!httpRangeGetToFile(manager, url, first, last, segmentPath)) {
            qCritical() << "[FW]:" << "tryPartialUpdate" << "Failed to download segment for" << entry.name;
            return false;
        }
        // Only a checked extraction removes the segment and marks the entry Install; a failed one
        // stays Download and makes the count check below fail.
        if (extractCheckDownloadedSegment(entry, segmentPath, newVersionPath)) {
            ++extracted;
            QFile::remove(segmentPath);
            entry.status = ZipEntry::Install;
        }
    }
    if (extracted != downloadCount) {
        qCritical() << "[FW]:" << "tryPartialUpdate" << "extrtactedFiles amoun mismatch" << downloadCount << "!="
                    << extracted;
        return false;
    }
    const auto installCount =
        std::count_if(entries.cbegin(), entries.cend(), [](const ZipEntry &e) { return e.status == ZipEntry::Install; });
    qDebug() << "[FW]:" << "tryPartialUpdate" << "need to replace files" << installCount;
    // The plan is moved into the updater's member for the later install step.
    partialUpdateEntries = std::move(entries);
    return true;
}
