/*
 * Tests ViewModel::Flying, which docks a floating panel to the left, right, top or bottom edge of
 * the screen under it and turns it between vertical and horizontal near edges. Each Flying is
 * built through make() from a FakeReader that answers settings from a map and records the keys
 * read. The main call is canStuck(x, y, width, height, dx, dy), with a panel position, size and
 * drag delta. Tests then inspect the docking flags, side, edge coordinate, orientation, current
 * screen and emitted signals. updateStuck recomputes the edge coordinate of a docking already
 * held.
 */
#include "core/isettingsreader.h"
#include "tests/fixtures/logcapture.h"
#include "tests/unit/ui/twoscreens.h"
#include "ui/viewmodelflying.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QVariantMap>
#include <QtTest>

using ViewModel::Flying;

namespace {

// Settings as the store would answer them; unknown keys read as zero values.
class FakeReader : public ISettingsReader
{
public:
    // The map is keyed by setting name. A missing key gives an invalid QVariant, which converts to
    // false, 0, an empty string or a null point.
    QVariantMap values;
    // Each key is recorded in the order asked; restoresFromSettings checks the exact sequence.
    QStringList reads;

    bool readSettingBool(QString setting) override { return readSetting(setting).toBool(); }
    QString readSettingStr(QString setting) override { return readSetting(setting).toString(); }
    int readSettingInt(QString setting) override { return readSetting(setting).toInt(); }
    double readSettingDouble(QString setting) override { return readSetting(setting).toDouble(); }
    QPoint readSettingPoint(QString setting) override { return readSetting(setting).toPoint(); }
    // Every typed reader goes through this method, so each typed read is recorded exactly once.
    QVariant readSetting(QString setting) override
    {
        reads.append(setting);
        return values.value(setting);
    }
};

} // namespace

// Screen A: (0,0) 1920x1080; screen B: (1920,0) 1280x1024. Panels: vertical
// 100 x 300, horizontal 300 x 100.
class TestFlying : public QObject
{
    Q_OBJECT
private slots:
    void restoresFromSettings();
    void dockVertical_data();
    void dockVertical();
    void releaseFromSideNeedsAFarDrag();
    void turnsHorizontalNearTopOrBottom_data();
    void turnsHorizontalNearTopOrBottom();
    void dockHorizontal_data();
    void dockHorizontal();
    void releaseFromTopOrBottomNeedsAFarDrag();
    void turnsVerticalNearLeftOrRight();
    void noScreenChangesNothing();
    void updateStuckKeepsTheEdge();
    void freeDraggingStaysInsideTheScreens_data();
    void freeDraggingStaysInsideTheScreens();
    void setterRulesAndNoOps();

private:
    static std::unique_ptr<Flying> make(const QVariantMap &values = {});
};

// The capture around construction keeps the "[FlyingVM]: Flying" line out of the test output.
std::unique_ptr<Flying> TestFlying::make(const QVariantMap &values)
{
    FakeReader reader;
    reader.values = values;
    LogCapture quiet;
    return std::make_unique<Flying>(&reader);
}

void TestFlying::restoresFromSettings()
{
    FakeReader reader;
    // The stored side 4 is read back as RIGHT.
    reader.values = {{"bubble_side", 4}, {"bubble_isvstuck", false}, {"bubble_ishstuck", true},
                     {"bubble_pin", true}, {"bubble_horizontal", true}};
    LogCapture log;
    Flying vm(&reader);
    QCOMPARE(log.lines(), QStringList{"[FlyingVM]: Flying"});
    // Construction reads exactly these five keys, in this order.
    QCOMPARE(reader.reads, (QStringList{"bubble_side", "bubble_isvstuck", "bubble_ishstuck",
                                        "bubble_pin", "bubble_horizontal"}));
    QCOMPARE(vm.side(), Flying::RIGHT);
    QCOMPARE(vm.isHStuck(), true);
    QCOMPARE(vm.isVStuck(), false);
    QCOMPARE(vm.isPinned(), true);
    QCOMPARE(vm.orientation(), Flying::HORIZONTAL);
    // Docked from the start, but the edge is known only after updateStuck.
    QCOMPARE(vm.hStuck(), 0);
    QCOMPARE(vm.vStuck(), 0);
    // Construction starts sizeAnimationDuration at 50 and previousX at 0.
    QCOMPARE(vm.sizeAnimationDuration(), 50);
    QCOMPARE(vm.previousX(), 0);
}

