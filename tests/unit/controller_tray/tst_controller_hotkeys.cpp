// The start/stop hotkey and the Escape hotkey of the controller on the test X
// server: real key presses through xdotool, the stored settings, and a second
// X client holding a key first.
#include "controller/appcontroller.h"
#include "core/settingsmanager.h"
#include "lib/hotkey/qhotkey.h"
#include "tests/fixtures/filewrites.h"
#include "tests/fixtures/otherxclient.h"
#include "tests/fixtures/logcapture.h"
#include "ui/uicontroller.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <X11/keysym.h>

#include <cstdlib>

namespace {

// Runs xdotool's key command on the test display; a missing tool, a crash or a non-zero exit all
// give false, so the callers' QVERIFY fails before any wait on the log.
bool press(const QString &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

SettingsManager *settings() { return SettingsManager::instance(); }

// Writes the three start/stop values one by one. Zero for the key and the modifier is how the
// tests store a hotkey known only by its text; the first test shows the controller then builds the
// hotkey from the text and stores its native codes.
void storeHotkey(const QString &text, uint key, uint modifier)
{
    settings()->writeSetting(QStringLiteral("startstop_hotkey"), text);
    settings()->writeSetting(QStringLiteral("startstop_nativeKey"), key);
    settings()->writeSetting(QStringLiteral("startstop_nativeModifier"), modifier);
}

// A missing or non-numeric value reads as 0, the same as a stored 0.
uint storedKey() { return settings()->readSetting(QStringLiteral("startstop_nativeKey")).toUInt(); }
uint storedModifier() { return settings()->readSetting(QStringLiteral("startstop_nativeModifier")).toUInt(); }
QString storedText() { return settings()->readSettingStr(QStringLiteral("startstop_hotkey")); }
// The file the process-wide store keeps its values in.
QString settingsFile() { return QSettings().fileName(); }

// Keeps, in order and with repeats, the keys of the settingChanged emissions that start with
// "startstop_". A test can then check both which hotkey values were written and their order, and
// ignore every other setting.
QStringList hotkeySettingWrites(const QSignalSpy &spy)
{
    QStringList keys;
    for (const QList<QVariant> &args : spy)
        if (args.at(0).toString().startsWith(QLatin1String("startstop_")))
            keys << args.at(0).toString();
    return keys;
}

// The native form the hotkey library gives a key sequence.
QHotkey::NativeShortcut nativeOf(const QString &sequence)
{
    // Passing false keeps the probe from grabbing the keys, so it neither competes with the
    // controller's grab nor makes another client's grab fail; only the computed native form is
    // used.
    QHotkey probe;
    probe.setShortcut(QKeySequence(sequence), false);
    return probe.currentNativeShortcut();
}

} // namespace

class TestControllerHotkeys : public QObject
{
    Q_OBJECT

private:
    // The controller reacts to the hotkey with captureScreenSkins, whose
    // first line is its name; with the editor flag set it goes no further.
    static int captureCalls(const LogCapture &log)
    {
        // Counts exact matches only, so one press that reaches the controller gives exactly 1.
        return int(log.lines().count(QStringLiteral("[AC]: captureScreenSkins")));
    }

private slots:
    void initTestCase()
    {
        AppController::disarmQuitWatchdog();
        // The hotkeys and the other client are X11 grabs, so any other platform plugin would make
        // every check below meaningless.
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs the test X server");
    }

