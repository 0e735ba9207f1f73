// The tray's Gallery entry in the real application, chosen as a user does:
// a right click on the icon in the tray host, then the entry of its menu; and
// the gallery asked for while players show their posters.
#include "tests/e2e/road/appdriver.h"
#include "tests/e2e/screenshot/editordriver.h"

#include <QStyleHints>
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

// Window rectangles for a failure message.
QString describe(const QList<QRect> &windows)
{
    QStringList parts;
    for (const QRect &r : windows)
        parts << QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    return parts.join(QLatin1Char(' '));
}

const QColor kDesktop(0x80, 0x80, 0x80);
const QColor kHeader(0x51, 0x00, 0xA4);
// The desktop while a recording starts: its first picture, which becomes the
// preview of the card and the player's poster, shows apart from the rest.
const QColor kOrange(0xE0, 0x70, 0x20);

bool isOrange(QRgb p)
{
    const QColor c(p);
    return c.red() > 170 && c.green() > 60 && c.green() < 160 && c.blue() < 90;
}

// The share of the area's pixels that are orange.
double orangeShare(const QRect &area)
{
    const QImage shot = screen().copy(area);
    qint64 hit = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            hit += isOrange(shot.pixel(x, y)) ? 1 : 0;
    return shot.isNull() ? 0 : double(hit) / (double(shot.width()) * shot.height());
}

// The player window takes half of the screen's available size.
bool isPlayer(const QRect &r)
{
    return r.width() == 1920 / 2 && r.height() >= 1080 / 2 - 24 && r.height() <= 1080 / 2;
}

// The middle of the player's page, above the big play button: the poster.
QRect posterArea(const QRect &player)
{
    const QRect page = player.adjusted(1, 35, -1, -49);
    return QRect(page.center().x() - 150, page.top() + 20, 300, 60);
}

// The first card's preview, below the page's header.
QRect firstPreview(const QRect &gallery)
{
    return QRect(gallery.left() + 31, gallery.top() + 120, 250, 60);
}

// The area recorded: above the players (which open centred below the tray
// host's strip, from y 264 on), so that every recording's first picture is
// the orange desktop alone. The overlay's action menu opens 6 pixels below
// it, its video button 80 pixels in.
const QPoint kAreaFrom(1100, 22);
const QPoint kAreaTo(1419, 261);
const QPoint kMenuProbe(kAreaFrom.x() + 5, kAreaTo.y() + 36);
const QPoint kAreaVideoButton(kAreaFrom.x() + 80, kAreaTo.y() + 36);

// The close button in the title bar of the gallery and of the player.
QPoint closeButton(const QRect &window)
{
    return QPoint(window.right() - 19, window.top() + 18);
}

// The X window under the pointer (a top-level: no window manager frames it).
QString windowUnderPointer()
{
    for (const QString &line : xdotoolOutput({"getmouselocation", "--shell"}).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("WINDOW=")))
            return line.mid(7).trimmed();
    return {};
}

// The X window that has the keyboard, or "none".
QString keyboardFocus()
{
    const QString focus = xdotoolOutput({"getwindowfocus"}).trimmed();
    return focus.isEmpty() ? QStringLiteral("none") : focus;
}

// A click as a hand makes it, the button held down for a moment.
bool heldClick(QPoint at)
{
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "mousedown", "1", "sleep", "0.15",
                    "mouseup", "1"});
}

// The floating panel, whose third button asks for the gallery.
const QSize kPanelSize(26, 126);
const QPoint kPanelGallery(13, 82);

} // namespace

class TestGalleryE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void trayEntryOpensOneGalleryWindow();
    void idleGalleryWritesNoActivity();
    void galleryBesidePlayersShowsItsCards_data();
    void galleryBesidePlayersShowsItsCards();
    void closedWindowGivesTheKeyboardBack_data();
    void closedWindowGivesTheKeyboardBack();
    void nestedWindowsGiveTheKeyboardBackInTurn();

