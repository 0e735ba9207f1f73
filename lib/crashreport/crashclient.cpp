// sentry_options_*, sentry_init/close, the user and sentry_capture_event.
#include "lib/crashreport/sentry.h"
#include "crashsender_p.h"
#include "sentryvalue_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <memory>

// Filled by the setters and taken whole by sentry_init; an empty databasePath falls back to
// ".sentry-native", relative to the working directory.
struct sentry_options_s {
    QByteArray dsn;
    QByteArray release;
    QString databasePath;
    bool debug = false;
};

namespace {

constexpr char kSdkName[] = "vellaro.crashreport";
constexpr char kSdkVersion[] = "1.0";

// Process-wide state, guarded by mutex. sender exists only between startSender and stopSender, and
// user holds one reference that the client owns.
struct Client {
    QMutex mutex;
    bool initialized = false;
    bool debug = false;
    QString eventsDir;
    QByteArray release;
    CrashReport::Endpoint endpoint;
    sentry_value_t user{nullptr};
    std::unique_ptr<CrashReport::Sender> sender;
    // Pre routines cannot be removed, so sentry_init adds one at most once, even when it is called
    // again before the application object exists.
    bool preRoutineAdded = false;
};

Client &client()
{
    static Client c;
    return c;
}

void debugLine(const char *text, const QString &arg = QString())
{
    // Writes straight to stderr, so it needs neither a Qt message handler nor an application
    // object.
    if (client().debug)
        std::fprintf(stderr, "[crashreport] %s%s%s\n", text, arg.isEmpty() ? "" : " ", qPrintable(arg));
}

void stopSender();

// Called on the GUI thread once the application object exists (directly, or
// queued from its construction): from then on files can be sent.
void startSender()
{
    Client &c = client();
    QMutexLocker lock(&c.mutex);
    // Reached twice in some orders, for example queued from the pre routine and again by a later
    // sentry_init; the existing sender makes the second call return. A sentry_close in between
    // clears initialized.
    if (!c.initialized || c.sender || !c.endpoint.isValid() || !QCoreApplication::instance())
        return;
    c.sender = std::make_unique<CrashReport::Sender>(c.endpoint, c.eventsDir, c.debug);
    c.sender->sendPending();
    // Post routines run while QCoreApplication is being destroyed, so the sender thread is stopped
    // while the application still exists.
    qAddPostRoutine(stopSender);
}

void startSenderLater()
{
    // Pre routines run inside QCoreApplication's constructor; queueing defers startSender to the
    // first pass of the event loop, once the object is complete.
    QMetaObject::invokeMethod(QCoreApplication::instance(), startSender, Qt::QueuedConnection);
}

// Before the application object goes: a sender thread must not outlive it.
void stopSender()
{
    // The sender is moved out under the lock and destroyed outside it: ~Sender can wait for
    // seconds, and capture calls on other threads would block on the mutex for that long.
    std::unique_ptr<CrashReport::Sender> sender;
    {
        QMutexLocker lock(&client().mutex);
        sender = std::move(client().sender);
    }
    sender.reset();
}

bool makePrivateDir(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

sentry_options_t *sentry_options_new(void) { return new sentry_options_s; }

void sentry_options_free(sentry_options_t *options) { delete options; }

void sentry_options_set_dsn(sentry_options_t *options, const char *dsn)
{
    if (options)
        options->dsn = dsn ? QByteArray(dsn) : QByteArray();
}

void sentry_options_set_release(sentry_options_t *options, const char *release)
{
    if (options)
        options->release = release ? QByteArray(release) : QByteArray();
}

void sentry_options_set_debug(sentry_options_t *options, int debug)
{
    if (options)
        options->debug = debug != 0;
}

void sentry_options_set_database_path(sentry_options_t *options, const char *path)
{
    if (options)
        options->databasePath = path ? QString::fromUtf8(path) : QString();
}

void sentry_options_set_database_pathw(sentry_options_t *options, const wchar_t *path)
{
    if (options)
        options->databasePath = path ? QString::fromWCharArray(path) : QString();
}

int sentry_init(sentry_options_t *options)
{
    // Ownership is taken at once, so the options are freed on every return path.
    std::unique_ptr<sentry_options_s> opts(options);
    if (!opts)
        return 1;
    // Clears the earlier sender, user and endpoint, so a second call re-initialises from scratch.
    sentry_close();

    const QString database = opts->databasePath.isEmpty() ? QStringLiteral(".sentry-native") : opts->databasePath;
    // A relative database resolves against the working directory, e.g. "crash" gives
    // "<cwd>/crash/events".
    const QString eventsDir = QDir(database).absolutePath() + QStringLiteral("/events");
    Client &c = client();
    {
        QMutexLocker lock(&c.mutex);
        c.debug = opts->debug;
        // On failure initialized stays false, as sentry_close left it, so captures return a nil
        // id.
        if (!makePrivateDir(database) || !makePrivateDir(eventsDir)) {
            debugLine("cannot create the database folder", database);
            return 1;
        }
        c.eventsDir = eventsDir;
        c.release = opts->release;
        // Invalid for an empty or non-https DSN; events are then only written.
        c.endpoint = CrashReport::endpointFromDsn(opts->dsn);
        c.initialized = true;
        debugLine("events are written to", eventsDir);
        if (!opts->dsn.isEmpty() && !c.endpoint.isValid())
            debugLine("the DSN is not an https DSN; events are only written");
        else if (c.endpoint.isValid())
            debugLine("events are sent to", c.endpoint.host);
    }
    // startSender takes the mutex itself, so it is called only after the scoped lock above is
    // released.
    if (c.endpoint.isValid()) {
        if (QCoreApplication::instance()) {
            startSender();
        } else {
            QMutexLocker lock(&c.mutex);
            if (!c.preRoutineAdded) {
                c.preRoutineAdded = true;
                qAddPreRoutine(startSenderLater);
            }
        }
    }
    return 0;
}

int sentry_close(void)
{
    stopSender();
    qRemovePostRoutine(stopSender);
    Client &c = client();
    QMutexLocker lock(&c.mutex);
    // The user returns to null; a decref of null does nothing.
    sentry_value_decref(c.user);
    c.user = sentry_value_new_null();
    c.initialized = false;
    c.endpoint = CrashReport::Endpoint();
    c.release.clear();
    c.eventsDir.clear();
    return 0;
}

void sentry_set_user(sentry_value_t user)
{
    Client &c = client();
    QMutexLocker lock(&c.mutex);
    sentry_value_decref(c.user);
    c.user = user;
}

void sentry_remove_user(void)
{
    sentry_set_user(sentry_value_new_null());
}

sentry_uuid_t sentry_capture_event(sentry_value_t event)
{
    sentry_uuid_t id{};
    QJsonValue json = CrashReport::toJson(event);
    // toJson makes a copy, so the caller's reference is dropped at once; a string or null event
    // yields a nil id.
    sentry_value_decref(event);
    if (!json.isObject())
        return id;
    QJsonObject object = json.toObject();

    const QUuid uuid = QUuid::createUuid();
    // The hex of the 16 RFC 4122 bytes is 32 lowercase characters with no dashes, used both as
    // event_id and as the file name.
    const QByteArray eventId = uuid.toRfc4122().toHex();
    object.insert(QStringLiteral("event_id"), QString::fromLatin1(eventId));
    object.insert(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("platform"), QStringLiteral("native"));
    // A level set by the caller is kept; only a missing one becomes "error".
    if (!object.contains(QStringLiteral("level")))
        object.insert(QStringLiteral("level"), QStringLiteral("error"));
    object.insert(QStringLiteral("sdk"), QJsonObject{{QStringLiteral("name"), QString::fromLatin1(kSdkName)},
                                                     {QStringLiteral("version"), QString::fromLatin1(kSdkVersion)}});

    Client &c = client();
    QMutexLocker lock(&c.mutex);
    // The JSON is built before locking; initialized is checked under the lock because sentry_close
    // may run on another thread.
    if (!c.initialized)
        return id;
    // A release or user set on the event by the caller takes precedence over the client's.
    if (!c.release.isEmpty() && !object.contains(QStringLiteral("release")))
        object.insert(QStringLiteral("release"), QString::fromUtf8(c.release));
    const QJsonValue user = CrashReport::toJson(c.user);
    if (user.isObject() && !object.contains(QStringLiteral("user")))
        object.insert(QStringLiteral("user"), user);

    const QString path = c.eventsDir + QLatin1Char('/') + QString::fromLatin1(eventId) + QStringLiteral(".json");
    // QSaveFile writes a temporary file and renames it on commit, so the sender never sees a
    // half-written event.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        debugLine("cannot write event", path);
        return id;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        debugLine("cannot write event", path);
        return id;
    }
    debugLine("event written", path);
    // With no valid endpoint, or before the application object exists, there is no sender; the
    // file then waits for sendPending at a later start.
    if (c.sender)
        c.sender->send(path);

    const QByteArray raw = uuid.toRfc4122();
    // The id is filled only after a successful write; every earlier return leaves all 16 bytes
    // zero.
    std::memcpy(id.bytes, raw.constData(), sizeof id.bytes);
    return id;
}

int sentry_uuid_is_nil(const sentry_uuid_t *uuid)
{
    if (!uuid)
        return 1;
    // Nil means all 16 bytes are zero; a null pointer also counts as nil.
    for (char b : uuid->bytes) {
        if (b)
            return 0;
    }
    return 1;
}

void sentry_uuid_as_string(const sentry_uuid_t *uuid, char str[37])
{
    // The 16 bytes are read in RFC 4122 order; the braceless text form is 8-4-4-4-12, 36
    // characters.
    const QByteArray text = QUuid::fromRfc4122(QByteArrayView(uuid->bytes, sizeof uuid->bytes))
                                .toByteArray(QUuid::WithoutBraces);
    std::memcpy(str, text.constData(), 36);
    str[36] = '\0';
}
