// The settings window with the real application, driven as a user does: the
// tray menu's "Settings" entry opens it, its SD button makes a whole-screen
// recording come out at the SD size, the microphone meter rises with a tone
// played into the test microphone, the proxy test turns the panel Verified
// through a local proxy and Failed against a closed port, and its close
// button hides it. Runs in a world of its own (see CMakeLists.txt): it plays
// sound into the test microphone and moves the pointer.
#include "tests/e2e/road/appdriver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace road;

namespace {

// Design units to pixels, as the application computes them.
constexpr int units(int v) { return (v * 4 + 9) / 10; }

// The window's width, and its height without the account box; the places of
// its controls from the window's top-left corner. The rows from the webcam
// to the proxy follow the account box, whose height depends on the account
// state: `box` is that height.
const int kWidth = units(1170);
const int kHeightWithoutBox = units(1320);
// The account box of a user who is not signed in, as in every test here.
const int kSignedOutBox = units(560);
const int kMargin = units(85);
const int kColumnTop = units(110) - units(20);
const QPoint kCloseButton(kWidth - units(15) - units(70) / 2, units(90) / 2);

int webcamRowTop(int box) { return kColumnTop + box + units(80); }
QRect micButton(int box)
{
    return QRect(kMargin, webcamRowTop(box) + units(90) + units(17), units(90), units(90));
}
int qualityRowTop(int box) { return webcamRowTop(box) + 3 * units(90) + 2 * units(17) + units(65); }
// The rows of instant share, highlight and proxy are as high as their
// switch.
int proxyRowTop(int box) { return qualityRowTop(box) + units(55) + 2 * (units(60) + units(45)) + units(60); }
QPoint sdButton(int box)
{
    return QPoint(kWidth - kMargin - 3 * units(65) - 2 * units(15) + units(65) / 2, qualityRowTop(box) + units(55) / 2);
}
// Right to left: the switch, the cog, Test Proxy with its right margin.
const int kSwitchWidth = units(75) + 2 * units(7);
QPoint cogButton(int box)
{
    return QPoint(kWidth - kMargin - kSwitchWidth - units(35) / 2, proxyRowTop(box) + units(45) / 2);
}
QPoint testProxyButton(int box)
{
    return QPoint(kWidth - kMargin - kSwitchWidth - units(35) - units(14) - units(165) / 2,
                  proxyRowTop(box) + units(45) / 2);
}
// The row through the middle of the panel's fields: below their labels.
// A line of the labels' font (Inter at y(30) pixels).
const int kLabelHeight = 15;
int panelFieldsRow(int box) { return units(110) + units(865) + box + kLabelHeight + units(21) + units(65) / 2; }

bool near(QRgb pixel, const QColor &colour, int tolerance = 12)
{
    const QColor c(pixel);
    return qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
           && qAbs(c.blue() - colour.blue()) <= tolerance;
}

int countColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixel(x, y), colour))
                ++n;
    return n;
}

// The topmost row of the area holding the colour, or -1.
int topOfColour(const QImage &image, const QRect &area, const QColor &colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixel(x, y), colour))
                return y;
    return -1;
}

// The middle of the n-th field (0 first) along a row of the panel, found as
// a user finds it: the light boxes between the white gaps. The type and
// port columns grow with their texts, so their places are not fixed.
QPoint nthField(const QImage &image, const QRect &window, int row, int n)
{
    const int y = window.top() + row;
    int found = 0;
    int start = -1;
    for (int x = window.left() + kMargin; x <= window.right() - kMargin + 1; ++x) {
        const bool box = x <= window.right() - kMargin && !near(image.pixel(x, y), Qt::white, 2);
        if (box && start < 0)
            start = x;
        if (!box && start >= 0) {
            if (x - start >= units(40) && found++ == n)
                return QPoint((start + x - 1) / 2, y);
            start = -1;
        }
    }
    return QPoint();
}

QString configPath(App &app)
{
    return QDir(app.dataDir()).filePath(QStringLiteral("../../../../.config/Quillfen/vellaro.conf"));
}

