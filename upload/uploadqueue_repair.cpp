// What the upload pass does with files and replies that do not fit the normal
// course: reverting, rebuilding or deleting a file's upload state, and the
// repairs of missing, resized, unfinished or unreadable captures.
#include "upload/uploadqueue.h"

#include "core/database.h"
#include "core/logging.h"
#include "upload/iuploadqueuehost.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Rebuilt segments are pieces of this size from the start of the file.
constexpr qint64 kRebuiltSegmentBytes = 1048576;
// A finalised capture whose size disagrees by this little is fixed without
// asking.
constexpr quint64 kAskAboveBytes = 2048;
} // namespace

// Returns the standard button pressed as an int. Callers compare it with Yes or Save, so the
// NoButton of the headless case always takes their declining branch.
int UploadQueue::ask(const QString &title, const QString &text, int buttons, int defaultButton)
{
    // Application-modal, without a parent window. Without a widget
    // application (a headless tool) nobody can answer: the safe answer is
    // the escape one.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning() << "[UP]:" << "no window system for the question" << title;
        return QMessageBox::NoButton;
    }
    // buttons is a combination of QMessageBox::StandardButton flags, for example Yes | No.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::StandardButtons(buttons));
    box.setWindowModality(Qt::ApplicationModal);
    // With NoButton, Qt's own choice of default button is kept.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(QMessageBox::StandardButton(defaultButton));
    // exec runs a local event loop until the box is answered, so other events, including this
    // queue's own reply and timer slots, can run while the question is open.
    return box.exec();
}

// Only the catalogue rows of currentFileId are removed, from both tables; the files on disk are
// left alone.
void UploadQueue::deleteFileRows()
{
    execFileStatement(QStringLiteral("DELETE FROM files WHERE file_id = ?"), {fileIdValue(currentFileId)});
    execFileStatement(QStringLiteral("DELETE FROM segments WHERE file_id = ?"), {fileIdValue(currentFileId)});
}

// Removes the capture, its preview and its GIF; only names that stay inside
// the captures folder are touched.
void UploadQueue::removeCaptureFiles()
{
    // capturePath gets no error pointer; an empty path means the name was refused, and the raw
    // name is logged instead.
    auto removeOne = [this](const QString &name, const char *what) {
        const QString path = capturePath(name, nullptr);
        if (path.isEmpty() || !QFile::remove(path))
            qDebug().noquote() << QStringLiteral("[UP]: can't remove %1[").arg(QLatin1String(what))
                               << (path.isEmpty() ? name : path) << "]";
    };
    removeOne(file_name, "file ");
    // A preview that is the capture itself was already removed above.
    if (file_preview != file_name) {
        removeOne(file_preview, "preview file ");
        // The GIF is the preview name with its last three characters replaced, e.g. "clip.jpg"
        // gives "clip.gif"; the size check keeps chopped from being given more characters than the
        // name has.
        if (file_preview_gif && file_preview.size() >= 3)
            removeOne(file_preview.chopped(3) + QStringLiteral("gif"), "preview file ");
    }
}

