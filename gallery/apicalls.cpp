/*
 * Serves the gallery page's calls against the catalogue database. It builds SQL over the files
 * table with bound parameters and returns rows as JSON text. It deletes captures on disk together
 * with their rows, queuing uploaded ones in deletion_queue, and forwards file actions to
 * AppController and UploadQueue. Each query runs on threadDatabase(). Three pieces of state link
 * calls together. Ordering and limits set by invokeGalleryInfoSearchLimit apply to the next
 * invokeGalleryInfoSearch only. pendingShareFileId holds a share-link request until gotShareLink
 * answers it. savePath, written by invokeSaveClicked, is what getSavePath returns.
 */
#include "gallery/apicalls.h"

#include "controller/appcontroller.h"
#include "buildconfig.h"
#include "core/database.h"
#include "core/isettingsreader.h"
#include "core/isettingswriter.h"
#include "platform/servertime.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"
#include "upload/uploadqueue.h"

#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

namespace {

// HTML text shown in the popup once a share link has been copied to the clipboard.
const char *const kShareReady = "Your private sharing link is ready.<br/><b>Press Ctrl + V to paste it.</b>";

// Every row query selects the row id under its own name: SQLite would report
// it as "rowid".
const char *const kSelectRows = "SELECT _rowid_ AS _rowid_, * FROM files";

// removeFile reads these columns by position (0 to 7), so their order here must match the Row it
// fills.
const char *const kSelectForDeletion = "SELECT file_id, file_name, file_preview, file_uploaded, file_pseudoname, "
                                       "file_uploadkey, file_preview_uploaded, file_preview_gif FROM files";

// Maps the page's sort code to a column. 0 and any unknown code sort by creation time.
QString orderColumn(int order_by)
{
    switch (order_by) {
    case 1:
        return QStringLiteral("file_duration");
    case 2:
        return QStringLiteral("file_pseudoname");
    case 3:
        return QStringLiteral("file_size");
    default:
        return QStringLiteral("file_created");
    }
}

// File ids of a page's list; what is not an unsigned number is left out.
QString idListJson(const QVariantList &ids)
{
    // Example: [5, "7", "x"] gives "[5,7]". An empty list gives "[]", which matches no file in an
    // IN test.
    QJsonArray array;
    for (const QVariant &v : ids) {
        bool ok = false;
        const uint id = v.toUInt(&ok);
        if (ok)
            array.append(qint64(id));
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Bind values are added by position, so binds must follow the order of the "?" placeholders in
// statement. A failed prepare is logged and leaves the query unbound.
bool prepareAndBind(QSqlQuery &query, const QString &statement, const QVariantList &binds)
{
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        qDebug() << "[ApiCalls]:" << "SQL error:" << query.lastError().text();
        return false;
    }
    for (const QVariant &b : binds)
        query.addBindValue(b);
    return true;
}

} // namespace

// The controller is both the bridge's parent and its peer.
ApiCalls::ApiCalls(ISettingsReader *reader, ISettingsWriter *writer, AppController *appController,
                   UploadQueue *uploader)
    : QObject(appController), settingsReader(reader), settingsWriter(writer), uploader(uploader),
      appController(appController)
{
    qDebug() << "[ApiCalls]:" << "ApiCalls";
    // UniqueConnection keeps a second ApiCalls construction on the same controller from doubling
    // the forwarded signals.
    if (appController) {
        connect(this, &ApiCalls::activateUploader, appController, &AppController::activateUploader,
                Qt::UniqueConnection);
        connect(this, &ApiCalls::reloadUploader, appController, &AppController::reloadUploader,
                Qt::UniqueConnection);
    }
    // gotShareLink disconnects itself after each link, and invokeGetUploadUrl reconnects it for
    // the next request.
    if (uploader)
        connect(uploader, &UploadQueue::gotShareLinkCall, this, &ApiCalls::gotShareLink, Qt::UniqueConnection);
}

ApiCalls::~ApiCalls() = default;

// Catalogue queries -------------------------------------------------------------

uint ApiCalls::recordingExclusion()
{
    // 0 stands for "no file is being recorded", and every caller treats it as no exclusion.
    // Otherwise the capture in progress is kept out of lists, counts and mass deletion.
    if (!appController || appController->videoState != Common::VideoRecordingState::Recording)
        return 0;
    return appController->recordingFileId();
}

// Adds one condition and its bind values in the same order, so positions stay aligned. A zero or
// non-positive bound is no bound. media 0 keeps images, where name equals preview; a positive
// value keeps videos; a negative value keeps both. Example: date_min 100 and media 1, with nothing
// recording, give " WHERE file_created >= ? AND file_name != file_preview" with binds [100].
QString ApiCalls::searchFilter(const SearchFilter &filter, QVariantList &binds, bool &hasWhere)
{
    QStringList conditions;
    if (const uint recording = recordingExclusion()) {
        conditions << QStringLiteral("file_id != ?");
        binds << fileIdValue(recording);
    }
    if (filter.date_min != 0) {
        conditions << QStringLiteral("file_created >= ?");
        binds << qlonglong(filter.date_min);
    }
    if (filter.date_max != 0) {
        conditions << QStringLiteral("file_created <= ?");
        binds << qlonglong(filter.date_max);
    }
    if (filter.duration_min > 0) {
        conditions << QStringLiteral("file_duration >= ?");
        binds << filter.duration_min;
    }
    if (filter.duration_max > 0) {
        conditions << QStringLiteral("file_duration <= ?");
        binds << filter.duration_max;
    }
    if (filter.fsize_min != 0) {
        conditions << QStringLiteral("file_size >= ?");
        binds << qlonglong(filter.fsize_min);
    }
    if (filter.fsize_max != 0) {
        conditions << QStringLiteral("file_size <= ?");
        binds << qlonglong(filter.fsize_max);
    }
    if (filter.media == 0)
        conditions << QStringLiteral("file_name = file_preview");
    else if (filter.media > 0)
        conditions << QStringLiteral("file_name != file_preview");
    if (!filter.text.isEmpty()) {
        // The user's own % and _ keep their LIKE meaning.
        conditions << QStringLiteral("file_pseudoname LIKE ? ESCAPE '\\'");
        // With ESCAPE '\', a backslash in the text makes the next character literal.
        binds << QString(QLatin1Char('%') + filter.text + QLatin1Char('%'));
    }
    // Callers use hasWhere to choose between " AND " and " WHERE " for further conditions.
    hasWhere = !conditions.isEmpty();
    if (!hasWhere)
        return QString();
    return QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

void ApiCalls::logSearch(const char *name, const SearchFilter &f)
{
    qDebug() << "[ApiCalls]:" << name << f.date_min << f.date_max << f.duration_min << f.duration_max << f.fsize_min
             << f.fsize_max << f.text << f.media << order_by << is_desc;
}

// Runs an already prepared query and returns one JSON object per row, keyed by field name. A
// failed exec gives an empty string, while no rows give "[]".
QString ApiCalls::rowsToJson(QSqlQuery &query)
{
    if (!query.exec()) {
        qDebug() << "[ApiCalls]:" << "SQL error:" << query.lastError().text();
        return QString();
    }
    QJsonArray rows;
    while (query.next()) {
        const QSqlRecord record = query.record();
        QJsonObject row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), QJsonValue::fromVariant(record.value(i)));
        rows.append(row);
    }
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
}

