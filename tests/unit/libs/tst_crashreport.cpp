// Crash reports: events spooled as files, and delivered to a local HTTPS
// receiver that trusts only a test CA made here.
#include "core/crashevents.h"
#include "lib/crashreport/sentry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

namespace {

// The key half of every DSN built here; the HTTPS tests expect it in the auth header but never in
// a request body or a spooled file.
constexpr char kKey[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// setUser stores this one value under both "id" and "machine_id", so tests can compare the whole
// user object with a single literal.
constexpr char kMachineId[] = "{4a0c9d1e-3b7f-4e21-9a55-0c6b2f8d7e13}";

// One HTTP request as Receiver parsed it, kept for the test to inspect after delivery; header
// names are lower-cased so lookups do not depend on the client's casing.
struct Request {
    QByteArray method, path, body;
    QMap<QByteArray, QByteArray> headers;   // lower-case names
};

// A minimal HTTPS endpoint: one request per connection, answered with the
// status set in `status`.
class Receiver : public QObject
{
public:
    // Serves the given certificate and key on loopback; listen() without a port takes a free one,
    // which port() reads back for dsnFor.
    Receiver(const QSslCertificate &cert, const QSslKey &key)
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(cert);
        conf.setPrivateKey(key);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);   // server side: no client certificate
        m_server.setSslConfiguration(conf);
        // Counts every TLS handshake the server starts, including ones the client later rejects;
        // untrustedServerGetsNothing uses it to tell "tried and refused" from "not tried yet".
        connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++handshakes; });
        // Connections are taken only from the event loop, so a test must keep that loop turning
        // (QTRY_*, qWait, processEvents) for anything to arrive.
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

    // Status sent in every reply; it is read when the reply is written, so changing it affects
    // only requests that complete afterwards.
    int status = 200;
    int handshakes = 0;
    // Completed requests in arrival order.
    QList<Request> requests;

private:
    void accept()
    {
        // Drains every pending connection. Each socket gets its own buffer, held by shared_ptr
        // because readyRead may fire several times for one request and the buffer must outlive
        // each call.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // The header block ends at the first blank line; until it has arrived, return and
                // wait for more data.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request r;
                // Splitting on '\n' leaves a trailing '\r' on each line, which trimmed() removes;
                // a first line "POST /api/42/envelope/ HTTP/1.1" gives method "POST" and path
                // "/api/42/envelope/".
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                r.method = first.value(0);
                r.path = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    // Only the first colon splits a line, so values may contain colons; lines with
                    // no name before a colon are skipped.
                    if (colon > 0)
                        r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                // An absent Content-Length reads as 0, so the request counts as complete right
                // after its headers.
                const qsizetype length = r.headers.value("content-length").toLongLong();
                // Worked example: headers ending at index 100 put the body at 104; with
                // Content-Length 50 the request is taken only once the buffer holds 154 bytes.
                if (buffer->size() - end - 4 < length)
                    return;
                r.body = buffer->mid(end + 4, length);
                buffer->clear();
                requests.append(r);
                // A two-byte "{}" body, then Connection: close plus disconnect, so each connection
                // carries exactly one request.
                socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                socket->disconnectFromHost();
            });
            // The socket is deleted once the peer has gone, taking its readyRead lambda with it.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QSslServer m_server;
};

// Returns an empty object when the file cannot be opened or its content is not a JSON object, so
// the tests' field checks fail on the value rather than crash.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Removes the current user before setting the new one; removedUserIsNotSent relies on this
// replacing the user rather than merging into it.
void setUser(const char *machineId, const char *login)
{
    sentry_remove_user();
    sentry_value_t user = sentry_value_new_object();
    sentry_value_set_by_key(user, "id", sentry_value_new_string(machineId));
    sentry_value_set_by_key(user, "username", sentry_value_new_string(login));
    sentry_value_set_by_key(user, "machine_id", sentry_value_new_string(machineId));
    sentry_set_user(user);
}