// Every call with a current file first clears the uploaded flags of the file, its preview and all
// its segments. Any action other than 1 or 2 (the repairs pass -1 and 0) stops after that.
void UploadQueue::uploadError(int action)
{
    qDebug() << "[UP]:" << "uploadError" << " reverting file uploaded state for:" << currentFileId << ", action:"
             << action;
    // Zero means no current file, so there is nothing to revert.
    if (currentFileId == 0)
        return;
    const QVariant id = fileIdValue(currentFileId);
    execFileStatement(
        QStringLiteral("UPDATE files SET file_uploaded = 'false', file_preview_uploaded = 'false' WHERE file_id = ?"),
        {id});
    execFileStatement(QStringLiteral("UPDATE segments SET seg_uploaded = 'false' WHERE file_id = ?"), {id});
    if (action != 1 && action != 2)
        return;
    // Both rebuilding and deletion start from a file without segment rows.
    execFileStatement(QStringLiteral("DELETE FROM segments WHERE file_id = ?"), {id});

    if (action == 2) {
        qDebug() << "[UP]:" << ", server asks for file[" << file_name << "]:" << currentFileId << " deletion";
        execFileStatement(QStringLiteral("DELETE FROM files WHERE file_id = ?"), {id});
        // The open handle is closed before the files on disk are removed.
        closeUploadFile();
        removeCaptureFiles();
        return;
    }

    qDebug() << "[UP]:" << ", server asks for file[" << file_name << "]:" << currentFileId << " segments re-creation";
    // If the capture is gone, the segment rows stay deleted and the file row stays in its reverted
    // state.
    const QFileInfo info(capturePath(file_name, nullptr));
    if (!info.exists() || !info.isFile())
        return;
    const qint64 size = info.size();
    QSqlDatabase db = threadDatabase();
    // The inserts are grouped in one transaction; if it cannot be started they run one by one and
    // no commit is tried.
    const bool inTransaction = db.transaction();
    qint64 count = 0;
    // Example: a 2,500,000-byte capture gives segments at 0, 1,048,576 and 2,097,152, sized
    // 1,048,576, 1,048,576 and 402,848, with seg_id 0 to 2 and a count of 3. An empty file gives
    // none.
    for (qint64 pos = 0; pos < size; pos += kRebuiltSegmentBytes, ++count)
        execFileStatement(QStringLiteral("INSERT INTO segments (file_id, seg_pos, seg_size, seg_uploaded, seg_id) "
                                         "VALUES (?, ?, ?, 'false', ?)"),
                          {id, pos, qMin(kRebuiltSegmentBytes, size - pos), count});
    if (count > 0)
        qDebug().noquote() << "[UP]: new segments count:" << count << ", file sizes:"
                           << QStringLiteral("%1|%2").arg(size).arg(fullsize);
    // The row takes the size and count of the disk, so the next pass sends the whole file again
    // from its first segment.
    execFileStatement(QStringLiteral("UPDATE files SET file_finalized = 'true', file_size = ?, "
                                     "file_segments_count = ? WHERE file_id = ?"),
                      {size, count, id});
    // A failed commit is only logged.
    if (inTransaction && !db.commit())
        qWarning() << "[UP]:" << "uploadError" << db.lastError().text();
}

// Always ends the pass and returns true. During a recording the rows are kept without a question;
// otherwise they go only on Yes, which a headless run never gives.
bool UploadQueue::repairMissingCapture(const QString &error)
{
    qDebug() << "[UP]: file [" << file_name << "] - is missing! " << error << "filepath [" << filesPath << "]";
    if (!isRecording) {
        const int answer = ask(QStringLiteral("Missing file"),
                               QStringLiteral("Found missing file: %1, error: %2 remove it from database?")
                                   .arg(file_name, error),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer == QMessageBox::Yes)
            deleteFileRows();
    }
    endPass(0);
    return true;
}

// Returns true only when a finalised file's size was corrected; otherwise the disk size is adopted
// below and the pass goes on.
bool UploadQueue::repairSizeMismatch(quint64 onDisk)
{
    qDebug() << "[UP]: file sizes mismatch: " << fullsize << " != " << onDisk;
    if (fullsize == 0 && onDisk > 0 && !isRecording) {
        // A recording left unfinalised by a crash or a kill: its rows name
        // only the blocks catalogued before. The bytes after the last one get
        // a block of their own and the count is set, so the file goes up
        // whole instead of being met later as a finalised file without
        // anything left to send (and removed as corrupted).
        finaliseLeftRecordings(filesPath);
        // The condition applies the update only if the row is still unfinalised after the call
        // above.
        execFileStatement(QStringLiteral("UPDATE files SET file_size = ?, file_finalized = 'true' WHERE file_id = ? "
                                         "AND file_finalized = 'false'"),
                          {qulonglong(onDisk), fileIdValue(currentFileId)});
    }
    // file_finalized is the value held by the pass, so the update above does not change which
    // branch runs here.
    if (file_finalized) {
        qDebug().noquote() << "[UP]: ERROR: FINALIZED FILE IS DIFFERENT!!!"
                           << QStringLiteral("%1 != %2").arg(fullsize).arg(onDisk);
        int answer = QMessageBox::Yes;
        // The test is on the two sizes, not their difference: 1,500 against 0 is fixed without
        // asking, 3,000 against 2,900 is asked.
        if (fullsize > kAskAboveBytes || onDisk > kAskAboveBytes)
            answer = ask(QStringLiteral("Fix file"),
                         QStringLiteral("Found wrong file size: %1 != %2 fix it?").arg(fullsize).arg(onDisk),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer == QMessageBox::Yes) {
            // The corrected size and the cleared segment flags make the whole file go up again;
            // the current file is cleared so that a later pass reads its row afresh.
            execFileStatement(QStringLiteral("UPDATE files SET file_size = ? WHERE file_id = ?"),
                              {qulonglong(onDisk), fileIdValue(currentFileId)});
            execFileStatement(QStringLiteral("UPDATE segments SET seg_uploaded = 'false' WHERE file_id = ?"),
                              {fileIdValue(currentFileId)});
            closeUploadFile();
            currentFileId = 0;
            currentSegmentRowId = -1;
            endPass(0);
            return true;
        }
    }
    // From here on the pass works with the size on disk.
    fullsize = onDisk;
    return false;
}

