/*
 * Checks DimensionsBase against two screens: A at (0,0) 1920x1080 with device pixel ratio 1, and B
 * at (1920,0) 1280x1024 with ratio 1.5, as the expectations below show. Each test builds its own
 * DimensionsBase, and every construction logs a block of screen lines that the per-test LogCapture
 * collects. The design-unit tests pin x() and y() to ceil(v * 0.4) in exact integer terms. The
 * geometry tests pin screen lookups by index and by point, and the rest cover window clamping, the
 * notifying slots and small helpers.
 */
#include "tests/fixtures/logcapture.h"
#include "tests/unit/ui/twoscreens.h"
#include "ui/dimensionsbase.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

class TestDimensions : public QObject
{
    Q_OBJECT
    // Keeps the screen report of every construction out of the test output.
    std::unique_ptr<LogCapture> m_quiet;

private slots:
    // A fresh capture is made before each test function and data row and dropped after it.
    // screenReport and helpers open their own LogCapture while this one is active.
    void init() { m_quiet = std::make_unique<LogCapture>(); }
    void cleanup() { m_quiet.reset(); }
    void designUnits_data();
    void designUnits();
    void designUnitsExactOverRange();
    void screenReport();
    void geometry();
    void screenIndexOutOfRange_data();
    void screenIndexOutOfRange();
    void availableGeometryAtAPoint_data();
    void availableGeometryAtAPoint();
    void keptOnScreen_data();
    void keptOnScreen();
    void availableSlotsAlwaysNotify();
    void helpers();
};

void TestDimensions::designUnits_data()
{
    // A unit converts as ceil(units * 0.4). For example 100 gives exactly 40, 3 gives 1.2 and so
    // 2, and 8 gives 3.2 and so 4.
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("pixels");
    QTest::newRow("100") << 100 << 40;
    QTest::newRow("3") << 3 << 2;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("0") << 0 << 0;
    // Ceil rounds toward positive infinity, so negatives move toward zero: -1 gives -0.4 and so 0,
    // and -3 gives -1.2 and so -1.
    QTest::newRow("-1") << -1 << 0;
    QTest::newRow("-3") << -3 << -1;
    // Multiples of 5 are exact: a float factor would add a pixel to each.
    QTest::newRow("5") << 5 << 2;
    QTest::newRow("15") << 15 << 6;
    QTest::newRow("20") << 20 << 8;
    QTest::newRow("8") << 8 << 4;
    // 12 gives 4.8 and so 5, 111 gives 44.4 and so 45, and 246 gives 98.4 and so 99.
    QTest::newRow("12") << 12 << 5;
    QTest::newRow("410") << 410 << 164;
    QTest::newRow("600") << 600 << 240;
    QTest::newRow("111") << 111 << 45;
    QTest::newRow("1130") << 1130 << 452;
    QTest::newRow("1200") << 1200 << 480;
    QTest::newRow("246") << 246 << 99;
    // The webcam menu bar: buttons, margins and images.
    QTest::newRow("button 80") << 80 << 32;
    QTest::newRow("button 115") << 115 << 46;
    QTest::newRow("margin 25") << 25 << 10;
    QTest::newRow("margin 5") << 5 << 2;
    QTest::newRow("margin 30") << 30 << 12;
    QTest::newRow("margin 35") << 35 << 14;
    QTest::newRow("margin 15") << 15 << 6;
    QTest::newRow("height 50") << 50 << 20;
    QTest::newRow("circle 45") << 45 << 18;
    QTest::newRow("circle 70") << 70 << 28;
    QTest::newRow("image 105") << 105 << 42;
}

void TestDimensions::designUnits()
{
    QFETCH(int, units);
    QFETCH(int, pixels);
    // One factor serves both axes, so the same expected pixels are checked for x and for y.
    DimensionsBase d;
    QCOMPARE(d.x(units), pixels);
    QCOMPARE(d.y(units), pixels);
}

