// The upload pass: the choice of the next segment, file or preview, the POST
// of each piece to the upload server and the handling of its replies.
#include "upload/uploadqueue.h"

#include "core/database.h"
#include "core/isettingsreader.h"
#include "core/logging.h"
#include "upload/iuploadqueuehost.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace {
// A piece is read into memory whole; a larger one is never sent.
constexpr qint64 kMaxSegmentBytes = 104857600;

// The column order here fixes the indexes readWaitingFile reads, 0 to 8, so a column moved here
// has to be moved there as well.
const char *const kFileColumns = "file_id, file_size, file_name, file_preview, file_finalized, file_pseudoname, "
                                 "file_preview_uploaded, file_segments_count, file_preview_gif";

// Flags are stored as the text 'true' or 'false', as the queries below compare them; any other
// value, including null or "1", reads as false.
bool isTrue(const QVariant &v)
{
    return v.toString() == QLatin1String("true");
}
} // namespace

// One row of the files table as readWaitingFile returns it; takeFileRow copies it into the member
// state that the rest of the pass reads.
struct UploadQueue::FileRow
{
    quint32 id = 0;
    quint64 size = 0;
    QString name;
    QString preview;
    bool finalized = false;
    QString pseudoname;
    bool previewUploaded = false;
    quint32 segmentsCount = 0;
    bool previewGif = false;
};

// Starts a pass: the current segment and file are reset first, then each gate either ends the
// pass, starts a service request and returns, or lets uploadChunkNext choose the first piece.
void UploadQueue::processQueue()
{
    qDebug() << "[UP]:" << "processQueue";
    currentSegmentRowId = -1;
    is_running = 1;
    currentFileId = 0;

    IUploadQueueHost *h = host();
    if (!h || !h->isUserActualized()) {
        // Without an actualised user and without a token there is nothing to ask for, so the pass
        // ends with 0; with a token the user is fetched and this call sends nothing.
        if (user_token.isEmpty()) {
            endPass(0);
            return;
        }
        serviceGetUser();
        return;
    }
    const bool signedIn = settingsReader && settingsReader->readSettingBool(QStringLiteral("is_authenticated_user"));
    // A URL shorter than 8 characters, an empty one for instance, counts as no upload server, so
    // one is requested and this call uploads nothing.
    if (signedIn && serviceUploadURL.size() < 8) {
        qDebug() << "[UP]: getting closest upload server...";
        serviceGetUploadServer();
        qDebug() << "[UP]: server is: " << logCut(serviceUploadURL);
        return;
    }
    // Uploading needs a signed-in user and either a manual upload or auto upload being allowed;
    // otherwise the pass ends with 0.
    if (!(signedIn && (h->isManualUpload() || h->isAutoUploadAllowed()))) {
        endPass(0);
        return;
    }
    // When serviceRemoveFile reports true it has taken over this pass, and no piece is chosen
    // here.
    if (serviceRemoveFile(0))
        return;
    uploadChunkNext();
}

// Takes the waiting file with the lowest file_id. The condition is spliced into the SQL text, so
// it only ever receives the fixed strings in this file. It returns false on a query error or when
// no row matches, and row is left untouched in both cases.
bool UploadQueue::readWaitingFile(const QString &where, FileRow &row)
{
    QSqlQuery q(threadDatabase());
    if (!q.exec(QStringLiteral("SELECT %1 FROM files WHERE %2 ORDER BY file_id LIMIT 1")
                    .arg(QLatin1String(kFileColumns), where))) {
        qWarning() << "[UP]:" << "uploadChunkNext" << q.lastError().text();
        return false;
    }
    if (!q.next())
        return false;
    // file_id is narrowed to 32 bits, matching currentFileId.
    row.id = quint32(q.value(0).toLongLong());
    row.size = q.value(1).toULongLong();
    row.name = q.value(2).toString();
    row.preview = q.value(3).toString();
    row.finalized = isTrue(q.value(4));
    row.pseudoname = q.value(5).toString();
    row.previewUploaded = isTrue(q.value(6));
    row.segmentsCount = quint32(q.value(7).toLongLong());
    row.previewGif = isTrue(q.value(8));
    return true;
}