// Finalises the capture at size 0 and reverts its upload flags (action -1 keeps the segments),
// then clears the current file; the pass is not ended here.
void UploadQueue::repairSmallUnfinished(int retried)
{
    qDebug().noquote() << QString::asprintf(
        "[UP]: retried=%d, file_finalized=%d, file_size=%d, file_segments_count=%d, isRecording=%d", retried,
        int(file_finalized), int(fullsize), int(file_segments_count), int(isRecording));
    execFileStatement(QStringLiteral("UPDATE files SET file_size = 0, file_finalized = 'true' WHERE file_id = ?"),
                      {fileIdValue(currentFileId)});
    uploadError(-1);
    currentFileId = 0;
    currentSegmentRowId = -1;
}

// Only reverts the upload flags; the current file and the pass are left as they are.
void UploadQueue::repairNothingPending()
{
    qDebug() << "[UP]: Recording is not active, finalized, beginning, no segments";
    uploadError(-1);
}

// While recording, the file is just left for a later pass. Otherwise it is removed, after an
// optional backup by the host.
void UploadQueue::repairNoSegments()
{
    if (isRecording) {
        qDebug() << "[UP]: already retried! Recursion error, recording is in-process. Just wait for file written...";
        closeUploadFile();
        file_preview_ext.clear();
        currentFileId = 0;
        currentSegmentRowId = -1;
        endPass(0);
        return;
    }
    qDebug() << "[UP]: already retried! Recursion error, no segments for non-uploaded file! (file " << currentFileId
             << ") is presented but not contains any segments to upload";
    // The handle is closed before the host saves the file and before it is removed.
    closeUploadFile();
    const int answer = ask(QStringLiteral("Corrupted file"),
                           QStringLiteral("Found corrupted file: %1, size: %2\r\n\r\nIt wll be removed!\r\nDo You wish "
                                          "to backup and save it before removing?")
                               .arg(file_name)
                               .arg(fullsize),
                           QMessageBox::Save | QMessageBox::Discard, QMessageBox::Discard);
    if (answer == QMessageBox::Save) {
        if (IUploadQueueHost *h = host())
            h->saveFileWithReformatting(file_name, file_pseudoname, true);
    }
    // The files and rows go whatever the answer; Discard, the default, and a headless NoButton
    // both skip only the backup.
    removeCaptureFiles();
    deleteFileRows();
    file_preview_ext.clear();
    currentFileId = 0;
    currentSegmentRowId = -1;
    endPass(0);
}

// Example with fullsize 3,000,000, segPos 2,097,152 and segSize 1,048,576: the end, 3,145,728, is
// past the file. A finalised file gets this segment cut to 902,848 bytes and later segments
// deleted; with fullsize 2,097,152 this segment and all later ones are deleted; an unfinalised
// file is only finalised at its current size.
void UploadQueue::repairBeyondEnd(qint64 segPos, qint64 segSize)
{
    const qint64 end = segPos + segSize;
    if (!isRecording) {
        if (!file_finalized) {
            qDebug() << "[UP]:"
                     << QObject::tr("Found corrupted file: %1, size: %2 seek to: %3  Trying to fix it!")
                            .arg(file_name)
                            .arg(fullsize)
                            .arg(end);
            execFileStatement(
                QStringLiteral("UPDATE files SET file_finalized = 'true', file_size = ? WHERE file_id = ?"),
                {qulonglong(fullsize), fileIdValue(currentFileId)});
        } else if (fullsize == quint64(segPos)) {
            execFileStatement(QStringLiteral("DELETE FROM segments WHERE file_id = ? AND seg_pos >= ?"),
                              {fileIdValue(currentFileId), segPos});
        } else {
            // currentSegmentRowId picks the segment just read; its new size is the bytes left
            // after segPos.
            execFileStatement(QStringLiteral("UPDATE segments SET seg_size = ? WHERE rowid = ? AND file_id = ?"),
                              {qlonglong(fullsize) - segPos, currentSegmentRowId, fileIdValue(currentFileId)});
            // Strictly greater keeps the shortened segment.
            execFileStatement(QStringLiteral("DELETE FROM segments WHERE file_id = ? AND seg_pos > ?"),
                              {fileIdValue(currentFileId), segPos});
        }
    }
    file_preview_ext.clear();
    closeUploadFile();
    // The file is reported done in every case, including during a recording when no row changed.
    emit uploadFileDone(currentFileId);
    currentFileId = 0;
    endPass(0);
}

