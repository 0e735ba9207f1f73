// The four service requests and the reading of their answers.
#include "upload/uploadqueue.h"

#include "core/database.h"
#include "core/logging.h"
#include "upload/iuploadqueuehost.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QXmlStreamReader>

namespace {
// A longer message field is logged only as "...".
constexpr int kMaxLoggedMessage = 256;
// A real answer has a handful of fields; past this many the rest are not
// logged one by one.
constexpr int kMaxLoggedFields = 32;
// The same complaint about an unreadable answer is logged this many times in
// a row, then held back until an answer is readable again.
constexpr int kMaxRepeatedComplaints = 3;

bool usableUploadUrl(const QString &text)
{
    // The token goes to this address with every upload: https only.
    const QUrl url(text, QUrl::StrictMode);
    return text.size() >= 8 && url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}
} // namespace

// The items of the account requests, in the service's order.
UploadQueue::Items UploadQueue::accountItems(const QString &action)
{
    return {{"a", action},
            {"machine_id", ensureMachineId()},
            {"user_token", user_token},
            {"user_rand", user_rand},
            {"user_hash", user_hash},
            {"version", versionText()},
            {"bits", bitsText()},
            {"os", "win"}};
}

// The items of the requests about one file, in the service's order.
UploadQueue::Items UploadQueue::fileItems(const QString &action, quint32 fileId, const QString &name,
                                          const QString &pseudoname, const QString &key)
{
    // File requests carry the file's items and upload key but no version item.
    return {{"a", action},
            {"file_id", QString::number(fileId)},
            {"file_name", name},
            {"file_pseudoname", pseudoname},
            {"machine_id", ensureMachineId()},
            {"user_token", user_token},
            {"user_rand", user_rand},
            {"user_hash", user_hash},
            {"upload_key", key},
            {"bits", bitsText()},
            {"os", "win"}};
}

void UploadQueue::serviceGetUser()
{
    qDebug() << "[UP]:" << "serviceGetUser";
    const QString action = QStringLiteral("get_user");
    sendServiceRequest(serviceChannel, action, 0, accountItems(action));
}

void UploadQueue::serviceGetUploadServer()
{
    qDebug() << "[UP]" << "serviceGetUploadServer";
    const QString action = QStringLiteral("get_upload_url");
    sendServiceRequest(serviceChannel, action, 0, accountItems(action));
}

void UploadQueue::serviceGetShareLink(uint file_id)
{
    qDebug() << "[UP]:" << "serviceGetShareLink" << "f_id:" << file_id;
    // A missing row is only logged: the request still goes out with empty name, pseudoname and
    // key.
    QString name, pseudoname, key;
    QSqlQuery q(threadDatabase());
    q.prepare(QStringLiteral(
        "SELECT file_name, file_pseudoname, file_uploadkey FROM files WHERE file_id = ? LIMIT 1"));
    q.addBindValue(fileIdValue(file_id));
    if (q.exec() && q.next()) {
        name = q.value(0).toString();
        pseudoname = q.value(1).toString();
        key = q.value(2).toString();
    } else {
        qDebug() << "[UP]:" << "serviceGetShareLink" << " ERROR! Requested file is not in db";
    }
    const QString action = QStringLiteral("get_short_url");
    // The share channel keeps this request from replacing one outstanding on the request channel.
    sendServiceRequest(shareChannel, action, file_id, fileItems(action, file_id, name, pseudoname, key));
}

