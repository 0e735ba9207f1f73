// The screenshot road with the real application, driven as a user would:
// the hotkey, a dragged area over a known picture, the screenshot button,
// then the editor window with the picture at its size, a frame drawn on it,
// and copy, save or delete. Runs in a world of its own (see CMakeLists.txt):
// it moves the pointer, presses global keys and owns the clipboard; the
// opening case runs without and with a compositing manager.
#include "tests/e2e/screenshot/editordriver.h"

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

// The share button, first in the action bar.
const QPoint kShareButton(kPanelLeft + units(20) + kShareWidth / 2, kBarMiddle);

// How the picture the editor handed over differs from the known picture
// with the frame drawn on it: empty when it has the picture's size and every
// pixel away from the frame's line is the picture's own, else the first
// difference found.
QString differenceFromPicture(const QImage &handed)
{
    if (handed.size() != kArea.size())
        return QStringLiteral("%1 x %2 pixels, the picture has %3 x %4")
            .arg(handed.width())
            .arg(handed.height())
            .arg(kArea.width())
            .arg(kArea.height());
    const QRect frame(kFrameFrom, kFrameTo);
    const QRegion line = QRegion(frame.adjusted(-8, -8, 8, 8)) - QRegion(frame.adjusted(8, 8, -8, -8));
    for (int y = 0; y < handed.height(); ++y)
        for (int x = 0; x < handed.width(); ++x)
            if (!line.contains(QPoint(x, y)) && handed.pixel(x, y) != patternAt(x, y).rgba())
                return QStringLiteral("(%1, %2) is %3, the picture's is %4")
                    .arg(x)
                    .arg(y)
                    .arg(QColor::fromRgba(handed.pixel(x, y)).name(QColor::HexArgb),
                         patternAt(x, y).name(QColor::HexArgb));
    return {};
}

// The scene graphs the application draws with.
void sceneGraphRows()
{
    QTest::addColumn<QString>("sceneGraph");
    QTest::newRow("OpenGL") << QStringLiteral("opengl");
    QTest::newRow("software") << QStringLiteral("software");
}

// Starts the application on a scene graph, forced through its environment:
// true once it runs and has said which one it draws with.
bool startOn(App &app, const QString &sceneGraph)
{
    app.forceSceneGraph(sceneGraph);
    const QString said = sceneGraph == QLatin1String("software") ? QStringLiteral("QT_QUICK_BACKEND=software")
                                                                 : QStringLiteral("QSG_RHI_BACKEND=opengl");
    return app.start() && app.count(QStringLiteral("[main]: Qt Quick draws as the environment says: ") + said) == 1;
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


// Where the text box and the comment bubble go on the picture: the box's
// corner on the teal half, the bubble's tip below it just left of the line
// between the halves, so its body lies on the teal half as well, inside the
// picture (whatever is drawn beyond it widens the saved picture).
const QPoint kTextBoxAt(215, 30);
const QPoint kBubbleAt(198, 150);
// Where the text lies, and the text the canvas draws wrapped if it did: the
// box with room for a second line, the bubble's body inside its border
// (the body hangs 50 units below the tip and is 480 by 200 units).
const QRect kTextBoxText(kTextBoxAt + QPoint(6, 6), QSize(170, 94));
const QRect kBubbleText(kBubbleAt + QPoint(10, units(50) + 10),
                        kBubbleAt + QPoint(units(480) - 2, units(200) - 4));

// The editor's text colour, red, on teal or on the bubble's white: clearly
// more red than green and blue, which the orange, teal and white of the
// picture, the style panel's purple and the handles are not.
bool isTextRed(QRgb pixel)
{
    return qRed(pixel) - std::max(qGreen(pixel), qBlue(pixel)) > 100;
}

// The lines of red text in an area of a picture, top to bottom: runs of rows
// holding text (a gap of two rows or less stays in the line), each as wide
// as its text reaches.
QList<QRect> textLines(const QImage &picture, const QRect &area)
{
    QList<QRect> lines;
    QRect current;
    int gap = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int left = -1;
        int right = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isTextRed(picture.pixel(x, y))) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left < 0) {
            if (current.isValid() && ++gap > 2) {
                lines << current;
                current = QRect();
            }
            continue;
        }
        gap = 0;
        const QRect row(left, y, right - left + 1, 1);
        current = current.isValid() ? current.united(row) : row;
    }
    if (current.isValid())
        lines << current;
    return lines;
}

QString describe(const QList<QRect> &lines)
{
    QStringList out;
    for (const QRect &r : lines)
        out << QStringLiteral("%1 px wide at %2,%3, %4 high").arg(r.width()).arg(r.x()).arg(r.y()).arg(r.height());
    return QStringLiteral("%1 line(s): ").arg(lines.size()) + out.join(QStringLiteral("; "));
}

// The same lines: as many, each in the same place (give or take 2 pixels)
// and as wide (within 2 pixels).
bool sameLines(const QList<QRect> &shown, const QList<QRect> &drawn)
{
    if (shown.size() != drawn.size())
        return false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (qAbs(shown[i].width() - drawn[i].width()) > 2 || qAbs(shown[i].left() - drawn[i].left()) > 2
            || qAbs(shown[i].top() - drawn[i].top()) > 2)
            return false;
    }
    return true;
}

// The far corner of the selected text box's dashed outline: the last red
// pixel along its top edge and down its left edge from its corner.
QPoint outlineEnd(const QImage &picture, QPoint corner)
{
    QPoint end(-1, -1);
    for (int d = -2; d <= 2; ++d) {
        for (int x = corner.x(); x < picture.width(); ++x)
            if (isTextRed(picture.pixel(x, corner.y() + d)))
                end.setX(std::max(end.x(), x));
        for (int y = corner.y(); y < picture.height(); ++y)
            if (isTextRed(picture.pixel(corner.x() + d, y)))
                end.setY(std::max(end.y(), y));
    }
    return end;
}

