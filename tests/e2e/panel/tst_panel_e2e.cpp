// The floating panel as a user meets it: where it shows at the first start,
// its screenshot and record buttons opening the selection, a drag to the
// left edge that docks it there for the next start too, a drag by any of its
// handles that leaves it under the pointer, and a screenshot of the area it
// stands on that does not contain it.
#include "tests/e2e/masks/privatedisplay.h"
#include "tests/e2e/road/appdriver.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

using namespace road;

namespace {

// Vertical, pinned and expanded: 26 x 126 at the first start, the menu 2
// pixels in from the left. Its buttons from the top: a 17 pixel spacer, the
// screenshot button (22), 5, the record button (22).
const QSize kPanelSize(26, 126);
const QPoint kGrip(19, 8);
const QPoint kScreenshot(13, 28);
const QPoint kRecord(13, 55);
// The background strip under the menu.
const QPoint kBackground(13, 124);
// The desktop's colour, and the panel's.
const QColor kDesktop(0x33, 0x66, 0xcc);
const QColor kPanel(0x1c, 0x1c, 0x1c);

// Presses the panel at `from`, moves in `steps` to `to`, then through `tail`
// (slowing down near an edge, as a hand does), pausing `pause` seconds after
// each move, and lets go.
bool dragPanel(QPoint from, QPoint to, int steps, const QList<QPoint> &tail = {}, const char *pause = "0.04")
{
    QStringList args{"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
    QList<QPoint> points;
    for (int step = 1; step <= steps; ++step)
        points << from + (to - from) * step / steps;
    points << tail;
    for (const QPoint &p : std::as_const(points))
        args << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep" << pause;
    args << "mouseup" << "1";
    return xdotool(args);
}

// The application's visible windows, for a failure's message.
QString seenWindows(App &app)
{
    QStringList seen;
    for (const QRect &r : app.visibleWindows())
        seen << QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    return seen.join(QStringLiteral("; "));
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 30;
}

// The panel at `shown` has drawn its first frame after the start: its
// background strip shows. The rest of the start holds that frame back on a
// busy machine: with sixteen busy loops beside the test it came 2.0-3.7 s
// after the application's first tick with Qt Quick's software scene graph
// and 2.9-7.6 s with OpenGL (1.0-1.5 s without the loops).
bool firstFrameShown(const QRect &shown)
{
    return waitFor([&] { return near(screen().pixelColor(shown.topLeft() + QPoint(13, 122)), kPanel); }, 15000);
}

// The mapped windows of the screen as X stacks them, the top-most first:
// the place and size of each.
QList<QRect> stackedWindows()
{
    QProcess xwininfo;
    // Children of the root, listed from the top of the stack down.
    xwininfo.start(QStringLiteral("xwininfo"), {"-root", "-children"});
    xwininfo.waitForFinished(10000);
    const QStringList visible = xdotoolOutput({"search", "--onlyvisible", "--name", ""})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression child(
        QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)$"));
    QList<QRect> out;
    for (const QString &line : QString::fromLocal8Bit(xwininfo.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = child.match(line);
        if (!m.hasMatch() || !visible.contains(QString::number(m.captured(1).toUInt(nullptr, 16))))
            continue;
        out << QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    }
    return out;
}

} // namespace

class TestPanelE2e : public QObject
{
    Q_OBJECT

public:
    explicit TestPanelE2e(PrivateDisplay *display) : m_display(display) {}

private slots:
    void initTestCase();
    void cleanup();
    void firstStartAndCaptureButtons();
    void dockedToTheLeftEdgeAfterARestart();
    void screenshotDoesNotContainThePanel();
    void dragEndsUnderThePointer_data();
    void dragEndsUnderThePointer();
    void toolTipStaysAboveThePanel_data();
    void toolTipStaysAboveThePanel();
    void comesBackOntoTheShrunkenScreen();
    void elapsedTimeIsSharpAndWhite();

private:
    // The panel's window once it shows; invalid when it does not.
    QRect panel(App &app);
    PrivateDisplay &display() { return *m_display; }

    PrivateDisplay *m_display;
};

void TestPanelE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kDesktop.name()});
}

