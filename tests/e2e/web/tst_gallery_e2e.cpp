// The tray's Gallery entry in the real application, chosen as a user does:
// a right click on the icon in the tray host, then the entry of its menu.
#include "tests/e2e/road/appdriver.h"

#include <QtTest>

using namespace road;

namespace {

// The gallery window is 1050 x 600.
bool isGallery(const QRect &r)
{
    return r.size() == QSize(1050, 600);
}

// The icon is embedded in the tray host, a 24-pixel strip at the top of the screen.
bool isTrayIcon(const QRect &r)
{
    return r.top() >= 0 && r.bottom() < 24 && r.width() > 0 && r.width() <= 24 && r.height() > 0;
}

// How many log lines read exactly `text` (the gallery window logs its making and its end).
qsizetype logged(App &app, const char *text)
{
    const QStringList lines = app.lines();
    return std::count_if(lines.cbegin(), lines.cend(),
                         [text](const QString &line) { return line.trimmed() == QLatin1String(text); });
}

const QColor kDesktop(0x80, 0x80, 0x80);
const QColor kHeader(0x51, 0x00, 0xA4);

} // namespace

class TestGalleryE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void trayEntryOpensOneGalleryWindow();
    void idleGalleryWritesNoActivity();

private:
    // Opens the icon's menu and chooses its third entry, "Gallery".
    bool chooseGallery(App &app);
};

void TestGalleryE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    for (const char *tool : {"xdotool", "xsetroot"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    // A desktop of one known colour, to see where the window lets it through.
    QVERIFY(QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kDesktop.name()}) == 0);
}

void TestGalleryE2e::cleanup()
{
    xdotool({"key", "Escape"});
    xdotool({"mousemove", "960", "1070"});
}

bool TestGalleryE2e::chooseGallery(App &app)
{
    QRect icon;
    if (!waitFor(
            [&] {
                for (const QRect &r : app.visibleWindows())
                    if (isTrayIcon(r))
                        icon = r;
                return icon.isValid();
            },
            10000))
        return false;
    const QList<QRect> before = app.visibleWindows();
    if (!xdotool({"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()), "click", "3"}))
        return false;
    // The menu is the window that appears under the icon.
    QRect menu;
    if (!waitFor(
            [&] {
                for (const QRect &r : app.visibleWindows())
                    if (!before.contains(r) && r.top() >= icon.top() && r.height() > 60)
                        menu = r;
                return menu.isValid();
            },
            5000))
        return false;
    QTest::qWait(300);
    // Video Recording, Image Capture, Gallery.
    return xdotool({"key", "Down", "Down", "Down", "Return"});
}

void TestGalleryE2e::trayEntryOpensOneGalleryWindow()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(!app.hasWindow(isGallery));

    QVERIFY(chooseGallery(app));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: showGalleryWeb"), 10000));
    QVERIFY(waitFor([&] { return app.hasWindow(isGallery); }, 15000));
    // Centred on the screen below the tray host's strip.
    const QList<QRect> shown = app.visibleWindows();
    const auto gallery = std::find_if(shown.cbegin(), shown.cend(), isGallery);
    QCOMPARE(gallery->left(), 1920 / 2 - 525);
    QVERIFY2(gallery->top() >= 1080 / 2 - 300 - 24 && gallery->top() <= 1080 / 2 - 300 + 24,
             qPrintable(QString::number(gallery->top())));
    QCOMPARE(logged(app, "[PW]: GalleryWeb"), 1);
    // Without a compositing manager the window is cut to its rounded corners:
    // the header is drawn and the desktop shows in the corners, not black.
    const QRect at = *gallery;
    QVERIFY(waitFor([&] { return nearColour(screen().pixel(at.topLeft() + QPoint(200, 15)), kHeader); }, 15000));
    const QImage shot = screen();
    for (const QPoint &corner : {at.topLeft(), at.topRight(), at.bottomLeft(), at.bottomRight()})
        QVERIFY2(nearColour(shot.pixel(corner), kDesktop),
                 qPrintable(QStringLiteral("%1,%2: %3").arg(corner.x()).arg(corner.y())
                                .arg(QColor(shot.pixel(corner)).name())));

    // Chosen again: the open window gives way to a fresh one, never two on screen.
    QVERIFY(chooseGallery(app));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: showGalleryWeb"), 10000, 1));
    QVERIFY(waitFor([&] { return logged(app, "[PW]: ~GalleryWeb") == 1; }, 10000));
    QVERIFY(waitFor([&] { return app.hasWindow(isGallery); }, 15000));
    QTest::qWait(1000);
    const QList<QRect> again = app.visibleWindows();
    QCOMPARE(std::count_if(again.cbegin(), again.cend(), isGallery), 1);
    QCOMPARE(logged(app, "[PW]: GalleryWeb"), 2);
    QVERIFY(app.running());
}

// A gallery left open while the user does nothing writes no activity line,
// with the pointer resting on its page; the user's pointer, wheel and keys
// over the page each do.
void TestGalleryE2e::idleGalleryWritesNoActivity()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(chooseGallery(app));
    QVERIFY(waitFor([&] { return app.hasWindow(isGallery); }, 15000));
    const QList<QRect> shown = app.visibleWindows();
    const QRect at = *std::find_if(shown.cbegin(), shown.cend(), isGallery);
    QVERIFY(waitFor([&] { return nearColour(screen().pixel(at.topLeft() + QPoint(200, 15)), kHeader); }, 15000));
    const QPoint page = at.center();
    QVERIFY(xdotool({"mousemove", QString::number(page.x()), QString::number(page.y())}));
    // The keys go to the window under the pointer (no window manager here
    // gives it the focus).
    QString under;
    for (const QString &line : xdotoolOutput({"getmouselocation", "--shell"}).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("WINDOW=")))
            under = line.mid(7);
    QVERIFY(!under.isEmpty());
    QVERIFY(xdotool({"windowfocus", "--sync", under}));
    QTest::qWait(2000);

    const QString activity = QStringLiteral("[AC]: activityTrackerReset");
    int seen = app.count(activity);
    QTest::qWait(5000);
    QCOMPARE(app.count(activity), seen);

    const QList<QStringList> inputs = {
        {"mousemove", QString::number(page.x() + 30), QString::number(page.y() + 20)},
        {"click", "5"},
        {"key", "Down"},
    };
    for (const QStringList &input : inputs) {
        QVERIFY(xdotool(input));
        QVERIFY2(app.waitForLine(activity, 5000, seen), qPrintable(input.join(QLatin1Char(' '))));
        QTest::qWait(300);
        seen = app.count(activity);
    }
    QVERIFY(app.running());
}

QTEST_MAIN(TestGalleryE2e)
#include "tst_gallery_e2e.moc"
