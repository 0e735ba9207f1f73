// The screenshot road on a scaled screen (the application started with
// QT_SCALE_FACTOR 1.25 to 2, as a user of a 125 % to 200 % desktop runs it),
// driven as a user would over a desktop whose pixels all differ from their
// neighbours', where any resampling or a pixel too many or too few shows: the
// screenshot holds exactly the pixels from the press point to the release
// point, up to the screen's last pixel, as the size label says, and the
// recording is handed the same pixels; a frame drawn from one screen point
// to another lies at those points of the copied picture, resizing the editor
// and back leaves the window and the frame as they were, and the copy is the
// screen's own pixels. Runs in a world of its own (see CMakeLists.txt): it
// moves the pointer, presses global keys and owns the clipboard.
#include "tests/e2e/screenshot/editordriver.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRegularExpression>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace road;

namespace {

// The area dragged, in screen pixels, corner to corner.
const QPoint kFrom(400, 300);
const QPoint kTo(1000, 700);
// A blue square in the area, by which the picture is found in the editor.
const QRect kMarker(10, 10, 20, 20);
const QColor kBlue(0, 0, 255);

// Pixels of the desktop: one-pixel columns left of the area's middle, rows
// right of it, the marker; around the area greys that change from each pixel
// to the next, across and down.
QColor desktopAt(int x, int y)
{
    const QPoint p = QPoint(x, y) - kFrom;
    if (x < kFrom.x() || y < kFrom.y() || x > kTo.x() + 20 || y > kTo.y() + 20) {
        const int grey = 100 + 12 * ((2 * x + 3 * y) % 5);
        return QColor(grey, grey, grey);
    }
    if (kMarker.contains(p))
        return kBlue;
    const bool dark = p.x() < 300 ? p.x() % 2 == 0 : p.y() % 2 == 0;
    return dark ? QColor(20, 20, 20) : QColor(235, 235, 235);
}

// A selection from a press between the units of every scale to the screen's
// last pixel.
const QPoint kEdgePress(401, 301);
const QPoint kLastPixel(1919, 1079);

// Where the frame is drawn, in pixels of the picture from its corner.
const QPoint kFrameFrom(101, 83);
const QPoint kFrameTo(497, 301);

// A logical position of the application at `scale` on the screen.
QPoint onScreen(double x, double y, double scale)
{
    return QPoint(int(x * scale), int(y * scale));
}

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// The middle of the red run crossing a line of the picture near `around`,
// or -1: along a row when `across`, else down a column.
double redMiddle(const QImage &picture, bool across, int line, int around)
{
    int first = -1;
    int last = -1;
    for (int v = around - 20; v <= around + 20; ++v) {
        const QRgb pixel = across ? picture.pixel(v, line) : picture.pixel(line, v);
        if (isRed(pixel)) {
            if (first < 0)
                first = v;
            last = v;
        }
    }
    return first < 0 ? -1 : (first + last) / 2.0;
}

// The text tesseract reads in a picture of one line of digits and "x".
QString readDigits(const QImage &image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("label.png"));
    // Larger, grey, on white: as the reader reads best.
    image.convertToFormat(QImage::Format_Grayscale8)
        .scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(path);
    QProcess p;
    // One thread: a line of digits reads as fast with one, and the reader's
    // threads would take cores from the tests running beside it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    e2e::endsWithTheTest(p);
    p.start(QStringLiteral("tesseract"), {path, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("7"),
                                          QStringLiteral("-c"), QStringLiteral("tessedit_char_whitelist=0123456789x")});
    if (!p.waitForFinished(30000))
        return QStringLiteral("(tesseract did not finish)");
    return QString::fromLatin1(p.readAllStandardOutput()).simplified();
}

// What the size label in `label` reads once it reads `expected`, else what
// it read last: read anew whenever its pixels change, as it is drawn with
// the menu or after it.
QString readLabel(const QRect &label, const QString &expected)
{
    QImage last;
    QString read;
    waitFor([&] {
        const QImage shown = screen().copy(label);
        if (shown != last) {
            last = shown;
            read = readDigits(shown);
        }
        return read == expected;
    }, 15000);
    return read;
}