void TestPanelE2e::cleanup()
{
    xdotool({"mousemove", "960", "1070"});
}

QRect TestPanelE2e::panel(App &app)
{
    QRect found;
    waitFor(
        [&] {
            for (const QRect &r : app.visibleWindows())
                if (r.size() == kPanelSize)
                    found = r;
            return found.isValid();
        },
        10000);
    return found;
}

void TestPanelE2e::firstStartAndCaptureButtons()
{
    App app;
    QVERIFY(app.start());
    // At the right edge, half way down: (1919 - 99, (1079 - 99) / 2).
    const QRect shown = panel(app);
    QCOMPARE(shown, QRect(QPoint(1820, 490), kPanelSize));
    QVERIFY(firstFrameShown(shown));
    // Without composition the rounded corners show the desktop.
    QVERIFY(near(screen().pixelColor(shown.topLeft()), kDesktop));

    struct Case { QPoint at; const char *line; };
    for (const Case &c : {Case{kScreenshot, "[AC]: showScreenDialogs runState: SCREENSHOT"},
                          Case{kRecord, "[AC]: showScreenDialogs runState: VIDERECORDING"}}) {
        xdotool({"mousemove", "960", "1000"});
        QTest::qWait(300);
        const int before = app.count(QString::fromLatin1(c.line));
        QVERIFY(click(shown.topLeft() + c.at));
        QVERIFY2(app.waitForLine(QString::fromLatin1(c.line), 10000, before), c.line);
        // The selection covers the screen; the panel is away meanwhile.
        QVERIFY(waitFor([&] { return app.hasWindow(kFullScreen); }, 10000));
        QVERIFY(!app.hasWindow(shown));
        QVERIFY(xdotool({"key", "Escape"}));
        QVERIFY(waitFor([&] { return !app.hasWindow(kFullScreen); }, 10000));
        QVERIFY(waitFor([&] { return app.hasWindow(shown); }, 5000));
    }
}

void TestPanelE2e::dockedToTheLeftEdgeAfterARestart()
{
    App app;
    QVERIFY(app.start());
    const QRect shown = panel(app);
    QVERIFY(shown.isValid());
    // Dragged by its grip to near the left edge of the screen.
    QVERIFY(dragPanel(shown.topLeft() + kGrip, QPoint(30, 600), 20, {QPoint(26, 600), QPoint(22, 600), QPoint(19, 600)}));
    QRect docked;
    QVERIFY(waitFor([&] { docked = panel(app); return docked.left() == 0; }, 5000));

    app.stop();
    QSettings stored(app.dataDir() + QStringLiteral("/../../../../.config/Quillfen/vellaro.conf"), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("bubble_side")).toInt(), 3);
    QCOMPARE(stored.value(QStringLiteral("bubble_ishstuck")).toBool(), true);
    QCOMPARE(stored.value(QStringLiteral("bubble_pos")).toPoint(), docked.topLeft());

    QVERIFY(app.start());
    const bool back = waitFor([&] { return app.hasWindow(docked); }, 10000);
    QVERIFY2(back, qPrintable(seenWindows(app) + QStringLiteral(" | ")
                              + app.lines().filter(QStringLiteral("FlyingMenuDialog")).join(QStringLiteral(" | "))));
}

