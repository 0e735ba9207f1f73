// The tray icon's menu in the real application: a right click on the icon
// opens it whenever it is closed, however it was closed last, and a click on
// the icon while it is open does nothing else than close it.
#include "tests/e2e/road/appdriver.h"

#include <QElapsedTimer>
#include <QStyleHints>
#include <QtTest>

using namespace road;

namespace {

// The icon is embedded in the tray host, a 24-pixel strip at the top of the screen.
bool isTrayIcon(const QRect &r)
{
    return r.top() >= 0 && r.bottom() < 24 && r.width() > 0 && r.width() <= 24 && r.height() > 0;
}

// The settings window is 1170 design units wide (468 pixels).
bool isSettings(const QRect &r)
{
    return r.width() == 468 && r.height() > 500;
}

QString describe(const QList<QRect> &windows)
{
    QStringList parts;
    for (const QRect &r : windows)
        parts << QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestTrayMenuE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void rightClickOpensTheClosedMenu_data();
    void rightClickOpensTheClosedMenu();

private:
    // A right click on the icon, a double-click time after the last one: a
    // hand's clicks come that far apart, and a closer one is a double click,
    // which opens no menu.
    bool rightClickIcon();
    // The menu, once it shows: the new window at the icon's height or just below.
    QRect menuShown(App &app, const QList<QRect> &before);

    QRect m_icon;
    QElapsedTimer m_lastClick;
};

void TestTrayMenuE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
}

void TestTrayMenuE2e::cleanup()
{
    xdotool({"mousemove", "960", "1070"});
}

bool TestTrayMenuE2e::rightClickIcon()
{
    const int doubleClickMs = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (m_lastClick.isValid() && m_lastClick.elapsed() <= doubleClickMs)
        QTest::qWait(int(doubleClickMs - m_lastClick.elapsed()) + 100);
    const bool clicked = xdotool({"mousemove", QString::number(m_icon.center().x()),
                                  QString::number(m_icon.center().y()), "click", "3"});
    m_lastClick.start();
    return clicked;
}

QRect TestTrayMenuE2e::menuShown(App &app, const QList<QRect> &before)
{
    return app.windowWhere(
        [&](const QRect &r) {
            return !before.contains(r) && r.top() >= m_icon.top() && r.top() <= m_icon.bottom() + 24
                   && r.height() > 60 && r.width() < 600;
        },
        5000);
}

void TestTrayMenuE2e::rightClickOpensTheClosedMenu_data()
{
    QTest::addColumn<QString>("closing");
    QTest::newRow("right click on the icon") << QStringLiteral("icon");
    QTest::newRow("Escape") << QStringLiteral("Escape");
    QTest::newRow("click beside it") << QStringLiteral("beside");
    QTest::newRow("entry chosen") << QStringLiteral("entry");
}

// The menu is opened and closed the same way three times; each right click
// on the icon that finds it closed opens it. The menu used to open where the
// icon was pressed, its first entry under the icon: the next right click on
// the icon chose that entry (a video selection opened, which the click after
// took down, so that click opened nothing).
void TestTrayMenuE2e::rightClickOpensTheClosedMenu()
{
    QFETCH(QString, closing);
    App app;
    QVERIFY(app.start());
    m_icon = app.windowWhere(isTrayIcon);
    QVERIFY2(m_icon.isValid(), "no tray icon shown");
    const QString selection = QStringLiteral("[AC]: showScreenDialogs");

    for (int round = 1; round <= 3; ++round) {
        const QList<QRect> before = app.visibleWindows();
        QVERIFY(rightClickIcon());
        const QRect menu = menuShown(app, before);
        QVERIFY2(menu.isValid(), qPrintable(QStringLiteral("round %1: the right click opened no menu; windows "
                                                           "before: %2, now: %3\n%4")
                                                .arg(round)
                                                .arg(describe(before), describe(app.visibleWindows()),
                                                     app.lastLines())));
        QVERIFY2(!menu.intersects(m_icon), qPrintable(QStringLiteral("the menu (%1) covers the icon (%2)")
                                                          .arg(describe({menu}), describe({m_icon}))));

        if (closing == QLatin1String("icon")) {
            QVERIFY(rightClickIcon());
        } else if (closing == QLatin1String("Escape")) {
            QVERIFY(xdotool({"key", "Escape"}));
        } else if (closing == QLatin1String("beside")) {
            QVERIFY(click(QPoint(menu.left() - 200, menu.bottom() + 200)));
        } else {
            // Settings, the fourth entry: the settings window opens and stays.
            QVERIFY(xdotool({"key", "Down", "Down", "Down", "Down", "Return"}));
            QVERIFY2(app.windowWhere(isSettings).isValid(), "the Settings entry opened no settings window");
        }
        QVERIFY2(waitFor([&] { return !app.hasWindow(menu); }, 5000),
                 qPrintable(QStringLiteral("round %1: the menu did not close").arg(round)));
    }
    // Nothing else came of the clicks (an entry chosen by a click on the
    // icon starts its action a moment later).
    QVERIFY2(app.settledCount(selection) == 0,
             qPrintable(QStringLiteral("a selection opened\n%1").arg(app.lastLines())));
    QVERIFY(app.running());
}

QTEST_MAIN(TestTrayMenuE2e)
#include "tst_traymenu_e2e.moc"
