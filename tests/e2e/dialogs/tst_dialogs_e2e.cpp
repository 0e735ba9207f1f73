// The first-run banner and the bottom notice with the real application and
// a fresh profile, as a user meets them: the banner centred on the first
// start only, closed by its button; the notice in the bottom-right corner
// when the microphone goes away, gone five seconds later. Runs in a world of
// its own (see CMakeLists.txt), so unplugging its microphone disturbs no
// other test; each case runs without and with a compositing manager.
#include "tests/e2e/road/appdriver.h"

#include <QApplication>
#include <QSettings>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace road;

namespace {

// Design units to pixels, as the application computes them.
constexpr int units(int v) { return (v * 4 + 9) / 10; }

const QRect kBanner((1920 - units(1050)) / 2, (1080 - units(350)) / 2, units(1050), units(350));
const QPoint kBannerClose(kBanner.right() - units(25) - units(70) / 2, kBanner.top() + units(25) + units(70) / 2);
const QRect kNotice(1920 - units(920), 1080 - units(450), units(920), units(450));
const QPoint kRestingPointer(5, 700);

constexpr int kGrey = 128;

bool near(QRgb pixel, const QColor &colour)
{
    const QColor c(pixel);
    return qAbs(c.red() - colour.red()) <= 3 && qAbs(c.green() - colour.green()) <= 3
           && qAbs(c.blue() - colour.blue()) <= 3;
}

// Pixels of the rectangle that are none of the given colours.
int others(const QImage &image, const QRect &area, const QList<QColor> &colours)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (std::none_of(colours.cbegin(), colours.cend(), [&](const QColor &c) { return near(image.pixel(x, y), c); }))
                ++n;
    return n;
}

// Pixels in the window's corner squares (`size` pixels each way) darker
// than the desktop and every colour the window paints there: what shows
// black where the window is not painted and the screen does not show through.
QStringList darkCorners(const QImage &image, const QRect &window, int size, const QList<QColor> &colours)
{
    int floor = 3 * 255;
    for (const QColor &c : colours)
        floor = qMin(floor, c.red() + c.green() + c.blue());
    floor -= 30;
    QStringList out;
    for (const QPoint corner : {window.topLeft(), QPoint(window.right() - size + 1, window.top()),
                                QPoint(window.left(), window.bottom() - size + 1),
                                QPoint(window.right() - size + 1, window.bottom() - size + 1)}) {
        for (int y = corner.y(); y < corner.y() + size; ++y) {
            for (int x = corner.x(); x < corner.x() + size; ++x) {
                const QColor c(image.pixel(x, y));
                if (c.red() + c.green() + c.blue() < floor)
                    out << QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(c.name());
            }
        }
    }
    return out;
}

bool pactl(const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = QString::fromLatin1(p.readAllStandardOutput());
    return ok;
}

// The module that makes the test microphone, or an empty text.
QString micModule()
{
    QString out;
    pactl({"list", "short", "modules"}, &out);
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("module-remap-source")) && line.contains(QLatin1String("vellaro_test_mic")))
            return line.section(QLatin1Char('\t'), 0, 0);
    return QString();
}

bool plugMicrophone()
{
    if (!micModule().isEmpty())
        return true;
    return pactl({"load-module", "module-remap-source", "master=vellaro_mic_feed.monitor",
                  "source_name=vellaro_test_mic", "source_properties=device.description=VellaroTestMicrophone"});
}

bool unplugMicrophone()
{
    const QString module = micModule();
    return !module.isEmpty() && pactl({"unload-module", module});
}