// Lists the matching rows, one page at a time. Sorting and paging come from a preceding
// invokeGalleryInfoSearchLimit, used once. Without one, the defaults are newest first, 50000 rows,
// offset 0.
QString ApiCalls::invokeGalleryInfoSearch(uint date_min, uint date_max, int duration_min, int duration_max,
                                          uint fsize_min, uint fsize_max, QString text, int media)
{
    const SearchFilter filter {date_min, date_max, duration_min, duration_max, fsize_min, fsize_max, text, media};
    logSearch("invokeGalleryInfoSearch", filter);
    QVariantList binds;
    bool hasWhere = false;
    QString statement = QLatin1String(kSelectRows) + searchFilter(filter, binds, hasWhere);
    // Read before the defaults are applied, so a pending limit survives into this statement.
    const bool pending = limitPending;
    if (!pending) {
        order_by = 0;
        is_desc = true;
        limit = 50000;
        offset = 0;
    }
    statement += QStringLiteral(" ORDER BY ") + orderColumn(order_by) +
                 (is_desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) + QStringLiteral(" LIMIT ? OFFSET ?");
    // LIMIT and OFFSET come after every filter placeholder, so their values are bound last.
    binds << qlonglong(limit) << qlonglong(offset);

    qDebug() << "[ApiCalls]:" << "QUERY STRING:" << statement;
    QSqlQuery query(threadDatabase());
    const QString json = prepareAndBind(query, statement, binds) ? rowsToJson(query) : QString();
    qDebug() << "[ApiCalls]:" << "JSON STRING:" << json.left(128) << "...";
    // Cleared only after the query, so the next call without a new limit falls back to the
    // defaults.
    if (pending) {
        limitPending = false;
        order_by = 0;
        is_desc = true;
        limit = 50000;
        offset = 0;
    }
    return json;
}