// With file_id 0 the oldest queued deletion is taken. Returns false when the query fails or finds
// no row, true once the request is sent.
bool UploadQueue::serviceRemoveFile(uint file_id)
{
    QSqlQuery q(threadDatabase());
    if (file_id == 0) {
        q.prepare(QStringLiteral("SELECT file_id, file_name, file_pseudoname, file_uploadkey FROM deletion_queue "
                                 "ORDER BY rowid LIMIT 1"));
    } else {
        q.prepare(QStringLiteral("SELECT file_id, file_name, file_pseudoname, file_uploadkey FROM deletion_queue "
                                 "WHERE file_id = ? ORDER BY rowid LIMIT 1"));
        q.addBindValue(fileIdValue(file_id));
    }
    if (!q.exec()) {
        qWarning() << "[UP]:" << "serviceRemoveFile" << q.lastError().text();
        return false;
    }
    if (!q.next())
        return false;
    // The id comes from the row, so a call with 0 still sends the real id of the row found.
    const quint32 id = quint32(q.value(0).toLongLong());
    const QString name = q.value(1).toString();
    const QString pseudoname = q.value(2).toString();
    const QString key = q.value(3).toString();
    qDebug() << "[UP]:" << "serviceRemoveFile" << " id:" << id << ", name:" << name;
    const QString action = QStringLiteral("delete_file");
    sendServiceRequest(serviceChannel, action, id, fileItems(action, id, name, pseudoname, key));
    return true;
}

void UploadQueue::sendServiceRequest(Channel &channel, const QString &action, quint32 fileId, const Items &items)
{
    // A new request replaces the outstanding one of its channel.
    dropReply(channel);

    const QUrl url = buildServiceUrl(items);
    *channel.action = action;
    *channel.fileId = fileId;
    // The action's previous result is cleared before sending, so a failed exchange leaves it
    // empty.
    if (action == QLatin1String("get_upload_url"))
        uploadServerId.clear();
    else if (action == QLatin1String("get_short_url"))
        shareURL.clear();
    else if (action == QLatin1String("delete_file"))
        deleteResult.clear();

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", QStringLiteral("KWB Uploader/%1").arg(versionText()).toLatin1());
    // Without compression, the bytes counted against kMaxAnswerBytes are the body as it is parsed.
    request.setRawHeader("Accept-Encoding", "identity");

    *channel.aborted = false;
    // The flag and body of the dropped request are reset before the new reply exists.
    channel.body->clear();
    IUploadQueueHost *h = host();
    QNetworkAccessManager *manager = h ? h->serviceNetworkManager() : nullptr;
    if (!manager) {
        // Without its owner the queue has no network; the exchange fails
        // like an unreachable service.
        qWarning() << "[UP]:" << action << "no network access manager";
        // errorOn then finishedOn with no reply: the answer handler runs with readable false and
        // an empty map, as for any failed exchange.
        errorOn(channel, QNetworkReply::UnknownNetworkError);
        finishedOn(channel);
        return;
    }
    QNetworkReply *reply = manager->get(request);
    *channel.reply = reply;
    (*channel.timer)->start(kServiceTimeoutMs);
    // The share lambdas capture a pointer to a member channel; connections made with this as
    // context end when the queue is destroyed.
    Channel *c = &channel;
    if (c == &serviceChannel) {
        connect(reply, &QNetworkReply::finished, this, &UploadQueue::serviceSlotFinished);
        connect(reply, &QNetworkReply::readyRead, this, &UploadQueue::serviceSlotReadyRead);
        connect(reply, &QNetworkReply::errorOccurred, this, &UploadQueue::serviceSlotError);
        connect(reply, &QNetworkReply::sslErrors, this, &UploadQueue::serviceSlotSslErrors);
    } else {
        connect(reply, &QNetworkReply::finished, this, [this, c] { finishedOn(*c); });
        connect(reply, &QNetworkReply::readyRead, this, [this, c] { takeAnswerData(*c); });
        connect(reply, &QNetworkReply::errorOccurred, this,
                [this, c](QNetworkReply::NetworkError e) { errorOn(*c, e); });
        connect(reply, &QNetworkReply::sslErrors, this,
                [this, c](const QList<QSslError> &errors) { sslErrorsOn(*c, errors); });
    }
    // The identity items are left out of the logged address.
    qDebug() << "[UP]:" << action << redactedUrl(url);
}

void UploadQueue::dropReply(Channel &channel)
{
    QNetworkReply *reply = *channel.reply;
    if (!reply)
        return;
    // Disconnect first: aborting runs the reply's handlers at once, and an
    // abandoned reply must report nothing further.
    reply->disconnect(this);
    *channel.reply = nullptr;
    reply->abort();
    // deleteLater, not delete, because dropReply can run inside a handler of this same reply, as
    // sslErrorsOn does.
    reply->deleteLater();
}