void TestFlying::dockVertical_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("docked");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("hStuck");
    // The right side 1850 + 100 = 1950 passes 1920, so the panel docks RIGHT at 1920 - 100 = 1820.
    QTest::newRow("right edge passed") << QPoint(1850, 400) << true << int(Flying::RIGHT) << 1820;
    // At 1820 the panel only touches 1920 and does not dock; the edge must be passed.
    QTest::newRow("right edge touched") << QPoint(1820, 400) << false << int(Flying::NONE) << 0;
    // 40 is under half the width (50) from the left edge, so the panel docks LEFT at 0. At exactly
    // 50 it does not dock.
    QTest::newRow("near the left edge") << QPoint(40, 400) << true << int(Flying::LEFT) << 0;
    QTest::newRow("half a width from the left") << QPoint(50, 400) << false << int(Flying::NONE) << 0;
    QTest::newRow("middle") << QPoint(900, 400) << false << int(Flying::NONE) << 0;
    // On B the right edge is 3200: 3120 + 100 passes it, so hStuck is 3200 - 100 = 3100.
    QTest::newRow("screen B right edge") << QPoint(3120, 400) << true << int(Flying::RIGHT) << 3100;
    // 1940 is 20 into B, under half a width from B's left edge, so the panel docks LEFT at 1920.
    QTest::newRow("screen B left edge") << QPoint(1940, 400) << true << int(Flying::LEFT) << 1920;
}

void TestFlying::dockVertical()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, docked);
    QFETCH(int, side);
    QFETCH(int, hStuck);
    auto vm = make();
    QSignalSpy stuck(vm.get(), &Flying::isHStuckChanged);
    // The panel is vertical and 100x300, with a horizontal drag of 10 and no vertical drag.
    vm->canStuck(pos.x(), pos.y(), 100, 300, 10, 0);
    QCOMPARE(vm->isHStuck(), docked);
    QCOMPARE(int(vm->side()), side);
    QCOMPARE(vm->hStuck(), hStuck);
    QCOMPARE(stuck.size(), docked ? 1 : 0);
    QCOMPARE(vm->orientation(), Flying::VERTICAL);
    // The expected screen is the one under the panel's horizontal centre, x + 50.
    QCOMPARE(vm->currentScreen(), QGuiApplication::screenAt(QPoint(pos.x() + 50, pos.y())));
}

void TestFlying::releaseFromSideNeedsAFarDrag()
{
    auto vm = make();
    // A drag of -150 keeps the docking; the next call, with -151, releases it.
    vm->canStuck(1850, 400, 100, 300, 0, 0);
    QVERIFY(vm->isHStuck());
    vm->canStuck(1700, 400, 100, 300, -150, 0);
    QVERIFY(vm->isHStuck());
    QSignalSpy side(vm.get(), &Flying::sideChanged);
    QSignalSpy h(vm.get(), &Flying::hStuckChanged);
    // Released; nothing else happens in that call although the panel is
    // still within reach of the left or right edge.
    vm->canStuck(40, 400, 100, 300, -151, 0);
    QVERIFY(!vm->isHStuck());
    QCOMPARE(side.size(), 0);
    QCOMPARE(h.size(), 0);
    QCOMPARE(vm->side(), Flying::RIGHT);
    QCOMPARE(vm->hStuck(), 1820);
    // The next move docks again.
    vm->canStuck(40, 400, 100, 300, -200, 0);
    QCOMPARE(vm->side(), Flying::LEFT);
    QCOMPARE(vm->hStuck(), 0);
}

void TestFlying::turnsHorizontalNearTopOrBottom_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("turns");
    // A vertical 100x300 panel turns horizontal 10 from the top but not 30 from it. The bottom is
    // symmetric: 770 + 300 ends 10 above 1080, and 750 + 300 ends 30 above.
    QTest::newRow("near the top") << QPoint(800, 10) << true;
    QTest::newRow("30 from the top") << QPoint(800, 30) << false;
    QTest::newRow("near the bottom") << QPoint(800, 770) << true;
    QTest::newRow("30 from the bottom") << QPoint(800, 750) << false;
    // The turn also needs room to the right: x 1559 has it and x 1570 does not.
    QTest::newRow("too little room to the right") << QPoint(1570, 10) << false;
    QTest::newRow("just enough room to the right") << QPoint(1559, 10) << true;
}