private:
    // Opens the icon's menu and chooses its third entry, "Gallery".
    bool chooseGallery(App &app);
    // A recording of a dragged area on an orange desktop; its stop opens a
    // player, which shows the recording's first picture as its poster.
    bool recordToPlayer(App &app, int playersBefore);

    // When the icon's menu last showed.
    QElapsedTimer m_menuShown;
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
    const QRect icon = app.windowWhere(isTrayIcon);
    if (!icon.isValid()) {
        qWarning("no tray icon shown");
        return false;
    }
    const QList<QRect> before = app.visibleWindows();
    // A second press on the icon within the double-click time is taken as a
    // double click, which opens no menu: a hand's second use of the menu
    // comes later than that, so the test's does too. Counted from the last
    // menu's showing, when its press had surely been handled (under load the
    // press can come well after xdotool was started).
    const int doubleClickMs = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (m_menuShown.isValid() && m_menuShown.elapsed() <= doubleClickMs)
        QTest::qWait(int(doubleClickMs - m_menuShown.elapsed()) + 100);
    if (!xdotool({"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()), "click", "3"}))
        return false;
    // The menu is the window that appears under the icon.
    const QRect menu = app.windowWhere(
        [&](const QRect &r) { return !before.contains(r) && r.top() >= icon.top() && r.height() > 60; }, 5000);
    if (!menu.isValid()) {
        qWarning("no menu under the tray icon at %d,%d; windows before: %s, now: %s", icon.x(), icon.y(),
                 qPrintable(describe(before)), qPrintable(describe(app.visibleWindows())));
        qWarning("the application's last lines:\n%s", qPrintable(app.lastLines()));
        return false;
    }
    m_menuShown.start();
    // It takes the keyboard as it shows. Video Recording, Image Capture, Gallery.
    if (!xdotool({"key", "Down", "Down", "Down", "Return"})) {
        qWarning("the menu's keys could not be sent");
        return false;
    }
    return true;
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
    // Counted once the fresh window shows its page, as the first did.
    QList<QRect> again;
    QVERIFY(waitFor(
        [&] {
            again = app.visibleWindows();
            const auto fresh = std::find_if(again.cbegin(), again.cend(), isGallery);
            return fresh != again.cend() && nearColour(screen().pixel(fresh->topLeft() + QPoint(200, 15)), kHeader);
        },
        15000));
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
    const int moves = app.count(QStringLiteral("[AC]: activityTrackerReset"));
    QVERIFY(xdotool({"mousemove", QString::number(page.x()), QString::number(page.y())}));
    // The move onto the page is the user's: the idle count starts after it.
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: activityTrackerReset"), 15000, moves));
    // The keys go to the window under the pointer (no window manager here
    // gives it the focus).
    QString under;
    for (const QString &line : xdotoolOutput({"getmouselocation", "--shell"}).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("WINDOW=")))
            under = line.mid(7);
    QVERIFY(!under.isEmpty());
    QVERIFY(xdotool({"windowfocus", "--sync", under}));

    const QList<QStringList> inputs = {
        {"mousemove", QString::number(page.x() + 30), QString::number(page.y() + 20)},
        {"click", "5"},
        {"key", "Down"},
    };
    QCOMPARE(activityOnlyFromInputs(app, inputs), QString());
    QVERIFY(app.running());
}

bool TestGalleryE2e::recordToPlayer(App &app, int playersBefore)
{
    QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kOrange.name()});
    const int started = app.count(QStringLiteral("[AC]: handleRecordingStarted"));
    const int opened = app.count(QStringLiteral("[AC]: player opened"));
    xdotool({"mousemove", "5", "1070"});
    const int overlays = app.count(QStringLiteral("[AC]: captureScreenSkins"));
    if (!app.pressHotkey() || !app.waitForLine(QStringLiteral("[AC]: captureScreenSkins"), 30000, overlays)
        || !waitFor([&] { return app.hasWindow(kFullScreen); }, 30000))
        return false;
    QTest::qWait(300);
    if (!drag(kAreaFrom, kAreaTo)
        || !waitFor([] { return QColor(screen().pixel(kMenuProbe)) == Qt::white; }, 30000)
        || !click(kAreaVideoButton)
        || !app.waitForLine(QStringLiteral("[AC]: handleRecordingStarted"), 30000, started))
        return false;
    QTest::qWait(1000);
    QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kDesktop.name()});
    QTest::qWait(1500);
    if (!app.pressHotkey() || !app.waitForLine(QStringLiteral("[AC]: player opened"), 30000, opened))
        return false;
    QRect player;
    const bool shown = waitFor(
        [&] {
            const QList<QRect> windows = app.visibleWindows();
            if (std::count_if(windows.cbegin(), windows.cend(), isPlayer) <= playersBefore)
                return false;
            player = *std::find_if(windows.cbegin(), windows.cend(), isPlayer);
            return true;
        },
        15000);
    // The poster with its pulsing button, animating from here on.
    return shown && waitFor([&] { return orangeShare(posterArea(player)) > 0.6; }, 30000);
}