// The windows' look depends on a compositing manager: each case runs
// without and with one.
void compositionRows()
{
    QTest::addColumn<bool>("composition");
    QTest::newRow("without composition") << false;
    QTest::newRow("with composition") << true;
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
    void copyPutsPictureAndFrameOnTheClipboard_data();
    void copyPutsPictureAndFrameOnTheClipboard();
    void saveWritesTheChosenFileAndCatalogues_data();
    void saveWritesTheChosenFileAndCatalogues();
    void shareKeepsThePictureInTheCatalogue_data();
    void shareKeepsThePictureInTheCatalogue();
    void frameBeyondThePictureIsSavedAlikeOnBothSceneGraphs();
    void deleteAfterYesLeavesNothing();
    void styleWindowsAndToolTipShowWhatTheyDraw_data();
    void styleWindowsAndToolTipShowWhatTheyDraw();
    void typedTextIsSavedAsShown_data();
    void typedTextIsSavedAsShown();
    void undoKeepsTypedText_data();
    void undoKeepsTypedText();
    void stylePanelShowsAboveEveryEditor_data();
    void stylePanelShowsAboveEveryEditor();
    void firstSaveOpensInNearestExistingFolder();
    // The keyboard after a style change, and an item's menu near the edges.
    void keysReachTheTextAfterAStyleChange_data();
    void keysReachTheTextAfterAStyleChange();
    void itemMenuLiesInsideTheEditor_data();
    void itemMenuLiesInsideTheEditor();

private:
    // Hotkey, drag and screenshot button: the editor's place once it shows.
    QRect openEditor(App &app);
    // A frame dragged on the picture with the rectangle tool.
    bool drawFrame(const QRect &editor);
    // What the editor shows of the picture now.
    QImage shownPicture(const QRect &editor) const;
    // What it shows steadily: red only where it stays red.
    QImage shownTextWithoutCursor(const QRect &editor) const;
    // Text typed into a new item made by a click with a tool: the lines it
    // shows in `area` once they stay as they are.
    QList<QRect> typeIntoNewItem(const QRect &editor, QPoint tool, QPoint at, const QString &text,
                                 const std::function<QRect(const QImage &)> &area);

    // The first of the application's visible windows that matches, waited for.
    static QRect windowWhere(App &app, const std::function<bool(const QRect &)> &matches);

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
    const QRect editor = road::openEditor(app);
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
    compositionRows();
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
    // The rounded corner and the part of the tool column's height that the
    // panel does not cover show the desktop, never black.
    const QColor desktop(128, 128, 128);
    const QPoint corner = editor.topLeft() + QPoint(kPanelLeft + 1, 1);
    const QPoint besideColumn = editor.topLeft() + QPoint(5, 10);
    // Looked at once drawn: the picture in place (openEditor) and the
    // selection overlay gone. The desktop is this test's own window, which
    // draws again only while the test waits: until then the overlay's last,
    // dimmed picture stays on the screen where the desktop shows through
    // (on a busy machine more than a second after the editor showed).
    waitFor([&] {
        if (app.hasWindow(kFullScreen))
            return false;
        const QImage now = screen();
        return near(now.pixelColor(corner), desktop) && near(now.pixelColor(besideColumn), desktop);
    }, 10000);
    QVERIFY2(!app.hasWindow(kFullScreen), "the selection overlay stays on the screen");
    const QImage shown = screen();
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    QCOMPARE(patternMismatches(shown, picture), 0);
    // Not stretched: white just beyond the picture's right and bottom edges.
    QVERIFY(near(shown.pixelColor(picture + QPoint(405, 150)), Qt::white));
    QVERIFY(near(shown.pixelColor(picture + QPoint(200, 305)), Qt::white));
    QVERIFY2(near(shown.pixelColor(corner), desktop), qPrintable(shown.pixelColor(corner).name()));
    QVERIFY2(near(shown.pixelColor(besideColumn), desktop), qPrintable(shown.pixelColor(besideColumn).name()));
}

void TestScreenshotE2e::copyPutsPictureAndFrameOnTheClipboard_data()
{
    sceneGraphRows();
}

void TestScreenshotE2e::copyPutsPictureAndFrameOnTheClipboard()
{
    QFETCH(QString, sceneGraph);
    App app;
    QVERIFY(startOn(app, sceneGraph));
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
    const QString difference = differenceFromPicture(copied);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestScreenshotE2e::saveWritesTheChosenFileAndCatalogues_data()
{
    sceneGraphRows();
}

void TestScreenshotE2e::saveWritesTheChosenFileAndCatalogues()
{
    QFETCH(QString, sceneGraph);
    App app;
    QVERIFY(startOn(app, sceneGraph));
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    QTemporaryDir chosen;
    const QString target = chosen.filePath(QStringLiteral("annotated.png"));
    // The save question: the name field has the focus; a whole path goes in.
    QVERIFY(saveEditorAs(app, editor, target));
    QCOMPARE(QImageReader::imageFormat(target), QByteArray("png"));
    QImageReader reader(target);
    const QImage saved = reader.read();
    QVERIFY2(!saved.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(saved.size(), kArea.size());
    QCOMPARE(saved.text(QStringLiteral("devicePixelRatio")).toDouble(), 1.0);
    QCOMPARE(patternMismatches(saved, QPoint(0, 0)), 0);
    QVERIFY(frameLinePixels(saved, QPoint(0, 0)) > 10);
    QString difference = differenceFromPicture(saved);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(waitFor([&] { return catalogueRows(app.catalogueDir()) == 1; }, 10000));
    const QStringList kept = filesIn(app.filesDir());
    QCOMPARE(kept.size(), 1);
    // The catalogued copy is the same picture.
    difference = differenceFromPicture(QImage(app.filesDir() + QLatin1Char('/') + kept.first()));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestScreenshotE2e::shareKeepsThePictureInTheCatalogue_data()
{
    sceneGraphRows();
}

// Share while signed out: the annotated picture is catalogued, unshared,
// and the sign-up page is offered.
void TestScreenshotE2e::shareKeepsThePictureInTheCatalogue()
{
    QFETCH(QString, sceneGraph);
    App app;
    QVERIFY(startOn(app, sceneGraph));
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(drawFrame(editor));
    QVERIFY(click(editor.topLeft() + kShareButton));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: shareClicked"), 10000));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: signUp"), 10000));
    QVERIFY(waitFor([&] { return !app.hasWindow(editor); }, 10000));
    QVERIFY(waitFor([&] { return catalogueRows(app.catalogueDir()) == 1; }, 10000));
    const QStringList kept = filesIn(app.filesDir());
    QCOMPARE(kept.size(), 1);
    const QImage stored(app.filesDir() + QLatin1Char('/') + kept.first());
    const QString difference = differenceFromPicture(stored);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(frameLinePixels(stored, QPoint(0, 0)) > 10);
}