void TestFlying::turnsHorizontalNearTopOrBottom()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, turns);
    auto vm = make();
    QStringList order;
    connect(vm.get(), &Flying::sizeAnimationDurationChanged, this, [&] { order << "duration"; });
    connect(vm.get(), &Flying::orientationChanged, this, [&] { order << "orientation"; });
    vm->canStuck(pos.x(), pos.y(), 100, 300, 5, 0);
    QCOMPARE(vm->orientation(), turns ? Flying::HORIZONTAL : Flying::VERTICAL);
    QCOMPARE(vm->sizeAnimationDuration(), turns ? 0 : 50);
    // The duration drops to 0 and is signalled before the orientation changes, so listeners see
    // duration 0 when the new orientation arrives.
    QCOMPARE(order, turns ? (QStringList{"duration", "orientation"}) : QStringList());
}

void TestFlying::dockHorizontal_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("docked");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("vStuck");
    // 40 is under half the height (50) from the top, so the panel docks TOP at 0.
    QTest::newRow("near the top") << QPoint(800, 40) << true << int(Flying::TOP) << 0;
    QTest::newRow("half a height from the top") << QPoint(800, 50) << false << int(Flying::NONE) << 0;
    // 1000 + 100 passes 1080, so the panel docks BOTTOM at 980. At 980 it only touches the edge
    // and does not dock.
    QTest::newRow("bottom edge passed") << QPoint(800, 1000) << true << int(Flying::BOTTOM) << 980;
    QTest::newRow("bottom edge touched") << QPoint(800, 980) << false << int(Flying::NONE) << 0;
    // B's bottom is 1024, so vStuck is 1024 - 100 = 924.
    QTest::newRow("screen B bottom") << QPoint(2200, 960) << true << int(Flying::BOTTOM) << 924;
}

void TestFlying::dockHorizontal()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, docked);
    QFETCH(int, side);
    QFETCH(int, vStuck);
    auto vm = make({{"bubble_horizontal", true}});
    vm->canStuck(pos.x(), pos.y(), 300, 100, 0, 10);
    QCOMPARE(vm->isVStuck(), docked);
    QCOMPARE(int(vm->side()), side);
    QCOMPARE(vm->vStuck(), vStuck);
    QCOMPARE(vm->orientation(), Flying::HORIZONTAL);
    // Docking at the top or bottom never sets the side-docking flag.
    QCOMPARE(vm->isHStuck(), false);
}

void TestFlying::releaseFromTopOrBottomNeedsAFarDrag()
{
    auto vm = make({{"bubble_horizontal", true}});
    vm->canStuck(800, 40, 300, 100, 0, 0);
    QVERIFY(vm->isVStuck());
    // A vertical drag of 150 keeps the docking and -151 releases it. As with side release, side
    // keeps its last value.
    vm->canStuck(800, 40, 300, 100, 0, 150);
    QVERIFY(vm->isVStuck());
    vm->canStuck(800, 40, 300, 100, 0, -151);
    QVERIFY(!vm->isVStuck());
    QCOMPARE(vm->side(), Flying::TOP);
}

void TestFlying::turnsVerticalNearLeftOrRight()
{
    auto vm = make({{"bubble_horizontal", true}});
    QSignalSpy duration(vm.get(), &Flying::sizeAnimationDurationChanged);
    // A horizontal panel near the left edge turns vertical, with one duration signal dropping it
    // to 0.
    vm->canStuck(10, 300, 300, 100, 0, 0);
    QCOMPARE(vm->orientation(), Flying::VERTICAL);
    QCOMPARE(duration.size(), 1);
    QCOMPARE(vm->sizeAnimationDuration(), 0);

    auto far = make({{"bubble_horizontal", true}});
    far->canStuck(800, 300, 300, 100, 0, 0);
    QCOMPARE(far->orientation(), Flying::HORIZONTAL);

    // Near the right edge, but not enough height below for the turn.
    auto low = make({{"bubble_horizontal", true}});
    low->canStuck(1610, 700, 300, 100, 0, 0);
    QCOMPARE(low->orientation(), Flying::HORIZONTAL);
}

void TestFlying::noScreenChangesNothing()
{
    auto vm = make();
    QSignalSpy stuck(vm.get(), &Flying::isHStuckChanged);
    QSignalSpy orientation(vm.get(), &Flying::orientationChanged);
    // Neither point has a screen under the panel: (5000, 10) is right of B, and centre (2000,
    // 1050) is below B beside A.
    vm->canStuck(5000, 10, 100, 300, 0, 0);
    vm->canStuck(1950, 1050, 100, 300, 0, 0);
    vm->updateStuck(5000, 10, 100, 300);
    QCOMPARE(stuck.size() + orientation.size(), 0);
    QCOMPARE(vm->currentScreen(), nullptr);
}