// Uses the same filter as invokeGalleryInfoSearch, including the recording exclusion, but no
// paging. A database error also gives 0.
uint ApiCalls::invokeGalleryInfoSearchCount(uint date_min, uint date_max, int duration_min, int duration_max,
                                            uint fsize_min, uint fsize_max, QString text, int media)
{
    const SearchFilter filter {date_min, date_max, duration_min, duration_max, fsize_min, fsize_max, text, media};
    logSearch("invokeGalleryInfoSearchCount", filter);
    QVariantList binds;
    bool hasWhere = false;
    const QString statement = QStringLiteral("SELECT COUNT(*) FROM files") + searchFilter(filter, binds, hasWhere);
    QSqlQuery query(threadDatabase());
    if (!prepareAndBind(query, statement, binds) || !query.exec() || !query.next())
        return 0;
    return query.value(0).toUInt();
}

// Stores sorting and paging for the next invokeGalleryInfoSearch only; the count ignores them.
bool ApiCalls::invokeGalleryInfoSearchLimit(int order_by, bool is_desc, uint limit, uint offset)
{
    limitPending = true;
    this->order_by = order_by;
    this->is_desc = is_desc;
    this->limit = limit;
    this->offset = offset;
    return true;
}

// An empty list lists every row, not none. Rows always come newest first.
QString ApiCalls::invokeGalleryInfoItems(QVariantList items)
{
    QString statement = QLatin1String(kSelectRows);
    QVariantList binds;
    QStringList conditions;
    if (!items.isEmpty()) {
        // The whole id list is bound as one JSON parameter and expanded by json_each, whatever its
        // length.
        conditions << QStringLiteral("file_id IN (SELECT value FROM json_each(?))");
        binds << idListJson(items);
    }
    if (const uint recording = recordingExclusion()) {
        conditions << QStringLiteral("file_id != ?");
        binds << fileIdValue(recording);
    }
    if (!conditions.isEmpty())
        statement += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    statement += QStringLiteral(" ORDER BY file_created DESC");
    qDebug() << "[ApiCalls]:" << "QUERY STRING:" << statement;
    QSqlQuery query(threadDatabase());
    return prepareAndBind(query, statement, binds) ? rowsToJson(query) : QString();
}

QString ApiCalls::invokeGalleryInfoAll()
{
    return invokeGalleryInfoItems(QVariantList());
}