// The hotkey, pressed once more if the first never reached it (see
// selectArea): true once the selection's window shows.
bool openSelection(App &app)
{
    const int asked = app.count(QStringLiteral("[AC]: captureScreenSkins"));
    if (!app.pressHotkey())
        return false;
    if (!app.waitForLine(QStringLiteral("[AC]: captureScreenSkins"), 10000, asked)
        && !(app.pressHotkey() && app.waitForLine(QStringLiteral("[AC]: captureScreenSkins"), 20000, asked)))
        return false;
    if (!waitFor([&] { return app.hasWindow(kFullScreen); }, 30000))
        return false;
    QTest::qWait(300);
    return true;
}

// The pixels of `shot` that differ from the desktop's from `corner` on:
// empty when none, else how many and the first.
QString differences(const QImage &shot, const QImage &desktop, QPoint corner)
{
    int changed = 0;
    QString first;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb want = desktop.pixel(corner + QPoint(x, y));
            if ((shot.pixel(x, y) & 0xffffff) != (want & 0xffffff) && changed++ == 0)
                first = QStringLiteral("(%1, %2) is %3, the screen's %4")
                            .arg(x)
                            .arg(y)
                            .arg(QColor(shot.pixel(x, y)).name(), QColor(want).name());
        }
    return changed ? QStringLiteral("%1 pixels differ from the screen, first %2").arg(changed).arg(first) : QString();
}

} // namespace

class TestScaledE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void copyIsThePicturesPixelsWithTheFrameWhereDrawn_data();
    void copyIsThePicturesPixelsWithTheFrameWhereDrawn();
    void capturesReachTheScreensLastPixel_data();
    void capturesReachTheScreensLastPixel();

private:
    // A screenshot and a recording of the area from kEdgePress to the
    // screen's last pixel, through the action menu.
    void captureToTheScreensEdge(App &app, double scale);

    std::unique_ptr<QWidget> m_desktop;
    QImage m_shownDesktop;
};

void TestScaledE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    for (const char *tool : {"xdotool", "tesseract"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is not installed (scripts/setup-deps.sh)").arg(QLatin1String(tool))));
    m_shownDesktop = QImage(kFullScreen.size(), QImage::Format_RGB32);
    for (int y = 0; y < kFullScreen.height(); ++y)
        for (int x = 0; x < kFullScreen.width(); ++x)
            m_shownDesktop.setPixel(x, y, desktopAt(x, y).rgb());
    m_desktop = std::make_unique<QWidget>(nullptr, Qt::ToolTip);
    m_desktop->setGeometry(kFullScreen);
    m_desktop->setAutoFillBackground(true);
    QPalette palette = m_desktop->palette();
    palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(m_shownDesktop)));
    m_desktop->setPalette(palette);
    m_desktop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_desktop.get()));
}

void TestScaledE2e::cleanup()
{
    xdotool({"mousemove", "5", "1070"});
}

void TestScaledE2e::copyIsThePicturesPixelsWithTheFrameWhereDrawn_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("125 %") << 1.25;
    QTest::newRow("150 %") << 1.5;
}