void TestFlying::updateStuckKeepsTheEdge()
{
    auto vm = make({{"bubble_ishstuck", true}, {"bubble_side", int(Flying::RIGHT)}});
    QCOMPARE(vm->hStuck(), 0);
    // The panel is docked RIGHT from settings. On A the edge becomes 1920 - 100 = 1820; on B with
    // width 80 it becomes 3200 - 80 = 3120, and the current screen moves to B.
    vm->updateStuck(1850, 400, 100, 300);
    QCOMPARE(vm->hStuck(), 1820);
    vm->updateStuck(3120, 400, 80, 300);
    QCOMPARE(vm->hStuck(), 3120);
    QCOMPARE(vm->currentScreen(), QGuiApplication::screens().at(1));

    auto left = make({{"bubble_ishstuck", true}, {"bubble_side", int(Flying::LEFT)}});
    // LEFT on B gives B's left edge, 1920.
    left->updateStuck(1950, 400, 100, 300);
    QCOMPARE(left->hStuck(), 1920);

    auto bottom = make({{"bubble_isvstuck", true}, {"bubble_side", int(Flying::BOTTOM)},
                        {"bubble_horizontal", true}});
    // Bottom on B gives 1024 - 100 = 924; on A with height 120 it gives 1080 - 120 = 960.
    bottom->updateStuck(2000, 900, 300, 100);
    QCOMPARE(bottom->vStuck(), 924);
    bottom->updateStuck(500, 900, 300, 120);
    QCOMPARE(bottom->vStuck(), 960);

    // A side that does not match the docking leaves the values alone.
    auto odd = make({{"bubble_ishstuck", true}, {"bubble_side", int(Flying::TOP)}});
    QSignalSpy h(odd.get(), &Flying::hStuckChanged);
    QSignalSpy v(odd.get(), &Flying::vStuckChanged);
    // A side docking stored with side TOP emits neither edge signal.
    odd->updateStuck(500, 400, 100, 300);
    QCOMPARE(h.size() + v.size(), 0);
}

void TestFlying::freeDraggingStaysInsideTheScreens_data()
{
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // previousX 20, previousY 10; virtual geometry (0,0) 3200x1080.
    QTest::newRow("inside") << 500 << 100 << 30 << 510 << 520;
    // 5 - 20 = -15 and 5 - 10 = -5 are both clamped to 0.
    QTest::newRow("past the left and top") << 5 << 100 << 0 << 0 << 0;
    // 3150 + 30 - 20 = 3160 is clamped to 3200 - 100 = 3100, and 3150 + 30 - 10 = 3170 to 1080 -
    // 100 = 980.
    QTest::newRow("past the right and bottom") << 3150 << 100 << 30 << 3100 << 980;
}

void TestFlying::freeDraggingStaysInsideTheScreens()
{
    QFETCH(int, pos);
    QFETCH(int, size);
    QFETCH(int, delta);
    QFETCH(int, x);
    QFETCH(int, y);
    auto vm = make();
    // Both previous values are subtracted by getXPos and getYPos, so they are set before those
    // calls.
    vm->setPreviousX(20);
    vm->setPreviousY(10);
    QCOMPARE(vm->getXPos(pos, size, delta), x);
    QCOMPARE(vm->getYPos(pos, size, delta), y);
}

void TestFlying::setterRulesAndNoOps()
{
    auto vm = make();
    QSignalSpy pinned(vm.get(), &Flying::isPinnedChanged);
    QSignalSpy previous(vm.get(), &Flying::previousXChanged);
    // Setting a value it already holds emits nothing, so the repeated calls leave one signal each.
    vm->setIsPinned(true);
    vm->setIsPinned(true);
    vm->setPreviousX(3);
    vm->setPreviousX(3);
    QCOMPARE(pinned.size(), 1);
    QCOMPARE(previous.size(), 1);
    // These four calls leave pinned and side unchanged.
    vm->editor();
    vm->video();
    vm->gallery();
    vm->settings();
    QCOMPARE(pinned.size(), 1);
    QCOMPARE(vm->side(), Flying::NONE);
}

VELLARO_TWO_SCREEN_TEST_MAIN(TestFlying)
#include "tst_flying.moc"
