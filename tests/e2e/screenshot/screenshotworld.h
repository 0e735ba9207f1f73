#pragma once
// The screenshot road's world: a grey desktop with a known picture where the
// area is dragged, and what the editor window shows of it, read back from the
// screen. Shared by the hand-over road and the editor's own windows.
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

#include <functional>
#include <memory>

namespace road {

// The known picture under the dragged area: orange left half, teal right
// half, a black square 20 pixels in from its top left corner.
const QColor kOrange(255, 128, 0);
const QColor kTeal(0, 128, 128);
const QRect kSquare(20, 20, 30, 30);

inline QColor patternAt(int x, int y)
{
    if (kSquare.contains(x, y))
        return Qt::black;
    return x < 200 ? kOrange : kTeal;
}

// The frame drawn on the teal half, in picture pixels.
const QPoint kFrameFrom(250, 80);
const QPoint kFrameTo(360, 220);

inline bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

// How many pixels of the picture's known places match the pattern.
inline int patternMismatches(const QImage &picture, QPoint origin)
{
    int wrong = 0;
    for (const QPoint p : {QPoint(25, 25), QPoint(45, 45), QPoint(5, 5), QPoint(100, 150), QPoint(195, 290),
                           QPoint(205, 10), QPoint(395, 295), QPoint(300, 40)})
        if (!near(picture.pixelColor(origin + p), patternAt(p.x(), p.y())))
            ++wrong;
    return wrong;
}

// Pixels along the frame's top edge that are not the teal beneath it.
inline int frameLinePixels(const QImage &picture, QPoint origin)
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
inline QString differenceFromPicture(const QImage &handed)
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
inline void sceneGraphRows()
{
    QTest::addColumn<QString>("sceneGraph");
    QTest::newRow("OpenGL") << QStringLiteral("opengl");
    QTest::newRow("software") << QStringLiteral("software");
}

// Starts the application on a scene graph, forced through its environment:
// true once it runs and has said which one it draws with.
inline bool startOn(App &app, const QString &sceneGraph)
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
// The style panel folded out from the collapsed `panel`: its window at the
// same corner with the bar's height and wider than the collapsed panel. The
// window takes the bar's height first and its width once the row of controls
// is laid out, a moment later (long on a busy machine): in between it has
// the bar's height and the collapsed panel's width.
inline QRect expandedBar(App &app, const QRect &panel, int timeoutMs = 10000)
{
    return app.windowWhere([&](const QRect &r) {
        return r.topLeft() == panel.topLeft() && r.height() == kExpandedHeight && r.width() > panel.width();
    }, timeoutMs);
}
// Where the comment bubble's tip goes on the picture: clear of the black
// square, so the panel above it lies over the orange and teal halves.
const QPoint kBubbleTip(150, 60);

inline bool isBlack(QRgb pixel)
{
    return qRed(pixel) <= 30 && qGreen(pixel) <= 30 && qBlue(pixel) <= 30;
}

// How many pixels of `area` on the screen match.
inline int countPixels(const QImage &shown, const QRegion &area, const std::function<bool(QRgb)> &matches)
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
inline QRegion edgeBand(const QRect &window, int margin)
{
    return QRegion(window) - QRegion(window.adjusted(margin, margin, -margin, -margin));
}

inline int catalogueRows(const QString &dir)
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

inline QStringList filesIn(const QString &dir)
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
inline bool isTextRed(QRgb pixel)
{
    return qRed(pixel) - std::max(qGreen(pixel), qBlue(pixel)) > 100;
}

// The lines of red text in an area of a picture, top to bottom: runs of rows
// holding text (a gap of two rows or less stays in the line), each as wide
// as its text reaches.
inline QList<QRect> textLines(const QImage &picture, const QRect &area)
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

inline QString describe(const QList<QRect> &lines)
{
    QStringList out;
    for (const QRect &r : lines)
        out << QStringLiteral("%1 px wide at %2,%3, %4 high").arg(r.width()).arg(r.x()).arg(r.y()).arg(r.height());
    return QStringLiteral("%1 line(s): ").arg(lines.size()) + out.join(QStringLiteral("; "));
}

// The same lines: as many, each in the same place (give or take 2 pixels)
// and as wide (within 2 pixels).
inline bool sameLines(const QList<QRect> &shown, const QList<QRect> &drawn)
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
inline QPoint outlineEnd(const QImage &picture, QPoint corner)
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
inline void compositionRows()
{
    QTest::addColumn<bool>("composition");
    QTest::newRow("without composition") << false;
    QTest::newRow("with composition") << true;
}


// After a click with a tool at `at` on the picture: waits until the new
// item shows, selected, with its purple handles (one of them on the clicked
// point) where the picture `before` the click had none.
inline bool waitForNewItem(const QRect &editor, const QImage &before, QPoint at)
{
    const QRect nearAt = QRect(at - QPoint(30, 30), QSize(61, 61)).intersected(before.rect());
    const bool shown = waitFor([&] {
        const QImage now = screen(QRect(editor.topLeft() + kPictureInEditor, kArea.size()));
        int fresh = 0;
        for (int y = nearAt.top(); y <= nearAt.bottom(); ++y)
            for (int x = nearAt.left(); x <= nearAt.right(); ++x)
                if (nearColour(now.pixel(x, y), kPanelPurple, 40) && !nearColour(before.pixel(x, y), kPanelPurple, 40))
                    ++fresh;
        return fresh >= 10;
    }, 10000);
    if (!shown)
        qWarning("no new item shows where the tool was clicked");
    return shown;
}

// The test cases' common ground: the desktop shown for the whole run, the
// compositing manager a case may start, and the editor as a user reaches it.
class ScreenshotWorld : public QObject
{
    Q_OBJECT

private slots:
    // Skipped without the test X server or its tools; else the desktop.
    void initTestCase()
    {
        const QString why = cannotRun();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(showDesktop());
    }
    // After every case: no compositing manager, the pointer out of the way.
    void cleanup()
    {
        m_compositor.stop();
        xdotool({"mousemove", "5", "1070"});
    }

protected:
    // Why the cases cannot run here, or nothing.
    static QString cannotRun();
    // A grey desktop with the known picture where the area is dragged.
    bool showDesktop();
    // The application started on a scene graph with a frame drawn on its
    // editor's picture: the editor's place, or an invalid rectangle.
    QRect editorWithFrame(App &app, const QString &sceneGraph);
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

inline QString ScreenshotWorld::cannotRun()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("needs the test X server (tests/env/with-x11.sh)");
    for (const char *tool : {"xdotool", "xcompmgr"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
    return {};
}

inline bool ScreenshotWorld::showDesktop()
{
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
    return QTest::qWaitForWindowExposed(m_desktop.get());
}

inline QRect ScreenshotWorld::openEditor(App &app)
{
    const QRect editor = road::openEditor(app);
    if (editor.isValid()) {
        // Drawn once the picture is where it belongs.
        waitFor([&] { return patternMismatches(shownPicture(editor), QPoint(0, 0)) == 0; }, 5000);
    }
    return editor;
}

inline bool ScreenshotWorld::drawFrame(const QRect &editor)
{
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    return click(editor.topLeft() + kRectTool) && drag(picture + kFrameFrom, picture + kFrameTo)
           && waitFor([&] { return frameLinePixels(shownPicture(editor), QPoint(0, 0)) > 10; }, 5000);
}

inline QRect ScreenshotWorld::editorWithFrame(App &app, const QString &sceneGraph)
{
    if (!startOn(app, sceneGraph))
        return {};
    const QRect editor = openEditor(app);
    return editor.isValid() && drawFrame(editor) ? editor : QRect();
}

inline QImage ScreenshotWorld::shownPicture(const QRect &editor) const
{
    return screen(QRect(editor.topLeft() + kPictureInEditor, kArea.size()));
}

inline QImage ScreenshotWorld::shownTextWithoutCursor(const QRect &editor) const
{
    // The text cursor, in the text's colour at the end of the typed text,
    // blinks: over a second and a half it is off at least once, the text
    // never. Red in every look is text; once two looks differ in their red,
    // the cursor has blinked, and the looks so far hold it off at least
    // once. Without a cursor nothing blinks, and the looks go on for the
    // whole time.
    const QImage first = shownPicture(editor);
    QImage steady = first;
    QElapsedTimer watched;
    watched.start();
    bool blinked = false;
    while (!blinked && watched.elapsed() < 1500) {
        QTest::qWait(100);
        const QImage shown = shownPicture(editor);
        for (int y = 0; y < steady.height(); ++y)
            for (int x = 0; x < steady.width(); ++x) {
                const bool red = isTextRed(shown.pixel(x, y));
                blinked = blinked || red != isTextRed(first.pixel(x, y));
                if (!red)
                    steady.setPixel(x, y, shown.pixel(x, y));
            }
    }
    return steady;
}

inline QList<QRect> ScreenshotWorld::typeIntoNewItem(const QRect &editor, QPoint tool, QPoint at,
                                                     const QString &text,
                                                     const std::function<QRect(const QImage &)> &area)
{
    const QPoint picture = editor.topLeft() + kPictureInEditor;
    const QImage beforeClick = shownPicture(editor);
    if (!click(editor.topLeft() + tool) || !click(picture + at))
        return {};
    // Once it shows, it has the keys.
    waitForNewItem(editor, beforeClick, at);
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

inline QRect ScreenshotWorld::windowWhere(App &app, const std::function<bool(const QRect &)> &matches)
{
    return app.windowWhere(matches);
}

} // namespace road