    void startWithoutNativeKeyRegistersAltS()
    {
        // Only the text is stored, with zero codes, so readFromConfig must take the path that
        // builds the native form from the text.
        storeHotkey(QStringLiteral("Alt+S"), 0, 0);
        AppController controller;
        // Set before any press so the capture the hotkey triggers stops after its name line.
        controller.keySequenceEditing = true;
        QSignalSpy changed(&controller, &AppController::keySequenceChanged);
        LogCapture log;
        // Opened before readFromConfig so that only the writes the load causes are counted.
        FileWrites files(settingsFile());
        QVERIFY(files.isValid());
        controller.readFromConfig();
        // The key's native codes are new: stored together, one write.
        QCOMPARE(files.take(), 1);

        QVERIFY(log.contains(
            QStringLiteral("[AC]: setNativeShortcut keySequence: \"Alt+S\" nativeKey: 0 nativeModifier: 0")));
        QVERIFY(log.contains(QStringLiteral("[AC]: setKeySequence \"Alt+S\"")));
        QCOMPARE(controller.keySequence, QStringLiteral("Alt+S"));
        // The load itself emits keySequenceChanged once.
        QCOMPARE(changed.count(), 1);
        QVERIFY(controller.hotkey->isRegistered());
        const QHotkey::NativeShortcut altS = nativeOf(QStringLiteral("Alt+S"));
        QVERIFY(altS.isValid());
        QCOMPARE(storedKey(), altS.key);
        QCOMPARE(storedModifier(), altS.modifier);

        QVERIFY(press(QStringLiteral("alt+s")));
        // QTRY keeps the event loop running until the key event from the X server reaches the
        // hotkey, or the default timeout ends the test.
        QTRY_COMPARE(captureCalls(log), 1);
    }

    void newShortcutReplacesAltS()
    {
        storeHotkey(QStringLiteral("Alt+S"), 0, 0);
        AppController controller;
        controller.keySequenceEditing = true;
        controller.readFromConfig();
        // Both spies start after readFromConfig, so the writes and the signal of the initial load
        // are not counted.
        QSignalSpy changed(&controller, &AppController::keySequenceChanged);
        QSignalSpy writes(settings(), &SettingsManager::settingChanged);

        LogCapture log;
        FileWrites files(settingsFile());
        QVERIFY(files.isValid());
        controller.setKeySequence(QStringLiteral("Ctrl+Shift+R"));
        // The text and the native codes are written with one write.
        QCOMPARE(files.take(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("Ctrl+Shift+R"));
        // The order is checked as well: text first, then key, then modifier.
        QCOMPARE(hotkeySettingWrites(writes),
                 QStringList({"startstop_hotkey", "startstop_nativeKey", "startstop_nativeModifier"}));
        QCOMPARE(storedText(), QStringLiteral("Ctrl+Shift+R"));
        const QHotkey::NativeShortcut ctrlShiftR = nativeOf(QStringLiteral("Ctrl+Shift+R"));
        QCOMPARE(storedKey(), ctrlShiftR.key);
        QCOMPARE(storedModifier(), ctrlShiftR.modifier);

        // Alt+S is free again: another client may take it.
        OtherClient other;
        const QHotkey::NativeShortcut altS = nativeOf(QStringLiteral("Alt+S"));
        // X lets only one client grab a key combination on the root window, so this grab succeeds
        // only if the controller has let Alt+S go.
        QVERIFY(other.grab(xcb_keycode_t(altS.key), altS.modifier));

        QVERIFY(press(QStringLiteral("ctrl+shift+r")));
        QTRY_COMPARE(captureCalls(log), 1);
    }

    void unchangedOrUnknownSequence_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("unknown");
        // Setting the text already in use emits nothing, writes nothing and leaves Alt+S grabbed.
        QTest::newRow("same text") << "Alt+S" << false << true << false;
        // An empty text is still stored and announced, but nothing can be grabbed and the
        // controller logs it as unknown.
        QTest::newRow("empty text is stored anyway") << "" << true << false << true;
        // A key name with no keysym is stored and announced too, leaves nothing grabbed, and does
        // not produce the "unknown" log line.
        QTest::newRow("key without a keysym is stored anyway") << "Alt+Nonsense" << true << false << false;
    }

    void unchangedOrUnknownSequence()
    {
        QFETCH(QString, text);
        QFETCH(bool, changes);
        QFETCH(bool, registered);
        QFETCH(bool, unknown);
        storeHotkey(QStringLiteral("Alt+S"), 0, 0);
        AppController controller;
        controller.readFromConfig();
        QSignalSpy changed(&controller, &AppController::keySequenceChanged);
        QSignalSpy writes(settings(), &SettingsManager::settingChanged);

        LogCapture log;
        controller.setKeySequence(text);
        QCOMPARE(changed.count(), changes ? 1 : 0);
        QCOMPARE(controller.keySequence, text);
        QCOMPARE(controller.hotkey->isRegistered(), registered);
        QCOMPARE(log.contains(QStringLiteral("[AC]: setKeySequence new sequence: is unknown!")), unknown);
        // With no change nothing may be written, so the stored values need no check.
        if (!changes) {
            QVERIFY(hotkeySettingWrites(writes).isEmpty());
            return;
        }
        QCOMPARE(storedText(), text);
        // Every changed row leaves zero codes behind, since no native form could be made for its
        // text.
        QCOMPARE(storedKey(), 0u);
        QCOMPARE(storedModifier(), 0u);
    }