// Makes row the current file and resets segmentsUploaded, so that count covers one file only.
// file_preview_ext is not touched; each caller clears or sets it.
void UploadQueue::takeFileRow(const FileRow &row)
{
    segmentsUploaded = 0;
    currentFileId = row.id;
    fullsize = row.size;
    file_name = row.name;
    file_preview = row.preview;
    file_finalized = row.finalized;
    file_pseudoname = row.pseudoname;
    file_preview_uploaded = row.previewUploaded;
    file_segments_count = row.segmentsCount;
    file_preview_gif = row.previewGif;
}

void UploadQueue::closeUploadFile()
{
    if (uploadFile.isOpen())
        uploadFile.close();
}

QString UploadQueue::capturePath(const QString &name, QString *error) const
{
    // Catalogued names name files directly inside the captures folder;
    // anything that would lead elsewhere is treated as missing.
    if (filesPath.isEmpty() || !isPlainFileName(name)) {
        if (error)
            *error = QStringLiteral("not a file name inside the captures folder");
        return QString();
    }
    // The result joins the folder and the name with '/', for example "C:/caps" and "a.mp4" give
    // "C:/caps/a.mp4".
    return filesPath + QLatin1Char('/') + name;
}

// Reads the current file's next pending segment; false when none waits.
bool UploadQueue::nextSegment(qint64 &segPos, qint64 &segSize)
{
    // Picks the pending segment with the lowest seg_id. currentSegmentRowId and currentSegmentId
    // are set only on success; segPos and segSize are written only then too.
    QSqlQuery q(threadDatabase());
    q.prepare(QStringLiteral("SELECT rowid, seg_pos, seg_size, seg_id FROM segments "
                             "WHERE seg_uploaded = 'false' AND file_id = ? ORDER BY seg_id LIMIT 1"));
    q.addBindValue(fileIdValue(currentFileId));
    if (!q.exec()) {
        qWarning() << "[UP]:" << "uploadChunkNext" << q.lastError().text();
        return false;
    }
    if (!q.next())
        return false;
    currentSegmentRowId = q.value(0).toLongLong();
    segPos = q.value(1).toLongLong();
    segSize = q.value(2).toLongLong();
    currentSegmentId = q.value(3).toLongLong();
    return true;
}

// A recording finalised while its segments go up: from now on its pieces
// carry the final size and count.
void UploadQueue::refreshFinalisedRow()
{
    // The query matches only once the row is finalised, so nothing changes while the file is still
    // open-ended.
    QSqlQuery q(threadDatabase());
    q.prepare(QStringLiteral("SELECT file_finalized, file_size, file_pseudoname, file_preview_uploaded, "
                             "file_segments_count FROM files WHERE file_id = ? AND file_finalized = 'true'"));
    q.addBindValue(fileIdValue(currentFileId));
    if (!q.exec() || !q.next())
        return;
    file_finalized = isTrue(q.value(0));
    fullsize = q.value(1).toULongLong();
    file_pseudoname = q.value(2).toString();
    file_preview_uploaded = isTrue(q.value(3));
    file_segments_count = quint32(q.value(4).toLongLong());
    // A finalised row that still stores size 0 takes the size of the open file, so fullsize never
    // goes out as 0 while the file is readable.
    if (fullsize == 0 && uploadFile.isOpen())
        fullsize = quint64(uploadFile.size());
}

