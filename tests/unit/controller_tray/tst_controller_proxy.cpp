// Applying the proxy settings to the network managers, and the proxy test
// against a local proxy and IP echo (tests/servers/http_proxy.py) that answers
// by the host asked for.
#include "controller/appcontroller.h"
#include "core/settingsmanager.h"
#include "tests/fixtures/logcapture.h"
#include "updater/fvupdater.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// Declaring QNetworkProxy::ProxyType as a metatype lets it be a QTest data column and be compared
// with QFETCH/QCOMPARE in proxyApplied.
Q_DECLARE_METATYPE(QNetworkProxy::ProxyType)

namespace {

// Every test reads and writes this one shared settings store, which is also the one each
// AppController built here reads, so values set by one test stay for the next unless overwritten.
SettingsManager *settings() { return SettingsManager::instance(); }

// The six fields are stored exactly as given, including a port text that is not a number and a
// type number the controller does not know, so the tests can hand the controller bad values and
// see how it treats them.
void storeProxy(bool enabled, int type, const QString &host, const QString &port, const QString &login,
                const QString &password)
{
    // Written without the change signals' side effects on a controller.
    settings()->blockSignals(true);
    settings()->setEnableProxy(enabled);
    settings()->setCurrentProxy(type);
    settings()->setServer(host);
    settings()->setPort(port);
    settings()->setName(login);
    settings()->setPas(password);
    // Signals must be unblocked again: settingChangesApplyTheProxy and the proxy-test cases rely
    // on setters reaching a live controller through the change signals.
    settings()->blockSignals(false);
}

// A port nobody listens on.
quint16 closedPort()
{
    // listen() with no port asks the system for a free one.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    // The server is destroyed on return and its socket closed, so the number returned is one that
    // nothing here listens on; proxyTest uses it to get a refused connection.
    return server.serverPort();
}

// A distinctive text, so checkNoSecretLogged can search each captured line for it.
const QString kPassword = QStringLiteral("proxy-pw-never-logged");
// The exact line the controller logs when it throws an answer away; the supersede and
// edited-values tests both look for it.
const QString kDropped = QStringLiteral("[AC]: onProxyTestFinished Answer to an earlier test or to edited values, dropped");

} // namespace

class TestControllerProxy : public QObject
{
    Q_OBJECT

private:
    // Holds the request log the proxy script writes; the folder and the log go when the test
    // object is destroyed.
    QTemporaryDir dir;
    // The proxy script, started once in initTestCase and shared by all tests, killed in
    // cleanupTestCase.
    QProcess server;
    // Port the script reported on start; 0 until initTestCase has read it.
    quint16 port = 0;

    QString requestLog() const { return dir.filePath(QStringLiteral("requests.jsonl")); }

    // The script appends one JSON object per request as a line; each non-empty line is parsed. A
    // missing file, as after init() removed it, gives an empty list, which the refusal checks
    // depend on; a line that does not parse becomes an empty object.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> list;
        QFile file(requestLog());
        if (!file.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }

    // The logged headers are an array of [name, value] pairs, matched case-insensitively as HTTP
    // header names are; an absent header and an empty value both give an empty string.
    static QString header(const QJsonObject &request, const QString &name)
    {
        for (const QJsonValue &pair : request.value(QStringLiteral("headers")).toArray())
            if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
                return pair.toArray().at(1).toString();
        return QString();
    }

    // Proxy test answers that have arrived.
    static int answers(const LogCapture &log)
    {
        // Each reply that reaches onProxyTestFinished logs one such line whether it is then kept
        // or dropped, so this counts replies even when no notice is shown.
        return int(log.linesStartingWith(QStringLiteral("[AC]: onProxyTestFinished Error:")).size());
    }

    // A failing QVERIFY2 here returns from this helper only; the test is still marked failed, but
    // the caller goes on to its next checks.
    static void checkNoSecretLogged(const LogCapture &log)
    {
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(kPassword), qPrintable(line));
            // The echo's answer holds the caller's address; only its size is logged.
            QVERIFY2(!line.contains(QLatin1String("203.0.113.7")), qPrintable(line));
        }
    }