QVariant stored(App &app, const QString &key)
{
    QSettings config(configPath(app), QSettings::IniFormat);
    return config.value(key);
}

void store(App &app, const QVariantMap &values)
{
    QSettings config(configPath(app), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        config.setValue(it.key(), it.value());
    config.sync();
}

QSize videoSize(const QString &path)
{
    QProcess p;
    e2e::endsWithTheTest(p);
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=width,height", "-of", "csv=p=0:s=x", path});
    p.waitForFinished(30000);
    const QStringList parts = QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts.at(0).toInt(), parts.at(1).toInt()) : QSize();
}

// A port nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestSettingsE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void trayEntryOpensAndCloseButtonHides();
    void sdQualityLimitsTheRecording();
    void microphoneMeterFollowsTheTone();
    void proxyTestVerifiesAndFails();

private:
    // Opens the window through the tray menu; its place on the screen.
    QRect openFromTray(App &app);
    // Stores the values, starts the application and opens the window.
    QRect startAndOpen(App &app, const QVariantMap &values = {});
    bool waitForAccountState(App &app);
    QRect settingsWindow(App &app);

    // Starts the tone in a process group of its own, so that stopping it
    // stops the player too: killing only the script would leave the player
    // sounding until the end of the tone.
    void startTone(const QString &seconds);
    void stopTone();

    QProcess m_tone;
    QProcess m_proxy;
};

void TestSettingsE2e::startTone(const QString &seconds)
{
    e2e::endsWithTheTest(m_tone, [] { ::setpgid(0, 0); });
    m_tone.start(QStringLiteral(VELLARO_SOURCE_DIR "/tests/env/play-tone.sh"), {"440", seconds});
}

void TestSettingsE2e::stopTone()
{
    if (m_tone.state() == QProcess::NotRunning)
        return;
    const qint64 group = m_tone.processId();
    if (group > 0)
        ::kill(pid_t(-group), SIGTERM);
    if (!m_tone.waitForFinished(5000)) {
        ::kill(pid_t(-group), SIGKILL);
        m_tone.waitForFinished(5000);
    }
}

void TestSettingsE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    for (const char *tool : {"xdotool", "ffprobe", "paplay", "sox", "python3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
}

void TestSettingsE2e::cleanup()
{
    stopTone();
    if (m_proxy.state() != QProcess::NotRunning) {
        m_proxy.kill();
        m_proxy.waitForFinished(5000);
    }
    xdotool({"mousemove", "960", "1070"});
}

QRect TestSettingsE2e::settingsWindow(App &app)
{
    for (const QRect &r : app.visibleWindows())
        if (r.width() == kWidth && r.height() > kHeightWithoutBox)
            return r;
    return QRect();
}

QRect TestSettingsE2e::openFromTray(App &app)
{
    // The tray icon is the application's small window in the tray host's
    // strip at the top right.
    QRect icon;
    if (!waitFor(
            [&] {
                for (const QRect &r : app.visibleWindows())
                    if (r.top() < 30 && r.width() <= 64 && r.height() <= 64 && r.left() > 960)
                        icon = r;
                return icon.isValid();
            },
            10000)) {
        qWarning("no tray icon");
        return QRect();
    }
    const QPoint centre = icon.center();
    const QList<QRect> before = app.visibleWindows();
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "3"});
    // The menu is a window of its own below the icon; keys sent before it
    // shows go nowhere.
    if (!waitFor(
            [&] {
                for (const QRect &r : app.visibleWindows())
                    if (!before.contains(r) && r.top() >= icon.top() && r.height() > 64)
                        return true;
                return false;
            },
            10000)) {
        qWarning("the tray menu did not open");
        return QRect();
    }
    // Video Recording, Image Capture, Gallery, (separator), Settings.
    QTest::qWait(200);
    xdotool({"key", "Down", "Down", "Down", "Down", "Return"});
    QRect window;
    waitFor([&] { return (window = settingsWindow(app)).isValid(); }, 10000);
    // Drawn, and at its final height: it animates height changes, and under
    // load the animation can stand still for a while on its way.
    QRect settled;
    waitFor(
        [&] {
            settled = window;
            QTest::qWait(300);
            window = settingsWindow(app);
            return window.isValid() && window == settled && window.height() == kHeightWithoutBox + kSignedOutBox
                   && near(screen().pixel(window.topLeft() + QPoint(units(800), units(50))), QColor("#5100A4"));
        },
        10000);
    return window;
}