// Slots of the request channel.
void UploadQueue::serviceSlotFinished() { finishedOn(serviceChannel); }
void UploadQueue::serviceSlotReadyRead() { takeAnswerData(serviceChannel); }
void UploadQueue::serviceSlotError(QNetworkReply::NetworkError e) { errorOn(serviceChannel, e); }
void UploadQueue::serviceSlotSslErrors(QList<QSslError> e) { sslErrorsOn(serviceChannel, e); }
// The request timer's time-out goes through timeoutOn like the other slots.
void UploadQueue::serviceTimeout() { timeoutOn(serviceChannel); }

// Collects the answer as it arrives, so that its size is known before it is
// all in memory.
void UploadQueue::takeAnswerData(Channel &channel)
{
    QNetworkReply *reply = *channel.reply;
    if (!reply)
        return;
    // A missing Content-Length gives 0, leaving only the running total check. Example: 900 KiB
    // held plus 200 KiB waiting exceeds 1,048,576 and is refused unread.
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > kMaxAnswerBytes
        || channel.body->size() + reply->bytesAvailable() > kMaxAnswerBytes) {
        refuseOversizedAnswer(channel);
        return;
    }
    channel.body->append(reply->readAll());
}

// Ends the exchange as a failed one: the reply reports nothing further and
// the error path runs, followed by the finished path that finds no reply.
void UploadQueue::refuseOversizedAnswer(Channel &channel)
{
    qDebug() << "[UP]:" << *channel.action << "answer larger than" << kMaxAnswerBytes << "bytes, request aborted";
    channel.body->clear();
    QNetworkReply *reply = *channel.reply;
    // Abort would deliver finished and error reports at once; disconnecting first keeps them from
    // re-entering the channel handlers.
    reply->disconnect(this);
    reply->abort();
    // errorOn logs and deletes the reply and clears the channel, which is why finishedOn then
    // finds no reply.
    errorOn(channel, QNetworkReply::UnknownContentError);
    finishedOn(channel);
}