// A frame from the picture's teal half out beyond its right and bottom
// edges, into the white room around it: the saved picture grows to hold the
// frame, is fully transparent around the frame's line beyond the picture,
// and is the same, but for rounding, whichever scene graph drew it.
void TestScreenshotE2e::frameBeyondThePictureIsSavedAlikeOnBothSceneGraphs()
{
    const QRect frame(QPoint(330, 220), QPoint(412, 330));
    const QRegion line = QRegion(frame.adjusted(-6, -6, 6, 6)) - QRegion(frame.adjusted(6, 6, -6, -6));
    const QRegion picture(QRect(QPoint(0, 0), kArea.size()));
    QMap<QString, QImage> saved;
    for (const QString &sceneGraph : {QStringLiteral("opengl"), QStringLiteral("software")}) {
        App app;
        QVERIFY(startOn(app, sceneGraph));
        const QRect editor = openEditor(app);
        QVERIFY(editor.isValid());
        const QPoint origin = editor.topLeft() + kPictureInEditor;
        QVERIFY(click(editor.topLeft() + kRectTool));
        QVERIFY(drag(origin + frame.topLeft(), origin + frame.bottomRight()));
        // Drawn beyond the picture: its right side on the white below it.
        QVERIFY(waitFor([&] {
            const QImage shown = screen();
            for (int x = frame.right() - 8; x <= frame.right() + 8; ++x)
                if (isTextRed(shown.pixel(origin + QPoint(x, 320))))
                    return true;
            return false;
        }, 5000));
        QTemporaryDir chosen;
        const QString target = chosen.filePath(QStringLiteral("beyond.png"));
        QVERIFY(saveEditorAs(app, editor, target));
        const QImage image = QImage(target).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!image.isNull());
        const QString on = QStringLiteral(" (%1)").arg(sceneGraph);
        // Cropped to the picture and the frame's line: its last column and
        // row hold the line, which lies within 6 pixels of where it was drawn.
        QVERIFY2(qAbs(image.width() - 1 - frame.right()) <= 6 && qAbs(image.height() - 1 - frame.bottom()) <= 6,
                 qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height()) + on));
        bool lastColumn = false;
        bool lastRow = false;
        for (int y = 0; y < image.height(); ++y)
            lastColumn = lastColumn || qAlpha(image.pixel(image.width() - 1, y)) > 0;
        for (int x = 0; x < image.width(); ++x)
            lastRow = lastRow || qAlpha(image.pixel(x, image.height() - 1)) > 0;
        QVERIFY2(lastColumn && lastRow, qPrintable(QStringLiteral("a transparent margin is left") + on));
        int lineBeyond = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QPoint p(x, y);
                const QRgb pixel = image.pixel(p);
                const bool ownPixel = picture.contains(p) ? pixel == patternAt(x, y).rgba() : qAlpha(pixel) == 0;
                if (line.contains(p)) {
                    if (!picture.contains(p) && qAlpha(pixel) == 255 && isTextRed(pixel))
                        ++lineBeyond;
                    continue;
                }
                QVERIFY2(ownPixel, qPrintable(QStringLiteral("(%1, %2) is %3")
                                                  .arg(x)
                                                  .arg(y)
                                                  .arg(QColor::fromRgba(pixel).name(QColor::HexArgb))
                                              + on));
            }
        }
        QVERIFY2(lineBeyond > 2 * (frame.right() - 400 + frame.bottom() - 300),
                 qPrintable(QStringLiteral("%1 pixels of the frame's line beyond the picture").arg(lineBeyond) + on));
        saved.insert(sceneGraph, image);
    }
    // Compared premultiplied: a faint pixel's colour means little.
    const QImage opengl = saved.value(QStringLiteral("opengl")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage software =
        saved.value(QStringLiteral("software")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(software.size(), opengl.size());
    int most = 0;
    QPoint where;
    for (int y = 0; y < opengl.height(); ++y)
        for (int x = 0; x < opengl.width(); ++x) {
            const QRgb a = opengl.pixel(x, y);
            const QRgb b = software.pixel(x, y);
            const int d = std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b)),
                                    qAbs(qAlpha(a) - qAlpha(b))});
            if (d > most) {
                most = d;
                where = QPoint(x, y);
            }
        }
    qInfo() << "largest difference between the scene graphs:" << most << "at" << where;
    QVERIFY2(most <= 2, qPrintable(QStringLiteral("(%1, %2) is %3 with OpenGL, %4 with the software scene graph")
                                       .arg(where.x())
                                       .arg(where.y())
                                       .arg(QColor::fromRgba(opengl.pixel(where)).name(QColor::HexArgb),
                                            QColor::fromRgba(software.pixel(where)).name(QColor::HexArgb))));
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
    compositionRows();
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

    // The new bubble shows the collapsed panel: the dots button and, around
    // it, the picture.
    QVERIFY(drag(picture + kBubbleTip, picture + kBubbleTip + QPoint(4, 4)));
    const QRect panel = windowWhere(app, [](const QRect &r) { return r.size() == kCollapsedPanel; });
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
    const QRect bar = windowWhere(app, [&](const QRect &r) {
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
    QRect popup = windowWhere(app, [](const QRect &r) { return r.size() == kFontPopup; });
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
    popup = windowWhere(app, [](const QRect &r) { return r.size() == kColourPopup; });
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

QImage TestScreenshotE2e::shownPicture(const QRect &editor) const
{
    return screen().copy(QRect(editor.topLeft() + kPictureInEditor, kArea.size()));
}

QImage TestScreenshotE2e::shownTextWithoutCursor(const QRect &editor) const
{
    // The text cursor, in the text's colour at the end of the typed text,
    // blinks: over a second and a half it is off at least once, the text
    // never.
    QImage steady = shownPicture(editor);
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(250);
        const QImage shown = shownPicture(editor);
        for (int y = 0; y < steady.height(); ++y)
            for (int x = 0; x < steady.width(); ++x)
                if (!isTextRed(shown.pixel(x, y)))
                    steady.setPixel(x, y, shown.pixel(x, y));
    }
    return steady;
}

QList<QRect> TestScreenshotE2e::typeIntoNewItem(const QRect &editor, QPoint tool, QPoint at, const QString &text,
                                                const std::function<QRect(const QImage &)> &area)
{
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    if (!click(editor.topLeft() + tool) || !click(picture + at))
        return {};
    QTest::qWait(300);
    if (!xdotool({"type", "--delay", "30", text}))
        return {};
    // Settled: the same lines in two looks a moment apart.
    QList<QRect> lines;
    QList<QRect> before;
    waitFor([&] {
        before = lines;
        const QImage shown = shownTextWithoutCursor(editor);
        lines = textLines(shown, area(shown));
        return !lines.isEmpty() && lines == before;
    }, 10000);
    return lines;
}

void TestScreenshotE2e::typedTextIsSavedAsShown_data()
{
    QTest::addColumn<bool>("composition");
    QTest::addColumn<QString>("sceneGraph");
    for (const bool composition : {false, true})
        for (const char *sceneGraph : {"opengl", "software"})
            QTest::addRow("%s composition, %s", composition ? "with" : "without", sceneGraph)
                << composition << QString::fromLatin1(sceneGraph);
}

// In the editor's default font, the text of a text box and of a comment
// bubble is drawn, once deselected, and saved as the editor showed it while
// it was typed: the same lines, each as wide.
void TestScreenshotE2e::typedTextIsSavedAsShown()
{
    QFETCH(bool, composition);
    QFETCH(QString, sceneGraph);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(startOn(app, sceneGraph));
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());

    // While the box is selected its dashed outline surrounds the text, 40
    // units away on every side: only what lies well inside it is text.
    const auto insideOutline = [](const QImage &shown) {
        const QPoint end = outlineEnd(shown, kTextBoxAt);
        return QRect(kTextBoxAt + QPoint(6, 6), end - QPoint(6, 6));
    };
    const QList<QRect> boxShown =
        typeIntoNewItem(editor, kTextTool, kTextBoxAt, QStringLiteral("Some text"), insideOutline);
    QVERIFY2(boxShown.size() == 1, qPrintable(QStringLiteral("the text box shows ") + describe(boxShown)));
    const QList<QRect> bubbleShown = typeIntoNewItem(editor, kNoteTool, kBubbleAt, QStringLiteral("Hello bubble"),
                                                     [](const QImage &) { return kBubbleText; });
    QVERIFY2(bubbleShown.size() == 1, qPrintable(QStringLiteral("the bubble shows ") + describe(bubbleShown)));

    // Deselected by a right click on the picture: the canvas draws both texts.
    QVERIFY(xdotool({"mousemove", QString::number(editor.left() + kPictureInEditor.x() + 100),
                     QString::number(editor.top() + kPictureInEditor.y() + 250), "click", "3"}));
    QVERIFY2(waitFor([&] {
        const QImage shown = shownPicture(editor);
        return outlineEnd(shown, kTextBoxAt).x() < kTextBoxAt.x() + 5;
    }, 5000), "the text box stays selected");
    QList<QRect> boxDrawn;
    QList<QRect> bubbleDrawn;
    // The style panel goes 700 ms after the deselection.
    waitFor([&] {
        const QImage shown = shownPicture(editor);
        boxDrawn = textLines(shown, kTextBoxText);
        bubbleDrawn = textLines(shown, kBubbleText);
        return sameLines(boxShown, boxDrawn) && sameLines(bubbleShown, bubbleDrawn);
    }, 3000);
    QVERIFY2(sameLines(boxShown, boxDrawn), qPrintable(QStringLiteral("text box: typed %1, drawn %2")
                                                           .arg(describe(boxShown), describe(boxDrawn))));
    QVERIFY2(sameLines(bubbleShown, bubbleDrawn), qPrintable(QStringLiteral("bubble: typed %1, drawn %2")
                                                                 .arg(describe(bubbleShown), describe(bubbleDrawn))));

    QTemporaryDir chosen;
    const QString target = chosen.filePath(QStringLiteral("typed.png"));
    QVERIFY(saveEditorAs(app, editor, target));
    QImageReader reader(target);
    const QImage saved = reader.read();
    QVERIFY2(!saved.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(saved.size(), kArea.size());
    const QList<QRect> boxSaved = textLines(saved, kTextBoxText);
    const QList<QRect> bubbleSaved = textLines(saved, kBubbleText);
    QVERIFY2(sameLines(boxShown, boxSaved), qPrintable(QStringLiteral("text box: typed %1, saved %2")
                                                           .arg(describe(boxShown), describe(boxSaved))));
    QVERIFY2(sameLines(bubbleShown, bubbleSaved), qPrintable(QStringLiteral("bubble: typed %1, saved %2")
                                                                 .arg(describe(bubbleShown), describe(bubbleSaved))));
}

void TestScreenshotE2e::undoKeepsTypedText_data()
{
    compositionRows();
}

// Typed text survives undo and redo as a user makes them: a text box typed
// in, a bubble made elsewhere and Ctrl+Z takes back the bubble only; a second
// box typed in, the tool column's undo takes back the typing, its redo
// brings it back.
void TestScreenshotE2e::undoKeepsTypedText()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    const QPoint picture = editor.topLeft() + kPictureInEditor;

    const auto insideOutline = [](QPoint corner) {
        return [corner](const QImage &shown) {
            const QPoint end = outlineEnd(shown, corner);
            return QRect(corner + QPoint(6, 6), end - QPoint(6, 6));
        };
    };
    const auto drawnAt = [&](QPoint corner) {
        return textLines(shownPicture(editor), QRect(corner + QPoint(6, 6), QSize(170, 94)));
    };

    const QList<QRect> typed =
        typeIntoNewItem(editor, kTextTool, kTextBoxAt, QStringLiteral("abc typed"), insideOutline(kTextBoxAt));
    QVERIFY2(typed.size() == 1, qPrintable(QStringLiteral("the text box shows ") + describe(typed)));

    // A bubble elsewhere: its white body covers the teal there.
    const QPoint bodyPoint = kBubbleAt + QPoint(units(240), units(120));
    QVERIFY(click(editor.topLeft() + kNoteTool) && click(picture + kBubbleAt));
    QVERIFY2(waitFor([&] { return near(shownPicture(editor).pixelColor(bodyPoint), Qt::white); }, 5000),
             "no bubble");
    QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+z"}));
    QList<QRect> drawn;
    QVERIFY2(waitFor([&] {
        drawn = drawnAt(kTextBoxAt);
        return near(shownPicture(editor).pixelColor(bodyPoint), kTeal) && sameLines(typed, drawn);
    }, 5000), qPrintable(QStringLiteral("after Ctrl+Z: the box typed %1, drawn %2; the bubble %3")
                             .arg(describe(typed), describe(drawn),
                                  near(shownPicture(editor).pixelColor(bodyPoint), kTeal) ? "gone" : "still there")));

    // The second box, and the tool column's undo and redo while it is typed in.
    const QPoint second(215, 180);
    const QList<QRect> typedSecond =
        typeIntoNewItem(editor, kTextTool, second, QStringLiteral("second"), insideOutline(second));
    QVERIFY2(typedSecond.size() == 1, qPrintable(QStringLiteral("the second box shows ") + describe(typedSecond)));
    QVERIFY(click(editor.topLeft() + kUndoButton));
    QVERIFY2(waitFor([&] { return drawnAt(second).isEmpty() && sameLines(typed, drawnAt(kTextBoxAt)); }, 5000),
             qPrintable(QStringLiteral("after undo: the second box draws %1, the first %2")
                            .arg(describe(drawnAt(second)), describe(drawnAt(kTextBoxAt)))));
    QVERIFY(click(editor.topLeft() + kRedoButton));
    QVERIFY2(waitFor([&] { return sameLines(typedSecond, drawnAt(second)); }, 5000),
             qPrintable(QStringLiteral("after redo: the second box typed %1, drawn %2")
                            .arg(describe(typedSecond), describe(drawnAt(second)))));
    QVERIFY(sameLines(typed, drawnAt(kTextBoxAt)));
}

