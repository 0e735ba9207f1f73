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

QTEST_MAIN(TestScreenshotE2e)
#include "tst_screenshot_e2e.moc"