void TestGalleryE2e::galleryBesidePlayersShowsItsCards_data()
{
    QTest::addColumn<int>("players");
    QTest::addColumn<bool>("fromPanel");
    QTest::newRow("one player, tray") << 1 << false;
    QTest::newRow("two players, floating panel") << 2 << true;
}

// While players show their posters (an animated preview and a pulsing
// button), the gallery asked for from the tray or the floating panel shows
// its cards, as it does alone; it used to stay on its spinner, its page
// never reaching the application.
void TestGalleryE2e::galleryBesidePlayersShowsItsCards()
{
    QFETCH(int, players);
    QFETCH(bool, fromPanel);
    App app;
    QVERIFY(app.start());
    for (int i = 0; i < players; ++i)
        QVERIFY2(recordToPlayer(app, i), qPrintable(QStringLiteral("player %1").arg(i + 1)));
    xdotool({"mousemove", "960", "1075"});
    const QList<QRect> before = app.visibleWindows();
    QCOMPARE(std::count_if(before.cbegin(), before.cend(), isPlayer), qsizetype(players));

    const int asked = app.count(QStringLiteral("[AC]: showGalleryWeb"));
    if (fromPanel) {
        // The panel is away while a recording runs and comes back after it.
        const QRect panel = app.windowWhere([](const QRect &r) { return r.size() == kPanelSize; }, 15000);
        QVERIFY2(panel.isValid(), "no floating panel");
        QVERIFY(click(panel.topLeft() + kPanelGallery));
    } else {
        QVERIFY(chooseGallery(app));
    }
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: showGalleryWeb"), 10000, asked));
    QRect gallery;
    QVERIFY(waitFor(
        [&] {
            const QList<QRect> windows = app.visibleWindows();
            const auto found = std::find_if(windows.cbegin(), windows.cend(), isGallery);
            if (found != windows.cend())
                gallery = *found;
            return found != windows.cend();
        },
        15000));
    xdotool({"mousemove", "960", "1075"});
    // Its page asks the application for the cards, and the first card's
    // preview (the newest recording's orange first picture) is drawn. The
    // wait is generous for a busy machine; a stalled page never gets there.
    QVERIFY2(app.waitForLine(QStringLiteral("[ApiCalls]: invokeGalleryInfoSearch "), 30000),
             "the gallery's page never asked for its cards");
    QVERIFY2(waitFor([&] { return orangeShare(firstPreview(gallery)) > 0.6; }, 30000),
             "the gallery's first card is not drawn");
    // The players go on showing their posters.
    const QList<QRect> after = app.visibleWindows();
    QCOMPARE(std::count_if(after.cbegin(), after.cend(), isPlayer), qsizetype(players));
    QVERIFY(app.running());
}

void TestGalleryE2e::closedWindowGivesTheKeyboardBack_data()
{
    QTest::addColumn<bool>("galleryOnTop");
    QTest::newRow("gallery closed over a player") << true;
    QTest::newRow("player closed over the gallery") << false;
}