// ceil(v * 0.4) against exact integer arithmetic, and the webcam menu bar
// adding up to its 230 pixels.
void TestDimensions::designUnitsExactOverRange()
{
    DimensionsBase d;
    // Every value from -20000 to 20000 is checked. The reference is 4v/10 in 64-bit integers, so
    // no floating-point error can enter the expected value.
    for (int v = -20000; v <= 20000; ++v) {
        const qint64 n = 4LL * v;
        // For n >= 0, (n + 9) / 10 is the integer ceiling: v = 3 gives n = 12 and 21/10 = 2. For
        // negative n, integer division truncates toward zero, which is the ceiling: v = -3 gives
        // -(12/10) = -1.
        const qint64 exact = n >= 0 ? (n + 9) / 10 : -((-n) / 10);
        if (d.x(v) != exact || d.y(v) != exact)
            QFAIL(qPrintable(QString("x(%1) = %2, expected %3").arg(v).arg(d.x(v)).arg(exact)));
    }
    // Every term is a multiple of 5, so each converts exactly: 10+32+2+32+12+32+14+46+6+32+12 =
    // 230, the same as 575 units * 0.4.
    const int bar = d.x(25) + d.x(80) + d.x(5) + d.x(80) + d.x(30) + d.x(80) + d.x(35) + d.x(115)
                    + d.x(15) + d.x(80) + d.x(30);
    QCOMPARE(bar, 230);
}

void TestDimensions::screenReport()
{
    // The labels are listed in the order the report writes them for one screen.
    static const char *labels[] = {
        "Manufacturer:", "Model:", "Name:", "Orientation:", "Native Orientation:",
        "Primary Orientation:", "Device Pixel Ratio:", "Size Width:", "Size Height:",
        "Physical Width:", "Physical Height:", "Geometry X:", "Geometry Y:", "Geometry Width:",
        "Geometry Height:", "Available Geometry Width:", "Available Geometry Height:",
        "Available Geometry X:", "Available Geometry Y:", "Available Size Width:",
        "Available Size Height:", "Virtual Size Width:", "Virtual Size Height:",
        "Virtual Geometry X:", "Virtual Geometry Y:", "Virtual Geometry Width:",
        "Virtual Geometry Height:", "Logical Dots Per Inch:", "Logical Dots Per Inch X:",
        "Logical Dots Per Inch Y:", "Physical Dots Per Inch:", "Physical Dots Per Inch X:",
        "Physical Dots Per Inch Y:"};
    // The count is pinned to 33, so adding or removing a label breaks this test before any
    // per-line check runs.
    constexpr int perScreen = sizeof(labels) / sizeof(labels[0]);
    QCOMPARE(perScreen, 33);

    LogCapture log;
    DimensionsBase d;
    // A's block of 33 lines comes first, then B's, so line i must carry label i % 33.
    const QStringList lines = log.linesStartingWith("[DimB] ");
    QCOMPARE(lines.size(), perScreen * 2);
    for (int i = 0; i < lines.size(); ++i) {
        const QString prefix = QString("[DimB] ") + labels[i % perScreen] + " ";
        QVERIFY2(lines.at(i).startsWith(prefix), qPrintable(lines.at(i)));
    }
    QCOMPARE(lines.at(2), QString("[DimB] Name: \"A\""));
    const QMetaEnum orientations = QMetaEnum::fromType<Qt::ScreenOrientation>();
    QScreen *a = QGuiApplication::screens().at(0);
    // A's orientation is compared with the key name of the screen's actual value, not with a
    // literal.
    QCOMPARE(lines.at(3), QString("[DimB] Orientation: ") + orientations.valueToKey(a->orientation()));
    QCOMPARE(lines.at(5), QString("[DimB] Primary Orientation: LandscapeOrientation"));
    QCOMPARE(lines.at(6), QString("[DimB] Device Pixel Ratio: 1"));
    // perScreen + k picks the same label in B's block: +2 Name, +6 ratio 1.5, +11 Geometry X 1920,
    // +14 Geometry Height 1024, and +25 Virtual Geometry Width 3200 = 1920 + 1280.
    QCOMPARE(lines.at(perScreen + 2), QString("[DimB] Name: \"B\""));
    QCOMPARE(lines.at(perScreen + 6), QString("[DimB] Device Pixel Ratio: 1.5"));
    QCOMPARE(lines.at(perScreen + 11), QString("[DimB] Geometry X: 1920"));
    QCOMPARE(lines.at(perScreen + 14), QString("[DimB] Geometry Height: 1024"));
    QCOMPARE(lines.at(perScreen + 25), QString("[DimB] Virtual Geometry Width: 3200"));
}

