// Log upload for support: the newest run logs are zipped in the log directory
// and posted to the log-upload host; a confirmed upload is announced with the
// archive's base name, which the controller puts into the problem-report form.
#include "updater/fvupdater.h"

#include "buildconfig.h"
#include "core/isettingsreader.h"
#include "core/logging.h"
#include "core/servicehost.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUrlQuery>

#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

namespace {

const char *const kSourceVersion = "5.0.31";

// Archive names are this prefix, then a timestamp; logSlotFinished finds leftovers with the same
// prefix plus "_*.zip", so both must build it here for cleanup to match.
QString archivePrefix(const QString &machineId)
{
    return QStringLiteral("vellaro-%1_%2").arg(QLatin1String(kSourceVersion), machineId);
}

// When a log was made: its birth time where the file system keeps one, else
// its last change (the run writes it from start to end).
qint64 creationMsecs(const QFileInfo &info)
{
    const QDateTime born = info.birthTime();
    return born.isValid() ? born.toMSecsSinceEpoch() : info.lastModified().toMSecsSinceEpoch();
}

// One picked log: its absolute path and creation time in milliseconds since the epoch; time 0 with
// an empty path marks a slot never filled.
struct LogSlot
{
    QString path;
    qint64 time = 0;
};

} // namespace

QUrl FvUpdater::logUploadAddress(ISettingsReader *reader)
{
    QUrl url = serviceHostRoot(reader, QStringLiteral("logupload_host"), VELLARO_DEFAULT_LOGUPLOAD_HOST, "[FW]:");
    url.setPath(QStringLiteral("/download/uploadlogs/"));
    return url;
}

bool FvUpdater::uploadLogFiles(QString userId, QString userToken, QString userSalt, QString userRand,
                               QString userHash)
{
    Q_UNUSED(userSalt); // never sent
    const QString directory = logDirectory();

    // Name order is creation order for "LOG_<date>_<time>.log"; listing in it
    // makes the newest-first rule below pick the three newest logs.
    const QFileInfoList logs =
        QDir(directory).entryInfoList({QStringLiteral("LOG_*.log")}, QDir::Files, QDir::Name);
    // Slot 0 holds the newest pick. Each log at least as new as slot 0 pushes the earlier picks
    // down one place and drops the old slot 2. Example: logs listed with times 10, 20, 30, 40
    // leave slots 40, 30, 20. A log older than slot 0 is not taken, so the result rests on the
    // name order above.
    LogSlot chosen[3];
    for (const QFileInfo &info : logs) {
        // Logs with "keep" anywhere in their file name are never uploaded.
        if (info.fileName().contains(QLatin1String("keep")))
            continue;
        const qint64 time = creationMsecs(info);
        if (time >= chosen[0].time) {
            chosen[2] = chosen[1];
            chosen[1] = chosen[0];
            chosen[0] = LogSlot{info.absoluteFilePath(), time};
        }
    }
    qDebug() << "[FW]: logs:"
             << (QStringList{chosen[0].path, chosen[1].path, chosen[2].path}.join(QStringLiteral(", ")));
    qDebug() << "[FW]: dates:"
             << (QStringList{QString::number(chosen[0].time), QString::number(chosen[1].time),
                             QString::number(chosen[2].time)}
                     .join(QStringLiteral(", ")));
    // No log picked, from an empty directory or only "keep" logs, means no archive is made and
    // nothing is posted.
    if (chosen[0].time == 0 || chosen[0].path.isEmpty())
        return false;

    // The base name is kept in a member because logUploadFinished announces it only when the reply
    // arrives; a second call before that overwrites it.
    logArchiveBaseName = archivePrefix(getMachineId())
        + QDateTime::currentDateTime().toString(QStringLiteral("_yyyy.MM.dd_hh.mm.ss"));
    const QString archivePath = directory + QLatin1Char('/') + logArchiveBaseName + QStringLiteral(".zip");
    qDebug() << "[FW]: Packign logs to " << (directory + QLatin1Char('/') + logArchiveBaseName + ".zip...");

    {
        QuaZip zip(archivePath);
        zip.setFileNameCodec("IBM866");
        if (!zip.open(QuaZip::mdCreate)) {
            qDebug() << "[FW]: Failed to open zip file for writing";
            return false;
        }
        // Empty slots are skipped, so an archive holds one to three logs.
        for (const LogSlot &slot : chosen) {
            if (slot.time == 0 || slot.path.isEmpty())
                continue;
            QFile log(slot.path);
            if (!log.open(QIODevice::ReadOnly)) {
                zip.close();
                return false;
            }
            QuaZipFile entry(&zip);
            // The entry carries the log's modification time.
            const QuaZipNewInfo info(QFileInfo(slot.path).fileName(), slot.path);
            // Raw deflate (negative window bits) at the default level, as zip entries need; the
            // false argument makes QuaZip compress the data itself.
            if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION, false,
                            -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)) {
                log.close();
                zip.close();
                return false;
            }
            // Copied in 4 KiB blocks; a write that takes fewer bytes than were read abandons the
            // whole archive.
            char block[4096];
            for (;;) {
                const qint64 got = log.read(block, sizeof block);
                if (got <= 0)
                    break;
                if (entry.write(block, got) != got) {
                    entry.close();
                    log.close();
                    zip.close();
                    return false;
                }
            }
            entry.close();
            log.close();
            // The entry's own errors only show after its close, so the check comes after it.
            if (entry.getZipError() != ZIP_OK) {
                zip.close();
                return false;
            }
        }
        zip.close();
        if (zip.getZipError() != ZIP_OK)
            return false;
    }

    // Made on the heap because the post reads it after this function returns; parenting it to the
    // reply below deletes it together with the reply.
    auto *archive = new QFile(archivePath);
    if (!archive->open(QIODevice::ReadOnly)) {
        delete archive;
        QFile::remove(archivePath);
        return false;
    }
    const QString length = QString::number(archive->size());
    // "64" when the architecture name contains 64, such as "x86_64" or "arm64"; "i386" gives "32".
    const QString bits =
        QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? QStringLiteral("64") : QStringLiteral("32");

    // Every item is percent-encoded so a value can never add items of its own.
    auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("file_name"), logArchiveBaseName + QStringLiteral(".zip")},
        {QStringLiteral("length"), length},
        {QStringLiteral("hwid"), getMachineId()},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("user_token"), userToken},
        {QStringLiteral("user_rand"), userRand},
        {QStringLiteral("user_hash"), userHash},
        {QStringLiteral("source"), QLatin1String(kSourceVersion)},
        {QStringLiteral("bits"), bits},
        {QStringLiteral("os"), QStringLiteral("win")},
    };
    // These values are sent but left out of the logged URL, which is built from the same encoded
    // pairs minus these keys.
    const QStringList secretKeys = {QStringLiteral("user_id"), QStringLiteral("user_token"),
                                    QStringLiteral("user_rand"), QStringLiteral("user_hash")};
    QStringList sent;
    QStringList logged;
    for (const auto &item : items) {
        const QString pair = encoded(item.first) + QLatin1Char('=') + encoded(item.second);
        sent << pair;
        if (!secretKeys.contains(item.first))
            logged << pair;
    }
    QUrl address = logUploadAddress(settingsReader);
    QUrl shown = address;
    address.setQuery(sent.join(QLatin1Char('&')), QUrl::StrictMode);
    shown.setQuery(logged.join(QLatin1Char('&')), QUrl::StrictMode);
    qDebug() << "[FW]:" << "uploadLogFiles" << shown.toString();

    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, length);
    request.setRawHeader("User-Agent", QByteArray("KWB Uploader/") + kSourceVersion);
    request.setRawHeader("Accept-Encoding", "identity");

    // logReply keeps the latest reply so logSlotFinished can fall back to it when sender() is not
    // a reply.
    QNetworkReply *reply = networkManager.post(request, archive);
    archive->setParent(reply);
    logReply = reply;
    connect(reply, &QNetworkReply::uploadProgress, this, &FvUpdater::LogUploadProgress);
    connect(reply, &QNetworkReply::finished, this, &FvUpdater::logSlotFinished);
    connect(reply, &QNetworkReply::readyRead, this, &FvUpdater::logSlotReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &FvUpdater::logSlotError);
    connect(reply, &QNetworkReply::sslErrors, this, &FvUpdater::logSlotSslErrors);
    return true;
}

