// The selection overlay offscreen: presses, moves and releases sent to it,
// its hand-off calls recorded, its painting rendered into an image; and the
// frozen-screen provider on two offscreen screens.
#include "ui/regionselect.h"
#include "ui/screenshotimageprovider.h"

#include "tests/fixtures/logcapture.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QtTest>

#include <functional>

#include <memory>
#include <vector>

namespace {

struct Call {
    QString what;
    QRect rect;
    int screenIndex;
};

} // namespace

class TestRegionSelect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dragEndsInOneHandOff_data();
    void dragEndsInOneHandOff();
    void releaseInNoneShowsTheMenu();
    void pressPicksTheDragMode_data();
    void pressPicksTheDragMode();
    void adjustSelection_data();
    void adjustSelection();
    void actionMenuPlacement_data();
    void actionMenuPlacement();
    void hoverCursor_data();
    void hoverCursor();
    void rightButtonCancels();
    void pressOnAnotherScreenClearsThisOne();
    void menuButtons();
    void releaseThroughTheQmlChildRunsOnce();
    void rearmGrabsAgain();
    void painting();
    void closingPaintsNoMore();
    void capturePixelsRunFromPressToRelease_data();
    void capturePixelsRunFromPressToRelease();
    void adjustingKeepsThePointersPixels_data();
    void adjustingKeepsThePointersPixels();

    void providerCachesPerScreen();
    void providerRequestPixmap();

private:
    RegionSelect *makeOverlay(Common::RunState state, int index = 0, QRect geometry = QRect(0, 0, 1920, 1080));
    static void send(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons);
    static void drag(QWidget *w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton);
    // A drag by the pointer from picture pixel `from` to `to` at the overlay's
    // ratio: the positions fall between units, as a real pointer's do.
    static void dragPixels(QWidget *w, QPoint from, QPoint to, double ratio);
    static QString labelOf(RegionSelect *overlay);
    void select(RegionSelect *overlay, QRect rect);

    std::vector<std::unique_ptr<RegionSelect>> m_overlays;
    QList<Call> m_calls;
    int m_grabs = 0;
    // The ratio of the frozen pictures the overlays are given.
    double m_ratio = 1.0;
};

// Runs before each test function. It resets the shared state and installs hand-off calls that
// record into this object, so calls from one test never reach the next.
void TestRegionSelect::init()
{
    m_calls.clear();
    m_grabs = 0;
    m_ratio = 1.0;
    RegionSelect::Handoff calls;
    // Builds a fresh 1920 x 1080 grey picture on every call and reads m_ratio at that moment, so a
    // test that sets m_ratio before makeOverlay gets a picture at that ratio. The grey of 128 is
    // what the painting test expects to see, unchanged inside the selection.
    calls.grabScreenPixmap = [this](int) {
        ++m_grabs;
        QPixmap picture(1920, 1080);
        picture.fill(QColor(128, 128, 128));
        picture.setDevicePixelRatio(m_ratio);
        return picture;
    };
    // The four numbers are folded into one QRect so that tests can compare the handed area with a
    // single QCOMPARE.
    calls.captureImage = [this](int x, int y, int w, int h, int index) {
        m_calls << Call {QStringLiteral("captureImage"), QRect(x, y, w, h), index};
    };
    calls.showVideoRecordingDialog = [this](int x, int y, int w, int h, int index) {
        m_calls << Call {QStringLiteral("showVideoRecordingDialog"), QRect(x, y, w, h), index};
    };
    // As UIController does: every overlay hears which screen was pressed.
    calls.setCurrentScreenIndex = [this](int index) {
        // Walks m_overlays, so a press on one overlay reaches every overlay made so far, including
        // the pressed one. This is how pressOnAnotherScreenClearsThisOne gets the first overlay to
        // drop its selection.
        for (const auto &overlay : m_overlays)
            overlay->currentScreenIndexChanged(index);
    };
    // The hide call carries no area, so it is recorded with an empty rectangle and index -1;
    // expected lists build it the same way.
    calls.hideScreenDialogSignal = [this]() { m_calls << Call {QStringLiteral("hideScreenDialogSignal"), {}, -1}; };
    // Installed before any overlay exists, because constructing an overlay already calls
    // grabScreenPixmap, as rearmGrabsAgain counts.
    RegionSelect::setHandoff(calls);
}

void TestRegionSelect::cleanup()
{
    // The overlays are destroyed first and the hand-off calls are reset after, so no overlay still
    // exists once the calls are emptied.
    m_overlays.clear();
    RegionSelect::setHandoff({});
}

RegionSelect *TestRegionSelect::makeOverlay(Common::RunState state, int index, QRect g)
{
    // Each overlay has no parent, so it is a top-level widget. Its geometry is in global
    // coordinates, which is how an overlay at x 1920 hands over global areas.
    m_overlays.push_back(std::make_unique<RegionSelect>(nullptr, state, index, g.x(), g.y(), g.width(), g.height()));
    return m_overlays.back().get();
}