QRect TestScreenshotE2e::windowWhere(App &app, const std::function<bool(const QRect &)> &matches)
{
    QRect found;
    waitFor([&] {
        for (const QRect &r : app.visibleWindows())
            if (matches(r))
                found = r;
        return found.isValid();
    }, 10000);
    return found;
}

void TestScreenshotE2e::stylePanelShowsAboveEveryEditor_data()
{
    compositionRows();
}

// The style panel and its popups are made once for the run, each editor
// window anew for its screenshot: over the second and the third editor the
// panel shows, folds out under the pointer and opens its font popup on top,
// as it does over the first.
void TestScreenshotE2e::stylePanelShowsAboveEveryEditor()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const auto isPicture = [](QRgb p) { return nearColour(p, kOrange, 6) || nearColour(p, kTeal, 6); };
    for (int n = 1; n <= 3; ++n) {
        const QString which = QStringLiteral("editor %1: ").arg(n);
        const QRect editor = openEditor(app);
        QVERIFY2(editor.isValid(), qPrintable(which + QStringLiteral("no editor window")));
        const QPoint picture = editor.topLeft() + kPictureInEditor;

        QVERIFY(drag(picture + kBubbleTip, picture + kBubbleTip + QPoint(4, 4)));
        const QRect panel = windowWhere(app, [](const QRect &r) { return r.size() == kCollapsedPanel; });
        QVERIFY2(panel.isValid(), qPrintable(which + QStringLiteral("no collapsed style panel")));
        const QRect dots = kDotsInPanel.translated(panel.topLeft());
        const QPoint dotsColour = dots.topLeft() + QPoint(6, 10);
        QVERIFY2(waitFor([&] { return nearColour(screen().pixel(dotsColour), kPanelPurple); }, 5000),
                 qPrintable(which + QStringLiteral("the dots button does not show")));

        // The pointer comes down onto the button: the bar folds out.
        const QPoint onDots = dots.topLeft() + QPoint(6, 1);
        QVERIFY(xdotool({"mousemove", QString::number(onDots.x() + 8), QString::number(onDots.y() - 4)}));
        QVERIFY(xdotool({"mousemove", QString::number(onDots.x()), QString::number(onDots.y())}));
        const QRect bar = windowWhere(app, [&](const QRect &r) {
            return r.topLeft() == panel.topLeft() && r.height() == kExpandedHeight;
        });
        QVERIFY2(bar.isValid(), qPrintable(which + QStringLiteral("the panel did not fold out")));
        const QRect inner = bar.adjusted(kRootSpacing, kRootSpacing, -kRootSpacing, -kRootSpacing);
        // Clear of the rounded corners.
        const QRect white = inner.adjusted(units(20), units(20), -units(20), -units(20));
        int shown = -1;
        QVERIFY2(waitFor([&] {
            shown = countPixels(screen(), white, isPicture);
            return shown == 0;
        }, 5000), qPrintable(which + QStringLiteral("%1 pixels of the picture show through the bar").arg(shown)));

        // The font popup, opened under the font button, lies over the picture.
        const QPoint fontButton(inner.left() + units(40) + 10, inner.center().y());
        QVERIFY(click(fontButton));
        const QRect popup = windowWhere(app, [](const QRect &r) { return r.size() == kFontPopup; });
        QVERIFY2(popup.isValid(), qPrintable(which + QStringLiteral("no font popup")));
        const QRect body = popup.adjusted(kRootSpacing + 4, kRootSpacing + 4, -kRootSpacing - 4, -kRootSpacing - 4);
        QVERIFY2(waitFor([&] {
            shown = countPixels(screen(), body, isPicture);
            return shown == 0;
        }, 5000), qPrintable(which + QStringLiteral("%1 pixels of the picture show through the font popup")
                                         .arg(shown)));
        QVERIFY(click(fontButton));
        QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));

        QVERIFY(click(editor.topLeft() + kCloseButton));
        QVERIFY(waitFor([&] { return !app.hasWindow(editor) && !app.hasWindow(bar); }, 10000));
    }
}