void TestScaledE2e::copyIsThePicturesPixelsWithTheFrameWhereDrawn()
{
    QFETCH(double, scale);
    App app;
    app.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    QVERIFY(app.start());

    // The selection in the application's units, as the pointer gives it, and
    // the pixels a screenshot of it takes: those from the press point to the
    // release point, both included.
    const QRect selection(QPoint(qRound(kFrom.x() / scale), qRound(kFrom.y() / scale)),
                          QPoint(qRound(kTo.x() / scale), qRound(kTo.y() / scale)));
    const QSize pixels(kTo.x() - kFrom.x() + 1, kTo.y() - kFrom.y() + 1);
    const QPoint corner = kFrom;
    const QRectF menu(selection.x(), selection.bottom() + 1 + 5, 344, 60);

    QVERIFY(openSelection(app));
    QVERIFY(drag(kFrom, kTo));
    const QPoint menuInside = onScreen(menu.x() + 5, menu.y() + 30, scale);
    QVERIFY(waitFor([&] { return QColor(screen().pixel(menuInside)) == Qt::white; }, 30000));

    // The size label reads the screenshot's pixels.
    const QRect label(onScreen(menu.x() + 202, menu.y() + 5, scale), onScreen(menu.right(), menu.bottom() - 5, scale));
    const QString size = QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height());
    QCOMPARE(readLabel(label, size), size);

    const QList<QRect> before = app.visibleWindows();
    QVERIFY(click(onScreen(menu.x() + 31, menu.y() + 30, scale)));
    QRect editor;
    QVERIFY(waitFor([&] {
        for (const QRect &r : app.visibleWindows())
            if (!before.contains(r) && r != kFullScreen && r.width() >= int(452 * scale) - 1)
                editor = r;
        return editor.isValid();
    }, 10000));
    const QSizeF editorUnits = QSizeF(editor.size()) / scale;

    // The picture in the editor, by its marker.
    QPoint origin;
    QVERIFY(waitFor([&] {
        const QImage shown = screen();
        for (int y = editor.top(); y < editor.bottom(); ++y)
            for (int x = editor.left(); x < editor.right(); ++x)
                if (nearColour(shown.pixel(x, y), kBlue) && nearColour(shown.pixel(x + 19, y + 19), kBlue)) {
                    origin = QPoint(x, y) - kMarker.topLeft();
                    return true;
                }
        return false;
    }, 10000));

    // A frame with the rectangle tool, from one screen point to another.
    QVERIFY(click(editor.topLeft() + onScreen(units(70), toolY(1), scale)));
    QVERIFY(drag(origin + kFrameFrom, origin + kFrameTo));
    // Drawn: red across its top edge, wherever exactly it lies.
    QVERIFY(waitFor([&] {
        const QImage shown = screen();
        for (int dy = -10; dy <= 10; ++dy)
            if (isRed(shown.pixel(origin + QPoint((kFrameFrom.x() + kFrameTo.x()) / 2, kFrameFrom.y() + dy))))
                return true;
        return false;
    }, 5000));

    // The grip out and back: the window and the frame as they were.
    const QPoint grip = editor.topLeft()
                        + onScreen(editorUnits.width() - units(40) - units(20),
                                   editorUnits.height() - units(40) - units(20), scale);
    QVERIFY(drag(grip, grip + QPoint(151, 93)));
    QRect larger;
    QVERIFY(waitFor([&] {
        for (const QRect &r : app.visibleWindows())
            if (r.topLeft() == editor.topLeft() && r.width() > editor.width() + 100)
                larger = r;
        return larger.isValid();
    }, 10000));
    QTest::qWait(300);
    QVERIFY(drag(grip + QPoint(151, 93), grip));
    QRect back;
    waitFor([&] {
        for (const QRect &r : app.visibleWindows())
            if (r.topLeft() == editor.topLeft() && r.width() < larger.width())
                back = r;
        return back.isValid() && back.size() == editor.size();
    }, 10000);
    QCOMPARE(back, editor);

    // Copied: the screen's own pixels, the frame's edges where the pointer was.
    const QPoint copy = editor.topLeft()
                        + onScreen(units(140) + units(20) + units(136) + units(3) + units(144) / 2,
                                   back.height() / scale - units(123) / 2.0, scale);
    QVERIFY(click(copy));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: copyToClipboardClicked"), 10000));
    const QImage copied = copiedPicture();
    QVERIFY2(!copied.isNull(), "no picture on the clipboard");
    QCOMPARE(copied.size(), pixels);
    const QRect frame(kFrameFrom, kFrameTo);
    const int band = 12;
    const QRegion line = QRegion(frame.adjusted(-band, -band, band, band))
                         - QRegion(frame.adjusted(band, band, -band, -band));
    int changed = 0;
    QString first;
    for (int y = 0; y < copied.height(); ++y)
        for (int x = 0; x < copied.width(); ++x)
            if (!line.contains(QPoint(x, y)) && QColor(copied.pixel(x, y)) != desktopAt(corner.x() + x, corner.y() + y)
                && changed++ == 0)
                first = QStringLiteral("(%1, %2) is %3, the screen's %4")
                            .arg(x)
                            .arg(y)
                            .arg(QColor(copied.pixel(x, y)).name(), desktopAt(corner.x() + x, corner.y() + y).name());
    QVERIFY2(changed == 0, qPrintable(QStringLiteral("%1 pixels differ from the screen, first %2").arg(changed).arg(first)));
    // The pointer pressed and released on the picture's pixels kFrameFrom
    // and kFrameTo as the editor showed them: the edges lie there, within
    // one pixel.
    const int midY = (kFrameFrom.y() + kFrameTo.y()) / 2;
    const int midX = (kFrameFrom.x() + kFrameTo.x()) / 2;
    const QList<double> found = {redMiddle(copied, true, midY, kFrameFrom.x()), redMiddle(copied, true, midY, kFrameTo.x()),
                                 redMiddle(copied, false, midX, kFrameFrom.y()), redMiddle(copied, false, midX, kFrameTo.y())};
    const QList<double> wanted = {double(kFrameFrom.x()), double(kFrameTo.x()), double(kFrameFrom.y()),
                                  double(kFrameTo.y())};
    for (qsizetype i = 0; i < found.size(); ++i)
        QVERIFY2(found[i] >= 0 && qAbs(found[i] - wanted[i]) <= 1.0,
                 qPrintable(QStringLiteral("frame edge %1 at %2, the pointer at %3").arg(i).arg(found[i]).arg(wanted[i])));

    // The copy's notice in the screen's bottom-right corner goes after a
    // while; the next capture reaches there.
    QVERIFY(waitFor([&] {
        return !app.hasWindow([](const QRect &r) { return r != kFullScreen && r.contains(kLastPixel); });
    }, 20000));
    captureToTheScreensEdge(app, scale);
}