QString ApiCalls::invokePlayerInfoString()
{
    const QString statement = QLatin1String(kSelectRows) + QStringLiteral(" WHERE file_id = ?");
    QSqlQuery query(threadDatabase());
    // Returns the row of the playerInfoFileId member, or "[]" when there is none.
    return prepareAndBind(query, statement, {fileIdValue(playerInfoFileId)}) ? rowsToJson(query) : QString();
}

// Deletion ------------------------------------------------------------------------

QString ApiCalls::invokeDeleteGalleryFiles(QVariantList deletions)
{
    // Deletes by id. An empty or fully non-numeric list becomes "[]" and removes nothing.
    const QString statement =
        QLatin1String(kSelectForDeletion) + QStringLiteral(" WHERE file_id IN (SELECT value FROM json_each(?))");
    const QString summary = removeFile(statement, {idListJson(deletions)});
    // The signal carrying the id fires only for a single-id request whose summary reports a
    // deleted row.
    if (deletions.size() == 1) {
        const QJsonObject counts = QJsonDocument::fromJson(summary.toUtf8()).object();
        if (counts.value(QStringLiteral("deleted_files")).toInt() >= 1)
            emit fileDeletedSuccessfully(deletions.first().toUInt());
    }
    return summary;
}

// Deletes every row the search filter matches, except the ids in exclusions and the capture being
// recorded.
QString ApiCalls::invokeGalleryMassDelete(uint date_min, uint date_max, int duration_min, int duration_max,
                                          uint fsize_min, uint fsize_max, QString text, int media,
                                          QVariantList exclusions)
{
    const SearchFilter filter {date_min, date_max, duration_min, duration_max, fsize_min, fsize_max, text, media};
    logSearch("invokeGalleryMassDelete", filter);
    QVariantList binds;
    bool hasWhere = false;
    QString statement = QLatin1String(kSelectForDeletion) + searchFilter(filter, binds, hasWhere);
    if (!exclusions.isEmpty()) {
        // One bound JSON list, whatever its length (SQLite limits the number
        // of parameters of a statement).
        statement += (hasWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) +
                     QStringLiteral("file_id NOT IN (SELECT value FROM json_each(?))");
        binds << idListJson(exclusions);
    }
    return removeFile(statement, binds);
}