// A fresh home has no pictures folder, the default save folder: the first
// save question opens in the home folder, so a bare name is saved there,
// and no folder is made for it.
void TestScreenshotE2e::firstSaveOpensInNearestExistingFolder()
{
    App app;
    QVERIFY(app.start());
    const QString home = app.homeDir();
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/Pictures")));
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(saveEditorAs(app, editor, QStringLiteral("first.png")));
    QVERIFY2(waitFor([&] { return QFileInfo::exists(home + QStringLiteral("/first.png")); }, 5000),
             qPrintable(QStringLiteral("not saved in the home folder; the working folder holds: ")
                        + filesIn(app.workingDir()).join(QStringLiteral(", "))));
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/Pictures")));
}

// ---- the keyboard after a style change, and an item's menu near the edges ----

namespace {

// The expanded bar of a text box holds, left to right: font, text colour,
// the size column, Bold, Italic, Underline; the row ends (75 - 40) units
// before the visible bar's right edge and lays its controls 5 pixels apart.
QPoint boldButtonOf(const QRect &bar)
{
    const int rowEnd = bar.left() + bar.width() - kRootSpacing - (units(75) - units(40));
    return QPoint(rowEnd - 2 * (units(60) + 5) - units(60) / 2, bar.center().y());
}

// A swatch of a colour popup: 10 columns of 30-unit squares 10 units apart,
// 30 units in from the palette's left and 15 down from its top.
QPoint swatchOf(const QRect &popup, int column, int row)
{
    const int step = units(30) + units(10);
    return popup.topLeft() + QPoint(kRootSpacing + 1 + units(30) + column * step + units(30) / 2,
                                    kRootSpacing + 1 + units(15) + row * step + units(30) / 2);
}

// How much red text an area shows: bold strokes show clearly more.
int inkIn(const QImage &picture, const QRect &area)
{
    return countPixels(picture, area, isTextRed);
}

bool isPureRed(QRgb pixel)
{
    return nearColour(pixel, Qt::red, 20);
}

// The body of an item's menu is a white rectangle 450 by 350 units less 15
// on every side, outlined in purple with a corner radius of 20 units.
const QSize kMenuBody(units(450) - 2 * units(15), units(350) - 2 * units(15));
constexpr int kMenuRadius = units(20);

// The menu's outline in an area of the screen: the rows where a purple line
// runs at least as long as the outline's straight top and bottom edges very
// nearly do, from the first such row to the last and as wide as they reach.
QRect menuOutline(const QImage &shown, const QRect &area)
{
    const int longRun = kMenuBody.width() - 2 * kMenuRadius - 10;
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right() + 1; ++x) {
            if (x <= area.right() && nearColour(shown.pixel(x, y), kPanelPurple, 40)) {
                ++run;
                continue;
            }
            if (run >= longRun) {
                const QRect line(x - run, y, run, 1);
                found = found.isValid() ? found.united(line) : line;
            }
            run = 0;
        }
    }
    return found;
}

} // namespace