// Reads the document <response><tag>text</tag>...</response> into the map of
// each child's tag and all the text inside it (a later tag of the same name
// replaces the earlier one). Bounded in depth and element count, so any
// answer is read in a few milliseconds.
bool UploadQueue::readAnswer(const QByteArray &body, QMap<QString, QString> &map)
{
    QXmlStreamReader xml(body);
    xml.setNamespaceProcessing(false);
    QString root;
    QList<QPair<QString, QString>> fields;
    int depth = 0;
    int elements = 0;
    while (!xml.atEnd() && !xml.hasError()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // Raising an error makes hasError true and ends the loop.
            if (++elements > kMaxAnswerElements) {
                xml.raiseError(QStringLiteral("more than %1 elements").arg(kMaxAnswerElements));
            } else if (++depth > kMaxAnswerDepth) {
                xml.raiseError(QStringLiteral("nested deeper than %1 levels").arg(kMaxAnswerDepth));
            } else if (depth == 1) {
                root = xml.qualifiedName().toString();
            } else if (depth == 2) {
                fields.append({xml.qualifiedName().toString(), QString()});
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // Whitespace-only text between elements is dropped unless it is CDATA; depth 2 was
            // reached, so fields has an entry.
            if (depth >= 2 && (xml.isCDATA() || !xml.isWhitespace()))
                fields.last().second += xml.text();
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        complainAboutAnswer(QStringLiteral("answer is not XML: ") + logCut(xml.errorString()));
        return false;
    }
    // A well-formed document with any other root is refused.
    if (root != QLatin1String("response")) {
        complainAboutAnswer(QStringLiteral("answer root is not response"));
        return false;
    }
    // A readable answer resets the complaint count, so the next unreadable one is logged again.
    lastComplaint.clear();
    complaintRepeats = 0;
    int logged = 0;
    // Every field goes into the map even past the logging limit; logged counts them all.
    for (const auto &[tag, text] : fields) {
        map.insert(tag, text);
        if (++logged > kMaxLoggedFields)
            continue;
        if (tag == QLatin1String("short_url")) // a share link is never logged
            qDebug() << "[UP]:" << logCut(tag) << "...";
        else if (tag == QLatin1String("message") && text.size() > kMaxLoggedMessage)
            qDebug() << "[UP]:" << tag << "...";
        else
            qDebug() << "[UP]:" << logCut(tag) << logCut(text);
    }
    // Example: 40 fields log the first 32 and report 8 more.
    if (logged > kMaxLoggedFields)
        qDebug() << "[UP]:" << logged - kMaxLoggedFields << "more answer fields not logged";
    return true;
}

void UploadQueue::complainAboutAnswer(const QString &complaint)
{
    // Example: the same complaint five times logs the first three plus the notice on the third,
    // then nothing; a different complaint starts again at 1.
    complaintRepeats = complaint == lastComplaint ? complaintRepeats + 1 : 1;
    lastComplaint = complaint;
    if (complaintRepeats <= kMaxRepeatedComplaints)
        qDebug().noquote() << "[UP]:" << complaint;
    if (complaintRepeats == kMaxRepeatedComplaints)
        qDebug() << "[UP]: the same complaint is not logged again until an answer is readable";
}

// The timer is stopped, the answer read only when status is 200, the body and reply released, and
// then the action's handler always runs, with readable false and an empty map on any failure.
void UploadQueue::finishedOn(Channel &channel)
{
    qDebug() << "[UP]:" << "serviceSlotFinished" << " SLOT";
    (*channel.timer)->stop();

    QNetworkReply *reply = *channel.reply;
    bool readable = false;
    QMap<QString, QString> map;
    // After a time-out the aborted flag stays set, and nothing is read.
    if (*channel.aborted) {
        qDebug() << "[UP]: this request been aborted!";
    } else if (!reply) {
        qDebug() << "[UP]: no reply on finished slot!";
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            qDebug() << "[UP]: bad reply";
        } else if (status.toInt() != 200) {
            qDebug() << "[UP]: can't get uploader service link";
        } else {
            // Reads the bytes not yet taken by earlier readyRead reports.
            takeAnswerData(channel);
            // Taking the rest may have refused the answer and ended the exchange.
            if (*channel.reply != reply)
                return;
            readable = readAnswer(*channel.body, map);
        }
    }
    channel.body->clear();
    if (reply) {
        // deleteLater because this runs inside the reply's finished report.
        reply->deleteLater();
        *channel.reply = nullptr;
    }
    qDebug() << "[UP]:" << "serviceSlotFinished" << " SLOT";

    const QString action = *channel.action;
    // An empty or unknown action runs no handler.
    if (action == QLatin1String("get_user"))
        answerGetUser(readable, map);
    else if (action == QLatin1String("get_upload_url"))
        answerGetUploadUrl(readable, map);
    else if (action == QLatin1String("get_short_url"))
        answerGetShortUrl(readable, map, *channel.fileId);
    else if (action == QLatin1String("delete_file"))
        answerDeleteFile(readable, map);
}

// Every answer, readable or not, goes to the host and ends the pass with 128; an unreadable one
// ends it with 127 as well and sets OFFLINE. The host is told the user is actualized only on
// result OK or ERROR.
void UploadQueue::answerGetUser(bool readable, QMap<QString, QString> &map)
{
    const QString result = map.value(QStringLiteral("result"));
    IUploadQueueHost *h = host();
    if (h && (result == QLatin1String("OK") || result == QLatin1String("ERROR")))
        h->setUserActualized(true);
    if (h) {
        QMap<QString, QVariant> extra;
        h->setUserInfo2(map, extra, QStringLiteral("get_user"));
    }
    endPass(128);
    // A fresh upload address is asked for after every account refresh.
    serviceUploadURL.clear();
    serviceUploadKey.clear();
    if (!readable) {
        setLoginState(OFFLINE);
        endPass(127);
    } else {
        setLoginStateFromToken();
    }
}