private slots:
    void initTestCase()
    {
        AppController::disarmQuitWatchdog();
        QVERIFY(dir.isValid());
        // The updater must exist before proxyApplied reads FvUpdater::instance() and its network
        // manager.
        FvUpdater::init(settings(), settings());
        server.setProgram(QStringLiteral("python3"));
        // The request log path and a 1.0 delay are passed to the script; the slow.test cases count
        // on that delay being far longer than their 100 ms timeout, and newerTestSupersedesEarlier
        // on it being about a second.
        server.setArguments({QStringLiteral(VELLARO_SOURCE_DIR "/tests/servers/http_proxy.py"),
                             QStringLiteral("--log"), requestLog(), QStringLiteral("--delay"),
                             QStringLiteral("1.0")});
        server.start();
        QVERIFY(server.waitForStarted());
        // The script prints its port as one JSON line on stdout; up to 10 s is allowed for it to
        // come up.
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
        // A line that is not JSON or has no "port" gives 0 through toInt(), which the next check
        // turns into a failure.
        port = quint16(QJsonDocument::fromJson(server.readLine()).object().value("port").toInt());
        QVERIFY(port != 0);
    }

    void cleanupTestCase()
    {
        // Waiting after kill() lets the process end before the test binary exits.
        server.kill();
        server.waitForFinished();
    }

    // Removing the log before each test makes requests() show only that test's traffic.
    void init() { QFile::remove(requestLog()); }

    // Stored type numbers map to Qt types: 0 system default, 1 SOCKS5, 2 HTTP, 3 caching HTTP; a
    // disabled proxy gives NoProxy whatever the type.
    void proxyApplied_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QNetworkProxy::ProxyType>("expected");
        QTest::addColumn<quint16>("expectedPort");
        QTest::addColumn<bool>("critical");
        QTest::newRow("off") << false << 2 << "3128" << QNetworkProxy::NoProxy << quint16(0) << false;
        QTest::newRow("socks5") << true << 1 << "1080" << QNetworkProxy::Socks5Proxy << quint16(1080) << false;
        QTest::newRow("http") << true << 2 << "3128" << QNetworkProxy::HttpProxy << quint16(3128) << false;
        QTest::newRow("caching http") << true << 3 << "8080" << QNetworkProxy::HttpCachingProxy << quint16(8080)
                                      << false;
        // The type still applies when the port text does not parse; only the port falls to 0, e.g.
        // "31x" gives an HTTP proxy on port 0.
        QTest::newRow("port not a number") << true << 2 << "31x" << QNetworkProxy::HttpProxy << quint16(0) << false;
        // Type 4 is unknown: the managers get NoProxy and the unknown-type line is logged, which
        // the critical column expects.
        QTest::newRow("unknown type") << true << 4 << "3128" << QNetworkProxy::NoProxy << quint16(0) << true;
        QTest::newRow("system default") << true << 0 << "3128" << QNetworkProxy::DefaultProxy << quint16(0) << false;
    }

    void proxyApplied()
    {
        QFETCH(bool, enabled);
        QFETCH(int, type);
        QFETCH(QString, portText);
        QFETCH(QNetworkProxy::ProxyType, expected);
        QFETCH(quint16, expectedPort);
        QFETCH(bool, critical);
        storeProxy(enabled, type, QStringLiteral("proxy.test"), portText, QStringLiteral("joe"), kPassword);
        AppController controller;
        FvUpdater *updater = FvUpdater::instance();
        // Seeding the updater with another proxy proves proxyChanged overwrites it, not just that
        // it happened to be empty.
        updater->networkManager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("stale.test"), 1));

        // Capture starts after construction, so the first captured line is proxyChanged's summary;
        // the summary names the login but never the password.
        LogCapture log;
        controller.proxyChanged();
        QCOMPARE(log.lines().first(),
                 QStringLiteral("[AC]: proxyChanged enabled: %1 , type: %2 , host: \"proxy.test\" , port: \"%3\" , "
                                "login: \"joe\"")
                     .arg(enabled ? "true" : "false")
                     .arg(type)
                     .arg(portText));
        QCOMPARE(log.contains(QStringLiteral("[AC]: proxyChanged unknown proxy type")), critical);
        checkNoSecretLogged(log);

        // The controller's service manager and the updater's manager must both get the same proxy.
        for (QNetworkAccessManager *manager : {controller.serviceNetworkManager, &updater->networkManager}) {
            const QNetworkProxy proxy = manager->proxy();
            QCOMPARE(proxy.type(), expected);
            // NoProxy and DefaultProxy carry no address or credentials: for the "system default"
            // row host, user and password are empty and the port 0 although proxy.test:3128 was
            // stored.
            const bool addressed = expected != QNetworkProxy::NoProxy && expected != QNetworkProxy::DefaultProxy;
            QCOMPARE(proxy.hostName(), addressed ? QStringLiteral("proxy.test") : QString());
            QCOMPARE(proxy.port(), expectedPort);
            QCOMPARE(proxy.user(), addressed ? QStringLiteral("joe") : QString());
            QCOMPARE(proxy.password(), addressed ? kPassword : QString());
        }
        // An enabled type 0 also switches Qt's proxy factory to the system configuration; this
        // stays set for later tests, so defaultProxyGoesDirect turns it off before relying on a
        // direct connection.
        if (type == 0 && enabled)
            QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());
    }

    // Once built, the controller follows the settings' change signals: a new server name reaches
    // the service manager at once, and switching the proxy off logs toggleProxyServer first and
    // leaves NoProxy.
    void settingChangesApplyTheProxy()
    {
        storeProxy(true, 2, QStringLiteral("proxy.test"), QStringLiteral("3128"), QString(), QString());
        AppController controller;
        settings()->setServer(QStringLiteral("other.test"));
        QCOMPARE(controller.serviceNetworkManager->proxy().hostName(), QStringLiteral("other.test"));
        LogCapture log;
        settings()->setEnableProxy(false);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")).first(),
                 QStringLiteral("[AC]: toggleProxyServer ( false )"));
        QCOMPARE(controller.serviceNetworkManager->proxy().type(), QNetworkProxy::NoProxy);
    }

    // echoHost picks how the script answers; refused points the proxy at closedPort(). A row text
    // ending in '*' is matched as a prefix only.
    void proxyTest_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("echoHost");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("notice");
        QTest::addColumn<QString>("text");

        // The status enum is passed as an int so a plain int column can carry it.
        const int verified = int(Common::ProxyVerificationStatus::Verified);
        const int failed = int(Common::ProxyVerificationStatus::Failed);
        const QString works = QStringLiteral("Proxy connection works. You can enable it now.");
        QTest::newRow("http proxy works") << 2 << "ok.test" << false << verified << int(Common::MsgInfo) << works;
        QTest::newRow("caching proxy works") << 3 << "ok.test" << false << verified << int(Common::MsgInfo) << works;
        QTest::newRow("invalid answer") << 2 << "bare.test" << false << failed << int(Common::MsgError)
                                        << "Proxy connection failed: invalid response";
        QTest::newRow("proxy wants credentials") << 2 << "auth.test" << false << failed << int(Common::MsgError)
                                                 << "Proxy authentication required - check username and password";
        // A redirect answer must fail rather than be followed to its target.
        QTest::newRow("redirect is not followed") << 2 << "redirect.test" << false << failed << int(Common::MsgError)
                                                  << "Proxy connection failed: *";
        // The network library reports a refusing proxy with other codes than
        // its proxy-refused one: the general text carries its own message.
        QTest::newRow("http proxy refuses") << 2 << "ok.test" << true << failed << int(Common::MsgError)
                                            << "Proxy connection failed: Connection refused";
        // Over SOCKS the refusal is reported with the library's proxy-refused text, unlike the
        // HTTP row above.
        QTest::newRow("socks proxy refuses") << 1 << "ok.test" << true << failed << int(Common::MsgError)
                                             << "Proxy connection failed: Connection to proxy refused";
    }

    void proxyTest()
    {
        QFETCH(int, type);
        QFETCH(QString, echoHost);
        QFETCH(bool, refused);
        QFETCH(int, status);
        QFETCH(int, notice);
        QFETCH(QString, text);
        // The controller asks this host for /ip through the proxy under test; the script answers
        // according to the name.
        settings()->writeSetting(QStringLiteral("ipecho_host"), echoHost);
        // Whether the proxy is switched on does not matter to the test.
        storeProxy(false, type, QStringLiteral("127.0.0.1"), QString::number(refused ? closedPort() : port),
                   QStringLiteral("joe"), kPassword);
        // From another result, so that the start of the test shows.
        settings()->setProxyVerificationStatus(Common::ProxyVerificationStatus::Verified);
        AppController controller;
        QSignalSpy notices(&controller, &AppController::showPopupSignal);
        QSignalSpy states(settings(), &SettingsManager::proxyVerificationStatusChanged);

        LogCapture log;
        controller.testProxyConnection();
        // The port in the start line is read back from settings, so refused rows expect the closed
        // port there.
        QVERIFY(log.contains(QStringLiteral("[AC]: testProxyConnection Test started with proxy: \"127.0.0.1\" : \"%1\"")
                                 .arg(settings()->port())));
        // Exactly one notice ends every row, whether the test passed or failed; up to 10 s is
        // allowed.
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 1, 10000);
        QCOMPARE(notices.at(0).at(0).value<Common::MsgType>(), Common::MsgType(notice));
        const QString shown = notices.at(0).at(1).toString();
        // The redirect row must also not get the invalid-answer text, so the two kinds of failure
        // stay told apart.
        if (text.endsWith(QLatin1Char('*')))
            QVERIFY2(shown.startsWith(text.chopped(1)) && shown != QLatin1String("Proxy connection failed: invalid response"),
                     qPrintable(shown));
        else
            QVERIFY2(shown == text, qPrintable(shown + QLatin1Char('\n') + log.lines().join(QLatin1Char('\n'))));
        // The first status change on starting is Untested, which is visible only because the
        // status was preset to Verified.
        QCOMPARE(states.first().at(0).value<Common::ProxyVerificationStatus>(),
                 Common::ProxyVerificationStatus::Untested);
        QCOMPARE(int(settings()->proxyVerificationStatus()), status);
        // The timeout timer is stopped once an answer has been handled.
        QVERIFY(!controller.proxyTestTimer->isActive());
        checkNoSecretLogged(log);

        // A refused connection never reaches the script, so its log stays absent.
        if (refused) {
            QVERIFY(requests().isEmpty());
            return;
        }
        const QList<QJsonObject> seen = requests();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().value("method").toString(), QStringLiteral("GET"));
        QCOMPARE(seen.first().value("target").toString(), QStringLiteral("http://%1/ip").arg(echoHost));
        QCOMPARE(header(seen.first(), QStringLiteral("User-Agent")), QStringLiteral("Vellaro-ProxyTest/1.0"));
        if (status == int(Common::ProxyVerificationStatus::Verified)) {
            // The log gives only the size of the echo body, never its text, so the expected line
            // is built from the body's byte count.
            const QString finished = QStringLiteral("[AC]: onProxyTestFinished Error: NoError Status: 200 Response: %1 bytes")
                                         .arg(QByteArray("{\n  \"origin\": \"203.0.113.7\"\n}\n").size());
            QVERIFY(log.contains(finished));
            QVERIFY(log.contains(QStringLiteral("[AC]: onProxyTestFinished Proxy test successful")));
        }
    }

    void defaultProxyGoesDirect()
    {
        // Type 0 is the application's own proxy setting: here none, so the
        // echo is asked directly.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        settings()->writeSetting(QStringLiteral("ipecho_host"), QStringLiteral("127.0.0.1:%1").arg(port));
        storeProxy(true, 0, QStringLiteral("unused.test"), QStringLiteral("1"), QString(), QString());
        AppController controller;
        QSignalSpy notices(&controller, &AppController::showPopupSignal);
        controller.testProxyConnection();
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 1, 10000);
        QCOMPARE(notices.at(0).at(1).toString(), QStringLiteral("Proxy connection works. You can enable it now."));
        // A direct request carries the origin-form target "/ip" rather than an absolute URL, which
        // shows no proxy was used.
        QCOMPARE(requests().first().value("target").toString(), QStringLiteral("/ip"));
    }

    // The 100 ms timeout fires well before the script's delayed answer, so the timeout notice and
    // Failed come first; then the late answer is still handled.
    void timeoutThenLateAnswer()
    {
        settings()->writeSetting(QStringLiteral("ipecho_host"), QStringLiteral("slow.test"));
        storeProxy(true, 2, QStringLiteral("127.0.0.1"), QString::number(port), QString(), QString());
        AppController controller;
        // Shortened so the timeout path runs within the script's delay.
        controller.proxyTestTimeoutMs = 100;
        QSignalSpy notices(&controller, &AppController::showPopupSignal);

        LogCapture log;
        controller.testProxyConnection();
        QTRY_COMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).value<Common::MsgType>(), Common::MsgError);
        QCOMPARE(notices.at(0).at(1).toString(), QStringLiteral("Proxy connection timeout"));
        QCOMPARE(settings()->proxyVerificationStatus(), Common::ProxyVerificationStatus::Failed);
        QVERIFY(log.contains(QStringLiteral("[AC]: onProxyTestTimeout")));

        // The request was not given up: its answer still counts.
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 2, 10000);
        // The late answer replaces the timeout result: a second notice and the status back to
        // Verified.
        QCOMPARE(notices.at(1).at(1).toString(), QStringLiteral("Proxy connection works. You can enable it now."));
        QCOMPARE(settings()->proxyVerificationStatus(), Common::ProxyVerificationStatus::Verified);
    }

    // Only the latest test's answer, for the values it tested, is the
    // current values' result.
    void answerToEditedValuesIsDropped()
    {
        // slow.test gives the delayed answer, so the edit below lands while the request is still
        // open.
        settings()->writeSetting(QStringLiteral("ipecho_host"), QStringLiteral("slow.test"));
        storeProxy(false, 2, QStringLiteral("127.0.0.1"), QString::number(port), QString(), QString());
        AppController controller;
        controller.proxyTestTimeoutMs = 100;
        QSignalSpy notices(&controller, &AppController::showPopupSignal);

        LogCapture log;
        controller.testProxyConnection();
        // The user edits the login while the test runs; the panel marks the
        // values untested.
        storeProxy(false, 2, QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("ann"), QString());
        // The status is set the way the panel would after an edit, so the stored values no longer
        // match what is being tested.
        settings()->setProxyVerificationStatus(Common::ProxyVerificationStatus::Untested);

        // Waiting on the reply's log line rather than on notices, since no notice is expected at
        // all.
        QTRY_COMPARE_WITH_TIMEOUT(answers(log), 1, 10000);
        QCOMPARE(notices.count(), 0);
        QCOMPARE(settings()->proxyVerificationStatus(), Common::ProxyVerificationStatus::Untested);
        QVERIFY(log.contains(QStringLiteral("[AC]: onProxyTestTimeout Values edited during the test, nothing to report")));
        QVERIFY(log.contains(kDropped));
    }

    // Two tests run at once against different echo hosts; only the later one may produce a notice
    // or set the status.
    void newerTestSupersedesEarlier()
    {
        // The first test's proxy answers in a second, and would say it works;
        // the second, started meanwhile, gets an invalid answer at once.
        settings()->writeSetting(QStringLiteral("ipecho_host"), QStringLiteral("slow.test"));
        storeProxy(false, 2, QStringLiteral("127.0.0.1"), QString::number(port), QString(), QString());
        AppController controller;
        QSignalSpy notices(&controller, &AppController::showPopupSignal);
        LogCapture log;
        controller.testProxyConnection();
        settings()->writeSetting(QStringLiteral("ipecho_host"), QStringLiteral("bare.test"));
        // Started before the first test's delayed answer can arrive; the default timeout is left
        // as it is.
        controller.testProxyConnection();

        QTRY_COMPARE_WITH_TIMEOUT(answers(log), 2, 10000);
        // Both replies arrived (answers is 2) but only the second became a notice; the first was
        // dropped.
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(1).toString(), QStringLiteral("Proxy connection failed: invalid response"));
        QCOMPARE(settings()->proxyVerificationStatus(), Common::ProxyVerificationStatus::Failed);
        QVERIFY(log.contains(kDropped));
    }

    // These values are refused before any request goes out; an empty host or port is refused even
    // for type 0, which would not use them to connect.
    void refusedBeforeAsking_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty port") << 2 << "127.0.0.1" << "" << "Host or port is empty";
        QTest::newRow("empty host") << 2 << "" << "3128" << "Host or port is empty";
        QTest::newRow("empty port, default type") << 0 << "127.0.0.1" << "" << "Host or port is empty";
        // The text PORT is replaced in the test by the script's real port, so only the type is
        // wrong.
        QTest::newRow("unknown type") << 7 << "127.0.0.1" << "PORT" << "Unknown proxy type";
    }

    void refusedBeforeAsking()
    {
        QFETCH(int, type);
        QFETCH(QString, host);
        QFETCH(QString, portText);
        QFETCH(QString, text);
        settings()->writeSetting(QStringLiteral("ipecho_host"), QStringLiteral("127.0.0.1:%1").arg(port));
        storeProxy(true, type, host, portText == QLatin1String("PORT") ? QString::number(port) : portText, QString(),
                   QString());
        settings()->setProxyVerificationStatus(Common::ProxyVerificationStatus::Verified);
        AppController controller;
        QSignalSpy notices(&controller, &AppController::showPopupSignal);
        QSignalSpy states(settings(), &SettingsManager::proxyVerificationStatusChanged);
        controller.testProxyConnection();
        // The refusal is reported during testProxyConnection itself, so no waiting is needed.
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).value<Common::MsgType>(), Common::MsgError);
        QCOMPARE(notices.at(0).at(1).toString(), text);
        // Two status changes from the one call, ending in Failed.
        QCOMPARE(states.count(), 2);
        QCOMPARE(settings()->proxyVerificationStatus(), Common::ProxyVerificationStatus::Failed);
        QVERIFY(!controller.proxyTestTimer->isActive());
        // Gives any request that did go out 200 ms to reach the script before its log is checked
        // for emptiness.
        QTest::qWait(200);
        QVERIFY(requests().isEmpty());
    }
};

int main(int argc, char **argv)
{
    // The outcome must not depend on the proxy of the machine running the tests.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        qunsetenv(name);
    // Cleared before the application and any network manager exist, so none can pick them up.
    QApplication app(argc, argv);
    TestControllerProxy test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_controller_proxy.moc"