// Picks the next piece and sends it. Each loop turn either returns or, after step 2 opened a new
// capture, continues so that step 1 reads that capture's first segment. The call ends in
// sendPiece, endPass or one of the repair calls.
void UploadQueue::uploadChunkNext()
{
    // Counts the captures chosen in this call: a capture met a second time
    // without anything to send is broken, not merely waiting.
    int retried = 0;
    qint64 segPos = 0;
    qint64 segSize = 0;

    for (;;) {
        // 1. The current file's next segment.
        if (currentFileId != 0) {
            if (nextSegment(segPos, segSize)) {
                // Position 0 is the file's first segment, so the popup appears once per file, and
                // never while recording.
                if (segPos == 0) {
                    qDebug() << "[UP]: first try of this file uploading...";
                    if (!isRecording) {
                        if (IUploadQueueHost *h = host())
                            h->showPopupSkin(Common::MsgCloud,
                                             QStringLiteral("Uploading file %1...").arg(file_name.toHtmlEscaped()));
                    }
                }
                // While the file is unfinalised, each piece re-reads the row, so a file finalised
                // mid-upload sends its final size and count from then on.
                if (!file_finalized)
                    refreshFinalisedRow();
            } else {
                // Nothing is pending for the current file. currentSegmentRowId becomes -1 below,
                // so step 3 ends the pass with 0 unless step 2 picks something new. Step 2 runs
                // only where currentFileId is cleared, as in the two branches that reset it.
                qDebug() << "[UP]: all segments from file are uploaded, segments: " << segmentsUploaded
                         << " total bytes:" << (uploadFile.isOpen() ? uploadFile.pos() : 0);
                closeUploadFile();
                if (isRecording) {
                    // The recording is still growing.
                } else if (!file_finalized) {
                    // Only a capture chosen earlier in this same call (retried > 0) that is
                    // unfinalised, has no segment count and is under 1500 bytes is repaired here.
                    if (retried > 0 && file_segments_count == 0 && fullsize < 1500)
                        repairSmallUnfinished(retried);
                } else if (fullsize == 0) {
                } else if (segmentsUploaded == 0 && file_preview_ext.isEmpty()) {
                    repairNothingPending();
                    currentFileId = 0;
                } else if (file_preview_ext.isEmpty() && !file_preview_uploaded && file_name != file_preview) {
                    qDebug() << "[UP]: Preview is in upload queue for file" << currentFileId;
                    currentFileId = 0;
                }
                currentSegmentRowId = -1;
            }
        }

        // 2. The next file, or the next preview once no capture waits.
        if (currentFileId == 0) {
            // Captures come before previews: only when no capture waits is the preview query below
            // tried.
            FileRow row;
            if (readWaitingFile(QStringLiteral("file_uploaded = 'false' AND file_toupload = 'true'"), row)) {
                takeFileRow(row);
                file_preview_ext.clear();
                qDebug() << "[UP]: file [" << file_name << "] size:" << fullsize << " file_id: " << currentFileId;
                closeUploadFile();
                QString error;
                const QString path = capturePath(file_name, &error);
                if (!path.isEmpty()) {
                    uploadFile.setFileName(path);
                    if (!uploadFile.open(QIODevice::ReadOnly))
                        error = uploadFile.errorString();
                }
                if (!uploadFile.isOpen()) {
                    repairMissingCapture(error);
                    return;
                }
                // The stored size is compared with the size on disk; when repairSizeMismatch
                // returns true the pass stops, otherwise the on-disk size is used from here on.
                const quint64 onDisk = quint64(uploadFile.size());
                if (onDisk != fullsize && repairSizeMismatch(onDisk))
                    return;
                fullsize = onDisk;
                // On the first pick in this call, an odd small unfinished file is only logged. On
                // a repeat pick of a finalised file with no pending segment, repairNoSegments is
                // called, so the loop cannot come back to it endlessly.
                if (retried == 0) {
                    if (!file_finalized && !isRecording && fullsize < 1500 && file_segments_count == 0)
                        qDebug().noquote() << QString::asprintf(
                            "[UP]: Bad things happened here, retried=%d, file_finalized=%d, file_size=%d, "
                            "file_segments_count=%d, isRecording=%d",
                            retried, int(file_finalized), int(fullsize), int(file_segments_count),
                            int(isRecording));
                } else if (file_finalized) {
                    QSqlQuery pending(threadDatabase());
                    pending.prepare(QStringLiteral(
                        "SELECT 1 FROM segments WHERE file_id = ? AND seg_uploaded = 'false' LIMIT 1"));
                    pending.addBindValue(fileIdValue(currentFileId));
                    if (pending.exec() && !pending.next()) {
                        repairNoSegments();
                        return;
                    }
                }
                // Step 1 on the next turn reads this capture's first segment.
                currentSegmentRowId = -1;
                ++retried;
                qDebug() << "[UP]: Re-trying of non-uploaded file! (file " << currentFileId << ")";
                continue;
            }
            // An uploaded file whose preview has not gone up yet; when none is left, every waiting
            // piece has been handled and the pass ends with 1.
            if (!readWaitingFile(QStringLiteral("file_uploaded = 'true' AND file_toupload = 'true' AND "
                                                "file_preview_uploaded = 'false'"),
                                 row)) {
                currentSegmentRowId = -1;
                file_preview_ext.clear();
                closeUploadFile();
                endPass(1);
                return;
            }
            takeFileRow(row);
            qDebug() << "[UP]: file [" << file_name << "] : " << file_preview << ", size:" << fullsize;
            closeUploadFile();
            QString error;
            QString path = capturePath(file_preview, &error);
            bool gif = false;
            if (!path.isEmpty() && file_preview_gif) {
                // chopped(3) drops the last three characters, so "clip.jpg" becomes "clip.gif".
                // The GIF is used only when it exists as a regular file; otherwise the stored
                // preview is sent.
                const QString gifPath = path.chopped(3) + QStringLiteral("gif");
                const QFileInfo info(gifPath);
                if (info.exists() && info.isFile()) {
                    qDebug() << "[UP]: file [" << file_preview.chopped(3) << "] GIF will be uploaded!";
                    path = gifPath;
                    gif = true;
                }
            }
            if (!path.isEmpty()) {
                uploadFile.setFileName(path);
                if (!uploadFile.open(QIODevice::ReadOnly))
                    error = uploadFile.errorString();
            }
            if (!uploadFile.isOpen()) {
                // Reports the path that was tried, or the bare preview name when no path could be
                // built.
                repairMissingPreview(path.isEmpty() ? file_preview : path, error);
                return;
            }
            fullsize = quint64(uploadFile.size());
            // A preview has no segments row; 0 keeps step 3 from treating it as "nothing chosen".
            // A non-empty file_preview_ext is what marks the piece as a preview in sendPiece and
            // slotFinished.
            currentSegmentRowId = 0;
            // The extension is "gif" for the GIF variant, else the last three characters of the
            // preview name, e.g. "png" for "shot.png".
            file_preview_ext = gif ? QStringLiteral("gif") : file_preview.right(3);
            segPos = 0;
            // A preview is sent whole, as one piece starting at 0.
            segSize = qint64(fullsize);
        }

        // 3. Sending.
        if (currentSegmentRowId < 0) {
            qDebug() << "[UP]: No segments to upload!";
            file_preview_ext.clear();
            closeUploadFile();
            currentFileId = 0;
            endPass(0);
            return;
        }
        if (segPos < 0 || !uploadFile.seek(segPos)) {
            qDebug() << "[UP]: file seek failed: " << segPos;
            file_preview_ext.clear();
            closeUploadFile();
            currentFileId = 0;
            endPass(0);
            return;
        }
        // The segment may reach past the known size while a recording grows, so the size on disk
        // is read again before giving up. For example, pos 1000 and size 500 against fullsize 1200
        // fail first; if the file now holds 1600 bytes the piece is sent. Negative sizes are
        // rejected before the unsigned sum.
        if (segSize < 0 || quint64(segPos) + quint64(segSize) > fullsize) {
            fullsize = quint64(uploadFile.size());
            qDebug() << "[UP]: file seek raised: " << fullsize;
            if (segSize < 0 || quint64(segPos) + quint64(segSize) > fullsize) {
                qDebug() << "[UP]: file seek too far from eof: " << segPos + segSize << " of: " << fullsize;
                repairBeyondEnd(segPos, segSize);
                return;
            }
        }
        qDebug() << "[UP]: segment " << segmentsUploaded << " pos " << segPos << " size: " << segSize;
        QByteArray body;
        // An oversized segment is not read, so body stays empty and goes through the short-read
        // path below.
        if (segSize <= kMaxSegmentBytes) {
            body = uploadFile.read(segSize);
        } else {
            qWarning() << "[UP]: Segment size is bigger than expected! Segment: " << segmentsUploaded
                       << " pos: " << segPos << " size: " << segSize;
        }
        if (body.size() < segSize || body.isEmpty()) {
            qDebug().noquote() << "[UP]: size of segment/file mismatch: "
                               << QStringLiteral("%1 != %2").arg(body.size()).arg(segSize);
            closeUploadFile();
            repairShortRead();
            return;
        }
        // The reply handlers carry the pass on from here.
        sendPiece(body, segPos);
        return;
    }
}

