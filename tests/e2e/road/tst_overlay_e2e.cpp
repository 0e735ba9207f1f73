// The selection overlay with the real application, driven as a user would:
// the hotkey opens it over a frozen, dimmed desktop, a drag shows the action
// menu beside the selection with its size, the screenshot button hands the
// area to the editor and the cancel button closes the overlay.
#include "tests/e2e/road/appdriver.h"

#include <QApplication>
#include <QImageReader>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace road;

namespace {

// A point of the bare desktop.
const QPoint kProbe(200, 900);

// The grey desktop under the overlay, and what it looks like dimmed.
constexpr int kGrey = 128;
constexpr int kDimmedGrey = 64;

bool near(QRgb pixel, int grey)
{
    const QColor c(pixel);
    return qAbs(c.red() - grey) <= 3 && qAbs(c.green() - grey) <= 3 && qAbs(c.blue() - grey) <= 3;
}

} // namespace

class TestOverlayE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void hotkeyOpensAndDragShowsTheMenu();
    void screenshotButtonOpensTheEditorPath();
    void cancelButtonClosesTheOverlay();

private:
    std::unique_ptr<QWidget> m_desktop;
};

void TestOverlayE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    // A plain grey desktop, so the frozen picture and its dimming show.
    m_desktop = std::make_unique<QWidget>(nullptr, Qt::ToolTip);
    m_desktop->setGeometry(kFullScreen);
    m_desktop->setAutoFillBackground(true);
    QPalette palette = m_desktop->palette();
    palette.setColor(QPalette::Window, QColor(kGrey, kGrey, kGrey));
    m_desktop->setPalette(palette);
    m_desktop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_desktop.get()));
}

void TestOverlayE2e::cleanup()
{
    xdotool({"mousemove", "960", "1070"});
}

void TestOverlayE2e::hotkeyOpensAndDragShowsTheMenu()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(near(screen().pixel(kProbe), kGrey));

    xdotool({"mousemove", "5", "1070"});
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: showScreenDialogs runState: NONE"), 10000));
    // One overlay over the whole screen, the desktop frozen and dimmed.
    QVERIFY(waitFor([&] { return app.hasWindow(kFullScreen); }, 10000));
    QVERIFY(waitFor([] { return near(screen().pixel(kProbe), kDimmedGrey); }, 10000));
    QVERIFY(near(screen().pixel(1800, 1000), kDimmedGrey));

    QTest::qWait(300);
    QVERIFY(drag(kDragFrom, kDragTo));
    QVERIFY(waitFor(menuShown, 10000));
    QTest::qWait(400); // the menu fades in
    const QImage shown = screen();
    // The selection shows the desktop undimmed; around it, dimmed.
    QVERIFY(near(shown.pixel(kArea.center()), kGrey));
    QVERIFY(near(shown.pixel(kArea.left() - 20, kArea.center().y()), kDimmedGrey));
    // The menu beside (below) the selection, white where no button or text is.
    QCOMPARE(QColor(shown.pixel(kMenu.right() - 3, kMenu.top() + 3)), QColor(Qt::white));
    QCOMPARE(QColor(shown.pixel(kMenu.left() + 3, kMenu.bottom() - 3)), QColor(Qt::white));
    QVERIFY(near(shown.pixel(kMenu.left() + 5, kMenu.bottom() + 10), kDimmedGrey));
    // The size label: dark text in the menu's right part.
    int dark = 0;
    for (int y = kSizeLabel.top(); y <= kSizeLabel.bottom(); ++y)
        for (int x = kSizeLabel.left(); x <= kSizeLabel.right(); ++x)
            if (QColor(shown.pixel(x, y)).lightness() < 100)
                ++dark;
    QVERIFY2(dark > 40, qPrintable(QString::number(dark)));
    QVERIFY(xdotool({"key", "Escape"}));
    QVERIFY(waitFor([&] { return !app.hasWindow(kFullScreen); }, 10000));
}

void TestOverlayE2e::screenshotButtonOpensTheEditorPath()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(selectArea(app));
    QVERIFY(click(kScreenshotButton));
    QVERIFY(app.waitForLine(QStringLiteral("[RS]: runScreen"), 10000));
    QVERIFY(app.waitForLine(QStringLiteral("[UIC]: showImageEditorDialog"), 10000));
    QVERIFY(waitFor([&] { return !app.hasWindow(kFullScreen); }, 10000));

    // The area, as it was on the screen, in the editor's picture file.
    const QString picture = app.dataDir() + QStringLiteral("/Records/screenshot.png");
    QVERIFY(waitFor([&] { return QFileInfo::exists(picture); }, 10000));
    QImage image;
    QVERIFY(waitFor([&] { return image.load(picture); }, 10000));
    QCOMPARE(image.size(), kArea.size());
    QVERIFY(near(image.pixel(10, 10), kGrey));
    QVERIFY(near(image.pixel(390, 290), kGrey));
    QCOMPARE(app.count(QStringLiteral("[AC]: showVideoRecordingDialog")), 0);
}

void TestOverlayE2e::cancelButtonClosesTheOverlay()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(selectArea(app));
    QVERIFY(click(kCancelButton));
    QVERIFY(app.waitForLine(QStringLiteral("[RS]: closeClicked"), 10000));
    QVERIFY(waitFor([&] { return !app.hasWindow(kFullScreen); }, 10000));
    // The overlay and its menu are windows of their own: each may leave a moment after the other.
    QVERIFY(waitFor([] { return near(screen().pixel(kProbe), kGrey); }, 10000));
    QVERIFY(waitFor([] { return near(screen().pixel(kMenu.left() + 5, kMenu.top() + 5), kGrey); }, 10000));
    QCOMPARE(app.count(QStringLiteral("[RS]: runScreen")), 0);
    QCOMPARE(app.count(QStringLiteral("[RS]: runRec")), 0);
    QVERIFY(!QFileInfo::exists(app.dataDir() + QStringLiteral("/Records/screenshot.png")));
    // The hotkey works again once the overlay has closed.
    const int asked = app.count(QStringLiteral("[AC]: showScreenDialogs"));
    QVERIFY(app.pressHotkey());
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: showScreenDialogs"), 10000, asked));
    QVERIFY(xdotool({"key", "Escape"}));
}

QTEST_MAIN(TestOverlayE2e)
#include "tst_overlay_e2e.moc"