void FvUpdater::LogUploadProgress(qint64 sent, qint64 total)
{
    qDebug() << "[FW]:" << "LogUploadProgress" << sent << "/" << total;
}

void FvUpdater::logSlotFinished()
{
    qDebug() << "[FW]:" << "logSlotFinished";
    // sender() is null when the slot is called directly, and the stored logReply is used then.
    auto *finished = qobject_cast<QNetworkReply *>(sender());
    QNetworkReply *reply = finished ? finished : logReply;
    // Cleared only when it is this reply, so a newer upload's reply stays tracked.
    if (reply == logReply)
        logReply = nullptr;
    if (!reply)
        return;
    // deleteLater waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply with no HTTP status returns before cleanup, so the archive stays on disk.
    if (!status.isValid()) {
        qDebug() << "[FW]: bad reply";
        return;
    }
    // Success needs both status 200 and the response header checked here; without them nothing is
    // emitted, but cleanup still runs.
    if (status.toInt() == 200 && reply->hasRawHeader("X-KWB-Uploaded"))
        emit logUploadFinished(logArchiveBaseName);

    // Also removes archives of earlier uploads that ended without an answer.
    QDir directory(logDirectory());
    // The pattern covers every archive of this version and machine, the one just sent included.
    const QStringList archives = directory.entryList(
        {archivePrefix(getMachineId()) + QStringLiteral("_*.zip")}, QDir::Files);
    for (const QString &name : archives) {
        qDebug() << "[FW]:" << "logSlotFinished" << "removing log:" << name;
        directory.remove(name);
    }
}

void FvUpdater::logSlotReadyRead()
{
    qDebug() << "[FW]:" << "logSlotReadyRead";
}

void FvUpdater::logSlotError(QNetworkReply::NetworkError e)
{
    qDebug() << "[FW]:" << "logSlotError" << "e="
             << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e);
}

void FvUpdater::logSlotSslErrors(QList<QSslError> e)
{
    qDebug() << "[FW]:" << "logSlotSslErrors" << "e=" << e;
}