// Returns sentry_init's result, which the tests expect to be 0. The database path is passed in
// wide form. debug turns on the library's own logging.
int initClient(const QString &database, const QByteArray &dsn = QByteArray(), bool debug = false)
{
    sentry_options_t *options = sentry_options_new();
    sentry_options_set_dsn(options, dsn.constData());
    sentry_options_set_release(options, "vellaro@5.0.31");
    sentry_options_set_debug(options, debug ? 1 : 0);
    sentry_options_set_database_pathw(options, database.toStdWString().c_str());
    return sentry_init(options);
}

// Keeps only the permission bits. If stat fails, st stays zero-initialised, so the result is 0 and
// any mode comparison fails.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

// init gives every test a fresh database directory and a default TLS configuration that trusts the
// test CA. cleanup closes the client and restores the saved TLS default, so no state carries over
// between tests.
class tst_CrashReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void messageEventIsSpooled_data();
    void messageEventIsSpooled();
    void removedUserIsNotSent();
    void nothingWithoutClient();
    void concurrentCapture();
    void deliveredOverHttps();
    void failedSendKeptForNextStart();
    void untrustedServerGetsNothing();
    void plainHttpDsnIsNotUsed();
    void processLifecycle();

private:
    // The client spools one JSON file per event here, under the database path that every test
    // passes to initClient.
    QString events() const { return m_db->path() + QStringLiteral("/sentry-native/events"); }
    // Only *.json files count; anything else in the directory is ignored.
    QStringList eventFiles() const { return QDir(events()).entryList({QStringLiteral("*.json")}, QDir::Files); }
    // Built as scheme, key as user, then host:port and project 42. The client posts this DSN's
    // events to /api/42/envelope/, as deliveredOverHttps checks.
    QByteArray dsnFor(const Receiver &r) const
    {
        return QByteArray("https://") + kKey + "@127.0.0.1:" + QByteArray::number(r.port()) + "/42";
    }
    // Always starts from the TLS default saved in initTestCase, so repeated calls never pile up CA
    // certificates; false leaves only that default's trust.
    void trustTestCa(bool trust)
    {
        QSslConfiguration conf = m_defaultTls;
        if (trust)
            conf.addCaCertificates(m_ca);
        QSslConfiguration::setDefaultConfiguration(conf);
    }

    // Holds the CA and server files for the whole run; processLifecycle also passes its ca.pem to
    // the helper process.
    QTemporaryDir m_certs;
    QList<QSslCertificate> m_ca;
    QSslCertificate m_serverCert;
    QSslKey m_serverKey;
    QSslConfiguration m_defaultTls;
    // Replaced in init, which deletes the previous test's directory and everything in it.
    std::unique_ptr<QTemporaryDir> m_db;
};

void tst_CrashReport::initTestCase()
{
    // Saved before anything changes it, so trustTestCa and cleanup can return to this exact
    // configuration.
    m_defaultTls = QSslConfiguration::defaultConfiguration();
    const QString d = m_certs.path();
    // Runs openssl in the certificate directory so the relative file names resolve; succeeds only
    // if it finishes within 30 s and exits with 0.
    const auto openssl = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(d);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    // A P-256 key, stored unencrypted (-nodes), in a certificate valid for two days.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                         QStringLiteral("-days"), QStringLiteral("2")};
    // A self-signed CA whose extensions allow it to sign certificates.
    QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                  QStringLiteral("ca.pem"), QStringLiteral("-subj"), QStringLiteral("/CN=Vellaro Test CA"),
                                  QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                  QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}));
    QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-CA"),
                                QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key")}
                    + ec
                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                  QStringLiteral("server.pem"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                  QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                  QStringLiteral("-addext"), QStringLiteral("basicConstraints=CA:FALSE")}));
    m_ca = QSslCertificate::fromPath(d + QStringLiteral("/ca.pem"));
    // Exactly one certificate must load from ca.pem.
    QCOMPARE(m_ca.size(), 1);
    m_serverCert = QSslCertificate::fromPath(d + QStringLiteral("/server.pem")).value(0);
    QFile key(d + QStringLiteral("/server.key"));
    QVERIFY(key.open(QIODevice::ReadOnly));
    // The key file is read as an EC key; a null key means loading failed.
    m_serverKey = QSslKey(&key, QSsl::Ec);
    QVERIFY(!m_serverKey.isNull());
}