// A web window takes the keyboard as it opens; closed by a quick click on
// its close button, it gives the keyboard back to the window of ours beneath
// that had it, as a window manager would: the gallery to the player, the
// player opened from a card to the gallery. A click on that window right
// after is not lost. With no window manager the keyboard fell to the root
// window, and the application counted itself left a moment later and
// dropped the press then in progress on the window beneath.
void TestGalleryE2e::closedWindowGivesTheKeyboardBack()
{
    QFETCH(bool, galleryOnTop);
    App app;
    QVERIFY(app.start());
    QVERIFY(recordToPlayer(app, 0));
    QRect player;
    for (const QRect &r : app.visibleWindows())
        if (isPlayer(r))
            player = r;
    QVERIFY(player.isValid());

    QRect gallery;
    const auto galleryShown = [&] {
        for (const QRect &r : app.visibleWindows())
            if (isGallery(r))
                gallery = r;
        return gallery.isValid();
    };
    // The X window that had the keyboard before the top one opened, and took
    // it as it opened.
    QString beneath;
    if (galleryOnTop) {
        // The player takes the keyboard with a click on its title bar; the
        // gallery opens over it from the tray.
        QVERIFY(click(player.topLeft() + QPoint(300, 15)));
        beneath = windowUnderPointer();
        QVERIFY(!beneath.isEmpty());
        QVERIFY2(waitFor([&] { return keyboardFocus() == beneath; }, 5000), qPrintable(keyboardFocus()));
        QVERIFY(chooseGallery(app));
        QVERIFY(waitFor(galleryShown, 15000));
        QVERIFY(waitFor([&] { return nearColour(screen().pixel(gallery.topLeft() + QPoint(200, 15)), kHeader); },
                        15000));
    } else {
        // The gallery takes the keyboard with the click on its first card
        // (on its preview, away from the buttons its hover shows), which
        // opens the player over it.
        QVERIFY(click(closeButton(player)));
        QVERIFY(waitFor([&] { return !app.hasWindow(isPlayer); }, 10000));
        QVERIFY(chooseGallery(app));
        QVERIFY(waitFor(galleryShown, 15000));
        QVERIFY(waitFor([&] { return orangeShare(firstPreview(gallery)) > 0.6; }, 30000));
        const QPoint card = firstPreview(gallery).topLeft() + QPoint(10, 5);
        QVERIFY(xdotool({"mousemove", QString::number(card.x()), QString::number(card.y())}));
        QTest::qWait(800);
        beneath = windowUnderPointer();
        QVERIFY(!beneath.isEmpty());
        const int opened = app.count(QStringLiteral("[AC]: player opened"));
        QVERIFY(xdotool({"click", "1"}));
        QVERIFY(app.waitForLine(QStringLiteral("[AC]: player opened"), 15000, opened));
        QVERIFY(waitFor([&] { return app.hasWindow(isPlayer); }, 15000));
        QVERIFY(waitFor([&] { return orangeShare(posterArea(player)) > 0.6; }, 30000));
    }
    const QPoint title = (galleryOnTop ? gallery : player).topLeft() + QPoint(300, 15);
    QVERIFY(xdotool({"mousemove", QString::number(title.x()), QString::number(title.y())}));
    const QString opened = windowUnderPointer();
    QVERIFY(!opened.isEmpty() && opened != beneath);
    QVERIFY2(waitFor([&] { return keyboardFocus() == opened; }, 5000),
             qPrintable(QStringLiteral("the window opened on top (%1) did not take the keyboard: %2")
                            .arg(opened, keyboardFocus())));

    const QRect top = galleryOnTop ? gallery : player;
    const QRect below = galleryOnTop ? player : gallery;
    bool (*const isTop)(const QRect &) = galleryOnTop ? isGallery : isPlayer;
    bool (*const isBelow)(const QRect &) = galleryOnTop ? isPlayer : isGallery;
    const QString topName = galleryOnTop ? QStringLiteral("gallery") : QStringLiteral("player");
    const QString belowName = galleryOnTop ? QStringLiteral("player") : QStringLiteral("gallery");
    const QString belowClosed = galleryOnTop ? QStringLiteral("[PlayerWeb]: exitClicked") : QStringLiteral("[PW]: exitClicked");

    // Pressed and released at once, as a script clicks: the window may go
    // before the application sees it take the keyboard.
    const QPoint x = closeButton(top);
    QVERIFY(xdotool({"mousemove", QString::number(x.x()), QString::number(x.y()), "mousedown", "1", "mouseup", "1"}));
    QVERIFY2(waitFor([&] { return !app.hasWindow(isTop); }, 10000),
             qPrintable(QStringLiteral("the %1 did not close").arg(topName)));
    QVERIFY2(waitFor([&] { return keyboardFocus() == beneath; }, 3000),
             qPrintable(QStringLiteral("the keyboard is with %1, not back with the %2 (%3) beneath the closed %4")
                            .arg(keyboardFocus(), belowName, beneath, topName)));
    const int closes = app.count(belowClosed);
    QVERIFY(heldClick(closeButton(below)));
    QVERIFY2(app.waitForLine(belowClosed, 5000, closes),
             qPrintable(QStringLiteral("the click on the %1's close button was lost").arg(belowName)));
    QVERIFY(waitFor([&] { return !app.hasWindow(isBelow); }, 10000));
    QVERIFY(app.running());
}