    void resetToDefault()
    {
        storeHotkey(QStringLiteral("Ctrl+Shift+R"), 0, 0);
        AppController controller;
        controller.readFromConfig();
        QSignalSpy changed(&controller, &AppController::keySequenceChanged);
        // Alt+S is the default; the stored Ctrl+Shift+R makes the first reset a real change.
        controller.resetShortcutToDefault();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(storedText(), QStringLiteral("Alt+S"));
        QVERIFY(controller.hotkey->isRegistered());
        // Once it is Alt+S, a reset changes nothing.
        controller.resetShortcutToDefault();
        QCOMPARE(changed.count(), 1);
    }

    void storedNativeShortcutIsRestored()
    {
        // The native form wins over the text: the text is only shown.
        const QHotkey::NativeShortcut f9 = nativeOf(QStringLiteral("Ctrl+Shift+F9"));
        QVERIFY(f9.isValid());
        // The text and the codes disagree on purpose: F9 codes under a Ctrl+Shift+R text.
        storeHotkey(QStringLiteral("Ctrl+Shift+R"), f9.key, f9.modifier);
        AppController controller;
        controller.keySequenceEditing = true;
        QSignalSpy changed(&controller, &AppController::keySequenceChanged);
        QSignalSpy writes(settings(), &SettingsManager::settingChanged);
        LogCapture log;
        controller.readFromConfig();

        QVERIFY(log.contains(QStringLiteral("Hotkey successfully restored: \"Ctrl+Shift+R\"")));
        QCOMPARE(controller.keySequence, QStringLiteral("Ctrl+Shift+R"));
        // Restoring from codes still emits keySequenceChanged once, with the stored text.
        QCOMPARE(changed.count(), 1);
        // The text is kept as stored, not rewritten from the codes.
        QVERIFY(!hotkeySettingWrites(writes).contains(QStringLiteral("startstop_hotkey")));
        QCOMPARE(storedKey(), f9.key);
        QCOMPARE(storedModifier(), f9.modifier);

        // Only the F9 keys are pressed; the capture line proves the codes, not the text, were
        // grabbed.
        QVERIFY(press(QStringLiteral("ctrl+shift+F9")));
        QTRY_COMPARE(captureCalls(log), 1);
    }

    void shortcutHeldByAnotherClient()
    {
        const QHotkey::NativeShortcut f10 = nativeOf(QStringLiteral("Ctrl+Alt+F10"));
        OtherClient other;
        // The other client lives until the end of the test, so it holds the combination during the
        // whole load.
        QVERIFY(other.grab(xcb_keycode_t(f10.key), f10.modifier));
        storeHotkey(QStringLiteral("Ctrl+Alt+F10"), f10.key, f10.modifier);

        AppController controller;
        QSignalSpy changed(&controller, &AppController::keySequenceChanged);
        QSignalSpy writes(settings(), &SettingsManager::settingChanged);
        LogCapture log;
        controller.readFromConfig();

        QVERIFY(log.contains(QStringLiteral("Failed to register hotkey.")));
        QVERIFY(!log.contains(QStringLiteral("Hotkey successfully restored: \"Ctrl+Alt+F10\"")));
        // A failed restore leaves the controller with no sequence and emits nothing.
        QVERIFY(controller.keySequence.isEmpty());
        QCOMPARE(changed.count(), 0);
        // The stored values are left as they were, so a later start can try the same keys again.
        QVERIFY(hotkeySettingWrites(writes).isEmpty());
        QCOMPARE(storedText(), QStringLiteral("Ctrl+Alt+F10"));
        QCOMPARE(storedKey(), f10.key);
        QCOMPARE(storedModifier(), f10.modifier);
        QVERIFY(!controller.hotkey->isRegistered());
    }

