// The screenshot road with the real application, driven as a user would:
// the hotkey, a dragged area over a known picture, the screenshot button,
// then the editor window with the picture at its size, a frame drawn on it,
// and copy, save or delete. Runs in a world of its own (see CMakeLists.txt):
// it moves the pointer, presses global keys and owns the clipboard; the
// opening case runs without and with a compositing manager.
#include "tests/e2e/road/appdriver.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QMimeData>
#include <QRegion>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace road;

namespace {

// Design units to pixels, as the application computes them.
constexpr int units(int v) { return (v * 4 + 9) / 10; }

// The editor of the 400 x 300 area: 400 + 160 + 100 units across, the
// minimum height down.
constexpr int kEditorWidth = 400 + units(160) + units(100);
constexpr int kEditorHeight = units(1200);
// Where the picture lies in the editor: the content panel begins 140 units
// in, the picture area 20 units above the header's bottom and ends at the
// action bar; the picture is centred in it.
constexpr int kPanelLeft = units(140);
constexpr int kAreaTop = units(110) - units(20);
constexpr int kAreaWidth = kEditorWidth - kPanelLeft;
constexpr int kAreaHeight = kEditorHeight - kAreaTop - units(123);
const QPoint kPictureInEditor(kPanelLeft + (kAreaWidth - 400) / 2, kAreaTop + (kAreaHeight - 300) / 2);
// The rectangle tool, second in the column that starts 40 units into its
// frame 160 units from the top; the action buttons along the bar.
const QPoint kRectTool(units(70), units(160) + units(40) + units(120) + units(60));
constexpr int kBarMiddle = kEditorHeight - units(123) / 2;
constexpr int kShareWidth = units(136);
constexpr int kButtonWidth = units(144);
constexpr int kSeparator = units(3);
const QPoint kCopyButton(kPanelLeft + units(20) + kShareWidth + kSeparator + kButtonWidth / 2, kBarMiddle);
const QPoint kSaveButton(kCopyButton.x() + kButtonWidth + kSeparator, kBarMiddle);
const QPoint kDeleteButton(kSaveButton.x() + kButtonWidth + kSeparator, kBarMiddle);

// The known picture under the dragged area: orange left half, teal right
// half, a black square 20 pixels in from its top left corner.
const QColor kOrange(255, 128, 0);
const QColor kTeal(0, 128, 128);
const QRect kSquare(20, 20, 30, 30);

QColor patternAt(int x, int y)
{
    if (kSquare.contains(x, y))
        return Qt::black;
    return x < 200 ? kOrange : kTeal;
}

// The frame drawn on the teal half, in picture pixels.
const QPoint kFrameFrom(250, 80);
const QPoint kFrameTo(360, 220);

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

// How many pixels of the picture's known places match the pattern.
int patternMismatches(const QImage &picture, QPoint origin)
{
    int wrong = 0;
    for (const QPoint p : {QPoint(25, 25), QPoint(45, 45), QPoint(5, 5), QPoint(100, 150), QPoint(195, 290),
                           QPoint(205, 10), QPoint(395, 295), QPoint(300, 40)})
        if (!near(picture.pixelColor(origin + p), patternAt(p.x(), p.y())))
            ++wrong;
    return wrong;
}

// Pixels along the frame's top edge that are not the teal beneath it.
int frameLinePixels(const QImage &picture, QPoint origin)
{
    int n = 0;
    for (int x = kFrameFrom.x() + 10; x < kFrameTo.x() - 10; x += 5)
        for (int dy = -3; dy <= 3; ++dy)
            if (!near(picture.pixelColor(origin + QPoint(x, kFrameFrom.y() + dy)), kTeal)) {
                ++n;
                break;
            }
    return n;
}

// The style panel and its popups, as they are laid out: the transparent
// margin around what they draw, the collapsed panel with its dots button, the
// expanded bar's height, the two popups' sizes.
constexpr int kRootSpacing = units(15);
const QSize kCollapsedPanel(units(100) + units(40) + units(75) + 2 * kRootSpacing, units(60) + 2 * kRootSpacing);
const QRect kDotsInPanel(kRootSpacing + units(40), kRootSpacing + (units(60) - units(50)) / 2, units(100), units(50));
constexpr int kExpandedHeight = units(111) + 2 * kRootSpacing;
const QSize kFontPopup(units(650), units(500));
const QSize kColourPopup(units(500) + 2 * kRootSpacing, units(500) + 2 * kRootSpacing);
const QColor kPanelPurple(0x51, 0x00, 0xa4);
const QColor kHoverTint(0xF3, 0xE8, 0xFF);
// The comment-bubble tool, first in the column, and the tool column's top.
const QPoint kNoteTool(units(70), units(160) + units(40) + units(60));
constexpr int kToolColumnTop = units(160);
// Where the comment bubble's tip goes on the picture: clear of the black
// square, so the panel above it lies over the orange and teal halves.
const QPoint kBubbleTip(150, 60);

bool isBlack(QRgb pixel)
{
    return qRed(pixel) <= 30 && qGreen(pixel) <= 30 && qBlue(pixel) <= 30;
}

// How many pixels of `area` on the screen match.
int countPixels(const QImage &shown, const QRegion &area, const std::function<bool(QRgb)> &matches)
{
    int n = 0;
    for (const QRect &r : area)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (matches(shown.pixel(x, y)))
                    ++n;
    return n;
}

// The band of `margin` pixels along the inside of a window's edges.
QRegion edgeBand(const QRect &window, int margin)
{
    return QRegion(window) - QRegion(window.adjusted(margin, margin, -margin, -margin));
}

int catalogueRows(const QString &dir)
{
    const QString name = QUuid::createUuid().toString();
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dir + QStringLiteral("/vellaro.sqlite"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM files")) && q.next())
                rows = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

} // namespace

class TestScreenshotE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void editorShowsThePictureAtItsSize_data();
    void editorShowsThePictureAtItsSize();
    void copyPutsPictureAndFrameOnTheClipboard();
    void saveWritesTheChosenFileAndCatalogues();
    void deleteAfterYesLeavesNothing();
    void styleWindowsAndToolTipShowWhatTheyDraw_data();
    void styleWindowsAndToolTipShowWhatTheyDraw();

private:
    // Hotkey, drag and screenshot button: the editor's place once it shows.
    QRect openEditor(App &app);
    // A frame dragged on the picture with the rectangle tool.
    bool drawFrame(const QRect &editor);

    std::unique_ptr<QWidget> m_desktop;
    Compositor m_compositor;
};

void TestScreenshotE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    for (const char *tool : {"xdotool", "xcompmgr"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    // A grey desktop with the known picture where the area is dragged.
    QImage desktop(kFullScreen.size(), QImage::Format_RGB32);
    desktop.fill(QColor(128, 128, 128));
    for (int y = 0; y < kArea.height(); ++y)
        for (int x = 0; x < kArea.width(); ++x)
            desktop.setPixelColor(kArea.topLeft() + QPoint(x, y), patternAt(x, y));
    m_desktop = std::make_unique<QWidget>(nullptr, Qt::ToolTip);
    m_desktop->setGeometry(kFullScreen);
    m_desktop->setAutoFillBackground(true);
    QPalette palette = m_desktop->palette();
    palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(desktop)));
    m_desktop->setPalette(palette);
    m_desktop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_desktop.get()));
}