// Builds the query items, including the MD5 of the exact bytes sent, and POSTs the body. It then
// stores the reply, clears the reply buffer, resets requestAborted and starts the timeout, in that
// order, before any handler can run.
void UploadQueue::sendPiece(const QByteArray &body, qint64 segPos)
{
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
    const bool preview = !file_preview_ext.isEmpty();
    const Items items{{"file_name", file_name},
                      {"file_pseudoname", file_pseudoname},
                      {"file_id", QString::number(currentFileId)},
                      {"segment_id", QString::number(currentSegmentId)},
                      {"file_preview_ext", file_preview_ext},
                      {"finalized", file_finalized ? QStringLiteral("1") : QStringLiteral("0")},
                      {"start_pos", QString::number(preview ? 0 : segPos)},
                      {"length", QString::number(body.size())},
                      {"fullsize", QString::number(fullsize)},
                      {"file_segments_count", QString::number(file_segments_count)},
                      {"bits", bitsText()},
                      {"os", "win"},
                      {"md5val", md5},
                      {"machine_id", ensureMachineId()},
                      {"user_token", user_token},
                      {"user_rand", user_rand},
                      {"user_hash", user_hash},
                      {"upload_key", serviceUploadKey}};
    QUrl url(serviceUploadURL, QUrl::StrictMode);
    url.setQuery(encodeItems(items), QUrl::StrictMode);
    qDebug() << "[UP]:" << redactedUrl(url);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("User-Agent", QStringLiteral("KWB Uploader/%1").arg(versionText()).toLatin1());
    request.setRawHeader("Accept-Encoding", "identity");

    IUploadQueueHost *h = host();
    QNetworkAccessManager *manager = h ? h->serviceNetworkManager() : nullptr;
    // Without a network manager, the URL and key are cleared as well, so a later processQueue asks
    // for an upload server again before sending.
    if (!manager) {
        qWarning() << "[UP]:" << "upload" << "no network access manager";
        serviceUploadURL.clear();
        serviceUploadKey.clear();
        endPass(127);
        return;
    }
    uploadBody.clear();
    QNetworkReply *reply = manager->post(request, body);
    uploadReply = reply;
    requestAborted = false;
    uploadTimer->start(kUploadTimeoutMs);
    // uploadProgress restarts the timer, so the timeout measures silence on the connection rather
    // than the total upload time.
    connect(reply, &QNetworkReply::uploadProgress, this, &UploadQueue::uploadProgress);
    connect(reply, &QNetworkReply::finished, this, &UploadQueue::slotFinished);
    connect(reply, &QNetworkReply::readyRead, this, &UploadQueue::slotReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &UploadQueue::slotError);
    connect(reply, &QNetworkReply::sslErrors, this, &UploadQueue::slotSslErrors);
}