QRect TestSettingsE2e::startAndOpen(App &app, const QVariantMap &values)
{
    store(app, values);
    if (!app.start()) {
        qWarning("the application did not start");
        return QRect();
    }
    if (!waitForAccountState(app))
        return QRect();
    return openFromTray(app);
}

bool TestSettingsE2e::waitForAccountState(App &app)
{
    // The application starts offline and turns to "not signed in" once the
    // upload queue has read the (absent) credentials; the account box, and
    // with it the window's height and every row below it, changes then.
    // Under load that can come after the window is open.
    if (!app.waitForLine(QStringLiteral("[UIC]: setLoginState UIController::NOLOGIN"), 30000)) {
        qWarning("the account state did not settle");
        return false;
    }
    return true;
}

void TestSettingsE2e::trayEntryOpensAndCloseButtonHides()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(waitForAccountState(app));
    QVERIFY(settingsWindow(app).isNull());
    const QRect window = openFromTray(app);
    QVERIFY2(window.isValid(), "the tray's Settings entry opened no settings window");
    // Centred across the screen's available area.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(window.left(), (available.width() - kWidth) / 2);
    // Violet header, white content.
    const QImage shot = screen();
    QVERIFY(near(shot.pixel(window.topLeft() + QPoint(units(800), units(50))), QColor("#5100A4")));
    QVERIFY(near(shot.pixel(window.left() + units(600), window.bottom() - units(10)), Qt::white));

    QVERIFY(click(window.topLeft() + kCloseButton));
    QVERIFY2(waitFor([&] { return settingsWindow(app).isNull(); }, 5000), "the close button left the window");
    QVERIFY(app.running());
    // Hidden, not gone: it opens again where it was.
    QCOMPARE(openFromTray(app), window);
}

void TestSettingsE2e::sdQualityLimitsTheRecording()
{
    App app;
    const QRect window = startAndOpen(app, {{"recording_quality", 1}, {"isVideoQualityNeverSet", false}});
    QVERIFY(window.isValid());
    const int box = window.height() - kHeightWithoutBox;
    QVERIFY(click(window.topLeft() + sdButton(box)));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: buttonClickedSD"), 5000));
    QVERIFY(waitFor([&] { return stored(app, QStringLiteral("recording_quality")).toInt() == 0; }, 5000));
    QVERIFY(click(window.topLeft() + kCloseButton));
    QVERIFY(waitFor([&] { return settingsWindow(app).isNull(); }, 5000));

    // The whole screen, recorded for a moment.
    xdotool({"mousemove", "960", "1070"});
    const int asked = app.count(QStringLiteral("[AC]: captureScreenSkins"));
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: captureScreenSkins"), 10000, asked));
    QVERIFY(waitFor([&] { return app.hasWindow(kFullScreen); }, 10000));
    QTest::qWait(300);
    QVERIFY(drag(QPoint(0, 0), QPoint(1919, 1079)));
    // No room below the selection: the action menu sits at its bottom.
    const int menuTop = 1080 - 60 - 5;
    QVERIFY(waitFor([&] { return QColor(screen().pixel(5, menuTop + 30)) == Qt::white; }, 10000));
    QVERIFY(click(QPoint(80, menuTop + 30)));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 30000));
    QTest::qWait(1500);
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordDone"), 20000));

    const QStringList files = QDir(app.filesDir()).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    // 1920x1080 within the SD limits of 1280x800: 1280x720.
    QCOMPARE(videoSize(app.filesDir() + QLatin1Char('/') + files.first()), QSize(1280, 720));
}