void TestScreenshotE2e::cleanup()
{
    m_compositor.stop();
    xdotool({"mousemove", "5", "1070"});
}

QRect TestScreenshotE2e::openEditor(App &app)
{
    if (!selectArea(app) || !click(kScreenshotButton))
        return {};
    if (!app.waitForLine(QStringLiteral("[UIC]: showImageEditorDialog"), 10000))
        return {};
    QRect editor;
    waitFor([&] {
        for (const QRect &r : app.visibleWindows())
            if (r.size() == QSize(kEditorWidth, kEditorHeight))
                editor = r;
        return editor.isValid();
    }, 10000);
    if (editor.isValid()) {
        // Drawn once the picture is where it belongs.
        waitFor([&] { return patternMismatches(screen(), editor.topLeft() + kPictureInEditor) == 0; }, 5000);
    }
    return editor;
}

bool TestScreenshotE2e::drawFrame(const QRect &editor)
{
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    return click(editor.topLeft() + kRectTool) && drag(picture + kFrameFrom, picture + kFrameTo)
           && waitFor([&] { return frameLinePixels(screen(), picture) > 10; }, 5000);
}

void TestScreenshotE2e::editorShowsThePictureAtItsSize_data()
{
    QTest::addColumn<bool>("composition");
    QTest::newRow("without composition") << false;
    QTest::newRow("with composition") << true;
}