    // While the shortcut field captures keys the start/stop hotkey is not
    // grabbed; the hotkey the capture leaves is grabbed when it ends.
    void captureInTheShortcutFieldReleasesTheHotkey()
    {
        storeHotkey(QStringLiteral("Alt+S"), 0, 0);
        AppController controller;
        controller.readFromConfig();
        const QHotkey::NativeShortcut altS = nativeOf(QStringLiteral("Alt+S"));
        const QHotkey::NativeShortcut ctrlShiftR = nativeOf(QStringLiteral("Ctrl+Shift+R"));

        // A capture that changes nothing gives Alt+S back.
        controller.keySequenceEditingStarted();
        // Starting the capture drops the grab; the other client's grab below succeeds only because
        // of that.
        QVERIFY(!controller.hotkey->isRegistered());
        {
            // This client exists only inside the block; the registration after it expects Alt+S to
            // be free again.
            OtherClient other;
            QVERIFY(other.grab(xcb_keycode_t(altS.key), altS.modifier));
        }
        controller.keySequenceEditingFinished();
        QVERIFY(controller.hotkey->isRegistered());
        QCOMPARE(controller.hotkey->currentNativeShortcut(), altS);

        // The texts a capture sends are stored at once, grabbed at the end.
        controller.keySequenceEditingStarted();
        // The shortcut field sends partial texts while keys are held; each call stores its text,
        // and the checks below see only the last one.
        controller.setKeySequence(QStringLiteral("Ctrl+..."));
        controller.setKeySequence(QStringLiteral("Ctrl+Shift+..."));
        controller.setKeySequence(QStringLiteral("Ctrl+Shift+R"));
        // During the capture even a complete sequence stays ungrabbed.
        QVERIFY(!controller.hotkey->isRegistered());
        QCOMPARE(storedText(), QStringLiteral("Ctrl+Shift+R"));
        QCOMPARE(storedKey(), ctrlShiftR.key);
        QCOMPARE(storedModifier(), ctrlShiftR.modifier);
        {
            OtherClient other;
            QVERIFY(other.grab(xcb_keycode_t(ctrlShiftR.key), ctrlShiftR.modifier));
        }
        controller.keySequenceEditingFinished();
        QVERIFY(controller.hotkey->isRegistered());
        QCOMPARE(controller.hotkey->currentNativeShortcut(), ctrlShiftR);
        OtherClient other;
        // Succeeding here shows that ending the capture did not grab Alt+S again alongside
        // Ctrl+Shift+R.
        QVERIFY(other.grab(xcb_keycode_t(altS.key), altS.modifier));

        controller.keySequenceEditing = true;
        LogCapture log;
        QVERIFY(press(QStringLiteral("ctrl+shift+r")));
        QTRY_COMPARE(captureCalls(log), 1);
        // Proves the press went through the editor-flag path rather than a full capture.
        QVERIFY(log.contains(QStringLiteral("[AC]: captureScreenSkins editing is active")));
    }

    // The tray's recording entry names the keys that start a recording now:
    // after each way the hotkey can change, the named keys do work.
    void trayEntryNamesTheWorkingKeys_data()
    {
        QTest::addColumn<QString>("stored");
        // Each step is either "field:" followed by a key sequence, sent as one capture from start
        // to end, or "reset".
        QTest::addColumn<QStringList>("steps"); // "field:<keys>", "reset"
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("keys"); // for xdotool

        QTest::newRow("new keys in the shortcut field")
            << "Alt+S" << QStringList{"field:Ctrl+Shift+R"} << "Ctrl+Shift+R" << "ctrl+shift+r";
        QTest::newRow("two changes in a row")
            << "Alt+S" << QStringList{"field:Ctrl+Shift+R", "field:Ctrl+Alt+K"} << "Ctrl+Alt+K" << "ctrl+alt+k";
        QTest::newRow("back to the default")
            << "Ctrl+Shift+R" << QStringList{"reset"} << "Alt+S" << "alt+s";
    }