// Reads every matching row first. For each row it removes its files, queues uploaded captures for
// cloud deletion, and deletes its catalogue and segment rows. It returns a summary of the counts
// as JSON text.
QString ApiCalls::removeFile(const QString &statement, const QVariantList &binds)
{
    qDebug() << "[ApiCalls]:" << "QUERY STRING:" << statement;
    int deleted_files = 0, deleted_videos = 0, deleted_images = 0, deleted_uploaded = 0;
    int notfound_files = 0, notfound_previews = 0;

    struct Row
    {
        QVariant file_id;
        QString name, preview, uploaded, pseudoname, uploadkey, previewUploaded, previewGif;
    };
    QList<Row> rows;
    QSqlDatabase db = threadDatabase();
    {
        // The reading query lives in its own block, so it is gone before any row of the table is
        // changed.
        QSqlQuery select(db);
        if (prepareAndBind(select, statement, binds) && select.exec()) {
            while (select.next())
                rows.append({select.value(0), select.value(1).toString(), select.value(2).toString(),
                             select.value(3).toString(), select.value(4).toString(), select.value(5).toString(),
                             select.value(6).toString(), select.value(7).toString()});
        } else {
            qDebug() << "[ApiCalls]:" << "SQL error:" << select.lastError().text();
        }
    }

    const QString dir = settingsReader ? settingsReader->readSettingStr(QStringLiteral("files_path")) : QString();
    // Only plain names inside the captures folder are removed: a name from
    // the catalogue never reaches a file elsewhere.
    auto removeNamed = [&dir](const QString &name) {
        return isPlainFileName(name) && QFile::remove(dir + QLatin1Char('/') + name);
    };

    for (const Row &row : std::as_const(rows)) {
        qDebug() << "[ApiCalls]:" << "Remove file_name:" << row.name << ", file_preview:" << row.preview
                 << ", file_uploaded:" << row.uploaded;
        if (!removeNamed(row.name)) {
            qDebug() << "[ApiCalls]:" << "can't remove file << " << row.name;
            ++notfound_files;
        }
        // Name equal to preview marks an image, which has no separate preview file to remove.
        if (row.preview == row.name) {
            ++deleted_images;
        } else {
            if (!removeNamed(row.preview)) {
                qDebug() << "[ApiCalls]:" << "can't remove preview << " << row.preview;
                ++notfound_previews;
            }
            if (row.previewGif == QLatin1String("true")) {
                // The GIF preview's name is the preview's with its last three characters replaced:
                // "clip.png" becomes "clip.gif". Names shorter than three characters give an empty
                // name.
                const QString gif = row.preview.size() >= 3 ? row.preview.left(row.preview.size() - 3) + "gif"
                                                             : QString();
                if (!removeNamed(gif)) {
                    qDebug() << "[ApiCalls]:" << "can't remove preview << " << gif;
                    ++notfound_previews;
                }
            }
            ++deleted_videos;
        }
        // Only uploaded captures go to deletion_queue, with their upload key and pseudoname. The
        // preview flag is stored as exactly "true" or "false".
        if (row.uploaded == QLatin1String("true")) {
            QSqlQuery queue(db);
            queue.prepare(QStringLiteral("INSERT INTO deletion_queue (file_id, file_name, file_preview, "
                                         "file_pseudoname, file_uploadkey, file_preview_uploaded) "
                                         "VALUES (?, ?, ?, ?, ?, ?)"));
            queue.addBindValue(row.file_id);
            queue.addBindValue(row.name);
            queue.addBindValue(row.preview);
            queue.addBindValue(row.pseudoname);
            queue.addBindValue(row.uploadkey);
            queue.addBindValue(row.previewUploaded == QLatin1String("true") ? QStringLiteral("true")
                                                                            : QStringLiteral("false"));
            if (!queue.exec())
                qDebug() << "[ApiCalls]:" << "SQL error:" << queue.lastError().text();
            ++deleted_uploaded;
        }
        // The files and segments rows are removed even when removing a file on disk failed.
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM files WHERE file_id = ?"));
        remove.addBindValue(row.file_id);
        if (!remove.exec())
            qDebug() << "[ApiCalls]:" << "SQL error:" << remove.lastError().text();
        remove.prepare(QStringLiteral("DELETE FROM segments WHERE file_id = ?"));
        remove.addBindValue(row.file_id);
        if (!remove.exec())
            qDebug() << "[ApiCalls]:" << "SQL error:" << remove.lastError().text();
        deleted_files += 2;
    }

    // is_online in the summary reflects the LOGIN state alone. Queued cloud deletions get a notice
    // when offline, or a direct uploader activation when online without auto-upload.
    const bool online = appController && appController->uiLoginState() == UIController::LOGIN;
    if (deleted_uploaded > 0 && appController) {
        if (!online)
            appController->showPopupSkin(Common::MsgInfo,
                                         QStringLiteral("Deletion on cloud will be done when back online"));
        else if (!appController->isAutoUploadAllowed())
            appController->activateUploader();
    }

    // The keys in this order, on one line: QJsonObject would sort them.
    return QStringLiteral("{\"deleted_files\":%1,\"deleted_videos\":%2,\"deleted_images\":%3,"
                          "\"deleted_uploaded\":%4,\"notfound_files\":%5,\"notfound_previews\":%6,"
                          "\"is_online\":\"%7\"}")
        .arg(deleted_files)
        .arg(deleted_videos)
        .arg(deleted_images)
        .arg(deleted_uploaded)
        .arg(notfound_files)
        .arg(notfound_previews)
        .arg(online ? QLatin1Char('1') : QLatin1Char('0'));
}