bool UploadQueue::isCurrentUpload(QObject *reply) const
{
    // Called directly (no sender), by the reply in flight or after it was let
    // go; a late report of an older reply is not an answer to this piece.
    return !qobject_cast<QNetworkReply *>(reply) || !uploadReply || reply == uploadReply.data();
}

// Releases the reply in flight and ends the pass with code; the reply is only scheduled for
// deletion, since this is often reached from one of its own signals.
void UploadQueue::endUploadReply(QNetworkReply *reply, int code)
{
    reply->deleteLater();
    uploadReply = nullptr;
    uploadBody.clear();
    qDebug() << "[UP]: file id is unknown";
    endPass(code);
}

void UploadQueue::slotFinished()
{
    qDebug() << "[UP]:" << "slotFinished";
    // An older request may still finish after uploadTimeout or a refusal dropped it.
    if (!isCurrentUpload(sender())) {
        // An older request, given up while still under way, has ended;
        // nothing holds it any more.
        sender()->deleteLater();
        return;
    }
    uploadTimer->stop();
    QNetworkReply *reply = uploadReply;
    if (!reply) {
        qDebug() << "[UP]: no reply on finished slot!";
        return;
    }
    // After a timeout, uploadTimeout and slotError already released the reply and ended the pass.
    if (requestAborted) {
        qDebug() << "[UP]: this request been aborted!";
        return;
    }
    // Drains any bytes not yet read; if the reply was refused as oversized, uploadReply no longer
    // matches.
    takeUploadData();
    if (uploadReply != reply)
        return; // refused as oversized; the pass has ended

    const QString srvId = reply->hasRawHeader("X-KWB-SrvID") ? logCut(QString::fromUtf8(reply->rawHeader("X-KWB-SrvID")))
                                                             : QString();
    // A changed server id is always remembered. It is treated as a fault only when pieces of the
    // current file already went to the previous server in this pass (segmentsUploaded counts those
    // since takeFileRow).
    if (srvId != uploadServerId) {
        qDebug() << "[UP]:" << ", server:" << srvId << " old:" << uploadServerId;
        uploadServerId = srvId;
        if (segmentsUploaded > 0) {
            repairServerChanged(reply);
            endUploadReply(reply, 127);
            return;
        }
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        qDebug() << "[UP]: bad reply";
        endUploadReply(reply, 127);
        return;
    }
    const int code = status.toInt();
    const bool segmentOk = reply->hasRawHeader("X-KWB-SegmentOK");
    const bool uploaded = reply->hasRawHeader("X-KWB-Uploaded");
    auto logReply = [&](const char *title) {
        qDebug() << title << reply;
        qDebug() << "[UP]:" << redactedHeaders(reply);
        qDebug() << "[UP]:" << logCut(redactSecrets(QString::fromUtf8(uploadBody)));
    };

    // Success needs 200 or 204 with a file and a piece chosen. The server must also confirm the
    // piece with X-KWB-SegmentOK; otherwise the reply is logged and the pass ends with 127.
    if ((code == 200 || code == 204) && currentFileId != 0 && currentSegmentRowId >= 0) {
        qDebug() << "[UP]:" << code << "OK, update DB: segment:" << currentSegmentRowId << ", file:" << currentFileId
                 << (segmentOk ? "[SegmentOK]" : "[--]") << (uploaded ? "[Uploaded]" : "[--]");
        if (!segmentOk) {
            qDebug() << "[UP]: =====================================================";
            logReply("[UP]: Strange Reply:");
            qDebug() << "[UP]: =====================================================";
            endUploadReply(reply, 127);
            return;
        }
        // The segment and the file it completes are marked together, so a
        // crash between the two never leaves a file that looks half sent.
        QSqlDatabase db = threadDatabase();
        const bool inTransaction = db.transaction();
        // Whether the piece was a segment or a preview is read from file_preview_ext, as set in
        // uploadChunkNext.
        const bool segment = file_preview_ext.isEmpty();
        if (segment) {
            if (execFileStatement(QStringLiteral("UPDATE segments SET seg_uploaded = 'true' WHERE rowid = ? AND "
                                                 "file_id = ?"),
                                  {currentSegmentRowId, fileIdValue(currentFileId)}))
                ++segmentsUploaded;
        }
        // Only a 200 with X-KWB-Uploaded completes the file or preview; a 204 never does.
        const bool completes = code == 200 && uploaded;
        if (completes) {
            qDebug() << "[UP]: Server answers that file is fully uploaded!";
            if (!segment)
                execFileStatement(QStringLiteral("UPDATE files SET file_preview_uploaded = 'true' WHERE file_id = ?"),
                                  {fileIdValue(currentFileId)});
            else
                execFileStatement(QStringLiteral("UPDATE files SET file_uploaded = 'true', file_uploadkey = ? "
                                                 "WHERE file_id = ?"),
                                  {serviceUploadKey, fileIdValue(currentFileId)});
        }
        // When no transaction could be opened, the statements above were applied one by one.
        if (inTransaction && !db.commit())
            qWarning() << "[UP]:" << "slotFinished" << db.lastError().text();
        // The signal comes after the commit, and only for a capture, not for a preview.
        if (completes) {
            if (segment)
                emit uploadFileDone(currentFileId);
            logReply("[UP]: Server Reply:");
        }
        reply->deleteLater();
        uploadReply = nullptr;
        uploadBody.clear();
        // The pass continues with the next piece.
        uploadChunkNext();
        return;
    }
    // A 416 here hands the file action, or 0, to uploadError. currentFileId is checked again after
    // uploadError: if it is still set, the pass goes on with another piece, otherwise it ends with
    // 127.
    if (code == 416 && currentFileId != 0) {
        qDebug() << "[UP]: Bad range! Need to fully re-upload whole file!";
        qDebug() << "[UP]: Segments will be cleaned-up";
        uploadError(reply->hasRawHeader("X-KWB-FileAction") ? fileActionOf(reply) : 0);
        reply->deleteLater();
        uploadReply = nullptr;
        uploadBody.clear();
        if (currentFileId != 0)
            uploadChunkNext();
        else
            endPass(127);
        return;
    }
    qDebug() << "[UP]: Bad answer from server! code: " << code;
    endUploadReply(reply, 127);
}