// The application hears of device changes once its watcher has subscribed,
// which it does in the background after the start; nothing tells when. A
// sink added and taken away again is such a change, and leaves the
// microphones as they were: true once the application has heard of one
// (a change the watcher missed is made again), and of the sink's going.
bool waitForDeviceWatch(App &app)
{
    const QString heard = QStringLiteral("[AC]: handleMicDeviceChange prevN=");
    const int before = app.count(heard);
    QElapsedTimer bound;
    bound.start();
    while (bound.elapsed() < 30000) {
        QString module;
        if (!pactl({"load-module", "module-null-sink", "sink_name=vellaro_watch_probe"}, &module))
            return false;
        const bool caught = app.waitForLine(heard, 1000, before);
        const int seen = app.count(heard);
        if (!pactl({"unload-module", module.trimmed()}))
            return false;
        if (caught)
            return app.waitForLine(heard, 10000, seen);
    }
    return false;
}

// Every case runs without and with a compositing manager.
void compositionRows()
{
    QTest::addColumn<bool>("composition");
    QTest::newRow("without composition") << false;
    QTest::newRow("with composition") << true;
}

bool hasLine(App &app, const QString &text)
{
    const QStringList lines = app.lines();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(text); });
}

} // namespace

class TestDialogsE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstStartShowsTheBannerOnce_data();
    void firstStartShowsTheBannerOnce();
    void unpluggedMicrophoneRaisesTheNotice_data();
    void unpluggedMicrophoneRaisesTheNotice();

private:
    void startCompositor(bool on);

    std::unique_ptr<QWidget> m_desktop;
    Compositor m_compositor;
};

void TestDialogsE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    for (const char *tool : {"xdotool", "pactl", "xcompmgr"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    // A plain grey desktop: what shows through the rounded corners.
    m_desktop = std::make_unique<QWidget>(nullptr, Qt::ToolTip);
    m_desktop->setGeometry(kFullScreen);
    m_desktop->setAutoFillBackground(true);
    QPalette palette = m_desktop->palette();
    palette.setColor(QPalette::Window, QColor(kGrey, kGrey, kGrey));
    m_desktop->setPalette(palette);
    m_desktop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_desktop.get()));
}

void TestDialogsE2e::init()
{
    QVERIFY(plugMicrophone());
    xdotool({"mousemove", QString::number(kRestingPointer.x()), QString::number(kRestingPointer.y())});
}

void TestDialogsE2e::cleanup()
{
    startCompositor(false);
}

void TestDialogsE2e::startCompositor(bool on)
{
    m_compositor.stop();
    // The application's start line tells whether it saw the compositor.
    if (on)
        QVERIFY(m_compositor.start());
}

void TestDialogsE2e::firstStartShowsTheBannerOnce_data()
{
    compositionRows();
}

void TestDialogsE2e::firstStartShowsTheBannerOnce()
{
    QFETCH(bool, composition);
    startCompositor(composition);
    App app;
    QVERIFY(app.start());
    QCOMPARE(hasLine(app, QStringLiteral("DWM: true")), composition);
    // Shown as the application starts: there once the start is over.
    QVERIFY2(app.hasWindow(kBanner), "no banner in the middle of the screen");
    // Violet, with its white text and logo; the desktop shows through the
    // rounded corners (drawn and shaped once the window has been handled).
    const QColor grey(kGrey, kGrey, kGrey);
    QImage shot;
    QVERIFY2(waitFor([&] {
                 shot = screen();
                 return near(shot.pixel(kBanner.topLeft() + QPoint(40, 60)), QColor("#5100A4"))
                        && near(shot.pixel(kBanner.topLeft()), grey) && near(shot.pixel(kBanner.bottomRight()), grey);
             }, 10000),
             "the banner is not drawn with rounded corners");
    // Nothing black in the rounded corners.
    const QStringList dark = darkCorners(shot, kBanner, units(40), {grey, QColor("#5100A4")});
    QVERIFY2(dark.isEmpty(), qPrintable(dark.mid(0, 8).join(QStringLiteral("; "))));
    const QRect hint(kBanner.left() + 40, kBanner.bottom() - units(80) - units(46), kBanner.width() - 80, units(46));
    QVERIFY2(others(shot, hint, {QColor("#5100A4")}) > 100, "no hint text");
    const QRect logo(kBanner.left() + 40, kBanner.bottom() - units(175) - units(100), kBanner.width() - 80, units(100));
    QVERIFY2(others(shot, logo, {QColor("#5100A4")}) > 100, "no logo");

    // The flag is written at once.
    QSettings config(QDir(app.dataDir()).filePath(QStringLiteral("../../../../.config/Quillfen/vellaro.conf")),
                     QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("is_first_start")).toString(), QStringLiteral("false"));

    QVERIFY(click(kBannerClose));
    QVERIFY2(waitFor([&] { return !app.hasWindow(kBanner); }, 5000), "the close button left the banner");

    // The next start shows nothing: not there once the start is over, where
    // the first start's banner is.
    app.stop();
    QVERIFY(app.start());
    QVERIFY(!app.hasWindow(kBanner));
}