void TestSettingsE2e::microphoneMeterFollowsTheTone()
{
    App app;
    const QRect window = startAndOpen(app);
    QVERIFY(window.isValid());
    const QRect meter = micButton(window.height() - kHeightWithoutBox).translated(window.topLeft());
    const QColor green("#22B14C");
    // Silence: no green.
    QTest::qWait(1000);
    QCOMPARE(countColour(screen(), meter, green), 0);

    startTone(QStringLiteral("30"));
    QVERIFY(m_tone.waitForStarted(5000));
    int top = -1;
    QVERIFY2(waitFor([&] { return (top = topOfColour(screen(), meter, green)) >= 0; }, 8000),
             "the microphone meter did not rise with the tone");
    // The green icon rises from the bottom: part of it shows.
    QVERIFY(top > meter.top());
    // The tone stops well before its end: the meter must fall because the
    // sound stopped, not because the tone ran out.
    stopTone();
    QVERIFY2(waitFor([&] { return countColour(screen(), meter, green) == 0; }, 8000),
             "the microphone meter did not fall after the tone");
}

void TestSettingsE2e::proxyTestVerifiesAndFails()
{
    QTemporaryDir logDir;
    e2e::endsWithTheTest(m_proxy);
    m_proxy.start(QStringLiteral("python3"), {QStringLiteral(VELLARO_SOURCE_DIR "/tests/servers/http_proxy.py"),
                                              QStringLiteral("--log"), logDir.filePath(QStringLiteral("proxy.log"))});
    QVERIFY(m_proxy.waitForReadyRead(10000));
    const QByteArray line = m_proxy.readLine();
    const int proxyPort = QJsonDocument::fromJson(line).object().value(QStringLiteral("port")).toInt();
    QVERIFY2(proxyPort > 0, line.constData());

    App app;
    // An HTTP proxy on this machine; the echo's host is one only the proxy knows.
    const QRect window = startAndOpen(app, {{"proxy_host", "127.0.0.1"}, {"proxy_port", QString::number(proxyPort)},
                                            {"proxy_type", 2}, {"ipecho_host", "ok.test"},
                                            {"proxy_verification_status", 0}, {"proxy_server", false}});
    QVERIFY(window.isValid());
    const int box = window.height() - kHeightWithoutBox;

    QVERIFY(click(window.topLeft() + testProxyButton(box)));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: onProxyTestFinished Proxy test successful"), 20000));
    QVERIFY(waitFor([&] { return stored(app, QStringLiteral("proxy_verification_status")).toInt() == 1; }, 5000));
    // The request went through the proxy.
    QFile log(logDir.filePath(QStringLiteral("proxy.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("http://ok.test/ip"));

    // A closed port, typed into the panel's Port field.
    QVERIFY(click(window.topLeft() + cogButton(box)));
    QRect grown;
    QVERIFY(waitFor([&] { return (grown = settingsWindow(app)).height() == window.height() + units(180); }, 5000));
    QTest::qWait(500);
    // Proxy Server, Type, then Port.
    const QPoint port = nthField(screen(), grown, panelFieldsRow(box), 2);
    QVERIFY(!port.isNull());
    QVERIFY(click(port));
    QVERIFY(xdotool({"key", "ctrl+a", "BackSpace"}));
    QVERIFY(xdotool({"type", QString::number(closedPort())}));
    QVERIFY(waitFor([&] { return stored(app, QStringLiteral("proxy_verification_status")).toInt() == 0; }, 5000));
    QVERIFY(click(grown.topLeft() + testProxyButton(box)));
    // Plain HTTP through an HTTP proxy that is not there: Qt reports the
    // connection itself refused, which the notice names as it is.
    QVERIFY2(app.waitForLine(QStringLiteral("[AC]: showPopup MsgError \"Proxy connection failed: Connection refused\""),
                             20000),
             qPrintable(app.lines().filter(QStringLiteral("[AC]: showPopup")).join(QLatin1Char('\n'))));
    QVERIFY(waitFor([&] { return stored(app, QStringLiteral("proxy_verification_status")).toInt() == 2; }, 5000));
    QCOMPARE(stored(app, QStringLiteral("proxy_server")).toBool(), false);
}

QTEST_MAIN(TestSettingsE2e)
#include "tst_settings_e2e.moc"