void UploadQueue::slotReadyRead()
{
    qDebug() << "[UP]:" << "slotReadyRead" << " SLOT";
    if (isCurrentUpload(sender()))
        takeUploadData();
}

// Appends what the reply has to uploadBody. Both the announced length and the bytes gathered so
// far are checked against kMaxAnswerBytes before reading, so the buffer never grows past that
// limit.
void UploadQueue::takeUploadData()
{
    QNetworkReply *reply = uploadReply;
    if (!reply)
        return;
    // Replies to pieces are a few bytes; a larger one is refused like an
    // oversized service answer.
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > kMaxAnswerBytes || uploadBody.size() + reply->bytesAvailable() > kMaxAnswerBytes) {
        refuseOversizedUploadReply();
        return;
    }
    uploadBody.append(reply->readAll());
}

void UploadQueue::refuseOversizedUploadReply()
{
    qDebug() << "[UP]:" << "upload reply larger than" << kMaxAnswerBytes << "bytes, request aborted";
    QNetworkReply *reply = uploadReply;
    uploadTimer->stop();
    // Disconnecting before abort() keeps this reply's error and finished handlers from running for
    // it again. Clearing the URL and key makes the next pass ask for an upload server.
    reply->disconnect(this);
    reply->abort();
    serviceUploadURL.clear();
    serviceUploadKey.clear();
    endUploadReply(reply, 127);
}