void TestPanelE2e::screenshotDoesNotContainThePanel()
{
    App app;
    QVERIFY(app.start());
    const QRect shown = panel(app);
    QVERIFY(shown.isValid());
    // The panel is dragged into the area the screenshot will take.
    QVERIFY(dragPanel(shown.topLeft() + kGrip, QPoint(1300, 400) + kGrip, 10));
    const QRect moved(QPoint(1300, 400), kPanelSize);
    QVERIFY2(waitFor([&] { return app.hasWindow(moved); }, 5000), qPrintable(seenWindows(app)));
    QVERIFY(waitFor([&] { return near(screen().pixelColor(moved.topLeft() + QPoint(13, 122)), kPanel); }, 5000));

    // Its screenshot button, then the area around it: the selection for a
    // screenshot takes the picture at the release.
    const QString picture = app.dataDir() + QStringLiteral("/Records/screenshot.png");
    QFile::remove(picture);
    QVERIFY(click(moved.topLeft() + kScreenshot));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: showScreenDialogs runState: SCREENSHOT"), 10000));
    QVERIFY(waitFor([&] { return app.hasWindow(kFullScreen); }, 10000));
    QTest::qWait(300);
    QVERIFY(drag(kDragFrom, kDragTo));
    QVERIFY(waitFor([&] { return QFileInfo::exists(picture) && !QImage(picture).isNull(); }, 10000));

    const QImage taken(picture);
    QCOMPARE(taken.size(), kArea.size());
    const QRect inPicture = moved.translated(-kArea.topLeft());
    int desktop = 0;
    int panelPixels = 0;
    for (int y = inPicture.top(); y <= inPicture.bottom(); y += 5) {
        for (int x = inPicture.left(); x <= inPicture.right(); x += 5) {
            const QColor c = taken.pixelColor(x, y);
            desktop += near(c, kDesktop) ? 1 : 0;
            panelPixels += near(c, kPanel) ? 1 : 0;
        }
    }
    QCOMPARE(panelPixels, 0);
    QVERIFY2(desktop > 0, "the desktop where the panel stood");
    // Back on the screen after the selection.
    QVERIFY(waitFor([&] { return app.hasWindow(moved); }, 5000));
}

void TestPanelE2e::dragEndsUnderThePointer_data()
{
    QTest::addColumn<QPoint>("handle");
    QTest::newRow("by the grip") << kGrip;
    QTest::newRow("by the background") << kBackground;
    QTest::newRow("by a menu button") << kScreenshot;
}

// A steady hand: two equal moves, the panel given time to follow each. The
// panel moves under the pointer, so the pointer's place in it is the same at
// both moves; the second is a move all the same.
void TestPanelE2e::dragEndsUnderThePointer()
{
    QFETCH(QPoint, handle);
    App app;
    QVERIFY(app.start());
    const QRect shown = panel(app);
    QVERIFY(shown.isValid());
    const QPoint step(-200, 60);
    QVERIFY(dragPanel(shown.topLeft() + handle, shown.topLeft() + handle + 2 * step, 2, {}, "0.3"));
    const QRect dropped = shown.translated(2 * step);
    QVERIFY2(waitFor([&] { return app.hasWindow(dropped); }, 5000), qPrintable(seenWindows(app)));
    app.stop();
    QSettings stored(app.dataDir() + QStringLiteral("/../../../../.config/Quillfen/vellaro.conf"), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("bubble_pos")).toPoint(), dropped.topLeft());
}

void TestPanelE2e::toolTipStaysAboveThePanel_data()
{
    QTest::addColumn<bool>("composition");
    QTest::newRow("without composition") << false;
    QTest::newRow("with composition") << true;
}

