// The start/stop hotkey set through the settings window's shortcut field
// with the real application, as a user does it: click the field, press the
// new keys, and the new keys open the selection while Alt+S no longer does.
// Runs in a world of its own (see CMakeLists.txt): it presses global keys.
#include "tests/e2e/road/appdriver.h"
#include "tests/fixtures/otherxclient.h"

#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QtTest>

#include <X11/keysym.h>

using namespace road;

namespace {

// Design units to pixels, as the application computes them.
constexpr int units(int v) { return (v * 4 + 9) / 10; }

const int kSettingsWidth = units(1170);
const QPoint kRestingPointer(5, 700);

bool near(QRgb pixel, const QColor &colour)
{
    const QColor c(pixel);
    return qAbs(c.red() - colour.red()) <= 2 && qAbs(c.green() - colour.green()) <= 2
           && qAbs(c.blue() - colour.blue()) <= 2;
}

// The settings window, found by its width; null when none shows.
QRect settingsWindow(App &app)
{
    for (const QRect &r : app.visibleWindows())
        if (r.width() == kSettingsWidth && r.height() > units(1320) / 2)
            return r;
    return QRect();
}

// The middle of the shortcut field's inner box: the field is the lowest
// band in the field colour along the main column's left edge, y(65) high
// less its borders.
QPoint shortcutFieldPoint(const QRect &window)
{
    const QImage shot = screen();
    const int x = window.left() + units(85) + units(3) + 2;
    int runEnd = -1;
    for (int y = window.bottom(); y > window.top() + window.height() / 2; --y) {
        const bool field = near(shot.pixel(x, y), QColor(0xf4, 0xf6, 0xf8));
        if (field && runEnd < 0)
            runEnd = y;
        if (!field && runEnd >= 0) {
            const int length = runEnd - y;
            if (length >= units(65) / 2 && length <= units(65))
                return QPoint(window.left() + units(85) + units(6) + units(15) + 4, y + 1 + length / 2);
            runEnd = -1;
        }
    }
    return QPoint();
}

bool key(const QString &keys) { return xdotool({"key", "--clearmodifiers", keys}); }

bool hasLine(App &app, const QString &line) { return app.lines().contains(line); }

} // namespace

class TestShortcutE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newShortcutReplacesAltS();

private:
    // Clicks the shortcut field and presses `keys` there; true once the
    // capture has ended.
    bool captureThroughField(App &app, const QString &keys);
    // The hotkey `keys` opens the selection and Escape closes it again.
    bool openAndCloseSelection(App &app, const QString &keys);
};

void TestShortcutE2e::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the test X server (tests/env/with-x11.sh)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QFile settingsQml(QStringLiteral(VELLARO_SOURCE_DIR "/qml/Modules/SettingsDialog/SettingsDialog.qml"));
    QVERIFY(settingsQml.open(QIODevice::ReadOnly));
    if (!settingsQml.readAll().contains("ShortcutField"))
        QSKIP("the settings window does not place the shortcut field");
}

bool TestShortcutE2e::captureThroughField(App &app, const QString &keys)
{
    xdotool({"mousemove", QString::number(kRestingPointer.x()), QString::number(kRestingPointer.y())});
    const QRect window = settingsWindow(app);
    if (!window.isValid())
        return false;
    QPoint field;
    if (!waitFor([&] { return !(field = shortcutFieldPoint(window)).isNull(); }, 10000))
        return false;
    const int started = app.count(QStringLiteral("[AC]: keySequenceEditingStarted"));
    const int finished = app.count(QStringLiteral("[AC]: keySequenceEditingFinished"));
    // The keyboard goes to the settings window, as after a click with a
    // window manager.
    xdotool({"mousemove", QString::number(field.x()), QString::number(field.y())});
    const QString under = xdotoolOutput({"getmouselocation", "--shell"}).section(QStringLiteral("WINDOW="), 1).trimmed();
    xdotool({"windowfocus", "--sync", under});
    if (!xdotool({"click", "1"})
        || !app.waitForLine(QStringLiteral("[AC]: keySequenceEditingStarted"), 10000, started))
        return false;
    QTest::qWait(200);
    return xdotool({"key", keys})
           && app.waitForLine(QStringLiteral("[AC]: keySequenceEditingFinished"), 10000, finished);
}

bool TestShortcutE2e::openAndCloseSelection(App &app, const QString &keys)
{
    const int asked = app.count(QStringLiteral("[AC]: captureScreenSkins"));
    if (!key(keys) || !app.waitForLine(QStringLiteral("[AC]: captureScreenSkins"), 10000, asked)
        || !waitFor([&] { return app.hasWindow(kFullScreen); }, 10000))
        return false;
    const int enabled = app.count(QStringLiteral("[AC]: setEnabledAltSShortKey true"));
    return key(QStringLiteral("Escape"))
           && app.waitForLine(QStringLiteral("[AC]: setEnabledAltSShortKey true"), 10000, enabled)
           && waitFor([&] { return !app.hasWindow(kFullScreen); }, 10000);
}

void TestShortcutE2e::newShortcutReplacesAltS()
{
    App app;
    QVERIFY(app.start());
    QVERIFY(app.startSecond());
    QVERIFY(waitFor([&] { return settingsWindow(app).isValid(); }, 10000));

    QVERIFY(captureThroughField(app, QStringLiteral("ctrl+shift+r")));
    QVERIFY(hasLine(app, QStringLiteral("[AC]: setKeySequence \"Ctrl+Shift+R\"")));
    QSettings stored(app.dataDir() + QStringLiteral("/../../../../.config/Quillfen/vellaro.conf"),
                     QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("startstop_hotkey")).toString(), QStringLiteral("Ctrl+Shift+R"));

    // The new keys open the selection.
    QVERIFY(openAndCloseSelection(app, QStringLiteral("ctrl+shift+r")));

    // Alt+S does nothing any more: the new hotkey pressed after it is the
    // only one the controller hears, and the application holds Alt+S no
    // longer, so another client can take it.
    const int asked = app.count(QStringLiteral("[AC]: captureScreenSkins"));
    QVERIFY(key(QStringLiteral("alt+s")));
    QVERIFY(openAndCloseSelection(app, QStringLiteral("ctrl+shift+r")));
    QCOMPARE(app.count(QStringLiteral("[AC]: captureScreenSkins")), asked + 1);
    {
        OtherClient other;
        QVERIFY(other.grab(other.keycode(XK_s), XCB_MOD_MASK_1));
    }

    // The current hotkey pressed during a capture is taken by the field and
    // opens no selection.
    const int beforeCapture = app.count(QStringLiteral("[AC]: captureScreenSkins"));
    const int sets = app.count(QStringLiteral("[AC]: setKeySequence \"Ctrl+Shift+R\""));
    QVERIFY(captureThroughField(app, QStringLiteral("ctrl+shift+r")));
    QCOMPARE(app.count(QStringLiteral("[AC]: setKeySequence \"Ctrl+Shift+R\"")), sets + 1);
    QCOMPARE(app.count(QStringLiteral("[AC]: captureScreenSkins")), beforeCapture);
    QVERIFY(openAndCloseSelection(app, QStringLiteral("ctrl+shift+r")));
}

QTEST_MAIN(TestShortcutE2e)
#include "tst_shortcut_e2e.moc"