void TestScreenshotE2e::editorShowsThePictureAtItsSize()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY2(editor.isValid(), "no editor window of the picture's size");
    const QImage shown = screen();
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    QCOMPARE(patternMismatches(shown, picture), 0);
    // Not stretched: white just beyond the picture's right and bottom edges.
    QVERIFY(near(shown.pixelColor(picture + QPoint(405, 150)), Qt::white));
    QVERIFY(near(shown.pixelColor(picture + QPoint(200, 305)), Qt::white));
    // The rounded corner and the part of the tool column's height that the
    // panel does not cover show the desktop, never black.
    const QColor corner = shown.pixelColor(editor.topLeft() + QPoint(kPanelLeft + 1, 1));
    QVERIFY2(near(corner, QColor(128, 128, 128)), qPrintable(corner.name()));
    const QColor besideColumn = shown.pixelColor(editor.topLeft() + QPoint(5, 10));
    QVERIFY2(near(besideColumn, QColor(128, 128, 128)), qPrintable(besideColumn.name()));
}

void TestScreenshotE2e::copyPutsPictureAndFrameOnTheClipboard()
{
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    QVERIFY(click(editor.topLeft() + kCopyButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: copyToClipboardClicked"), 10000));
    QVERIFY(waitFor([&] { return !app.hasWindow(editor); }, 10000));

    QImage copied;
    QVERIFY(waitFor([&] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(QStringLiteral("image/png"))
               && copied.loadFromData(data->data(QStringLiteral("image/png")), "PNG");
    }, 10000));
    QCOMPARE(copied.size(), kArea.size());
    QCOMPARE(patternMismatches(copied, QPoint(0, 0)), 0);
    QVERIFY2(frameLinePixels(copied, QPoint(0, 0)) > 10, "the frame is not in the copied picture");
    // Inside the frame the picture shows through.
    QVERIFY(near(copied.pixelColor(300, 150), kTeal));
}

void TestScreenshotE2e::saveWritesTheChosenFileAndCatalogues()
{
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    QTemporaryDir chosen;
    const QString target = chosen.filePath(QStringLiteral("annotated.png"));
    QVERIFY(click(editor.topLeft() + kSaveButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: saveFileClicked"), 10000));
    // The save question: the name field has the focus; a whole path goes in.
    QVERIFY(waitFor([&] {
        return !xdotoolOutput({"search", "--onlyvisible", "--name", "Save file"}).trimmed().isEmpty();
    }, 10000));
    QTest::qWait(500);
    QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+a"}));
    QVERIFY(xdotool({"type", "--delay", "5", target}));
    QVERIFY(xdotool({"key", "Return"}));

    QVERIFY(waitFor([&] { return !app.hasWindow(editor); }, 10000));
    QCOMPARE(QImageReader::imageFormat(target), QByteArray("png"));
    QImageReader reader(target);
    const QImage saved = reader.read();
    QVERIFY2(!saved.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(saved.size(), kArea.size());
    QCOMPARE(saved.text(QStringLiteral("devicePixelRatio")).toDouble(), 1.0);
    QCOMPARE(patternMismatches(saved, QPoint(0, 0)), 0);
    QVERIFY(frameLinePixels(saved, QPoint(0, 0)) > 10);
    QVERIFY(waitFor([&] { return catalogueRows(app.catalogueDir()) == 1; }, 10000));
    QCOMPARE(filesIn(app.filesDir()).size(), 1);
}

void TestScreenshotE2e::deleteAfterYesLeavesNothing()
{
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    const QSize questionSize(units(1170), units(550));
    QVERIFY(click(editor.topLeft() + kDeleteButton));
    QRect question;
    QVERIFY(waitFor([&] {
        for (const QRect &r : app.visibleWindows())
            if (r.size() == questionSize)
                question = r;
        return question.isValid();
    }, 10000));
    QTest::qWait(300);
    // YES: the right half of the band along the question's bottom.
    QVERIFY(click(question.topLeft() + QPoint(question.width() * 3 / 4, question.height() - units(55))));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: deleteFile"), 10000));
    QVERIFY(waitFor([&] { return !app.hasWindow(editor) && !app.hasWindow(question); }, 10000));
    QCOMPARE(filesIn(app.filesDir()), QStringList());
    const int rows = catalogueRows(app.catalogueDir());
    QVERIFY2(rows <= 0, qPrintable(QString::number(rows)));
    QVERIFY(app.running());
}

void TestScreenshotE2e::styleWindowsAndToolTipShowWhatTheyDraw_data()
{
    QTest::addColumn<bool>("composition");
    QTest::newRow("without composition") << false;
    QTest::newRow("with composition") << true;
}

// A comment bubble's style panel, collapsed and expanded, its font and colour
// popups and the tool column's tooltip show what they draw and the screen
// around it, never black; the panel's buttons are tinted only under the
// pointer.
void TestScreenshotE2e::styleWindowsAndToolTipShowWhatTheyDraw()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    const QPoint picture = editor.topLeft() + kPictureInEditor;

    // The application's windows other than these: the help tooltips above the
    // panel are black by design.
    const auto othersThan = [&](const QList<QRect> &mine) {
        QRegion others;
        for (const QRect &r : app.visibleWindows())
            if (!mine.contains(r) && r != kFullScreen)
                others |= r;
        return others;
    };
    const auto windowOfSize = [&](const std::function<bool(const QRect &)> &matches) {
        QRect found;
        waitFor([&] {
            for (const QRect &r : app.visibleWindows())
                if (matches(r))
                    found = r;
            return found.isValid();
        }, 10000);
        return found;
    };

    // The new bubble shows the collapsed panel: the dots button and, around
    // it, the picture.
    QVERIFY(drag(picture + kBubbleTip, picture + kBubbleTip + QPoint(4, 4)));
    const QRect panel = windowOfSize([](const QRect &r) { return r.size() == kCollapsedPanel; });
    QVERIFY2(panel.isValid(), "no collapsed style panel");
    const QRect dots = kDotsInPanel.translated(panel.topLeft());
    int black = -1;
    QVERIFY2(waitFor([&] {
        const QImage shown = screen();
        black = countPixels(shown, QRegion(panel) - dots, isBlack);
        return black == 0 && nearColour(shown.pixel(dots.topLeft() + QPoint(6, 10)), kPanelPurple);
    }, 5000), qPrintable(QStringLiteral("%1 black pixels around the dots button").arg(black)));

    // Expanded under the pointer, which comes down onto the button's top edge.
    const QPoint onDots = dots.topLeft() + QPoint(6, 1);
    QVERIFY(xdotool({"mousemove", QString::number(onDots.x() + 8), QString::number(onDots.y() - 4)}));
    QVERIFY(xdotool({"mousemove", QString::number(onDots.x()), QString::number(onDots.y())}));
    const QRect bar = windowOfSize([&](const QRect &r) {
        return r.topLeft() == panel.topLeft() && r.height() == kExpandedHeight;
    });
    QVERIFY2(bar.isValid(), "the panel did not expand");
    const QRect inner = bar.adjusted(kRootSpacing, kRootSpacing, -kRootSpacing, -kRootSpacing);
    const auto isTint = [](QRgb p) { return nearColour(p, kHoverTint); };
    // At rest over the font button, the first control: the buttons right of
    // it (Bold, Italic, Underline among them) are white. Along a row through
    // the buttons' tops, the tint under the pointer ends where that button does.
    int tinted = -1;
    QVERIFY2(waitFor([&] {
        const QImage shown = screen();
        int end = onDots.x();
        while (end < inner.right() && isTint(shown.pixel(end, inner.top() + 10)))
            ++end;
        tinted = countPixels(shown, QRect(QPoint(end, inner.top()), inner.bottomRight()), isTint);
        return tinted == 0 && nearColour(shown.pixel(inner.left() + 8, inner.center().y()), Qt::white);
    }, 5000), qPrintable(QStringLiteral("%1 hover-tinted pixels away from the pointer").arg(tinted)));
    // Then on the percentage label, off every button: nothing is tinted, and
    // the margin shows the screen. The label is the row's last control; the
    // row ends (75 - 40) units before the bar's right edge.
    const QPoint label(bar.left() + bar.width() - kRootSpacing - (units(75) - units(40)) - units(80) / 2,
                       bar.center().y());
    QVERIFY(xdotool({"mousemove", QString::number(label.x()), QString::number(label.y())}));
    QVERIFY2(waitFor([&] {
        const QImage shown = screen();
        const QRegion others = othersThan({bar, editor});
        black = countPixels(shown, edgeBand(bar, kRootSpacing) - others, isBlack);
        tinted = countPixels(shown, QRegion(inner) - others, isTint);
        return black == 0 && tinted == 0 && nearColour(shown.pixel(inner.left() + 8, inner.center().y()), Qt::white);
    }, 5000), qPrintable(QStringLiteral("expanded: %1 black pixels in the margin, %2 hover-tinted pixels away "
                                        "from the pointer").arg(black).arg(tinted)));

    // The font popup under the font button, the first control.
    const QPoint fontButton(inner.left() + units(40) + 10, inner.center().y());
    const auto popupShowsItsBody = [&](const QRect &popup) {
        return waitFor([&] {
            const QImage shown = screen();
            black = countPixels(shown, edgeBand(popup, kRootSpacing) - othersThan({popup, bar, editor}), isBlack);
            return black == 0 && nearColour(shown.pixel(popup.topLeft() + QPoint(kRootSpacing + 3, kRootSpacing + 3)),
                                            Qt::white);
        }, 5000);
    };
    QVERIFY(click(fontButton));
    QRect popup = windowOfSize([](const QRect &r) { return r.size() == kFontPopup; });
    QVERIFY2(popup.isValid(), "no font popup");
    QVERIFY2(popupShowsItsBody(popup), qPrintable(QStringLiteral("font popup: %1 black pixels").arg(black)));
    QVERIFY(click(fontButton));
    QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));

    // The text-colour button: the first one with the text's red bar along
    // its bottom.
    QPoint colourButton;
    const QImage shown = screen();
    for (int x = inner.left(); x < inner.right() && colourButton.isNull(); ++x)
        for (int y = inner.center().y(); y < inner.bottom() && colourButton.isNull(); ++y)
            if (nearColour(shown.pixel(x, y), Qt::red, 40))
                colourButton = QPoint(x + units(70) / 2, inner.center().y() - units(10));
    QVERIFY2(!colourButton.isNull(), "no text-colour button");
    QVERIFY(click(colourButton));
    popup = windowOfSize([](const QRect &r) { return r.size() == kColourPopup; });
    QVERIFY2(popup.isValid(), "no colour popup");
    QVERIFY2(popupShowsItsBody(popup), qPrintable(QStringLiteral("colour popup: %1 black pixels").arg(black)));
    QVERIFY(click(colourButton));
    QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));

    // The comment-bubble tool's tooltip reaches left over the corner above
    // the tool column: its black body and white text show there as well.
    QVERIFY(xdotool({"mousemove", QString::number(editor.left() + kNoteTool.x()),
                     QString::number(editor.top() + kNoteTool.y())}));
    const QRect corner(editor.left(), editor.top() + kAreaTop / 2, kPanelLeft, kToolColumnTop - kAreaTop / 2);
    int white = -1;
    QVERIFY2(waitFor([&] {
        const QImage shown = screen();
        black = countPixels(shown, corner, isBlack);
        white = countPixels(shown, corner, [](QRgb p) { return nearColour(p, Qt::white, 60); });
        return black > 100 && white > 10;
    }, 5000), qPrintable(QStringLiteral("tooltip left of the content: %1 black, %2 white pixels").arg(black).arg(white)));
}

QTEST_MAIN(TestScreenshotE2e)
#include "tst_screenshot_e2e.moc"