// An editor, the gallery opened over it and a player opened from the
// gallery, each given the keyboard by a click, then closed from the top with
// quick clicks: the keyboard goes to the gallery, then to the editor, the
// windows that had it before and are still open. It used to fall to the
// root window when the gallery closed, the gallery having remembered only
// the player.
void TestGalleryE2e::nestedWindowsGiveTheKeyboardBackInTurn()
{
    App app;
    QVERIFY(app.start());
    // A recording for the gallery's first card; its own player is closed.
    QVERIFY(recordToPlayer(app, 0));
    QRect player;
    for (const QRect &r : app.visibleWindows())
        if (isPlayer(r))
            player = r;
    QVERIFY(click(closeButton(player)));
    QVERIFY(waitFor([&] { return !app.hasWindow(isPlayer); }, 10000));

    const QRect editor = openEditor(app);
    QVERIFY(editor.isValid());
    QVERIFY(heldClick(editor.topLeft() + QPoint(kEditorWidth / 2, units(45))));
    const QString editorWindow = windowUnderPointer();
    QVERIFY(!editorWindow.isEmpty());
    QVERIFY2(waitFor([&] { return keyboardFocus() == editorWindow; }, 5000), qPrintable(keyboardFocus()));

    QRect gallery;
    QVERIFY(chooseGallery(app));
    gallery = app.windowWhere(isGallery, 15000);
    QVERIFY(gallery.isValid());
    QVERIFY(waitFor([&] { return orangeShare(firstPreview(gallery)) > 0.6; }, 30000));
    // The click on the first card gives the gallery the keyboard and opens
    // the player over it.
    const QPoint card = firstPreview(gallery).topLeft() + QPoint(10, 5);
    QVERIFY(xdotool({"mousemove", QString::number(card.x()), QString::number(card.y())}));
    QTest::qWait(800);
    const QString galleryWindow = windowUnderPointer();
    QVERIFY(!galleryWindow.isEmpty() && galleryWindow != editorWindow);
    const int opened = app.count(QStringLiteral("[AC]: player opened"));
    QVERIFY(heldClick(card));
    QVERIFY(app.waitForLine(QStringLiteral("[AC]: player opened"), 15000, opened));
    player = app.windowWhere(isPlayer, 15000);
    QVERIFY(player.isValid());
    QVERIFY(waitFor([&] { return orangeShare(posterArea(player)) > 0.6; }, 30000));
    QVERIFY(heldClick(player.topLeft() + QPoint(300, 15)));
    const QString playerWindow = windowUnderPointer();
    QVERIFY(!playerWindow.isEmpty() && playerWindow != galleryWindow);
    QVERIFY2(waitFor([&] { return keyboardFocus() == playerWindow; }, 5000), qPrintable(keyboardFocus()));

    const QPoint playerClose = closeButton(player);
    QVERIFY(xdotool({"mousemove", QString::number(playerClose.x()), QString::number(playerClose.y()), "mousedown",
                     "1", "mouseup", "1"}));
    QVERIFY2(waitFor([&] { return !app.hasWindow(isPlayer); }, 10000), "the player did not close");
    QVERIFY2(waitFor([&] { return keyboardFocus() == galleryWindow; }, 3000),
             qPrintable(QStringLiteral("the player closed: the keyboard is with %1, not the gallery (%2)")
                            .arg(keyboardFocus(), galleryWindow)));

    const QPoint galleryClose = closeButton(gallery);
    QVERIFY(xdotool({"mousemove", QString::number(galleryClose.x()), QString::number(galleryClose.y()), "mousedown",
                     "1", "mouseup", "1"}));
    QVERIFY2(waitFor([&] { return !app.hasWindow(isGallery); }, 10000), "the gallery did not close");
    QVERIFY2(waitFor([&] { return keyboardFocus() == editorWindow; }, 3000),
             qPrintable(QStringLiteral("the gallery closed: the keyboard is with %1, not the editor (%2)")
                            .arg(keyboardFocus(), editorWindow)));
    QVERIFY(app.running());
}

QTEST_MAIN(TestGalleryE2e)
#include "tst_gallery_e2e.moc"
