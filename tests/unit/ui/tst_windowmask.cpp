// The shapes that windows get without a compositing manager: what they keep
// must be exactly what they draw, and nothing of the recorded area.
#include "ui/windowmask.h"

#include <QGuiApplication>
#include <QWindow>
#include <QPainter>
#include <QtTest>

class TestWindowMask : public QObject
{
    Q_OBJECT

private slots:
    void frameKeepsNothingInsideTheRecordedArea_data();
    void frameKeepsNothingInsideTheRecordedArea();
    void frameKeepsTheDashesAndLeavesTheGaps();
    void toolTipKeepsBodyAndPointerOnly();
    void roundedRectCutsTheCorners();
    void roundedRectKeepsNoHalfPaintedPixel_data();
    void roundedRectKeepsNoHalfPaintedPixel();
    void appliedBeforeTheWindowShowsAndCleared();
};

void TestWindowMask::frameKeepsNothingInsideTheRecordedArea_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("lineWidth");
    QTest::newRow("400x300, 4 px line") << QSize(400, 300) << 4;
    QTest::newRow("full screen") << QSize(1920, 1080) << 4;
    QTest::newRow("tiny") << QSize(2, 2) << 4;
    QTest::newRow("wide line") << QSize(640, 480) << 10;
}

void TestWindowMask::frameKeepsNothingInsideTheRecordedArea()
{
    QFETCH(QSize, area);
    QFETCH(int, lineWidth);
    // The window exceeds the area by the line width on every side.
    const QSize window = area + QSize(2 * lineWidth, 2 * lineWidth);
    const QRegion mask = WindowMask::dashedFrame(window, lineWidth, 5, 3);
    QVERIFY(!mask.isEmpty());
    QVERIFY(QRect(QPoint(0, 0), window).contains(mask.boundingRect()));
    // The area itself and the clear strip of half the line around it.
    const int half = lineWidth / 2;
    const QRect inner = QRect(QPoint(0, 0), window).adjusted(half, half, -half, -half);
    QVERIFY2((mask & inner).isEmpty(), qPrintable(QString::number((mask & inner).rectCount())));
    // The line's visible half along all four edges.
    for (const QPoint p : {QPoint(1, 1), QPoint(window.width() - 2, 1), QPoint(window.width() - 2, window.height() - 2),
                           QPoint(1, window.height() - 2)})
        QVERIFY2(mask.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
}

void TestWindowMask::frameKeepsTheDashesAndLeavesTheGaps()
{
    const QRegion mask = WindowMask::dashedFrame(QSize(408, 308), 4, 5, 3);
    // Along the top edge from the corner: 5 drawn, 3 left out, and again.
    QString row;
    for (int x = 0; x < 24; ++x)
        row += mask.contains(QPoint(x, 0)) ? QLatin1Char('#') : QLatin1Char('.');
    QCOMPARE(row, QStringLiteral("#####...#####...#####..."));
    // Both rows of the visible half-line, and no third.
    QVERIFY(mask.contains(QPoint(2, 1)));
    QVERIFY(!mask.contains(QPoint(2, 2)));
    // About five eighths of the border is kept.
    int kept = 0;
    for (int x = 0; x < 408; ++x)
        kept += mask.contains(QPoint(x, 0)) ? 1 : 0;
    QVERIFY2(kept > 408 * 5 / 8 - 10 && kept < 408 * 5 / 8 + 10, qPrintable(QString::number(kept)));
}

void TestWindowMask::toolTipKeepsBodyAndPointerOnly()
{
    // Body above, pointer square hanging from its bottom edge.
    const QSize size(120, 50);
    const QRect body(0, 0, 120, 38);
    const QRect pointer(50, 30, 16, 16);
    const QRegion mask = WindowMask::toolTip(size, body, 4, pointer);
    QVERIFY(mask.contains(QPoint(60, 20)));
    // The pointer's tip below the body: its centre plus most of the half diagonal.
    QVERIFY(mask.contains(QPoint(58, 46)));
    // Beside the pointer, below the body: the screen shows.
    QVERIFY(!mask.contains(QPoint(10, 45)));
    QVERIFY(!mask.contains(QPoint(110, 45)));
    // Rounded corners.
    QVERIFY(!mask.contains(QPoint(0, 0)));
    QVERIFY(!mask.contains(QPoint(119, 37)));
    QVERIFY(mask.contains(QPoint(4, 4)));
    // No pixel the drawn tip covers only in part: it would show half black
    // without a compositor (along the rounded corners and the turned
    // pointer's sides).
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(body), 4, 4);
        const QPointF centre = QRectF(pointer).center();
        painter.translate(centre);
        painter.rotate(45);
        painter.translate(-centre);
        painter.drawRect(QRectF(pointer));
    }
    int partial = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int alpha = qAlpha(drawn.pixel(x, y));
            if (alpha > 0 && alpha < 255) {
                ++partial;
                QVERIFY2(!mask.contains(QPoint(x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
    QVERIFY(partial > 0);
}

void TestWindowMask::roundedRectCutsTheCorners()
{
    const QRegion mask = WindowMask::roundedRect(QSize(26, 126), 3);
    QCOMPARE(mask.boundingRect(), QRect(0, 0, 26, 126));
    for (const QPoint corner : {QPoint(0, 0), QPoint(25, 0), QPoint(0, 125), QPoint(25, 125)})
        QVERIFY(!mask.contains(corner));
    QVERIFY(mask.contains(QPoint(13, 0)));
    QVERIFY(mask.contains(QPoint(0, 63)));
}

void TestWindowMask::roundedRectKeepsNoHalfPaintedPixel_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("radius");
    QTest::newRow("notice") << QSize(368, 180) << 8;
    QTest::newRow("banner") << QSize(420, 140) << 12;
    QTest::newRow("panel") << QSize(26, 126) << 3;
}

// A window drawn as an antialiased rounded rectangle: a pixel on the curve
// that it covers only in part would show half black without a compositor,
// so the shape keeps exactly the pixels the drawing covers wholly.
void TestWindowMask::roundedRectKeepsNoHalfPaintedPixel()
{
    QFETCH(QSize, size);
    QFETCH(int, radius);
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    }
    const QRegion mask = WindowMask::roundedRect(size, radius);
    int partial = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int alpha = qAlpha(drawn.pixel(x, y));
            QCOMPARE(mask.contains(QPoint(x, y)), alpha == 255);
            partial += alpha > 0 && alpha < 255 ? 1 : 0;
        }
    }
    // The curve has half-painted pixels to leave out.
    QVERIFY(partial > 0);
}

void TestWindowMask::appliedBeforeTheWindowShowsAndCleared()
{
    QWindow window;
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 48, 38);
    WindowMask::apply(nullptr, QRegion(0, 0, 1, 1));
    const QRegion frame = WindowMask::dashedFrame(window.size(), 4, 5, 3);
    WindowMask::apply(&window, frame);
    // The native window exists, with its shape, while still hidden.
    QVERIFY(window.handle());
    QVERIFY(!window.isVisible());
    QCOMPARE(window.mask(), frame);
    WindowMask::clear(&window);
    QVERIFY(window.mask().isEmpty());
    WindowMask::clear(nullptr);
}

QTEST_MAIN(TestWindowMask)
#include "tst_windowmask.moc"