void TestScreenshotE2e::keysReachTheTextAfterAStyleChange_data()
{
    QTest::addColumn<bool>("composition");
    QTest::addColumn<QString>("change");
    for (const char *change : {"bold", "text colour", "font list closed by Escape", "colour popup closed by Escape"})
        QTest::addRow("%s, without composition", change) << false << QString::fromLatin1(change);
    // With a compositing manager the windows are not cut to their shapes; what
    // takes the keyboard is the same: a click on the panel, the font list.
    for (const char *change : {"bold", "font list closed by Escape"})
        QTest::addRow("%s, with composition", change) << true << QString::fromLatin1(change);
}

// Typing, a change on the style panel, typing on: the keyboard stays with
// the editor (X gives it to the editor window), both parts of the text are
// in the box in the new style, as a new box typed in one go shows them, and
// Ctrl+Z takes back the typing that followed the change.
void TestScreenshotE2e::keysReachTheTextAfterAStyleChange()
{
    QFETCH(bool, composition);
    QFETCH(QString, change);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());

    // While the box is selected its dashed outline surrounds the text, 40
    // units away on every side: only what lies well inside it is text.
    const auto insideOutline = [](QPoint corner) {
        return [corner](const QImage &shown) {
            const QPoint end = outlineEnd(shown, corner);
            return QRect(corner + QPoint(6, 6), end - QPoint(6, 6));
        };
    };
    // The lines of the selected box once they stay as they are, and its ink.
    const auto settled = [&](QPoint corner, int *ink) {
        QList<QRect> lines;
        QList<QRect> before;
        waitFor([&] {
            before = lines;
            const QImage shown = shownTextWithoutCursor(editor);
            const QRect area = insideOutline(corner)(shown);
            lines = textLines(shown, area);
            *ink = inkIn(shown, area);
            return !lines.isEmpty() && lines == before;
        }, 10000);
        return lines;
    };

    const QList<QRect> typed =
        typeIntoNewItem(editor, kTextTool, kTextBoxAt, QStringLiteral("ab"), insideOutline(kTextBoxAt));
    QVERIFY2(typed.size() == 1, qPrintable(QStringLiteral("the text box shows ") + describe(typed)));
    QCOMPARE(focusedWindow(), editor);
    const int plainInk = inkIn(shownTextWithoutCursor(editor), insideOutline(kTextBoxAt)(shownPicture(editor)));

    // The new box's panel, expanded under the pointer.
    const QRect panel = windowWhere(app, [](const QRect &r) { return r.size() == kCollapsedPanel; });
    QVERIFY2(panel.isValid(), "no collapsed style panel");
    const QPoint onDots = kDotsInPanel.translated(panel.topLeft()).topLeft() + QPoint(6, 1);
    QVERIFY(xdotool({"mousemove", QString::number(onDots.x() + 8), QString::number(onDots.y() - 4)}));
    QVERIFY(xdotool({"mousemove", QString::number(onDots.x()), QString::number(onDots.y())}));
    const QRect bar = windowWhere(app, [&](const QRect &r) {
        return r.topLeft() == panel.topLeft() && r.height() == kExpandedHeight;
    });
    QVERIFY2(bar.isValid(), "the panel did not expand");
    const QRect inner = bar.adjusted(kRootSpacing, kRootSpacing, -kRootSpacing, -kRootSpacing);
    QVERIFY2(waitFor([&] { return nearColour(screen().pixel(inner.left() + 8, inner.center().y()), Qt::white); },
                     5000), "the expanded panel does not show");

    int styledInk = -1;
    if (change == QLatin1String("bold")) {
        QVERIFY(click(boldButtonOf(bar)));
        QVERIFY2(waitFor([&] {
            const QImage shown = shownTextWithoutCursor(editor);
            styledInk = inkIn(shown, insideOutline(kTextBoxAt)(shown));
            return styledInk > plainInk * 5 / 4;
        }, 5000), qPrintable(QStringLiteral("Bold: %1 red pixels, %2 before").arg(styledInk).arg(plainInk)));
    } else if (change.contains(QLatin1String("colour"))) {
        // The text-colour button: the first one with the text's red bar
        // along its bottom. Its popup's darker red is still red text here;
        // Escape closes the popup and nothing else.
        QPoint colourButton;
        QVERIFY2(waitFor([&] {
            const QImage shown = screen();
            for (int x = inner.left(); x < inner.right() && colourButton.isNull(); ++x)
                for (int y = inner.center().y(); y < inner.bottom() && colourButton.isNull(); ++y)
                    if (nearColour(shown.pixel(x, y), Qt::red, 40))
                        colourButton = QPoint(x + units(70) / 2, inner.center().y() - units(10));
            return !colourButton.isNull();
        }, 5000), "no text-colour button");
        QVERIFY(click(colourButton));
        const QRect popup = windowWhere(app, [](const QRect &r) { return r.size() == kColourPopup; });
        QVERIFY2(popup.isValid(), "no colour popup");
        QTest::qWait(300);
        if (change.contains(QLatin1String("Escape"))) {
            QVERIFY(xdotool({"key", "Escape"}));
            QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));
        } else {
            // "#CC0000": the second colour of the sixth row.
            QVERIFY(click(swatchOf(popup, 1, 5)));
            QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));
            QVERIFY2(waitFor([&] {
                const QImage shown = shownTextWithoutCursor(editor);
                const QRect area = insideOutline(kTextBoxAt)(shown);
                return inkIn(shown, area) > 0 && countPixels(shown, area, isPureRed) == 0;
            }, 5000), "the text keeps its colour");
        }
    } else {
        // The font list takes the keyboard for its letter search; Escape
        // closes it and gives the keyboard back.
        QVERIFY(click(QPoint(inner.left() + units(40) + 10, inner.center().y())));
        const QRect popup = windowWhere(app, [](const QRect &r) { return r.size() == kFontPopup; });
        QVERIFY2(popup.isValid(), "no font popup");
        QVERIFY2(waitFor([&] { return focusedWindow() == popup; }, 5000),
                 qPrintable(QStringLiteral("the font list has no keyboard; it is with ")
                            + describeRect(focusedWindow())));
        QVERIFY(xdotool({"key", "t", "Escape"}));
        QVERIFY(waitFor([&] { return !app.hasWindow(popup); }, 5000));
    }
    // The pointer goes back over the picture, clear of the box, as a user's
    // hand does while typing.
    QVERIFY(xdotool({"mousemove", QString::number(editor.left() + kPictureInEditor.x() + 100),
                     QString::number(editor.top() + kPictureInEditor.y() + 250)}));
    QTest::qWait(300);
    QVERIFY2(focusedWindow() == editor,
             qPrintable(QStringLiteral("after the change the keyboard is with ") + describeRect(focusedWindow())));
    int ink = -1;
    const QList<QRect> styled = settled(kTextBoxAt, &ink);
    QVERIFY(xdotool({"type", "--delay", "30", "cd"}));
    int bothInk = -1;
    QList<QRect> both;
    QVERIFY2(waitFor([&] {
        both = settled(kTextBoxAt, &bothInk);
        return both.size() == 1 && styled.size() == 1 && both.first().width() > styled.first().width();
    }, 5000), qPrintable(QStringLiteral("typed on after the change: before %1, after %2")
                             .arg(describe(styled), describe(both))));

    // Ctrl+Z takes back what was typed after the change, the change stays.
    // A popup closed by Escape changes nothing: all the typing is one step.
    const QList<QRect> beforeTyping = change.contains(QLatin1String("Escape")) ? QList<QRect>() : styled;
    const QRect area = insideOutline(kTextBoxAt)(shownPicture(editor));
    QVERIFY(area.isValid());
    QVERIFY(xdotool({"key", "--clearmodifiers", "ctrl+z"}));
    QList<QRect> undone;
    QVERIFY2(waitFor([&] {
        const QImage shown = shownPicture(editor);
        undone = textLines(shown, area);
        return outlineEnd(shown, kTextBoxAt).x() < kTextBoxAt.x() + 5 && sameLines(beforeTyping, undone);
    }, 5000), qPrintable(QStringLiteral("after Ctrl+Z: expected %1, shown %2")
                             .arg(describe(beforeTyping), describe(undone))));

    // The change is the next box's style: typed in one go, the same text.
    const QPoint second(215, 180);
    int wholeInk = -1;
    const QList<QRect> whole = typeIntoNewItem(editor, kTextTool, second, QStringLiteral("abcd"), insideOutline(second));
    QVERIFY2(whole.size() == 1, qPrintable(QStringLiteral("the second box shows ") + describe(whole)));
    settled(second, &wholeInk);
    QVERIFY2(both.size() == 1 && qAbs(both.first().width() - whole.first().width()) <= 2
                 && qAbs(both.first().height() - whole.first().height()) <= 2
                 && qAbs(bothInk - wholeInk) <= wholeInk / 10,
             qPrintable(QStringLiteral("typed around the change: %1 (%2 red pixels); typed in one go: %3 (%4)")
                            .arg(describe(both)).arg(bothInk).arg(describe(whole)).arg(wholeInk)));
}