void TestDialogsE2e::unpluggedMicrophoneRaisesTheNotice_data()
{
    compositionRows();
}

void TestDialogsE2e::unpluggedMicrophoneRaisesTheNotice()
{
    QFETCH(bool, composition);
    startCompositor(composition);
    App app;
    QVERIFY(app.start());
    QCOMPARE(hasLine(app, QStringLiteral("DWM: true")), composition);
    QVERIFY(app.waitForLine(QStringLiteral("init m_lastMicCount= 1"), 10000));
    QVERIFY2(waitForDeviceWatch(app), "the application hears of no device change");
    // A change that leaves the microphone raises nothing.
    QVERIFY(!app.hasWindow(kNotice));

    // The notice cannot show before the unplugging: timed from there, a slow
    // look at the screen only makes it seem shorter, never longer.
    QElapsedTimer unplugged;
    unplugged.start();
    QVERIFY(unplugMicrophone());
    QVERIFY2(waitFor([&] { return app.hasWindow(kNotice); }, 10000), "no notice in the bottom-right corner");
    QVERIFY(app.waitForLine(QStringLiteral("openDialog type: 3 info: No Microphone detected"), 5000));
    // White with logo and text; the corners let the desktop through, with
    // or without composition.
    const QColor grey(kGrey, kGrey, kGrey);
    QImage shot;
    QVERIFY2(waitFor([&] {
                 shot = screen();
                 return near(shot.pixel(kNotice.topLeft() + QPoint(units(600), units(100))), Qt::white)
                        && near(shot.pixel(kNotice.topLeft()), grey) && near(shot.pixel(kNotice.bottomRight()), grey);
             }, 4000),
             "the notice is not drawn with rounded corners");
    const QStringList dark = darkCorners(shot, kNotice, units(30), {grey, Qt::white, QColor("#5100A4")});
    QVERIFY2(dark.isEmpty(), qPrintable(dark.mid(0, 8).join(QStringLiteral("; "))));
    const QRect text(kNotice.left() + units(50), kNotice.top() + units(200), units(600), units(40));
    QVERIFY2(others(shot, text, {Qt::white}) > 50, "no text on the notice");
    const QRect logo(kNotice.left() + units(50), kNotice.top() + units(50), units(400), units(100));
    QVERIFY2(others(shot, logo, {Qt::white}) > 50, "no logo on the notice");

    // Still there well before its five seconds are up, gone after them.
    if (unplugged.elapsed() < 3500) {
        QTest::qWait(3500 - int(unplugged.elapsed()));
        QVERIFY2(app.hasWindow(kNotice), "the notice went too early");
    }
    QVERIFY2(waitFor([&] { return !app.hasWindow(kNotice); }, 10000), "the notice lingers");
    QVERIFY2(unplugged.elapsed() >= 4500, qPrintable(QString::number(unplugged.elapsed())));
}

QTEST_MAIN(TestDialogsE2e)
#include "tst_dialogs_e2e.moc"