void TestDimensions::geometry()
{
    DimensionsBase d;
    // The virtual geometry spans both screens: width 1920 + 1280 = 3200, and height is the taller
    // 1080.
    QCOMPARE(d.screensCount(), 2);
    QCOMPARE(d.getVirtualX(), 0);
    QCOMPARE(d.getVirtualY(), 0);
    QCOMPARE(d.getVirtualWidth(), 3200);
    QCOMPARE(d.getVirtualHeight(), 1080);
    // The available geometry is that of the primary screen A. Its x and y are read from the screen
    // at run time, while its size is checked as the literal 1920x1080.
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(d.getAvailableX(), avail.x());
    QCOMPARE(d.getAvailableY(), avail.y());
    QCOMPARE(d.getAvailableWidth(), 1920);
    QCOMPARE(d.getAvailableHeight(), 1080);
    QCOMPARE(d.screenGeometryX(1), 1920);
    QCOMPARE(d.screenGeometryY(1), 0);
    QCOMPARE(d.screenGeometryWidth(1), 1280);
    QCOMPARE(d.screenGeometryHeight(1), 1024);
    QCOMPARE(d.screenGeometryWidth(0), 1920);
    // (2000, 100) lies on B because x >= 1920, while (100, 100) lies on A.
    QCOMPARE(d.getCurrentScreenWidth(2000, 100), 1280);
    QCOMPARE(d.getCurrentScreenHeight(2000, 100), 1024);
    QCOMPARE(d.getCurrentScreenWidth(100, 100), 1920);
    QCOMPARE(d.getCurrentScreenHeight(100, 100), 1080);
    // Below screen B, beside screen A: no screen there.
    QCOMPARE(d.getCurrentScreenWidth(2000, 1050), 0);
    QCOMPARE(d.getCurrentScreenHeight(2000, 1050), 0);
    // A point left of A lies on no screen and also reads as 0.
    QCOMPARE(d.getCurrentScreenWidth(-10, 10), 0);
}

void TestDimensions::screenIndexOutOfRange_data()
{
    QTest::addColumn<int>("index");
    // Indices below 0, or at or above the screen count of 2, read as 0 for every geometry field.
    QTest::newRow("-1") << -1;
    QTest::newRow("count") << 2;
    QTest::newRow("large") << 1000;
}

void TestDimensions::screenIndexOutOfRange()
{
    QFETCH(int, index);
    DimensionsBase d;
    QCOMPARE(d.screenGeometryX(index), 0);
    QCOMPARE(d.screenGeometryY(index), 0);
    QCOMPARE(d.screenGeometryWidth(index), 0);
    QCOMPARE(d.screenGeometryHeight(index), 0);
}

// The screen holding the point, else the one nearest to it. Screens: A
// (0,0) 1920x1080 and B (1920,0) 1280x1024.
void TestDimensions::availableGeometryAtAPoint_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("screen");
    QTest::newRow("on A") << QPoint(100, 100) << 0;
    QTest::newRow("A's last pixel") << QPoint(1919, 1079) << 0;
    // (1920, 0) is B's first pixel, since A ends at x 1919.
    QTest::newRow("on B") << QPoint(1920, 0) << 1;
    // (2000, 1050) is about 27 pixels below B's last row (1023) but about 81 pixels right of A's
    // last column (1919).
    QTest::newRow("below B, nearer to B") << QPoint(2000, 1050) << 1;
    // (1950, 1079) is about 31 pixels right of A but 56 below B.
    QTest::newRow("below B, nearer to A") << QPoint(1950, 1079) << 0;
    QTest::newRow("left of A") << QPoint(-10, 10) << 0;
    QTest::newRow("above A") << QPoint(500, -300) << 0;
    QTest::newRow("right of B") << QPoint(5000, 500) << 1;
}

void TestDimensions::availableGeometryAtAPoint()
{
    QFETCH(QPoint, point);
    QFETCH(int, screen);
    DimensionsBase d;
    // The expectation is the platform's own available geometry for that screen, whatever that
    // screen reports.
    QCOMPARE(d.availableGeometryAt(point.x(), point.y()),
             QGuiApplication::screens().at(screen)->availableGeometry());
}