void tst_CrashReport::init()
{
    m_db = std::make_unique<QTemporaryDir>();
    trustTestCa(true);
}

void tst_CrashReport::cleanup()
{
    sentry_close();
    QSslConfiguration::setDefaultConfiguration(m_defaultTls);
}

void tst_CrashReport::messageEventIsSpooled_data()
{
    // kind picks the report function (0 warning, 1 error, 2 fatal); level is the "level" string
    // expected in the spooled JSON.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("logger");
    QTest::addColumn<QString>("text");
    QTest::newRow("warning") << 0 << "warning" << "[MUX]"
                             << "ASIL: Silence player timeouted:49/50, isFinished:0! Recording could be unstable!";
    QTest::newRow("error") << 1 << "error" << "[VENC]" << "Encoder failed (-22  Invalid argument)";
    QTest::newRow("fatal") << 2 << "fatal" << "[FATAL]" << "UploadQueue::init requires valid ISettingsReader and ISettingsWriter pointers.";
    // Checks that non-ASCII text comes back unchanged through the UTF-8 JSON file.
    QTest::newRow("non-ASCII text") << 1 << "error" << "[ACAP]" << QStringLiteral("Mikrofon »Straße« ✓ nicht verfügbar");
}

void tst_CrashReport::messageEventIsSpooled()
{
    QFETCH(int, kind);
    QFETCH(QString, level);
    QFETCH(QString, logger);
    QFETCH(QString, text);
    const QString database = m_db->path() + QStringLiteral("/sentry-native");
    QCOMPARE(initClient(database), 0);
    setUser(kMachineId, "ada");

    // Written before the call returns: a fatal report is followed by exit().
    if (kind == 0)
        reportWarningEvent(logger, text);
    else if (kind == 1)
        reportErrorEvent(logger, text);
    else
        reportFatalEvent(logger, text);
    const QStringList files = eventFiles();
    // Each report writes exactly one event file.
    QCOMPARE(files.size(), 1);

    const QString path = events() + QLatin1Char('/') + files.first();
    const QJsonObject event = readJson(path);
    QCOMPARE(event.value("level").toString(), level);
    QCOMPARE(event.value("logger").toString(), logger);
    QCOMPARE(event.value("message").toObject().value("formatted").toString(), text);
    QCOMPARE(event.value("release").toString(), QStringLiteral("vellaro@5.0.31"));
    QCOMPARE(event.value("platform").toString(), QStringLiteral("native"));
    const QString id = event.value("event_id").toString();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
    // The file name is the event id: 32 lower-case hex digits with no dashes, plus ".json".
    QCOMPARE(files.first(), id + QStringLiteral(".json"));
    QVERIFY(!event.value("timestamp").toString().isEmpty());
    const QJsonObject user = event.value("user").toObject();
    QCOMPARE(user, (QJsonObject{{"id", kMachineId}, {"username", "ada"}, {"machine_id", kMachineId}}));
    // The event file is owner read/write only, and both directories are owner-only.
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(modeOf(events()), mode_t(0700));
    QCOMPARE(modeOf(database), mode_t(0700));
}