void TestScaledE2e::capturesReachTheScreensLastPixel_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("175 %") << 1.75;
    QTest::newRow("200 %") << 2.0;
}

void TestScaledE2e::capturesReachTheScreensLastPixel()
{
    QFETCH(double, scale);
    App app;
    app.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    QVERIFY(app.start());
    captureToTheScreensEdge(app, scale);
}

void TestScaledE2e::captureToTheScreensEdge(App &app, double scale)
{
    // The overlay's units; the menu of a selection that reaches the bottom
    // lies inside it, along its bottom from its left edge.
    const int width = qRound(kFullScreen.width() / scale);
    const int height = qRound(kFullScreen.height() / scale);
    const int below = std::min(qRound(kLastPixel.y() / scale), height) + 1;
    const QRectF menu(std::min(qRound(kEdgePress.x() / scale), width - 344), below - 65, 344, 60);
    const QPoint menuInside = onScreen(menu.x() + 5, menu.y() + 30, scale);
    const QRect pixels(kEdgePress, kLastPixel);

    const QString work = app.dataDir() + QStringLiteral("/Records/screenshot.png");
    QFile::remove(work);
    QVERIFY(openSelection(app));
    QVERIFY(drag(kEdgePress, kLastPixel));
    QVERIFY(waitFor([&] { return QColor(screen().pixel(menuInside)) == Qt::white; }, 30000));
    const QRect label(onScreen(menu.x() + 202, menu.y() + 5, scale), onScreen(menu.right(), menu.bottom() - 5, scale));
    const QString size = QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height());
    QCOMPARE(readLabel(label, size), size);
    QVERIFY(click(onScreen(menu.x() + 31, menu.y() + 30, scale)));
    QImage shot;
    QVERIFY2(waitFor([&] { return shot.load(work); }, 10000), "no screenshot written");
    QCOMPARE(shot.size(), pixels.size());
    const QString differ = differences(shot, m_shownDesktop, pixels.topLeft());
    QVERIFY2(differ.isEmpty(), qPrintable(differ));

    // The same area recorded: the recorder is handed its pixels, less the
    // last column or row of an odd size.
    const QString handedLine = QStringLiteral("[AC]: selRect:");
    const int handed = app.count(handedLine);
    QVERIFY(openSelection(app));
    QVERIFY(drag(kEdgePress, kLastPixel));
    QVERIFY(waitFor([&] { return QColor(screen().pixel(menuInside)) == Qt::white; }, 30000));
    QVERIFY(click(onScreen(menu.x() + 80, menu.y() + 30, scale)));
    QVERIFY(app.waitForLine(handedLine, 10000, handed));
    const QStringList lines = app.lines().filter(handedLine);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("pos:\\s+(-?\\d+) x (-?\\d+)\\s+WxH:\\s+(\\d+) x (\\d+)")).match(lines.last());
    QVERIFY2(m.hasMatch(), qPrintable(lines.last()));
    QCOMPARE(QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()),
             QRect(kEdgePress, QSize(pixels.width() & ~1, pixels.height() & ~1)));
}

QTEST_MAIN(TestScaledE2e)
#include "tst_scaled_e2e.moc"