void TestScreenshotE2e::itemMenuLiesInsideTheEditor_data()
{
    compositionRows();
}

// A frame's right-click menu opens wholly inside the editor window, moved
// left near its right edge, up near its bottom edge, both in the corner;
// away from the edges it lies right of and below the pointer.
void TestScreenshotE2e::itemMenuLiesInsideTheEditor()
{
    QFETCH(bool, composition);
    if (composition)
        QVERIFY(m_compositor.start());
    App app;
    QVERIFY(app.start());
    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    // The picture area of the content panel, clear of the window's outline,
    // its header and its tool column, all in the same purple.
    const QRect inside(editor.left() + kPanelLeft + 3, editor.top() + kAreaTop + 2, kAreaWidth - 6,
                       editor.height() - kAreaTop - 5);

    struct Case {
        const char *where;
        QPoint from;
        QPoint to;
        QPoint pointer;
    };
    const Case cases[] = {
        {"in the middle", {20, 70}, {150, 160}, {60, 100}},
        {"near the right edge", {290, 40}, {395, 130}, {385, 80}},
        {"near the bottom edge", {30, 190}, {150, 295}, {60, 285}},
        {"in the bottom right corner", {280, 190}, {395, 295}, {385, 285}},
    };
    for (const Case &c : cases) {
        const QString where = QString::fromLatin1(c.where) + QStringLiteral(": ");
        QVERIFY(click(editor.topLeft() + kRectTool) && drag(picture + c.from, picture + c.to));
        const QPoint at = picture + c.pointer;
        QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
        QRect outline;
        QVERIFY2(waitFor([&] {
            outline = menuOutline(screen(), inside);
            return outline.height() >= kMenuBody.height() - 3;
        }, 5000), qPrintable(where + QStringLiteral("the menu's outline shows %1 of %2 rows, in %3")
                                      .arg(outline.height()).arg(kMenuBody.height())
                                      .arg(describeRect(outline))));
        // The straight top and bottom edges, the corners' arcs on either side.
        const QRect body = outline.adjusted(-kMenuRadius, 0, kMenuRadius, 0);
        QVERIFY2(qAbs(body.width() - kMenuBody.width()) <= 4 && qAbs(body.height() - kMenuBody.height()) <= 2,
                 qPrintable(where + QStringLiteral("the menu's body is %1, not %2x%3")
                                        .arg(describeRect(body)).arg(kMenuBody.width()).arg(kMenuBody.height())));
        QVERIFY2(editor.contains(body),
                 qPrintable(where + QStringLiteral("the menu %1 reaches out of the editor %2")
                                        .arg(describeRect(body), describeRect(editor))));
        // Where it fits, 50 units right of and below the pointer (and its
        // 15-unit margin); moved, no further than the window's edge.
        const QPoint placed = at + QPoint(units(50) + units(15), units(50) + units(15));
        const int right = editor.left() + editor.width() - units(15);
        const int bottom = editor.top() + editor.height() - units(15);
        const int expectedLeft = std::min(placed.x(), right - kMenuBody.width());
        const int expectedTop = std::min(placed.y(), bottom - kMenuBody.height());
        QVERIFY2(qAbs(body.left() - expectedLeft) <= 2 && qAbs(body.top() - expectedTop) <= 2,
                 qPrintable(where + QStringLiteral("the menu's body is at %1,%2, not %3,%4")
                                        .arg(body.left()).arg(body.top()).arg(expectedLeft).arg(expectedTop)));
        QVERIFY(xdotool({"key", "Escape"}));
        QVERIFY(waitFor([&] { return !menuOutline(screen(), inside).isValid(); }, 5000));
    }
}

QTEST_MAIN(TestScreenshotE2e)
#include "tst_screenshot_e2e.moc"