// Logs the failure, hands 416 and 516 replies to their repair calls, and then ends the pass with
// 127. The upload URL and key are cleared even when no reply is held.
void UploadQueue::slotError(QNetworkReply::NetworkError e)
{
    if (!isCurrentUpload(sender()))
        return;
    uploadTimer->stop();
    qDebug() << "[UP]:" << "slotError" << e << ":";
    if (requestAborted)
        qDebug() << "[UP]: this request been aborted!";
    if (QNetworkReply *reply = uploadReply) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            qDebug() << "[UP]: Reply String:" << status.toInt();
            qDebug() << "[UP]: Reply Phrase:"
                     << logCut(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        } else {
            qDebug() << "[UP]: bad reply";
        }
        qDebug() << "[UP]: Eror String:" << redactSecrets(reply->errorString());
        qDebug() << "[UP]: Reply:" << reply;
        qDebug() << "[UP]: Headers:" << redactedHeaders(reply);
        QByteArray content = uploadBody;
        if (reply->isOpen())
            content += reply->read(qMax<qint64>(0, kMaxAnswerBytes - content.size()));
        qDebug() << "[UP]: Content:" << logCut(redactSecrets(QString::fromUtf8(content)));
        const int code = status.toInt();
        if (code == 416 && currentFileId != 0) {
            repairBadRange(reply);
        } else if (code == 516) {
            qDebug() << "[UP]: Got bad answer from core!";
            repairNotRegistered(reply);
        }
        reply->deleteLater();
        uploadReply = nullptr;
        uploadBody.clear();
    }
    serviceUploadURL.clear();
    serviceUploadKey.clear();
    endPass(127);
}