void tst_CrashReport::removedUserIsNotSent()
{
    QCOMPARE(initClient(m_db->path() + QStringLiteral("/sentry-native")), 0);
    setUser(kMachineId, "ada");
    setUser(kMachineId, "grace");   // replaces, never merges
    reportErrorEvent(QStringLiteral("[VCAP]"), QStringLiteral("first"));
    sentry_remove_user();
    reportErrorEvent(QStringLiteral("[VCAP]"), QStringLiteral("second"));

    // The files are keyed by their message text, because the directory listing order follows the
    // random ids.
    QStringList files = eventFiles();
    QCOMPARE(files.size(), 2);
    QMap<QString, QJsonObject> byText;
    for (const QString &f : files) {
        const QJsonObject e = readJson(events() + QLatin1Char('/') + f);
        byText.insert(e.value("message").toObject().value("formatted").toString(), e);
    }
    QCOMPARE(byText.value("first").value("user").toObject().value("username").toString(), QStringLiteral("grace"));
    // After removal the event carries no "user" key at all.
    QVERIFY(!byText.value("second").contains("user"));
}

void tst_CrashReport::nothingWithoutClient()
{
    // With no client initialised, capture returns the nil id and writes nothing.
    sentry_uuid_t id = sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_ERROR, "[X]", "before"));
    QVERIFY(sentry_uuid_is_nil(&id));
    QCOMPARE(initClient(m_db->path() + QStringLiteral("/sentry-native")), 0);
    id = sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_ERROR, "[X]", "during"));
    QVERIFY(!sentry_uuid_is_nil(&id));
    // 36 characters for the dashed UUID, plus the terminating NUL.
    char text[37];
    sentry_uuid_as_string(&id, text);
    // The dashed string form with its dashes removed equals the file name.
    QCOMPARE(QString::fromLatin1(text).remove(QLatin1Char('-')) + QStringLiteral(".json"), eventFiles().value(0));
    sentry_close();
    id = sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_ERROR, "[X]", "after"));
    QVERIFY(sentry_uuid_is_nil(&id));
    // After close, capturing again writes no new file.
    QCOMPARE(eventFiles().size(), 1);
    // Not an object: not an event.
    QCOMPARE(initClient(m_db->path() + QStringLiteral("/sentry-native")), 0);
    // Re-initialised on the same database; a string value is not an event, so the id is nil and
    // only the earlier file remains.
    id = sentry_capture_event(sentry_value_new_string("text"));
    QVERIFY(sentry_uuid_is_nil(&id));
    QCOMPARE(eventFiles().size(), 1);
}

void tst_CrashReport::concurrentCapture()
{
    QCOMPARE(initClient(m_db->path() + QStringLiteral("/sentry-native")), 0);
    // 8 threads × 25 reports = 200 files expected. Each thread also resets the user every fifth
    // report, so user changes interleave with captures from other threads.
    constexpr int kThreads = 8, kEach = 25;
    QList<QThread *> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads << QThread::create([t] {
            for (int i = 0; i < kEach; ++i) {
                if (i % 5 == 0)
                    setUser(kMachineId, "ada");
                reportWarningEvent(QStringLiteral("[T%1]").arg(t), QStringLiteral("event %1").arg(i));
            }
        });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        // Each thread gets up to 30 s and is deleted only after it has finished.
        QVERIFY(t->wait(30000));
        delete t;
    }
    const QStringList files = eventFiles();
    // Every capture must end up in its own file, with none lost or merged.
    QCOMPARE(files.size(), kThreads * kEach);
    for (const QString &f : files)
        QCOMPARE(readJson(events() + QLatin1Char('/') + f).value("level").toString(), QStringLiteral("warning"));
}