// File actions --------------------------------------------------------------------

void ApiCalls::invokeUpdatePseudoName(uint file_id, QString str)
{
    // Nothing is written when the stored name already equals str. An unknown id makes the UPDATE
    // change no row.
    qDebug() << "[ApiCalls]:" << "invokeUpdatePseudoName" << " file_id=" << file_id << ": " << str;
    QSqlDatabase db = threadDatabase();
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT file_pseudoname FROM files WHERE file_id = ?"));
    read.addBindValue(fileIdValue(file_id));
    if (read.exec() && read.next() && read.value(0).toString() == str)
        return;
    QSqlQuery write(db);
    write.prepare(QStringLiteral("UPDATE files SET file_pseudoname = ? WHERE file_id = ?"));
    write.addBindValue(str);
    write.addBindValue(fileIdValue(file_id));
    if (!write.exec())
        qDebug() << "[ApiCalls]:" << "SQL error:" << write.lastError().text();
}

void ApiCalls::invokeShareClicked(uint file_id)
{
    qDebug() << "[ApiCalls]:" << "share clicked, adding to queue..." << file_id;
    QSqlQuery query(threadDatabase());
    // Marks the capture for upload, then wakes the uploader and refreshes the gallery item.
    query.prepare(QStringLiteral("UPDATE files SET file_toupload = 'true' WHERE file_id = ?"));
    query.addBindValue(fileIdValue(file_id));
    if (!query.exec())
        qDebug() << "[ApiCalls]:" << "SQL error:" << query.lastError().text();
    // The controller asks for the share link once this upload completes.
    if (appController)
        appController->noShareAfterUpload = false;
    emit activateUploader();
    updateItem(file_id);
}

// A user who is not authenticated gets a warning. A capture not yet uploaded takes the share path,
// so it is uploaded first. An uploaded one asks the uploader for a link, which arrives through
// gotShareLink.
void ApiCalls::invokeGetUploadUrl(uint file_id)
{
    qDebug() << "[ApiCalls]:" << "invokeGetUploadUrl..." << file_id;
    if (!settingsReader || !settingsReader->readSettingBool(QStringLiteral("is_authenticated_user"))) {
        if (appController)
            appController->showUnauthWarn();
        return;
    }
    qDebug() << "[ApiCalls]:" << "getIsUploaded" << " file_id=" << file_id;
    if (!getIsUploaded(file_id)) {
        invokeShareClicked(file_id);
        return;
    }
    if (!uploader) {
        pendingShareFileId = 0;
        return;
    }
    // Holds the pending request until gotShareLink clears it. It is reset to 0 when there is no
    // uploader.
    pendingShareFileId = file_id;
    qDebug() << "[ApiCalls]:" << "get upload link...";
    connect(uploader, &UploadQueue::gotShareLinkCall, this, &ApiCalls::gotShareLink, Qt::UniqueConnection);
    uploader->serviceGetShareLink(file_id);
}

QString ApiCalls::maskedLink(const QString &link)
{
    const QUrl url(link);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("...");
    return url.scheme() + QStringLiteral("://") + url.host() + QStringLiteral("/...");
}

// Copies the link to the clipboard, shows a popup whose type depends on whether the file is a
// video, clears the pending request, and passes the link to the gallery.
void ApiCalls::gotShareLink(QString link, uint file_id)
{
    // Each request delivers its link once.
    if (uploader)
        disconnect(uploader, &UploadQueue::gotShareLinkCall, this, &ApiCalls::gotShareLink);
    // A share link opens the capture to anyone who has it: it is not logged.
    qDebug().noquote() << "[ApiCalls]:"
                       << QStringLiteral("callbackGotShareURL(\"%1\", %2); null ").arg(maskedLink(link)).arg(file_id);
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        // The link comes from the network, not from a click: this process
        // may have seen no X event since another program took the clipboard.
        platform::catchUpServerTime();
        clipboard->setText(link);
    }
    // Images and unknown ids get the generic link popup.
    Common::MsgType type = Common::MsgExtLink;
    if (isVideoFile(file_id)) {
        if (appController)
            appController->setLastSharedVideoId(file_id);
        type = Common::MsgExtVideoLink;
    }
    if (appController)
        appController->showPopupSkin(type, QLatin1String(kShareReady));
    pendingShareFileId = 0;
    if (appController && appController->uiController)
        emit appController->uiController->updateGalleryGotShareURL(link, file_id);
}