void UploadQueue::slotSslErrors(QList<QSslError> e)
{
    if (!isCurrentUpload(sender()))
        return;
    uploadTimer->stop();
    qDebug() << "[UP]:" << "slotSslErrors" << e;
    // The reply is left in place here; the pass ends with 0.
    uploadError(-1);
    endPass(0);
}

bool UploadQueue::uploadCheckReAuthNeeded()
{
    return false;
}

// Each progress report gives the transfer a fresh kUploadTimeoutMs.
void UploadQueue::uploadProgress(qlonglong sent, qlonglong total)
{
    if (!isCurrentUpload(sender()))
        return;
    qDebug().noquote() << "[UP]: progress " << QStringLiteral("%1/%2").arg(sent).arg(total);
    uploadTimer->start(kUploadTimeoutMs);
}

void UploadQueue::uploadTimeout()
{
    qDebug() << "[UP]:" << "uploadTimeout";
    QNetworkReply *reply = uploadReply;
    if (!reply) {
        qDebug() << "[UP]: no reply on finished slot!";
        return;
    }
    // The flag makes slotFinished return early for this reply instead of reading it as an answer.
    requestAborted = true;
    // Aborting runs the reply's error handler (which ends the pass) and its
    // finished handler before it returns.
    reply->abort();
    // If the handlers did not release the reply, it is disconnected and deleted here, so no later
    // signal of it reaches this object.
    if (uploadReply) {
        uploadReply->disconnect(this);
        uploadReply->deleteLater();
        uploadReply = nullptr;
        uploadBody.clear();
    }
}

// Binds the values in order to the statement's placeholders; failures are logged with the SQL and
// return false.
bool UploadQueue::execFileStatement(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(threadDatabase());
    q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        qWarning() << "[UP]:" << sql << q.lastError().text();
        return false;
    }
    return true;
}

int UploadQueue::fileActionOf(QNetworkReply *reply) const
{
    bool ok = false;
    // A missing, empty or non-numeric header gives 0.
    const int action = QString::fromLatin1(reply->rawHeader("X-KWB-FileAction")).trimmed().toInt(&ok);
    return ok ? action : 0;
}