// The vertical panel's tooltips open above their button, centred on it, so
// they reach across the narrow panel on both sides; the panel's raise every
// second must not put it back over the tooltip: X stacks the tooltip's window
// above the panel's, and where its body crosses the panel the screen shows
// the body.
void TestPanelE2e::toolTipStaysAboveThePanel()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(display().startCompositor());
    App app;
    QVERIFY(app.start());
    const QRect shown = panel(app);
    QVERIFY(shown.isValid());
    QVERIFY(firstFrameShown(shown));
    // The gallery button (the panel's third), whose tooltip text is long.
    const QPoint gallery = shown.topLeft() + QPoint(13, 82);
    QVERIFY(xdotool({"mousemove", QString::number(gallery.x()), QString::number(gallery.y())}));
    // Shown 500 ms after the pointer came (later on a busy machine); then
    // a few of the panel's raises, one a second, go by.
    QRect tip;
    waitFor(
        [&] {
            for (const QRect &r : app.visibleWindows())
                if (r != shown && r.width() > shown.width() && r.bottom() <= gallery.y() && r.top() > gallery.y() - 80)
                    tip = r;
            return tip.isValid();
        },
        15000);
    QVERIFY2(tip.isValid(), "no tooltip above the gallery button");
    QTest::qWait(2500);
    QVERIFY2(tip.left() < shown.left() && tip.right() > shown.right() && tip.intersects(shown),
             qPrintable(QStringLiteral("the tooltip %1,%2 %3x%4 does not cross the panel")
                            .arg(tip.x()).arg(tip.y()).arg(tip.width()).arg(tip.height())));

    const QList<QRect> stacked = stackedWindows();
    const qsizetype tipAt = stacked.indexOf(tip);
    const qsizetype panelAt = stacked.indexOf(shown);
    QVERIFY2(tipAt >= 0 && panelAt >= 0 && tipAt < panelAt,
             qPrintable(QStringLiteral("tooltip %1, panel %2 from the top").arg(tipAt).arg(panelAt)));

    // The body's rows above and below its line of text, where they cross the
    // panel: the line lies 6 pixels inside the body's top and bottom edges,
    // and the body ends 12 pixels above the window's bottom (the pointer's
    // strip). The letters' smoothing, which differs between renderers, stays
    // out of the count.
    const QImage shot = screen();
    QList<int> rows;
    for (int y = tip.top() + 1; y <= tip.top() + 4; ++y)
        rows << y;
    for (int y = tip.bottom() - 16; y <= tip.bottom() - 13; ++y)
        rows << y;
    int body = 0;
    QStringList other;
    for (const int y : std::as_const(rows)) {
        for (int x = shown.left() + 2; x <= shown.right() - 2; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (qMax(c.red(), qMax(c.green(), c.blue())) <= 10)
                ++body;
            else if (other.size() < 5)
                other << QStringLiteral("%1 at %2,%3").arg(c.name()).arg(x - tip.left()).arg(y - tip.top());
        }
    }
    QVERIFY2(other.isEmpty() && body > 0,
             qPrintable(QStringLiteral("body %1; not the body: %2").arg(body).arg(other.join(QStringLiteral(", ")))));
    xdotool({"mousemove", "960", "1000"});
    if (composition)
        display().stopCompositor();
}

namespace {

// The monitors the X server reports, one "WxH+X+Y" each.
QStringList monitors()
{
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), {"--listmonitors"});
    xrandr.waitForFinished(10000);
    QStringList found;
    static const QRegularExpression geometry(QStringLiteral("(\\d+)/\\d+x(\\d+)/\\d+\\+(\\d+)\\+(\\d+)"));
    for (const QString &line : QString::fromLocal8Bit(xrandr.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = geometry.match(line);
        if (m.hasMatch())
            found << QStringLiteral("%1x%2+%3+%4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
    }
    return found;
}

// A narrower monitor over the screen for as long as it lives; the screen
// is whole again afterwards, even when a check failed in between, so the
// following tests start on the full screen.
class NarrowMonitor
{
public:
    explicit NarrowMonitor(int width)
    {
        QProcess::execute(QStringLiteral("xrandr"), {"--setmonitor", "narrow",
                                                     QStringLiteral("%1/339x1080/286+0+0").arg(width), "none"});
        // The output is switched off first: the screen cannot be made
        // narrower than the picture the output shows.
        QProcess::execute(QStringLiteral("xrandr"), {"--output", "screen", "--off", "--fb", QStringLiteral("%1x1080").arg(width)});
    }
    ~NarrowMonitor() { restore(); }
    bool restore()
    {
        QProcess::execute(QStringLiteral("xrandr"),
                          {"--fb", "1920x1080", "--output", "screen", "--mode", "1920x1080", "--pos", "0x0"});
        QProcess::execute(QStringLiteral("xrandr"), {"--delmonitor", "narrow"});
        return waitFor([] { return monitors() == QStringList{QStringLiteral("1920x1080+0+0")}; }, 10000);
    }
};

} // namespace