// Only a readable answer with a usable https address goes on to the upload via uploadChunkNext;
// every other case ends the pass with 127.
void UploadQueue::answerGetUploadUrl(bool readable, const QMap<QString, QString> &map)
{
    serviceUploadURL.clear();
    serviceUploadKey.clear();
    if (map.value(QStringLiteral("result")) == QLatin1String("OK")) {
        if (map.contains(QStringLiteral("upload_url"))) {
            const QString address = map.value(QStringLiteral("upload_url"));
            // Result OK with an empty address marks the user not actualized and blocks the first
            // waiting file.
            if (address.isEmpty()) {
                if (IUploadQueueHost *h = host())
                    h->setUserActualized(false);
                blockFirstWaitingFile();
            } else if (usableUploadUrl(address)) {
                serviceUploadURL = address;
            } else {
                qWarning() << "[UP]:" << "serviceGetUploadServer" << "upload address is not https, ignored";
            }
        }
        // The key is taken even when the address was refused.
        if (map.contains(QStringLiteral("upload_key")))
            serviceUploadKey = map.value(QStringLiteral("upload_key"));
    }
    qDebug() << "[UP]: serviceUploadURL: " << logCut(serviceUploadURL)
             << ", serviceUploadKey: " << logCut(serviceUploadKey);
    if (readable && !serviceUploadURL.isEmpty()) {
        uploadChunkNext();
        setLoginStateFromToken();
        return;
    }
    endPass(127);
    if (!readable)
        setLoginState(OFFLINE);
    else
        setLoginStateFromToken();
}

// Sets the upload key of the lowest file_id waiting for upload to "__BLOCKED"; with none waiting
// the logged id is 0.
void UploadQueue::blockFirstWaitingFile()
{
    QSqlDatabase db = threadDatabase();
    QSqlQuery q(db);
    quint32 id = 0;
    if (q.exec(QStringLiteral("SELECT file_id FROM files WHERE file_uploaded = 'false' AND file_toupload = 'true' "
                              "ORDER BY file_id LIMIT 1"))
        && q.next()) {
        id = quint32(q.value(0).toLongLong());
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE files SET file_uploadkey = ? WHERE file_id = ?"));
        update.addBindValue(QStringLiteral("__BLOCKED"));
        update.addBindValue(fileIdValue(id));
        if (!update.exec())
            qWarning() << "[UP]:" << "serviceGetUploadServer" << update.lastError().text();
    }
    qDebug() << "[UP]:" << "serviceGetUploadServer" << " user deactualized, last file_id:" << id;
}

// The link is emitted only for result OK with a non-empty short_url, with the file id stored when
// the request was sent, not currentFileId.
void UploadQueue::answerGetShortUrl(bool readable, const QMap<QString, QString> &map, quint32 fileId)
{
    if (!readable) {
        setLoginState(OFFLINE);
        endShareExchange();
        return;
    }
    shareURL = map.value(QStringLiteral("result")) == QLatin1String("OK") ? map.value(QStringLiteral("short_url"))
                                                                          : QString();
    qDebug() << "[UP]: gotShareURL: " << (shareURL.isEmpty() ? "<none>" : "<received>");
    if (shareURL.isEmpty())
        endShareExchange();
    else
        emit gotShareLinkCall(shareURL, fileId);
    setLoginStateFromToken();
}

void UploadQueue::endShareExchange()
{
    // A share link is asked for outside the passes, often while one runs (a
    // finished upload asks for its link and the pass goes on). Its failure
    // asks for a retry only when no pass is running, and never ends one.
    if (is_running == 0)
        emit uploadFinished(127);
}