bool ApiCalls::getIsUploaded(uint file_id)
{
    QSqlQuery query(threadDatabase());
    query.prepare(QStringLiteral("SELECT file_uploaded FROM files WHERE file_id = ?"));
    query.addBindValue(fileIdValue(file_id));
    // An unknown id gives false.
    return query.exec() && query.next() && query.value(0).toString() == QLatin1String("true");
}

QString ApiCalls::getPseudoName(uint file_id)
{
    QSqlQuery query(threadDatabase());
    query.prepare(QStringLiteral("SELECT file_pseudoname FROM files WHERE file_id = ?"));
    query.addBindValue(fileIdValue(file_id));
    if (query.exec() && query.next())
        return query.value(0).toString();
    // "--" stands for an unknown id or a failed query.
    return QStringLiteral("--");
}

bool ApiCalls::isVideoFile(uint file_id)
{
    QSqlQuery query(threadDatabase());
    query.prepare(QStringLiteral("SELECT file_name, file_preview FROM files WHERE file_id = ?"));
    query.addBindValue(fileIdValue(file_id));
    // An unknown id gives false, and so does an image, whose name equals its preview.
    return query.exec() && query.next() && query.value(0).toString() != query.value(1).toString();
}

// An image row goes to the image editor instead of the player. The result is false only when no
// row exists, and true even without a controller.
bool ApiCalls::invokeOpenPlayer(uint file_id)
{
    qDebug() << "[ApiCalls]:" << "invokeOpenPlayer" << "event play from Gallery" << file_id;
    QSqlQuery query(threadDatabase());
    query.prepare(QStringLiteral("SELECT file_name, file_preview FROM files WHERE file_id = ?"));
    query.addBindValue(fileIdValue(file_id));
    if (!query.exec() || !query.next())
        return false;
    const QString name = query.value(0).toString();
    const QString preview = query.value(1).toString();
    if (name == preview) {
        qDebug() << "[ApiCalls]:" << "the item " << file_id << " very looks like image, so use image editor instead...";
        qDebug() << "[ApiCalls]:" << "invokeOpenImageEditor" << "event play from Gallery" << file_id;
        if (appController)
            appController->NewImageEditorUpdate(file_id);
        return true;
    }
    if (appController) {
        // The player reads the file name and id from these controller fields, so they are set
        // before playVideo.
        appController->playerFileName = name;
        appController->playerFileId = file_id;
        appController->playVideo();
    }
    return true;
}

bool ApiCalls::invokeOpenImageEditor(uint file_id)
{
    qDebug() << "[ApiCalls]:" << "invokeOpenImageEditor" << "event play from Gallery" << file_id;
    if (appController)
        appController->NewImageEditorUpdate(file_id);
    return true;
}

// An unknown id leaves the previous savePath in place.
void ApiCalls::invokeSaveClicked(uint file_id)
{
    QSqlQuery query(threadDatabase());
    query.prepare(QStringLiteral("SELECT file_name, file_pseudoname FROM files WHERE file_id = ?"));
    query.addBindValue(fileIdValue(file_id));
    if (!query.exec() || !query.next())
        return;
    const QString name = query.value(0).toString();
    const QString pseudoname = query.value(1).toString();
    // Releases the query's result before the controller saves the file.
    query.finish();
    if (appController)
        savePath = appController->saveFileWithReformatting(name, pseudoname, true);
}