void TestRegionSelect::send(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button,
                            Qt::MouseButtons buttons)
{
    // Local position p, with the global one from mapToGlobal. sendEvent delivers synchronously, so
    // the check on the very next line already sees the effect.
    QMouseEvent event(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

namespace {
void sendAt(QWidget *w, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Same as send, but with a QPointF position, so fractional unit positions reach the overlay
    // unrounded.
    QMouseEvent event(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}
} // namespace

void TestRegionSelect::dragPixels(QWidget *w, QPoint from, QPoint to, double ratio)
{
    // Turns picture pixels into overlay units. For example, pixel 301 at ratio 1.5 becomes 200.667
    // units and pixel 302 becomes 201.333 units.
    const QPointF start = QPointF(from) / ratio;
    const QPointF end = QPointF(to) / ratio;
    sendAt(w, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // One move halfway and one at the end, with the left button held in the buttons mask, as a
    // real drag reports them.
    sendAt(w, QEvent::MouseMove, (start + end) / 2, Qt::NoButton, Qt::LeftButton);
    sendAt(w, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    sendAt(w, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

// What the action menu's size label reads.
QString TestRegionSelect::labelOf(RegionSelect *overlay)
{
    // The QML scene lives in a QQuickWidget child. Both null checks lead to a readable
    // placeholder, so a missing view or label shows up as a failed compare.
    auto *view = overlay->findChild<QQuickWidget *>();
    QObject *label = view && view->rootObject() ? view->rootObject()->findChild<QObject *>(QStringLiteral("sizeLabel"))
                                                : nullptr;
    return label ? label->property("text").toString() : QStringLiteral("(no label)");
}

void TestRegionSelect::drag(QWidget *w, QPoint from, QPoint to, Qt::MouseButton button)
{
    // The press names the button in both button and buttons. The single move carries only the held
    // mask. The release empties the mask.
    send(w, QEvent::MouseButtonPress, from, button, button);
    send(w, QEvent::MouseMove, to, Qt::NoButton, button);
    send(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

// A selection in the adjusting state, drawn corner to corner (inclusive).
void TestRegionSelect::select(RegionSelect *overlay, QRect rect)
{
    // The corners are inclusive: a drag from (100, 100) to (499, 299) must give exactly QRect(100,
    // 100, 400, 200). A failed check here returns only from this helper.
    drag(overlay, rect.topLeft(), rect.bottomRight());
    QCOMPARE(overlay->selection(), rect);
    // Not creating means the overlay is now adjusting an existing selection, which is the state
    // the callers build on.
    QVERIFY(!overlay->isCreating());
}

void TestRegionSelect::dragEndsInOneHandOff_data()
{
    // The run state travels as an int and is cast back to Common::RunState in the test.
    QTest::addColumn<int>("state");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QString>("handOff"); // empty: none
    QTest::addColumn<QRect>("handedRect");

    const QRect primary(0, 0, 1920, 1080);
    // From 100 to 115 inclusive is 16 columns, and from 100 to 107 is 8 rows. The next two rows,
    // each one short, must be refused.
    QTest::newRow("screenshot 16x8 accepted") << int(Common::SCREENSHOT) << primary << QPoint(100, 100)
                                              << QPoint(115, 107) << "captureImage" << QRect(100, 100, 16, 8);
    QTest::newRow("screenshot 15x8 refused") << int(Common::SCREENSHOT) << primary << QPoint(100, 100)
                                             << QPoint(114, 107) << QString() << QRect();
    QTest::newRow("screenshot 16x7 refused") << int(Common::SCREENSHOT) << primary << QPoint(100, 100)
                                             << QPoint(115, 106) << QString() << QRect();
    // A drag up and to the left must be normalised, with both the press and release points inside
    // the rectangle.
    QTest::newRow("up and left of the press: both corners in")
        << int(Common::SCREENSHOT) << primary << QPoint(100, 100) << QPoint(50, 60) << "captureImage"
        << QRect(QPoint(50, 60), QPoint(100, 100));
    // The release point lies past the overlay, so the expected corner is clamped to its width and
    // height, (1920, 1080).
    QTest::newRow("pointer beyond the screen edge")
        << int(Common::SCREENSHOT) << primary << QPoint(1800, 1000) << QPoint(2600, 1500) << "captureImage"
        << QRect(QPoint(1800, 1000), QPoint(1920, 1080));
    // This overlay starts at x 1920, so local x 100 must be handed over as global 2020. A
    // recording run hands off to showVideoRecordingDialog instead of captureImage.
    QTest::newRow("recording in global coordinates")
        << int(Common::VIDERECORDING) << QRect(1920, 0, 1280, 1024) << QPoint(100, 100) << QPoint(115, 107)
        << "showVideoRecordingDialog" << QRect(2020, 100, 16, 8);
    QTest::newRow("recording 15x8 refused") << int(Common::VIDERECORDING) << primary << QPoint(100, 100)
                                            << QPoint(114, 107) << QString() << QRect();
}

void TestRegionSelect::dragEndsInOneHandOff()
{
    QFETCH(int, state);
    QFETCH(QRect, geometry);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QString, handOff);
    QFETCH(QRect, handedRect);

    // Index 1, not the default 0, so the recorded screen index shows that the overlay passes its
    // own index along.
    RegionSelect *overlay = makeOverlay(Common::RunState(state), 1, geometry);
    // The picture was grabbed at construction; after the drag the test expects it to be gone.
    QVERIFY(!overlay->frozenPicture().isNull());
    drag(overlay, from, to);

    QList<Call> expected;
    // A refused drag adds no hand-off call. In every row the hide call comes last, including after
    // a refused drag.
    if (!handOff.isEmpty())
        expected << Call {handOff, handedRect, 1};
    expected << Call {QStringLiteral("hideScreenDialogSignal"), {}, -1};
    QCOMPARE(m_calls.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(m_calls[i].what, expected[i].what);
        QCOMPARE(m_calls[i].rect, expected[i].rect);
        QCOMPARE(m_calls[i].screenIndex, expected[i].screenIndex);
    }
    // The selection has ended: the overlay is armed again without its picture.
    QVERIFY(overlay->frozenPicture().isNull());
    // Ending the selection clears it and puts the overlay back into creating a new one.
    QVERIFY(overlay->selection().isNull());
    QVERIFY(overlay->isCreating());
}

void TestRegionSelect::releaseInNoneShowsTheMenu()
{
    // In the NONE run state a release hands nothing off; it keeps the selection and shows the
    // action menu.
    RegionSelect *overlay = makeOverlay(Common::NONE);
    QObject *root = overlay->qmlRootObject();
    QVERIFY(root);
    QCOMPARE(root->property("runState").toInt(), int(Common::NONE));

    // From 100 to 499 inclusive gives the 400 x 200 selection checked below.
    drag(overlay, QPoint(100, 100), QPoint(499, 299));
    QVERIFY(m_calls.isEmpty());
    QCOMPARE(overlay->selection(), QRect(100, 100, 400, 200));
    QVERIFY(!overlay->isCreating());
    QCOMPARE(root->property("actionMenuVisible").toBool(), true);
    // The menu sits 5 rows below the selection, at y = 100 + 200 + 5 = 305, and is 344 x 60 in
    // size.
    const QList<QPair<const char *, int>> pushed = {
        {"selectRectangleX", 100},     {"selectRectangleY", 100},     {"selectRectangleWidth", 400},
        {"selectRectangleHeight", 200}, {"actionMenuRectangleX", 100}, {"actionMenuRectangleY", 305},
        {"actionMenuRectangleWidth", 344}, {"actionMenuRectangleHeight", 60},
    };
    // Every geometry value pushed to the QML root must match, not only the visibility flag.
    for (const auto &[name, value] : pushed)
        QCOMPARE(root->property(name).toInt(), value);

    // A click without a move leaves no selection: back to armed.
    LogCapture log;
    // A press and release on the same point with no move in between.
    send(overlay, QEvent::MouseButtonPress, QPoint(1000, 800), Qt::LeftButton, Qt::LeftButton);
    send(overlay, QEvent::MouseButtonRelease, QPoint(1000, 800), Qt::LeftButton, Qt::NoButton);
    QVERIFY(m_calls.isEmpty());
    QVERIFY(overlay->selection().isNull());
    QCOMPARE(root->property("actionMenuVisible").toBool(), false);
    QCOMPARE(root->property("selectRectangleWidth").toInt(), 0);
    // The log lines show which branch the release took and that the overlay reloaded.
    QVERIFY(log.contains(QStringLiteral("[RS]: event selected area is inside pre-defined rectangle")));
    QVERIFY(log.contains(QStringLiteral("[RS]: reload")));
}

void TestRegionSelect::pressPicksTheDragMode_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("creating");

    // Selection (100, 100, 400, 200): its edges are x 100 and 500, y 100 and 300.
    QTest::newRow("top-left, 3 away") << QPoint(103, 97) << int(RegionSelect::TopLeft) << false;
    // Taken with the row above, this puts the edge grab margin at 3 units: 3 away grabs the
    // corner, 4 away is inside.
    QTest::newRow("4 away is inside") << QPoint(104, 104) << int(RegionSelect::Move) << false;
    QTest::newRow("left") << QPoint(97, 200) << int(RegionSelect::Left) << false;
    QTest::newRow("bottom-left") << QPoint(100, 300) << int(RegionSelect::BottomLeft) << false;
    QTest::newRow("top-right") << QPoint(500, 100) << int(RegionSelect::TopRight) << false;
    QTest::newRow("right") << QPoint(502, 200) << int(RegionSelect::Right) << false;
    QTest::newRow("bottom-right") << QPoint(503, 303) << int(RegionSelect::BottomRight) << false;
    QTest::newRow("top") << QPoint(300, 102) << int(RegionSelect::Top) << false;
    QTest::newRow("bottom") << QPoint(300, 297) << int(RegionSelect::Bottom) << false;
    QTest::newRow("inside") << QPoint(300, 200) << int(RegionSelect::Move) << false;
    // A press outside the selection and its margin starts a new selection: no drag mode, creating
    // again, and the menu hidden.
    QTest::newRow("outside starts anew") << QPoint(1000, 800) << int(RegionSelect::None) << true;
}

void TestRegionSelect::pressPicksTheDragMode()
{
    QFETCH(QPoint, press);
    QFETCH(int, mode);
    QFETCH(bool, creating);

    RegionSelect *overlay = makeOverlay(Common::NONE);
    select(overlay, QRect(100, 100, 400, 200));
    send(overlay, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // Every row expects the action menu to be hidden once a press starts.
    QCOMPARE(int(overlay->currentDragMode()), mode);
    QCOMPARE(overlay->isCreating(), creating);
    QCOMPARE(overlay->qmlRootObject()->property("actionMenuVisible").toBool(), false);
    // Moving the whole selection shows the closed hand while the button is down.
    if (mode == RegionSelect::Move)
        QCOMPARE(overlay->cursor().shape(), Qt::ClosedHandCursor);
    if (creating)
        QCOMPARE(overlay->selection(), QRect(press, QSize()));
}

void TestRegionSelect::adjustSelection_data()
{
    QTest::addColumn<QRect>("start");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QRect>("result");

    const QRect s(100, 100, 400, 200);
    // The move is clamped so the selection stays whole: 1920 - 200 = 1720 and 1080 - 100 = 980,
    // with the size kept.
    QTest::newRow("move stops at the bottom right")
        << QRect(100, 100, 200, 100) << QPoint(200, 150) << QList<QPoint> {{3000, 3000}}
        << QRect(1720, 980, 200, 100);
    QTest::newRow("move stops at the top left")
        << s << QPoint(300, 200) << QList<QPoint> {{-500, -500}} << QRect(0, 0, 400, 200);
    // The move follows the pointer's offset from the press: (310, 230) - (300, 200) = (10, 30), so
    // the selection moves to (110, 130).
    QTest::newRow("move keeps the grab offset")
        << s << QPoint(300, 200) << QList<QPoint> {{310, 230}} << QRect(110, 130, 400, 200);
    // The move to 450 is applied. The moves to 600 and 900 would pass the right edge at 499, so
    // they are dropped and the left edge stays at 450.
    QTest::newRow("left edge never crosses the right")
        << s << QPoint(100, 200) << QList<QPoint> {{450, 200}, {600, 200}, {900, 200}}
        << QRect(QPoint(450, 100), QPoint(499, 299));
    QTest::newRow("top edge never crosses the bottom")
        << s << QPoint(300, 100) << QList<QPoint> {{300, 250}, {300, 400}} << QRect(QPoint(100, 250), QPoint(499, 299));
    // The right edge is clamped to the overlay width, 1920, as a new selection is.
    QTest::newRow("right edge stops at the screen edge")
        << s << QPoint(500, 200) << QList<QPoint> {{3000, 200}} << QRect(QPoint(100, 100), QPoint(1920, 299));
    // The move to 150 is applied. The move to 50 would pass the top edge at 100, so it is dropped.
    QTest::newRow("bottom edge never crosses the top")
        << s << QPoint(300, 300) << QList<QPoint> {{300, 150}, {300, 50}} << QRect(QPoint(100, 100), QPoint(499, 150));
    QTest::newRow("top-left corner stops at the origin")
        << s << QPoint(100, 100) << QList<QPoint> {{-50, -50}} << QRect(QPoint(0, 0), QPoint(499, 299));
    QTest::newRow("bottom-right corner grows")
        << s << QPoint(500, 300) << QList<QPoint> {{700, 500}} << QRect(QPoint(100, 100), QPoint(700, 500));
    // The first move is valid for both edges. The second would cross both, so it is dropped whole
    // rather than applied to one edge.
    QTest::newRow("top-right corner refuses to cross")
        << s << QPoint(500, 100) << QList<QPoint> {{600, 50}, {50, 400}} << QRect(QPoint(100, 50), QPoint(600, 299));
    QTest::newRow("bottom-left corner")
        << s << QPoint(100, 300) << QList<QPoint> {{50, 350}} << QRect(QPoint(50, 100), QPoint(499, 350));
}

void TestRegionSelect::adjustSelection()
{
    QFETCH(QRect, start);
    QFETCH(QPoint, press);
    QFETCH(QList<QPoint>, moves);
    QFETCH(QRect, result);

    RegionSelect *overlay = makeOverlay(Common::NONE);
    select(overlay, start);
    // The press goes straight to the grab point, with no hover first, so press handling alone must
    // pick the drag mode.
    send(overlay, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    for (const QPoint &p : moves)
        send(overlay, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    // The selection is checked before and after the release, so the release itself must not change
    // it.
    QCOMPARE(overlay->selection(), result);
    send(overlay, QEvent::MouseButtonRelease, moves.last(), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(overlay->selection(), result);
    QCOMPARE(overlay->qmlRootObject()->property("selectRectangleWidth").toInt(), result.width());
    QCOMPARE(overlay->qmlRootObject()->property("actionMenuVisible").toBool(), true);
    // Adjusting in the NONE state never hands off; it only shows the menu again.
    QVERIFY(m_calls.isEmpty());
}

void TestRegionSelect::actionMenuPlacement_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QRect>("menu");

    // Below the selection: y = 300 + 5 = 305.
    QTest::newRow("below") << QRect(100, 100, 400, 200) << QRect(100, 305, 344, 60);
    // The bottom is 900 + 115 = 1015, so the menu goes at 1020 and ends at 1080, exactly on the
    // screen edge.
    QTest::newRow("65 rows left: still below") << QRect(100, 900, 400, 115) << QRect(100, 1020, 344, 60);
    // The bottom is 1020, and 1020 + 5 + 60 = 1085 would pass 1080, so the menu moves inside the
    // selection: 1020 - 5 - 60 = 955.
    QTest::newRow("60 rows left: inside") << QRect(100, 900, 400, 120) << QRect(100, 955, 344, 60);
    // 1700 + 344 = 2044 would pass 1920, so x becomes 1920 - 344 = 1576.
    QTest::newRow("right edge pushes it left") << QRect(1700, 100, 220, 100) << QRect(1576, 205, 344, 60);
    // Nothing fits below, so the menu ends 5 rows above the screen bottom: 1080 - 5 - 60 = 1015.
    QTest::newRow("whole screen") << QRect(0, 0, 1920, 1080) << QRect(0, 1015, 344, 60);
    // A selection 10 rows high at the top still gets the menu below it, at 10 + 5 = 15.
    QTest::newRow("short selection at the top") << QRect(10, 0, 20, 10) << QRect(10, 15, 344, 60);
}

void TestRegionSelect::actionMenuPlacement()
{
    QFETCH(QRect, selection);
    QFETCH(QRect, menu);
    RegionSelect *overlay = makeOverlay(Common::NONE);
    select(overlay, selection);
    // The C++ rectangle and the four QML properties must agree.
    QCOMPARE(overlay->actionMenu(), menu);
    QObject *root = overlay->qmlRootObject();
    QCOMPARE(QRect(root->property("actionMenuRectangleX").toInt(), root->property("actionMenuRectangleY").toInt(),
                   root->property("actionMenuRectangleWidth").toInt(),
                   root->property("actionMenuRectangleHeight").toInt()),
             menu);
}

void TestRegionSelect::hoverCursor_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<int>("shape");

    // Hover points lie inside the same 3-unit margin that the press uses.
    QTest::newRow("top-left") << QPoint(101, 102) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-left") << QPoint(99, 299) << int(Qt::SizeBDiagCursor);
    QTest::newRow("left") << QPoint(102, 200) << int(Qt::SizeHorCursor);
    QTest::newRow("top-right") << QPoint(500, 100) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-right") << QPoint(503, 303) << int(Qt::SizeFDiagCursor);
    QTest::newRow("right") << QPoint(498, 200) << int(Qt::SizeHorCursor);
    QTest::newRow("top") << QPoint(300, 103) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << QPoint(300, 300) << int(Qt::SizeVerCursor);
    QTest::newRow("inside") << QPoint(300, 200) << int(Qt::OpenHandCursor);
    // (300, 330) lies in the menu rectangle (100, 305, 344, 60), where the cursor is the plain
    // arrow.
    QTest::newRow("menu") << QPoint(300, 330) << int(Qt::ArrowCursor);
    // Away from the selection and the menu, the hover gives back the cross bitmap.
    QTest::newRow("elsewhere") << QPoint(1000, 800) << int(Qt::BitmapCursor);
}

void TestRegionSelect::hoverCursor()
{
    QFETCH(QPoint, position);
    QFETCH(int, shape);
    RegionSelect *overlay = makeOverlay(Common::NONE);
    // The overlay starts with the bitmap cross cursor, whose hot spot is (16, 16).
    QCOMPARE(overlay->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(overlay->cursor().hotSpot(), QPoint(16, 16));

    // No selection: hovering leaves the cross.
    QHoverEvent early(QEvent::HoverMove, QPointF(300, 200), QPointF(300, 200), QPointF(0, 0));
    // With no selection yet, a hover at what later is the inside changes nothing.
    QCoreApplication::sendEvent(overlay, &early);
    QCOMPARE(overlay->cursor().shape(), Qt::BitmapCursor);

    select(overlay, QRect(100, 100, 400, 200));
    // Set to the wait cursor first, so the check below proves the hover set the shape itself.
    overlay->setCursor(Qt::WaitCursor);
    QHoverEvent hover(QEvent::HoverMove, QPointF(position), QPointF(position), QPointF(0, 0));
    // sendEvent returns true only if the overlay accepted the hover event.
    QVERIFY(QCoreApplication::sendEvent(overlay, &hover));
    QCOMPARE(int(overlay->cursor().shape()), shape);
}

void TestRegionSelect::rightButtonCancels()
{
    RegionSelect *overlay = makeOverlay(Common::NONE);
    select(overlay, QRect(100, 100, 400, 200));
    LogCapture log;
    // A right press inside the selection cancels the whole run.
    send(overlay, QEvent::MouseButtonPress, QPoint(300, 200), Qt::RightButton, Qt::RightButton);
    send(overlay, QEvent::MouseButtonRelease, QPoint(300, 200), Qt::RightButton, Qt::NoButton);
    QCOMPARE(m_calls.size(), 1);
    QCOMPARE(m_calls[0].what, QStringLiteral("hideScreenDialogSignal"));
    QVERIFY(overlay->selection().isNull());
    QVERIFY(overlay->frozenPicture().isNull());
    // The press first reports screen index 0 through the setCurrentScreenIndex lambda; then come
    // the release branch, the hide and the reload, in that order.
    QCOMPARE(log.linesStartingWith(QStringLiteral("[RS]:")),
             QStringList({QStringLiteral("[RS]: currentScreenIndexChanged 0"),
                          QStringLiteral("[RS]: event selected area is inside pre-defined rectangle"),
                          QStringLiteral("[RS]: hideScreenDialog"), QStringLiteral("[RS]: reload")}));

    // A middle-button release does nothing.
    m_calls.clear();
    // A whole middle-button drag must add no call, not even the hide.
    drag(overlay, QPoint(10, 10), QPoint(200, 200), Qt::MiddleButton);
    QVERIFY(m_calls.isEmpty());
}

void TestRegionSelect::pressOnAnotherScreenClearsThisOne()
{
    RegionSelect *first = makeOverlay(Common::NONE, 0);
    // The second overlay has index 1 and sits to the right of the first, as on a second screen.
    RegionSelect *second = makeOverlay(Common::NONE, 1, QRect(1920, 0, 1280, 1024));
    select(first, QRect(100, 100, 400, 200));
    // This press sends index 1 to both overlays through the lambda in init. The first must then
    // drop its selection, its menu and its QML rectangle.
    send(second, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(first->selection().isNull());
    QVERIFY(first->actionMenu().isNull());
    QCOMPARE(first->qmlRootObject()->property("selectRectangleWidth").toInt(), 0);
    // On the pressed overlay, the press simply starts a new empty selection.
    QCOMPARE(second->selection(), QRect(QPoint(50, 50), QSize()));
}

void TestRegionSelect::menuButtons()
{
    RegionSelect *overlay = makeOverlay(Common::NONE, 0);
    QObject *root = overlay->qmlRootObject();
    QVERIFY(root);

    select(overlay, QRect(100, 100, 400, 200));
    // Reload from QML clears the selection but keeps the frozen picture and hands nothing off.
    QVERIFY(QMetaObject::invokeMethod(root, "reload"));
    QVERIFY(overlay->selection().isNull());
    QVERIFY(!overlay->frozenPicture().isNull());
    QVERIFY(m_calls.isEmpty());

    select(overlay, QRect(100, 100, 400, 200));
    // The screenshot button hands off the current selection and then hides: two calls.
    QVERIFY(QMetaObject::invokeMethod(root, "runScreen"));
    QCOMPARE(m_calls.size(), 2);
    QCOMPARE(m_calls[0].what, QStringLiteral("captureImage"));
    QCOMPARE(m_calls[0].rect, QRect(100, 100, 400, 200));
    m_calls.clear();

    select(overlay, QRect(100, 100, 400, 200));
    // The record button hands off to the recording dialog, with the hide again second.
    QVERIFY(QMetaObject::invokeMethod(root, "runRec"));
    QCOMPARE(m_calls.size(), 2);
    QCOMPARE(m_calls[0].what, QStringLiteral("showVideoRecordingDialog"));
    m_calls.clear();

    select(overlay, QRect(100, 100, 400, 200));
    LogCapture log;
    // Close hides without any hand-off; the log shows the path it took.
    QVERIFY(QMetaObject::invokeMethod(root, "closeClicked"));
    QCOMPARE(m_calls.size(), 1);
    QCOMPARE(m_calls[0].what, QStringLiteral("hideScreenDialogSignal"));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[RS]:")),
             QStringList({QStringLiteral("[RS]: closeClicked"), QStringLiteral("[RS]: hideScreenDialog"),
                          QStringLiteral("[RS]: reload")}));
}

// The QML child covers the overlay: a release it does not use travels on to
// the overlay, and the release rule must still run only once.
void TestRegionSelect::releaseThroughTheQmlChildRunsOnce()
{
    // The screenshot state, so that the release must hand off exactly once.
    RegionSelect *overlay = makeOverlay(Common::SCREENSHOT, 0);
    // Shown and exposed, so that the child QQuickWidget exists with its real geometry.
    overlay->show();
    QVERIFY(QTest::qWaitForWindowExposed(overlay));
    auto *child = overlay->findChild<QQuickWidget *>();
    QVERIFY(child);
    QCOMPARE(child->geometry(), QRect(0, 0, 1920, 1080));

    // QApplication::notify carries unused mouse events up to the parent, as
    // for events from the window system.
    auto post = [child](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // Positions are local to the child, which covers the overlay from (0, 0), so they equal
        // overlay positions.
        QMouseEvent event(type, QPointF(p), child->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        // Sent through QApplication::notify, which passes a mouse event the child leaves
        // unaccepted on to the overlay.
        QApplication::sendEvent(child, &event);
    };
    post(QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton, Qt::LeftButton);
    post(QEvent::MouseMove, QPoint(300, 260), Qt::NoButton, Qt::LeftButton);
    // The selection already follows the move: 200 to 300 inclusive is 101 columns, and 200 to 260
    // is 61 rows.
    QCOMPARE(overlay->selection(), QRect(200, 200, 101, 61));
    post(QEvent::MouseButtonRelease, QPoint(300, 260), Qt::LeftButton, Qt::NoButton);
    // Should the child leave the release unused, it reaches the overlay too.
    send(overlay, QEvent::MouseButtonRelease, QPoint(300, 260), Qt::LeftButton, Qt::NoButton);
    // Two releases still give only one captureImage and one hide, so a repeated release must not
    // hand off again.
    QCOMPARE(m_calls.size(), 2);
    QCOMPARE(m_calls[0].what, QStringLiteral("captureImage"));
    QCOMPARE(m_calls[0].rect, QRect(200, 200, 101, 61));
    QCOMPARE(m_calls[1].what, QStringLiteral("hideScreenDialogSignal"));
}

void TestRegionSelect::rearmGrabsAgain()
{
    // Constructing the overlay grabs its picture once.
    RegionSelect *overlay = makeOverlay(Common::SCREENSHOT, 0);
    QCOMPARE(m_grabs, 1);
    // 100 to 109 is 10 columns, under the 16 needed, so the drag is refused: only the hide is
    // called, and the picture is dropped.
    drag(overlay, QPoint(100, 100), QPoint(109, 109)); // too small: ends at once
    QCOMPARE(m_calls.size(), 1);
    QVERIFY(overlay->frozenPicture().isNull());

    // Re-arming with a new run state and geometry grabs a new picture and fixes the widget at the
    // new size.
    overlay->updateSelector(Common::NONE, 0, 0, 1280, 1024);
    QCOMPARE(m_grabs, 2);
    QVERIFY(!overlay->frozenPicture().isNull());
    QCOMPARE(overlay->size(), QSize(1280, 1024));
    QCOMPARE(overlay->minimumSize(), QSize(1280, 1024));
    QCOMPARE(overlay->maximumSize(), QSize(1280, 1024));
    // The QML property keeps the first run state.
    QCOMPARE(overlay->qmlRootObject()->property("runState").toInt(), int(Common::SCREENSHOT));
    // Now a release only shows the menu, and moves stop at the new size.
    drag(overlay, QPoint(1000, 900), QPoint(3000, 3000));
    // Still one call: in the NONE state the release only shows the menu.
    QCOMPARE(m_calls.size(), 1);
    // The pointer at (3000, 3000) is clamped to the new size, (1280, 1024).
    QCOMPARE(overlay->selection(), QRect(QPoint(1000, 900), QPoint(1280, 1024)));

    // Hiding drops the picture and the selection and hides the widget, without adding a call.
    overlay->hideDialog();
    QVERIFY(overlay->frozenPicture().isNull());
    QVERIFY(overlay->selection().isNull());
    QVERIFY(!overlay->isVisible());
}

void TestRegionSelect::painting()
{
    RegionSelect *overlay = makeOverlay(Common::NONE, 0);
    select(overlay, QRect(100, 100, 400, 200));
    // A transparent start, so any pixel the overlay left unpainted could not pass the checks.
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Renders the overlay into the image directly, with no shown window.
    overlay->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

    // The dimmed colour is half of the picture's grey 128.
    const QRgb dimmed = qRgb(64, 64, 64);
    const QRgb clear = qRgb(128, 128, 128);
    // Sample points above, left, right and below the selection, and near a screen corner.
    for (const QPoint p : {QPoint(50, 50), QPoint(300, 50), QPoint(1000, 200), QPoint(300, 600), QPoint(50, 1070)})
        QCOMPARE(QColor(image.pixel(p)).rgb() & 0xfefefe, dimmed & 0xfefefe);
    for (const QPoint p : {QPoint(110, 110), QPoint(300, 200), QPoint(480, 250)})
        QCOMPARE(image.pixel(p), clear);
    // The dashed red border: some of its pixels along the top edge.
    int red = 0;
    // Walks the 400 columns of the top edge at y 100 and counts strongly red pixels.
    for (int x = 100; x < 500; ++x) {
        const QColor c(image.pixel(x, 100));
        if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
            ++red;
    }
    // More than 100 and fewer than 380 out of 400: the border is drawn, but with gaps, as a dashed
    // line is.
    QVERIFY2(red > 100 && red < 380, qPrintable(QString::number(red)));
}

namespace {
// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // Paint events seen while the filter is installed.
    int paints = 0;

protected:
    // Returns false, so each paint still reaches the overlay and only gets counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

// A shown overlay repaints at once when its selection starts afresh, but
// not while it closes: its picture is gone and it hides right after.
void TestRegionSelect::closingPaintsNoMore()
{
    // One action on a shown overlay with a selection, and the number of paints it may cause while
    // it runs.
    struct Case {
        const char *what;
        std::function<void(RegionSelect *)> act;
        int paints;
    };
    // Only the reload paints, once; the three actions that close the run paint nothing.
    const QList<Case> cases {
        {"select again", [](RegionSelect *o) { o->reload(); }, 1},
        {"cancel by the right button", [](RegionSelect *o) {
             send(o, QEvent::MouseButtonPress, QPoint(300, 200), Qt::RightButton, Qt::RightButton);
             send(o, QEvent::MouseButtonRelease, QPoint(300, 200), Qt::RightButton, Qt::NoButton);
         }, 0},
        {"screenshot button", [](RegionSelect *o) { o->runScreen(); }, 0},
        {"hidden with the others", [](RegionSelect *o) { o->hideDialog(); }, 0},
    };
    for (const Case &c : cases) {
        // A fresh overlay for each case. All of them stay in m_overlays until cleanup.
        RegionSelect *overlay = makeOverlay(Common::NONE, 0);
        overlay->show();
        // Exposed, so that paint events are actually delivered to it.
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        select(overlay, QRect(100, 100, 400, 200));
        // Flushes the paints queued by select, so they are not counted.
        QCoreApplication::processEvents();
        PaintCounter counter;
        // The filter is installed after the flush and removed right after the action, so only
        // paints delivered during the action are counted.
        overlay->installEventFilter(&counter);
        c.act(overlay);
        overlay->removeEventFilter(&counter);
        QVERIFY2(counter.paints == c.paints,
                 qPrintable(QStringLiteral("%1: %2 paints").arg(QLatin1String(c.what)).arg(counter.paints)));
        // Hidden, so the next case's overlay does not share the screen with it.
        overlay->hide();
    }
}

// A 1920 x 1080 screen at each ratio (its overlay as many units as the
// ratio gives), a drag from one picture pixel to another as a pointer makes
// it: the capture holds every pixel from the press point to the release
// point, both included, up to the screen's last pixel, and both size labels
// count them.
void TestRegionSelect::capturePixelsRunFromPressToRelease_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QRect>("pixels");

    // From (300, 200) to (1100, 800) inclusive is 801 x 601 pixels, the label the unscaled rows
    // expect.
    const QPoint from(300, 200);
    const QPoint to(1100, 800);
    const QRect area(from, to);
    const QPoint last(1919, 1079);
    // At ratio 1, units and pixels are the same.
    QTest::newRow("1") << 1.0 << from << to << area;
    QTest::newRow("1, up and left") << 1.0 << to << from << area;
    QTest::newRow("1.25") << 1.25 << from << to << area;
    // Pixel 1 at 1.25 is 0.8 units, between units, yet the capture must still start at pixel 1.
    QTest::newRow("1.25, to the right and bottom edges from a corner between units")
        << 1.25 << QPoint(1, 1) << last << QRect(QPoint(1, 1), last);
    // A drag up and to the left ends on the origin, and (0, 0) must be included.
    QTest::newRow("1.25, up and left to the origin") << 1.25 << QPoint(1001, 601) << QPoint(0, 0)
                                                     << QRect(QPoint(0, 0), QPoint(1001, 601));
    QTest::newRow("1.5") << 1.5 << from << to << area;
    // Pixels 301 and 302 both lie nearest unit 201.
    QTest::newRow("1.5, two pixels on one unit") << 1.5 << QPoint(302, 203) << QPoint(1099, 799)
                                                 << QRect(QPoint(302, 203), QPoint(1099, 799));
    // The release point is past the screen, so the capture ends at the last pixel, (1919, 1079).
    QTest::newRow("1.5, pointer beyond the screen") << 1.5 << from << QPoint(2500, 1500) << QRect(from, last);
    QTest::newRow("1.75") << 1.75 << from << to << area;
    QTest::newRow("1.75, to the right and bottom edges from a corner between units")
        << 1.75 << QPoint(3, 5) << last << QRect(QPoint(3, 5), last);
    QTest::newRow("1.75, up and left") << 1.75 << QPoint(1101, 803) << QPoint(299, 201)
                                       << QRect(QPoint(299, 201), QPoint(1101, 803));
    QTest::newRow("2") << 2.0 << from << to << area;
    // At ratio 2, pixel 301 is 150.5 units, halfway between two units.
    QTest::newRow("2, odd pixels to the edges") << 2.0 << QPoint(301, 201) << last << QRect(QPoint(301, 201), last);
}

void TestRegionSelect::capturePixelsRunFromPressToRelease()
{
    QFETCH(double, ratio);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(QRect, pixels);
    m_ratio = ratio;
    // The overlay's size in units: 1536 x 864 at 1.25, 1280 x 720 at 1.5, 1097 x 617 at 1.75 after
    // qRound, and 960 x 540 at 2.
    RegionSelect *overlay = makeOverlay(Common::NONE, 0, QRect(0, 0, qRound(1920 / ratio), qRound(1080 / ratio)));
    dragPixels(overlay, press, release, ratio);
    QVERIFY(!overlay->isCreating());
    // selectionPixels is in picture pixels, so it must match exactly however the units were
    // rounded.
    QCOMPARE(overlay->selectionPixels(), pixels);
    const QString size = QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height());
    // The size label counts pixels, not units.
    QCOMPARE(labelOf(overlay), size);

    // The screenshot takes these pixels: the area handed over maps to them.
    const QRect selection = overlay->selection();
    // Invoked on the QML root, as the screenshot button is.
    QVERIFY(QMetaObject::invokeMethod(overlay->qmlRootObject(), "runScreen"));
    QCOMPARE(m_calls.size(), 2);
    // captureImage gets the selection in units.
    QCOMPARE(m_calls[0].rect, selection);
    // handedOver keeps both the area in units and the pixels it maps to.
    QCOMPARE(overlay->handedOver().area, selection);
    QCOMPARE(overlay->handedOver().pixels, pixels);
}

// A selection from picture pixel (300, 200) to (1100, 800) at 1.5, then a
// press on an edge, a corner or inside and a move to another pixel: the
// moved edges go to the pointer's pixel, the others stay on theirs.
void TestRegionSelect::adjustingKeepsThePointersPixels_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("pixels");

    // The move shifts by (51, 53) pixels: 300 + 51 = 351 and 200 + 53 = 253. The size stays 801 x
    // 601.
    QTest::newRow("move") << QPoint(700, 500) << QPoint(751, 553) << QRect(351, 253, 801, 601);
    // Clamped so the whole selection stays on screen: 1920 - 801 = 1119 and 1080 - 601 = 479,
    // ending on pixels 1919 and 1079.
    QTest::newRow("move stops at the last pixels") << QPoint(700, 500) << QPoint(3000, 3000)
                                                   << QRect(1119, 479, 801, 601);
    // Pixel 1101 is just outside the right edge pixel 1100 but within the grab margin, so this
    // press picks the right edge.
    QTest::newRow("right edge") << QPoint(1101, 500) << QPoint(1301, 500) << QRect(QPoint(300, 200), QPoint(1301, 800));
    QTest::newRow("left edge") << QPoint(300, 500) << QPoint(451, 500) << QRect(QPoint(451, 200), QPoint(1100, 800));
    QTest::newRow("bottom-right corner to the screen's last pixel")
        << QPoint(1101, 801) << QPoint(1919, 1079) << QRect(QPoint(300, 200), QPoint(1919, 1079));
    QTest::newRow("top-left corner to the origin") << QPoint(300, 200) << QPoint(0, 0)
                                                   << QRect(QPoint(0, 0), QPoint(1100, 800));
}

void TestRegionSelect::adjustingKeepsThePointersPixels()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, to);
    QFETCH(QRect, pixels);
    const double ratio = 1.5;
    m_ratio = ratio;
    // 1920 / 1.5 = 1280 and 1080 / 1.5 = 720, so the overlay covers the whole picture.
    RegionSelect *overlay = makeOverlay(Common::NONE, 0, QRect(0, 0, 1280, 720));
    dragPixels(overlay, QPoint(300, 200), QPoint(1100, 800), ratio);
    // The first drag must land on exactly these pixels before the adjustment is tried.
    QCOMPARE(overlay->selectionPixels(), QRect(QPoint(300, 200), QPoint(1100, 800)));
    dragPixels(overlay, press, to, ratio);
    QVERIFY(!overlay->isCreating());
    QCOMPARE(overlay->selectionPixels(), pixels);
    QCOMPARE(labelOf(overlay), QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height()));
    // The recording hand-off carries the adjusted pixels too.
    QVERIFY(QMetaObject::invokeMethod(overlay->qmlRootObject(), "runRec"));
    QCOMPARE(overlay->handedOver().pixels, pixels);
}

void TestRegionSelect::providerCachesPerScreen()
{
    // The provider grabs the real offscreen screens; it uses none of the hand-off calls from init.
    ScreenshotImageProvider provider;
    QCOMPARE(provider.imageType(), QQuickImageProvider::Pixmap);
    LogCapture log;
    // Before any grab, the cache holds nothing for screen 1, and the lookup is logged.
    QVERIFY(provider.getScreenshot(1).isNull());
    QCOMPARE(log.lines(), QStringList({QStringLiteral("[SIP]: getScreenshot 1")}));

    // A reference to the pixmap the provider keeps.
    const QPixmap &grabbed = provider.grabScreenshot(1);
    QScreen *second = QGuiApplication::screens().at(1);
    QVERIFY(!grabbed.isNull());
    // Compared in device-independent size, so the check holds whatever the screen's pixel ratio
    // is.
    QCOMPARE(grabbed.deviceIndependentSize().toSize(), second->geometry().size());
    // An equal cacheKey shows that the lookup returns the cached pixmap rather than a new grab.
    QCOMPARE(provider.getScreenshot(1).cacheKey(), grabbed.cacheKey());
    // The cache is per screen: grabbing screen 1 stores nothing for screen 0.
    QVERIFY(provider.getScreenshot(0).isNull());

    // An index without a screen grabs nothing.
    QVERIFY(provider.grabScreenshot(7).isNull());

    log.clear();
    // Clearing empties the cache for every screen, as the next lookup shows.
    provider.clearScreenshotsMap();
    QVERIFY(provider.getScreenshot(1).isNull());
    QCOMPARE(log.lines(), QStringList({QStringLiteral("[SIP]: clearScreenshotsMap"),
                                       QStringLiteral("[SIP]: getScreenshot 1")}));
}

void TestRegionSelect::providerRequestPixmap()
{
    ScreenshotImageProvider provider;
    LogCapture log;
    QSize size;
    // The requested 10 x 10 does not shrink the size the provider reports.
    const QPixmap picture = provider.requestPixmap(QStringLiteral("1"), &size, QSize(10, 10));
    QCOMPARE(size, QSize(1280, 1024)); // logical, not the picture's pixels
    QVERIFY(!picture.isNull());
    // requestPixmap also fills the cache for that screen.
    QCOMPARE(provider.getScreenshot(1).cacheKey(), picture.cacheKey());
    QCOMPARE(log.lines().first(), QStringLiteral("[SIP]: requestPixmap"));

    // An id that is no number means the first screen.
    const QPixmap first = provider.requestPixmap(QStringLiteral("x"), nullptr, QSize());
    // Only the call itself matters here; its result is not checked.
    Q_UNUSED(first)
    QCOMPARE(provider.requestPixmap(QStringLiteral("9"), &size, QSize()).isNull(), true);
}

int main(int argc, char **argv)
{
    // Set before QApplication is built, because the platform plugin is chosen at construction. The
    // config file gives the offscreen platform the two screens the tests index.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + VELLARO_SOURCE_DIR "/tests/qml/two_screens.json");
    // The software Qt Quick backend lets the QQuickWidget render without a GPU.
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    TestRegionSelect tc;
    // Lets QFINDTESTDATA resolve paths relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_regionselect.moc"