// Unreadable and empty results end the pass with 127. On OK or force=1 the queue row is deleted;
// the host is told the result in either case.
void UploadQueue::answerDeleteFile(bool readable, const QMap<QString, QString> &map)
{
    if (!readable) {
        setLoginState(OFFLINE);
        endPass(127);
        return;
    }
    deleteResult = map.value(QStringLiteral("result"));
    qDebug() << "[UP]: delete_file: " << logCut(deleteResult);
    if (deleteResult.isEmpty()) {
        endPass(127);
        setLoginStateFromToken();
        return;
    }
    const bool ok = deleteResult == QLatin1String("OK");
    if (ok || map.value(QStringLiteral("force")) == QLatin1String("1")) {
        QSqlQuery q(threadDatabase());
        // Zero removes the oldest queued row instead of one by id.
        if (serviceFileId != 0) {
            q.prepare(QStringLiteral("DELETE FROM deletion_queue WHERE file_id = ?"));
            q.addBindValue(fileIdValue(serviceFileId));
        } else {
            q.prepare(QStringLiteral(
                "DELETE FROM deletion_queue WHERE rowid = (SELECT rowid FROM deletion_queue ORDER BY rowid LIMIT 1)"));
        }
        if (!q.exec())
            qWarning() << "[UP]:" << "delete_file" << q.lastError().text();
    }
    emit gotRemoveFileCall(deleteResult, map.value(QStringLiteral("message")), serviceFileId);
    // After OK the next queued deletion is sent; e.g. with files 7 and 9 queued, OK for 7 sends 9,
    // and OK for 9 finds the queue empty and ends the pass with 0. A forced non-OK result still
    // ends it with 127.
    if (!ok)
        endPass(127);
    else if (!serviceRemoveFile(0))
        endPass(0);
    setLoginStateFromToken();
}

// Only the account requests end the pass here; other actions are ended by their handler in
// finishedOn. The reply is released so that a later finishedOn finds none, and OFFLINE is always
// set.
void UploadQueue::errorOn(Channel &channel, QNetworkReply::NetworkError e)
{
    qDebug() << "[UP]:" << "serviceSlotError" << e;
    (*channel.timer)->stop();
    if (*channel.aborted)
        qDebug() << "[UP]: this request been aborted!";
    if (QNetworkReply *reply = *channel.reply) {
        qDebug() << "[UP]: Reply String:" << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qDebug() << "[UP]: Eror String:" << redactSecrets(reply->errorString());
        qDebug() << "[UP]: Reply:" << reply;
        qDebug() << "[UP]: Headers:" << redactedHeaders(reply);
        QByteArray content = *channel.body;
        // An aborted reply is closed, so only the body held so far is logged.
        if (reply->isOpen())
            content += reply->read(qMax<qint64>(0, kMaxAnswerBytes - content.size()));
        qDebug() << "[UP]: Content:" << logCut(redactSecrets(QString::fromUtf8(content)));
        reply->deleteLater();
        *channel.reply = nullptr;
    }
    const QString &action = *channel.action;
    if (action == QLatin1String("get_user") || action == QLatin1String("get_upload_url"))
        endPass(0);
    setLoginState(OFFLINE);
}

// ignoreSslErrors is not called, so the connection fails and the exchange ends here.
void UploadQueue::sslErrorsOn(Channel &channel, const QList<QSslError> &errors)
{
    qDebug() << "[UP]:" << "serviceSlotSslErrors" << errors;
    const QString &action = *channel.action;
    if (action == QLatin1String("get_user") || action == QLatin1String("get_upload_url"))
        endPass(0);
    // The refused exchange is over: its timer and its reply's later error
    // and finished reports would only report it a second time.
    (*channel.timer)->stop();
    dropReply(channel);
    setLoginState(OFFLINE);
}

void UploadQueue::timeoutOn(Channel &channel)
{
    qDebug() << "[UP]:" << "serviceTimeout";
    *channel.aborted = true;
    // The abandoned reply reports nothing further: its handlers are cut
    // before it is aborted.
    QNetworkReply *reply = *channel.reply;
    // The reply stays in the channel, so errorOn below logs it and deletes it later.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    errorOn(channel, QNetworkReply::TimeoutError);
    // errorOn already ended the pass for the account requests; only delete_file adds its own
    // ending here.
    if (*channel.action == QLatin1String("delete_file")) {
        setLoginState(OFFLINE);
        endPass(127);
    }
}