// The screen shrinks under the panel (a monitor goes, the desktop gets
// narrower): the panel comes back onto it and that place is stored.
void TestPanelE2e::comesBackOntoTheShrunkenScreen()
{
    QCOMPARE(monitors(), QStringList{QStringLiteral("1920x1080+0+0")});
    App app;
    QVERIFY(app.start());
    const QRect shown = panel(app);
    QCOMPARE(shown, QRect(QPoint(1820, 490), kPanelSize));
    const int adjusted = app.count(QStringLiteral("FlyingMenuDialog: Position adjusted from"));
    NarrowMonitor narrow(1280);
    const QRect back(QPoint(1280 - kPanelSize.width(), 490), kPanelSize);
    QVERIFY2(waitFor([&] { return app.hasWindow(back); }, 15000),
             qPrintable(app.lines().filter(QStringLiteral("FlyingMenuDialog")).join(QStringLiteral(" | "))));
    // The window is seen at its new place before the application's log line
    // about it is written.
    QVERIFY(app.waitForLine(QStringLiteral("FlyingMenuDialog: Position adjusted from"), 10000, adjusted));
    QVERIFY2(narrow.restore(), qPrintable(monitors().join(u';')));
    app.stop();
    QSettings stored(app.dataDir() + QStringLiteral("/../../../../.config/Quillfen/vellaro.conf"), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("bubble_pos")).toPoint(), back.topLeft());
}

// While recording the panel shows the elapsed time under its record button,
// a few pixels high: white on the panel's dark grey, with no colour fringes.
void TestPanelE2e::elapsedTimeIsSharpAndWhite()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(panel(app).isValid());
    QVERIFY(selectArea(app));
    QVERIFY(click(kVideoButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 30000));
    // The panel grows into its recording form once the recording runs; a
    // busy machine may take a while to show it.
    QRect grown;
    waitFor(
        [&] {
            for (const QRect &r : app.visibleWindows())
                if (r.width() == kPanelSize.width() && r.height() > kPanelSize.height())
                    grown = r;
            return grown.isValid();
        },
        15000);
    QVERIFY2(grown.isValid(), qPrintable(QStringLiteral("no recording panel: %1").arg(seenWindows(app))));
    // The time's rows, between the record dot and the microphone button, once
    // it is drawn there (looked at until it shows sharp, or the time is up).
    int text = 0;
    int fringed = 0;
    waitFor(
        [&] {
            const QImage shot = screen();
            text = 0;
            fringed = 0;
            for (int y = grown.top() + 66; y <= grown.top() + 80; ++y) {
                for (int x = grown.left() + 2; x < grown.right() - 1; ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    const int high = qMax(c.red(), qMax(c.green(), c.blue()));
                    const int low = qMin(c.red(), qMin(c.green(), c.blue()));
                    text += high > 100 ? 1 : 0;
                    fringed += high - low > 40 ? 1 : 0;
                }
            }
            return text > 10 && fringed == 0;
        },
        10000);
    QVERIFY2(text > 10 && fringed == 0, qPrintable(QStringLiteral("text %1, fringed %2").arg(text).arg(fringed)));
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: handleRecordDone"), 20000));
}

int main(int argc, char **argv)
{
    return runOnPrivateDisplay<TestPanelE2e>(argc, argv);
}

#include "tst_panel_e2e.moc"
