// The selection overlay on the test X server: a grey window stands in for the
// desktop, the overlay freezes it through the frozen-screen provider, and
// xdotool drives the real pointer.
#include "platform/compositor.h"
#include "ui/regionselect.h"
#include "ui/screenshotimageprovider.h"
#include "tests/e2e/testchild.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {

// One handoff callback as the overlay made it: its name and the rectangle it passed, which stays
// empty for hideScreenDialogSignal.
struct Call {
    QString what;
    QRect rect;
};

// Runs xdotool and waits for it to finish; true only when it exits with 0, so a failed start or a
// crash also gives false.
bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// A left-button drag that passes through the rounded midpoint, so the overlay sees a motion
// between press and release; from (100,100) to (115,107) it passes (108,104).
QStringList dragArgs(QPoint from, QPoint to)
{
    const QPoint middle = (from + to) / 2;
    return {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
            "mousemove", QString::number(middle.x()), QString::number(middle.y()),
            "mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"};
}

} // namespace

class TestRegionSelectX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void screenshotDragHandsOffOnce();
    void selectionIsPaintedAndRightClickCancels();
    void toolTipShowsOnlyItsBodyAndPointer_data();
    void toolTipShowsOnlyItsBodyAndPointer();

private:
    // Puts the pointer at the bottom left before the overlay shows, covers the whole primary
    // screen as screen 0, and returns null when the window is never exposed.
    RegionSelect *makeOverlay(Common::RunState state);

    // A grey frameless window covering the screen: the desktop that the overlay freezes.
    std::unique_ptr<QWidget> m_desktop;
    std::unique_ptr<ScreenshotImageProvider> m_provider;
    std::unique_ptr<RegionSelect> m_overlay;
    QList<Call> m_calls;
    // A copy of the installed callbacks, so a test can change one of them and install the set
    // again.
    RegionSelect::Handoff m_handoff;
};

void TestRegionSelectX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    // Qt::ToolTip gives a top-level window without a frame, so it covers the whole screen
    // geometry.
    m_desktop = std::make_unique<QWidget>(nullptr, Qt::ToolTip);
    m_desktop->setGeometry(QGuiApplication::primaryScreen()->geometry());
    m_desktop->setAutoFillBackground(true);
    QPalette palette = m_desktop->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    m_desktop->setPalette(palette);
    m_desktop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_desktop.get()));
    m_provider = std::make_unique<ScreenshotImageProvider>();
}

void TestRegionSelectX11::init()
{
    m_calls.clear();
    RegionSelect::Handoff calls;
    // The frozen picture comes from the real provider, so the overlay shows what the X server has
    // on screen.
    calls.grabScreenPixmap = [this](int index) { return m_provider->grabScreenshot(index); };
    calls.captureImage = [this](int x, int y, int w, int h, int) {
        m_calls << Call {QStringLiteral("captureImage"), QRect(x, y, w, h)};
    };
    calls.showVideoRecordingDialog = [this](int x, int y, int w, int h, int) {
        m_calls << Call {QStringLiteral("showVideoRecordingDialog"), QRect(x, y, w, h)};
    };
    calls.setCurrentScreenIndex = [](int) {};
    // As main.qml does on the signal: every overlay is hidden.
    calls.hideScreenDialogSignal = [this]() {
        m_calls << Call {QStringLiteral("hideScreenDialogSignal"), {}};
        m_overlay->hideDialog();
    };
    // Composition is off by default; toolTipShowsOnlyItsBodyAndPointer sets it per data row.
    calls.compositionEnabled = [] { return false; };
    m_handoff = calls;
    RegionSelect::setHandoff(calls);
}

void TestRegionSelectX11::cleanup()
{
    // The overlay goes before the callbacks are cleared, and the pointer is moved aside so the
    // next test starts with it away from the drag areas.
    m_overlay.reset();
    RegionSelect::setHandoff({});
    xdotool({"mousemove", "960", "1070"});
}

RegionSelect *TestRegionSelectX11::makeOverlay(Common::RunState state)
{
    xdotool({"mousemove", "5", "1070"});
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    m_overlay = std::make_unique<RegionSelect>(nullptr, state, 0, g.x(), g.y(), g.width(), g.height());
    m_overlay->show();
    m_overlay->raise();
    if (!QTest::qWaitForWindowExposed(m_overlay.get()))
        return nullptr;
    QTest::qWait(200);
    return m_overlay.get();
}