void UploadQueue::repairShortRead()
{
    // The position is read only from an open file.
    qDebug() << "[UP]: OR file seek too far from pos:" << (uploadFile.isOpen() ? uploadFile.pos() : 0);
    // An empty file_preview_ext means the failed read was of the capture, which is then excluded
    // from upload; otherwise the preview is marked uploaded with the current upload key and the
    // file reported done.
    if (file_preview_ext.isEmpty()) {
        qDebug() << "[UP]: forcing whole file not to upload";
        execFileStatement(QStringLiteral("UPDATE files SET file_toupload = 'false' WHERE file_id = ?"),
                          {fileIdValue(currentFileId)});
        if (IUploadQueueHost *h = host())
            h->showPopupSkin(Common::MsgWarning, QStringLiteral("Upload was skipped because the file %1 is broken.")
                                                     .arg(file_name.toHtmlEscaped()));
    } else {
        qDebug() << "[UP]: forcing preview to be uploaded";
        execFileStatement(
            QStringLiteral("UPDATE files SET file_preview_uploaded = 'true', file_uploadkey = ? WHERE file_id = ?"),
            {serviceUploadKey, fileIdValue(currentFileId)});
        file_preview_ext.clear();
        emit uploadFileDone(currentFileId);
    }
    currentFileId = 0;
    endPass(0);
}

// The missing preview is marked uploaded, so it is not tried again, and the pass ends.
void UploadQueue::repairMissingPreview(const QString &path, const QString &error)
{
    qDebug() << "[UP]: preview file [" << file_preview << "] - is missing! " << error << "filepath [" << path << "]";
    execFileStatement(QStringLiteral("UPDATE files SET file_preview_uploaded = 'true' WHERE file_id = ?"),
                      {fileIdValue(currentFileId)});
    endPass(0);
}

// The server's file action, if given, decides what uploadError does; without it nothing is
// reverted. Either way the current file is cleared but the pass is not ended here.
void UploadQueue::repairServerChanged(QNetworkReply *reply)
{
    if (reply->hasRawHeader("X-KWB-FileAction"))
        uploadError(fileActionOf(reply));
    else
        qDebug() << "[UP]:" << ", upload server has been changed, but there is no error code! Things goes wrong!";
    currentFileId = 0;
}

// The server's explicit file action wins. Otherwise, for the same server, only the reason phrase
// "Uploaded position mismatch" leads to rebuilt segments (action 1); for a different server the
// new id is kept and the flags are reverted (action 0).
void UploadQueue::repairBadRange(QNetworkReply *reply)
{
    // A missing header gives an empty id, which equals an uploadServerId that is still empty.
    const QString srvId =
        reply->hasRawHeader("X-KWB-SrvID") ? logCut(QString::fromUtf8(reply->rawHeader("X-KWB-SrvID"))) : QString();
    if (reply->hasRawHeader("X-KWB-FileAction")) {
        qDebug() << "[UP]: Action from server:" << logCut(QString::fromLatin1(reply->rawHeader("X-KWB-FileAction")));
        uploadError(fileActionOf(reply));
    } else if (srvId == uploadServerId) {
        if (reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()
            == QLatin1String("Uploaded position mismatch")) {
            qDebug() << "[UP]: Got position mismatch!";
            uploadError(1);
        } else {
            qDebug() << "[UP]: Server returns error, but action is not known!";
        }
    } else {
        qDebug() << "[UP]:" << ", server:" << srvId << " old:" << uploadServerId;
        if (segmentsUploaded > 0)
            qDebug() << "[UP]:" << ", upload server has been changed, reuploading file!";
        // The id is stored before the revert, so a further 416 from the same server takes the
        // middle branch.
        uploadServerId = srvId;
        uploadError(0);
    }
}

void UploadQueue::repairNotRegistered(QNetworkReply *reply)
{
    // Only this exact server text is acted on; any other reply, or no current file, changes
    // nothing.
    if (currentFileId == 0 || reply->rawHeader("X-Server-Info") != "This video file is not registered!")
        return;
    qDebug().noquote() << QString::asprintf("[UP]: file[%u] - is not registered", currentFileId);
    // A non-empty file_preview_ext marks the preview as uploaded; otherwise the case is only
    // logged.
    if (!file_preview_ext.isEmpty()) {
        qDebug() << "[UP]: Workaround for thumb uploading for" << currentFileId;
        execFileStatement(QStringLiteral("UPDATE files SET file_preview_uploaded = 'true' WHERE file_id = ?"),
                          {fileIdValue(currentFileId)});
    }
}