// Ignores its argument and returns the path from the most recent invokeSaveClicked.
QString ApiCalls::getSavePath(uint)
{
    return savePath;
}

void ApiCalls::updateItem(uint file_id)
{
    qDebug() << "[ApiCalls]:" << "updateGallery for " << file_id;
    if (appController && appController->uiController)
        emit appController->uiController->updateGallery(file_id);
}

// Account and notices -------------------------------------------------------------

void ApiCalls::invokeApplyNewCredentials(QString login, QString password, QString salt)
{
    qDebug() << "[ApiCalls]:" << "invokeApplyNewCredentials" << " applying credentials for user: " << login
             << ", machineId:" << invokeGetMachineId();
    if (settingsWriter) {
        settingsWriter->writeSetting(QStringLiteral("login"), login);
        settingsWriter->writeSetting(QStringLiteral("password"), password);
        // The three credential values go to the settings unchanged, and reloadUploader then
        // reaches AppController::reloadUploader.
        settingsWriter->writeSetting(QStringLiteral("salt"), salt);
    }
    if (appController && appController->uiController)
        emit appController->uiController->closeCredentialsDialog();
    emit reloadUploader();
}

QString ApiCalls::invokeGetMachineId()
{
    const QString id = FvUpdater::instance()->getMachineId();
    qDebug() << "[ApiCalls]:" << "invokeGetMachineId" << " return: " << id;
    return id;
}

QString ApiCalls::invokeGetFilesPath()
{
    const QString path = settingsReader ? settingsReader->readSettingStr(QStringLiteral("files_path")) : QString();
    qDebug() << "[ApiCalls]:" << "invokeGetFilesPath" << " return: " << path;
    return path;
}

QString ApiCalls::invokeGetVersion()
{
    return QStringLiteral(VELLARO_VERSION);
}

QString ApiCalls::invokeGetUserName()
{
    return settingsReader ? settingsReader->readSettingStr(QStringLiteral("login")) : QString();
}

QString ApiCalls::invokeGetUserSalt()
{
    return settingsReader ? settingsReader->readSettingStr(QStringLiteral("salt")) : QString();
}

QString ApiCalls::invokeGetUserHash()
{
    return settingsReader ? settingsReader->readSettingStr(QStringLiteral("password")) : QString();
}

// Bit 1 means signed in, bit 2 an authenticated user, and bit 64 offline. The result is 0 when the
// uploader lacks a token, hash or user id, or when the state is NOLOGIN. Example: authenticated
// while offline gives 1 | 2 | 64 = 67. Without a controller, the state counts as OFFLINE.
int ApiCalls::invokeSignedInState()
{
    if (!uploader || uploader->user_token.isEmpty() || uploader->user_hash.isEmpty() || uploader->userId.isEmpty())
        return 0;
    const UIController::LoginState state = appController ? appController->uiLoginState() : UIController::OFFLINE;
    if (state == UIController::NOLOGIN)
        return 0;
    int mask = 1;
    if (settingsReader && settingsReader->readSettingBool(QStringLiteral("is_authenticated_user")))
        mask |= 2;
    if (state == UIController::OFFLINE)
        mask |= 64;
    return mask;
}

void ApiCalls::updateUserState()
{
    const int mask = invokeSignedInState();
    if (appController && appController->uiController)
        emit appController->uiController->updateUserState(ulong(mask));
}

void ApiCalls::invokeShowAuthMessage()
{
    qDebug() << "[ApiCalls]:" << "invokeShowAuthMessage";
    if (appController && appController->uiController)
        emit appController->uiController->activateCredentialsDialog();
}

void ApiCalls::invokeShowPopUp(QString str)
{
    // Every such popup uses the MsgStorage type.
    if (appController)
        appController->showPopupSkin(Common::MsgStorage, str);
}