void TestRegionSelectX11::screenshotDragHandsOffOnce()
{
    RegionSelect *overlay = makeOverlay(Common::SCREENSHOT);
    QVERIFY(overlay);
    const QImage frozen = overlay->frozenPicture().toImage();
    // The screen's centre in the frozen picture must be the grey desktop, not a black or empty
    // grab.
    QCOMPARE(QColor(frozen.pixel(960, 540)), QColor(128, 128, 128));

    QVERIFY(xdotool(dragArgs(QPoint(100, 100), QPoint(115, 107))));
    // The release must lead to exactly one capture and one hide.
    QTRY_COMPARE(m_calls.size(), 2);
    QTest::qWait(300); // a second run of the release rule would show here
    QCOMPARE(m_calls.size(), 2);
    QCOMPARE(m_calls[0].what, QStringLiteral("captureImage"));
    // Both corners are inclusive: 115-100+1 = 16 wide and 107-100+1 = 8 high.
    QCOMPARE(m_calls[0].rect, QRect(100, 100, 16, 8));
    QCOMPARE(m_calls[1].what, QStringLiteral("hideScreenDialogSignal"));
    QVERIFY(!overlay->isVisible());
}

void TestRegionSelectX11::selectionIsPaintedAndRightClickCancels()
{
    RegionSelect *overlay = makeOverlay(Common::NONE);
    QVERIFY(overlay);
    QVERIFY(xdotool(dragArgs(QPoint(300, 200), QPoint(699, 499))));
    // 699-300+1 = 400 and 499-200+1 = 300. Without a screenshot state, the drag only selects and
    // shows the menu.
    QTRY_COMPARE(overlay->selection(), QRect(300, 200, 400, 300));
    QTRY_COMPARE(overlay->qmlRootObject()->property("actionMenuVisible").toBool(), true);
    // No callback runs until the user picks an action from the menu.
    QVERIFY(m_calls.isEmpty());

    // What the screen shows once drawn: the frozen grey, dimmed around the
    // selection, with the red dashed border.
    const QList<QPoint> dimmed = {QPoint(100, 600), QPoint(500, 100), QPoint(1200, 400), QPoint(500, 800)};
    const QList<QPoint> inside = {QPoint(320, 220), QPoint(500, 350)};
    QImage shown;
    int red = 0;
    // Grabs the screen and counts the strongly red pixels on the selection's top row (y = 200, x
    // 300 to 699). A dashed border gives some of the 400 but not all of them, hence 100 < red <
    // 380. Dimmed points must be about 64, half of the grey.
    const auto drawn = [&] {
        shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        red = 0;
        for (int x = 300; x < 700; ++x) {
            const QColor c(shown.pixel(x, 200));
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ++red;
        }
        return std::all_of(dimmed.cbegin(), dimmed.cend(),
                           [&](QPoint p) { return qAbs(QColor(shown.pixel(p)).red() - 64) <= 2; })
               && std::all_of(inside.cbegin(), inside.cend(),
                              [&](QPoint p) { return QColor(shown.pixel(p)) == QColor(128, 128, 128); })
               && red > 100 && red < 380;
    };
    // Only a warning here, so that the checks below report the pixel or count that differs.
    if (!QTest::qWaitFor(drawn, 10000))
        qWarning("not drawn so within 10 s");
    for (const QPoint p : dimmed)
        QVERIFY2(qAbs(QColor(shown.pixel(p)).red() - 64) <= 2, qPrintable(QColor(shown.pixel(p)).name()));
    for (const QPoint p : inside)
        QCOMPARE(QColor(shown.pixel(p)), QColor(128, 128, 128));
    QVERIFY2(red > 100 && red < 380, qPrintable(QString::number(red)));

    // A right click inside the selection cancels it: one hide, no capture, and the selection is
    // cleared.
    QVERIFY(xdotool({"mousemove", "500", "350", "click", "3"}));
    QTRY_COMPARE(m_calls.size(), 1);
    QTest::qWait(300);
    QCOMPARE(m_calls.size(), 1);
    QCOMPARE(m_calls[0].what, QStringLiteral("hideScreenDialogSignal"));
    QVERIFY(overlay->selection().isNull());
    QVERIFY(!overlay->isVisible());
}