// A 487 x 57 window wanted at a corner, kept on the screen of a reference
// point; on B (ratio 1.5) its device pixels stay on B's 1920 as well.
void TestDimensions::keptOnScreen_data()
{
    QTest::addColumn<QPoint>("wanted");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("kept");
    QTest::newRow("fits on A") << QPoint(300, 200) << QPoint(300, 200) << QPoint(300, 200);
    // 1664 + 487 = 2151 passes 1920, so the window moves left until its right edge touches 1920,
    // giving x = 1433.
    QTest::newRow("past A's right edge") << QPoint(1664, 459) << QPoint(1664, 459) << QPoint(1920 - 487, 459);
    QTest::newRow("past A's left and top edges") << QPoint(-14, -45) << QPoint(10, 10) << QPoint(0, 0);
    // 1070 + 57 passes 1080, so y becomes 1080 - 57 = 1023.
    QTest::newRow("past A's bottom edge") << QPoint(700, 1070) << QPoint(700, 1000) << QPoint(700, 1080 - 57);
    // The wanted spot reaches onto B, but the reference point (1700, 500) is on A, so the window
    // is held on A.
    QTest::newRow("onto B, kept on A") << QPoint(1800, 500) << QPoint(1700, 500) << QPoint(1920 - 487, 500);
    QTest::newRow("fits on B") << QPoint(2000, 100) << QPoint(2000, 100) << QPoint(2000, 100);
    // 487 * 1.5 = 730.5 and 793 * 1.5 = 1189.5 both round up: 1190 + 731
    // would end on B's device pixel 1921.
    QTest::newRow("past B's right edge") << QPoint(3000, 100) << QPoint(3000, 100) << QPoint(3200 - 487 - 1, 100);
    // Here the reference point is on B, so a window wanted at 1900 moves right to B's left edge at
    // 1920.
    QTest::newRow("B's left edge, kept on B") << QPoint(1900, 100) << QPoint(2000, 100) << QPoint(1920, 100);
}

void TestDimensions::keptOnScreen()
{
    QFETCH(QPoint, wanted);
    QFETCH(QPoint, at);
    QFETCH(QPoint, kept);
    DimensionsBase d;
    // The arguments are the wanted position, the window size 487x57, and the reference point that
    // chooses the screen. Past B's right edge, offset 792 gives 1188 + 731 = 1919 device pixels,
    // which ends inside B.
    QCOMPARE(d.keptOnScreen(wanted.x(), wanted.y(), 487, 57, at.x(), at.y()), kept);
}

void TestDimensions::availableSlotsAlwaysNotify()
{
    DimensionsBase d;
    // Before any slot call, the stored available size is 0x0 and the ratio is 1.0; construction
    // does not fill them from the screens.
    QCOMPARE(d.availableWidth(), 0);
    QCOMPARE(d.availableHeight(), 0);
    QCOMPARE(d.devicePixelRatio(), 1.0);
    QSignalSpy w(&d, &DimensionsBase::availableWidthChanged);
    QSignalSpy h(&d, &DimensionsBase::availableHeightChanged);
    QSignalSpy r(&d, &DimensionsBase::devicePixelRatioChanged);

    // One geometry call sets both width and height and emits each signal once.
    d.onAvailableGeometryChanged(QRect(10, 20, 800, 600));
    QCOMPARE(d.availableWidth(), 800);
    QCOMPARE(d.availableHeight(), 600);
    QCOMPARE(w.size(), 1);
    QCOMPARE(h.size(), 1);
    // Passing the values already held still emits each signal again. The last width signal carries
    // 800.
    d.onAvailableWidthChanged(800);
    d.onAvailableHeightChanged(600);
    QCOMPARE(w.size(), 2);
    QCOMPARE(h.size(), 2);
    QCOMPARE(w.last().at(0).toInt(), 800);
    // A ratio of 1.0, equal to the current one, still notifies, so two calls make two signals.
    d.onDevicePixelRatioChanged(1.0);
    d.onDevicePixelRatioChanged(1.25);
    QCOMPARE(r.size(), 2);
    QCOMPARE(d.devicePixelRatio(), 1.25);
}

void TestDimensions::helpers()
{
    DimensionsBase d;
    QCOMPARE(d.test(), 100);
    QVERIFY(d.emptyDate().isNull());
    // The capture opens after d is built, so only the applicationDirPath line is seen. That line
    // has two spaces and the path in quotes.
    LogCapture log;
    QCOMPARE(d.applicationDirPath(), QCoreApplication::applicationDirPath());
    QCOMPARE(log.lines(),
             QStringList{"applicationDirPath  \"" + QCoreApplication::applicationDirPath() + "\""});
}

VELLARO_TWO_SCREEN_TEST_MAIN(TestDimensions)
#include "tst_dimensions.moc"