    void trayEntryNamesTheWorkingKeys()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QFETCH(QString, keys);
        storeHotkey(stored, 0, 0);
        AppController controller;
        controller.readFromConfig();
        QVERIFY(controller.trayMenu);
        // The test takes the first tray entry to be the recording one and checks its text before
        // relying on it.
        QAction *video = controller.trayMenu->actions().first();
        QCOMPARE(video->text(), QStringLiteral("Video Recording"));
        QCOMPARE(video->shortcut(), QKeySequence(stored));

        for (const QString &step : steps) {
            if (step == QLatin1String("reset")) {
                controller.resetShortcutToDefault();
                continue;
            }
            // As the shortcut field sends them: the hotkey is let go during
            // the capture and taken again at its end.
            controller.keySequenceEditingStarted();
            // qstrlen("field:") is 6, so "field:Ctrl+Alt+K" becomes "Ctrl+Alt+K".
            controller.setKeySequence(step.mid(int(qstrlen("field:"))));
            controller.keySequenceEditingFinished();
        }
        QCOMPARE(video->shortcut(), QKeySequence(shown));
        // Also compares the text the menu shows, not only the key sequence.
        QCOMPARE(video->shortcut().toString(QKeySequence::NativeText), shown);

        // With the editor flag the capture goes no further than its first line.
        controller.keySequenceEditing = true;
        LogCapture log;
        QVERIFY(press(keys));
        QTRY_COMPARE(captureCalls(log), 1);
    }

    void startStopHotkeyOffAndOn()
    {
        storeHotkey(QStringLiteral("Alt+S"), 0, 0);
        AppController controller;
        controller.readFromConfig();
        LogCapture log;
        controller.setEnabledAltSShortKey(false);
        QVERIFY(!controller.hotkey->isRegistered());
        // Called without an argument it turns the hotkey back on, as the "true" log line below
        // shows, and takes Alt+S again.
        controller.setEnabledAltSShortKey();
        QVERIFY(controller.hotkey->isRegistered());
        QCOMPARE(controller.hotkey->currentNativeShortcut(), nativeOf(QStringLiteral("Alt+S")));
        // Only the two calls' own log lines are compared, in order.
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: setEnabledAltSShortKey")),
                 QStringList({"[AC]: setEnabledAltSShortKey false", "[AC]: setEnabledAltSShortKey true"}));
    }

    void escapeWhileOverlaysShow()
    {
        AppController controller;
        // Without a UI controller there is no object for hideScreenDialogSignal to be spied on.
        controller.uiController.reset(new UIController(&controller, nullptr));
        QSignalSpy hide(controller.uiController.data(), &UIController::hideScreenDialogSignal);

        controller.setEnabledEscShortKey(true);
        QHotkey *escape = controller.escHotkey;
        QVERIFY(escape);
        QVERIFY(escape->isRegistered());
        // A second enable with the default argument keeps the same QHotkey object instead of
        // making a new one.
        controller.setEnabledEscShortKey();
        QCOMPARE(controller.escHotkey, escape);

        {
            OtherClient probe;
            // Waits up to 20 s until the probe reports the keyboard free before Escape is sent.
            QTRY_VERIFY_WITH_TIMEOUT(probe.keyboardFree(), 20000);
        }
        QVERIFY(press(QStringLiteral("Escape")));
        // A single Escape press must hide the screen dialog exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(hide.count(), 1, 15000);

        controller.setEnabledEscShortKey(false);
        // Disabling clears the pointer rather than only ungrabbing.
        QVERIFY(!controller.escHotkey);
        OtherClient other;
        // The other client can grab Escape only because the controller no longer holds it.
        QVERIFY(other.grab(other.keycode(XK_Escape), 0));

        LogCapture log;
        controller.setEnabledEscShortKey(false);
        // Disabling again while off only logs its own call.
        QCOMPARE(log.lines(), QStringList({"[AC]: setEnabledEscShortKey false"}));
    }
};

int main(int argc, char **argv)
{
    // A full QApplication is needed for the xcb platform check and for the tray's QMenu and
    // QAction.
    QApplication app(argc, argv);
    TestControllerHotkeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_controller_hotkeys.moc"