void TestRegionSelectX11::toolTipShowsOnlyItsBodyAndPointer_data()
{
    QTest::addColumn<bool>("composition");
    QTest::newRow("without composition") << false;
    QTest::newRow("with composition") << true;
}

// The buttons' tooltip over the action menu: a black body with its pointer
// towards the button, and beside the pointer, below the body, what lies
// under the window (the menu, the dimmed desktop), never a black strip.
void TestRegionSelectX11::toolTipShowsOnlyItsBodyAndPointer()
{
    // With composition, xcompmgr runs for this row only and must own the compositing selection
    // before the overlay is made.
    QFETCH(bool, composition);
    QProcess compositor;
    if (composition) {
        e2e::endsWithTheTest(compositor);
        compositor.start(QStringLiteral("xcompmgr"), {});
        QVERIFY(compositor.waitForStarted(5000));
        // Running once it owns the compositing selection.
        QTRY_VERIFY_WITH_TIMEOUT(platform::isCompositionEnabled(), 10000);
    }
    // The overlay is told the same state as the row, and the callbacks are installed again before
    // makeOverlay.
    m_handoff.compositionEnabled = [composition] { return composition; };
    RegionSelect::setHandoff(m_handoff);

    RegionSelect *overlay = makeOverlay(Common::NONE);
    QVERIFY(overlay);
    QVERIFY(xdotool(dragArgs(QPoint(300, 200), QPoint(699, 499))));
    QTRY_COMPARE(overlay->qmlRootObject()->property("actionMenuVisible").toBool(), true);
    // The menu 5 pixels below the selection; its first button's middle.
    QCOMPARE(overlay->actionMenu(), QRect(300, 505, 344, 60));
    // 300+31, 505+30: the middle of the first button, where its tooltip opens.
    QVERIFY(xdotool({"mousemove", "331", "535"}));
    QWindow *tip = overlay->toolTipWindow();
    QVERIFY(tip);
    QTRY_VERIFY(tip->isVisible());
    QRect g;
    QImage shown;
    // Dark means that no channel reaches 30, the tooltip's black body.
    auto dark = [&](QPoint p) { return qMax(qMax(qRed(shown.pixel(p)), qGreen(shown.pixel(p))), qBlue(shown.pixel(p))) < 30; };
    auto describe = [&](QPoint p) {
        return QStringLiteral("%1,%2 %3 in %4,%5 %6x%7").arg(p.x()).arg(p.y()).arg(QColor(shown.pixel(p)).name())
            .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    };
    // The body (left of its text) and the pointer's middle, just below it;
    // both ends of the strip below the body. Looked at once the tip is drawn.
    QList<QPoint> body;
    QList<QPoint> strip;
    const auto look = [&] {
        g = tip->geometry();
        shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // The lowest 15 pixels of the tip window hold the pointer, and the body ends above them.
        const int bodyBottom = g.top() + g.height() - 15;
        // One point inside the body's left edge, and one 2 pixels below the body at the centre,
        // where the pointer is.
        body = {QPoint(g.left() + 3, g.top() + g.height() / 3), QPoint(g.center().x(), bodyBottom + 2)};
        // The band's bottom corners and its top corners, beside the pointer: they must show what
        // is beneath the window, not black.
        strip = {QPoint(g.left() + 1, g.bottom() - 1), QPoint(g.right() - 1, g.bottom() - 1),
                 QPoint(g.left() + 1, bodyBottom + 2), QPoint(g.right() - 1, bodyBottom + 2)};
        return std::all_of(body.cbegin(), body.cend(), dark) && std::none_of(strip.cbegin(), strip.cend(), dark);
    };
    // Only a warning, so that the loops below name each failing pixel with the tip's geometry.
    if (!QTest::qWaitFor(look, 10000))
        qWarning("the tip does not show so within 10 s");
    for (const QPoint p : body)
        QVERIFY2(dark(p), qPrintable(describe(p)));
    for (const QPoint p : strip)
        QVERIFY2(!dark(p), qPrintable(describe(p)));

    // The overlay goes before the compositor stops, so it never runs while the compositing manager
    // is going away.
    m_overlay.reset();
    if (composition) {
        compositor.terminate();
        compositor.waitForFinished(5000);
    }
}

// A full QApplication, since the overlay and the grey desktop are widgets.
QTEST_MAIN(TestRegionSelectX11)
#include "tst_regionselect_x11.moc"