void tst_CrashReport::deliveredOverHttps()
{
    Receiver receiver(m_serverCert, m_serverKey);
    QCOMPARE(initClient(m_db->path() + QStringLiteral("/sentry-native"), dsnFor(receiver), true), 0);
    setUser(kMachineId, "ada");
    reportErrorEvent(QStringLiteral("[VCAP]"), QStringLiteral("Cannot open input: :0.0+0,0"));
    const QString file = eventFiles().value(0);
    QVERIFY(!file.isEmpty());

    // Delivery is asynchronous; QTRY_ polls while turning the event loop that Receiver needs.
    QTRY_COMPARE(receiver.requests.size(), 1);
    const Request r = receiver.requests.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/api/42/envelope/"));
    QCOMPARE(r.headers.value("content-type"), QByteArray("application/x-sentry-envelope"));
    const QByteArray auth = r.headers.value("x-sentry-auth");
    QVERIFY2(auth.startsWith("Sentry ") && auth.contains(QByteArray("sentry_key=") + kKey) && auth.contains("sentry_version=7"),
             auth.constData());
    QVERIFY(!r.body.contains(kKey));

    const QList<QByteArray> lines = r.body.split('\n');
    QVERIFY(lines.size() >= 3);
    const QJsonObject header = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject item = QJsonDocument::fromJson(lines[1]).object();
    const QJsonObject event = QJsonDocument::fromJson(lines[2]).object();
    QCOMPARE(item.value("type").toString(), QStringLiteral("event"));
    // The item's "length" is the payload's byte count.
    QCOMPARE(item.value("length").toInt(), lines[2].size());
    // chopped(5) drops ".json", leaving the event id.
    QCOMPARE(header.value("event_id").toString(), file.chopped(5));
    QCOMPARE(event.value("event_id").toString(), file.chopped(5));
    QCOMPARE(event.value("level").toString(), QStringLiteral("error"));
    QCOMPARE(event.value("logger").toString(), QStringLiteral("[VCAP]"));
    QCOMPARE(event.value("message").toObject().value("formatted").toString(), QStringLiteral("Cannot open input: :0.0+0,0"));
    QCOMPARE(event.value("user").toObject().value("machine_id").toString(), QString::fromLatin1(kMachineId));

    // Accepted: the spooled copy goes.
    QTRY_VERIFY(eventFiles().isEmpty());
}

void tst_CrashReport::failedSendKeptForNextStart()
{
    Receiver receiver(m_serverCert, m_serverKey);
    // A 500 reply makes the send fail, so the spooled file must survive.
    receiver.status = 500;
    const QString database = m_db->path() + QStringLiteral("/sentry-native");
    QCOMPARE(initClient(database, dsnFor(receiver), true), 0);
    setUser(kMachineId, "ada");
    reportFatalEvent(QStringLiteral("[FATAL]"), QStringLiteral("first run"));
    QTRY_COMPARE(receiver.requests.size(), 1);
    // Closing after the failed send leaves exactly the one spooled file.
    sentry_close();
    QCOMPARE(eventFiles().size(), 1);
    QFile spooled(events() + QLatin1Char('/') + eventFiles().first());
    QVERIFY(spooled.open(QIODevice::ReadOnly));
    const QByteArray content = spooled.readAll();
    QVERIFY(content.contains("first run") && content.contains("ada"));
    QVERIFY(!content.contains(kKey));   // the DSN key only authenticates the request

    // The next start sends what the last one left.
    receiver.status = 200;
    // Same database, so the file left by the last run is found and sent at this init.
    QCOMPARE(initClient(database, dsnFor(receiver)), 0);
    // Two requests: the failed one from before plus this resend.
    QTRY_COMPARE(receiver.requests.size(), 2);
    QVERIFY(receiver.requests.last().body.contains("first run"));
    QTRY_VERIFY(eventFiles().isEmpty());
}

void tst_CrashReport::untrustedServerGetsNothing()
{
    // Without the test CA the client cannot verify the receiver's certificate.
    trustTestCa(false);
    Receiver receiver(m_serverCert, m_serverKey);
    QCOMPARE(initClient(m_db->path() + QStringLiteral("/sentry-native"), dsnFor(receiver)), 0);
    reportErrorEvent(QStringLiteral("[VCAP]"), QStringLiteral("secret-free text"));
    // Waits until the client has at least begun TLS, so an empty request list below means it
    // refused, not that it had not tried yet.
    QTRY_VERIFY(receiver.handshakes >= 1);
    sentry_close();
    // Lets the receiver handle anything still queued before the check.
    QCoreApplication::processEvents();
    QVERIFY(receiver.requests.isEmpty());
    QCOMPARE(eventFiles().size(), 1);
}

void tst_CrashReport::plainHttpDsnIsNotUsed()
{
    Receiver receiver(m_serverCert, m_serverKey);
    // Same as dsnFor except for the http scheme, while the receiver speaks only TLS.
    const QByteArray dsn = QByteArray("http://") + kKey + "@127.0.0.1:" + QByteArray::number(receiver.port()) + "/42";
    QCOMPARE(initClient(m_db->path() + QStringLiteral("/sentry-native"), dsn), 0);
    reportErrorEvent(QStringLiteral("[VCAP]"), QStringLiteral("text"));
    QCoreApplication::processEvents();
    sentry_close();
    QCoreApplication::processEvents();
    // Neither a handshake nor a request reached the receiver, and the event stays on disk.
    QCOMPARE(receiver.handshakes, 0);
    QVERIFY(receiver.requests.isEmpty());
    QCOMPARE(eventFiles().size(), 1);
}

void tst_CrashReport::processLifecycle()
{
    Receiver receiver(m_serverCert, m_serverKey);
    const QString database = m_db->path() + QStringLiteral("/sentry-native");
    // Starts the helper with database, DSN, CA file and mode. Returns its exit code, or -1 if it
    // is still running after about 20 s (1000 waits of 20 ms).
    const auto run = [&](const QString &mode, QByteArray *out) {
        QProcess p;
        // stderr goes straight to the test output; stdout is captured for *out.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VELLARO_BINARY_DIR "/tests/crashreport_helper"),
                {database, QString::fromLatin1(dsnFor(receiver)), m_certs.path() + QStringLiteral("/ca.pem"), mode});
        // The receiver lives on this thread: keep its loop turning meanwhile.
        for (int i = 0; i < 1000 && p.state() != QProcess::NotRunning; ++i)
            QTest::qWait(20);
        *out = p.readAllStandardOutput();
        return p.state() == QProcess::NotRunning ? p.exitCode() : -1;
    };

    // A fatal report right before exit(1) is on disk, not sent yet.
    QByteArray out;
    // In fatal mode the helper must exit with 1.
    QCOMPARE(run(QStringLiteral("fatal"), &out), 1);
    QCOMPARE(eventFiles().size(), 1);
    QCOMPARE(readJson(events() + QLatin1Char('/') + eventFiles().first()).value("level").toString(), QStringLiteral("fatal"));
    QVERIFY(receiver.requests.isEmpty());

    // The next run sends it and the warning it reports before its application
    // object exists; what it reports after that object is gone stays on disk.
    QCOMPARE(run(QStringLiteral("run"), &out), 0);
    // Compares the helper's entire stdout.
    QCOMPARE(out.trimmed(), QByteArray("left 1"));
    // Exactly two requests: the fatal event spooled by the previous run, and the early warning.
    QCOMPARE(receiver.requests.size(), 2);
    QStringList loggers;
    for (const Request &r : receiver.requests)
        loggers << QJsonDocument::fromJson(r.body.split('\n').value(2)).object().value("logger").toString();
    loggers.sort();
    QCOMPARE(loggers, (QStringList{QStringLiteral("[FATAL]"), QStringLiteral("[MUX]")}));
    // The one file left is the report made after the application object was gone.
    QCOMPARE(readJson(events() + QLatin1Char('/') + eventFiles().first()).value("logger").toString(), QStringLiteral("[main]"));
}

// A GUI-less core application supplies the event loop that Receiver and the QTRY_ macros depend
// on.
QTEST_GUILESS_MAIN(tst_CrashReport)
#include "tst_crashreport.moc"
