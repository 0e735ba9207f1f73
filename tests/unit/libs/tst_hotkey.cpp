// Global hotkeys on the test X server: real key presses through xdotool, and
// a second X client competing for the same keys.
#include "lib/hotkey/qhotkey.h"
#include "tests/fixtures/otherxclient.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

namespace {

// The modifier mask that Ctrl+Alt sequences are expected to map to, with no lock bits;
// nativeShortcutIsKeycodeAndMask checks this mapping.
constexpr quint32 kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// Blocks until xdotool exits; true only on exit code 0.
bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Takes xdotool combinations such as "ctrl+alt+s"; the keys are pressed and then released.
bool press(const QString &keys) { return xdotool({QStringLiteral("key"), keys}); }

} // namespace

// m_sentinel is registered once for the whole run on a key no other test uses, so flushKeys can
// use it to mark the end of the key stream.
class tst_Hotkey : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void keyPressActivates_data();
    void keyPressActivates();
    void nativeShortcutIsKeycodeAndMask();
    void unregisteredHotkeyDoesNotFire();
    void resetShortcutForgetsKey();
    void keyHeldByOtherClientFails_data();
    void keyHeldByOtherClientFails();
    void hotkeysShareOneKey();
    void deletingReleasesGrab();
    void unusableSequences();

private:
    // Presses the sentinel and waits for it: every key press sent before has
    // been seen by then.
    void flushKeys();

    std::unique_ptr<QHotkey> m_sentinel;
    std::unique_ptr<QSignalSpy> m_sentinelSpy;
};

void tst_Hotkey::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run inside tests/env/with-x11.sh");
    m_sentinel = std::make_unique<QHotkey>(QKeySequence(QStringLiteral("Ctrl+Alt+Y")), true);
    QVERIFY(m_sentinel->isRegistered());
    m_sentinelSpy = std::make_unique<QSignalSpy>(m_sentinel.get(), &QHotkey::activated);
}

// Turns NumLock (Mod2) or CapsLock off again if a row left it on, reading the lock state through a
// separate X client.
void tst_Hotkey::cleanup()
{
    OtherClient x;
    const quint32 locks = x.modifierState();
    if (locks & XCB_MOD_MASK_2)
        press(QStringLiteral("Num_Lock"));
    if (locks & XCB_MOD_MASK_LOCK)
        press(QStringLiteral("Caps_Lock"));
}

void tst_Hotkey::flushKeys()
{
    // Key events arrive in order, so once the sentinel has fired, every earlier press has been
    // delivered; processEvents then runs any queued activation slots before the caller counts.
    const qsizetype before = m_sentinelSpy->count();
    QVERIFY(press(QStringLiteral("ctrl+alt+y")));
    QTRY_COMPARE(m_sentinelSpy->count(), before + 1);
    QCoreApplication::processEvents();
}

void tst_Hotkey::keyPressActivates_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("locks");
    // The lock bits expected to be on once the locks have been pressed.
    QTest::addColumn<quint32>("lockMask");
    const QString nl = QStringLiteral("Num_Lock"), cl = QStringLiteral("Caps_Lock");
    QTest::newRow("Ctrl+Alt+S") << "Ctrl+Alt+S" << "ctrl+alt+s" << QStringList() << 0u;
    QTest::newRow("Ctrl+Alt+S, NumLock on") << "Ctrl+Alt+S" << "ctrl+alt+s" << QStringList{nl} << quint32(XCB_MOD_MASK_2);
    QTest::newRow("Ctrl+Alt+S, CapsLock on") << "Ctrl+Alt+S" << "ctrl+alt+s" << QStringList{cl} << quint32(XCB_MOD_MASK_LOCK);
    QTest::newRow("Ctrl+Alt+S, both locks on") << "Ctrl+Alt+S" << "ctrl+alt+s" << QStringList{nl, cl}
                                               << quint32(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK);
    QTest::newRow("Alt+S") << "Alt+S" << "alt+s" << QStringList() << 0u;
    // The Escape row takes its sequence from the standard Cancel key.
    QTest::newRow("Escape") << QKeySequence(QKeySequence::Cancel).toString() << "Escape" << QStringList() << 0u;
    QTest::newRow("Alt+F5") << "Alt+F5" << "alt+F5" << QStringList() << 0u;
    // Qt's Meta corresponds to xdotool's super.
    QTest::newRow("Ctrl+Shift+Meta+1") << "Ctrl+Shift+Meta+1" << "ctrl+shift+super+1" << QStringList() << 0u;
}

void tst_Hotkey::keyPressActivates()
{
    QFETCH(QString, sequence);
    QFETCH(QString, keys);
    QFETCH(QStringList, locks);
    QFETCH(quint32, lockMask);

    QHotkey hotkey(QKeySequence(sequence), true);
    QVERIFY(hotkey.isRegistered());
    QCOMPARE(hotkey.shortcut(), QKeySequence(sequence));
    QSignalSpy spy(&hotkey, &QHotkey::activated);
    for (const QString &lock : locks)
        QVERIFY(press(lock));
    OtherClient x;
    // Confirms that the lock keys took effect before the hotkey is pressed.
    QCOMPARE(x.modifierState() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), lockMask);
    // A modifier of the previous row still seen as held would turn the press
    // into another combination; on a loaded machine the release can lag.
    QTRY_COMPARE_WITH_TIMEOUT(x.modifierState() & ~quint32(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), 0u, 10000);

    // Waits up to 20 s until keyboardFree reports true before pressing.
    QTRY_VERIFY_WITH_TIMEOUT(x.keyboardFree(), 20000);
    QVERIFY(press(keys));
    // Each of two presses must add exactly one activation, with any locks on as well.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 15000);
    QVERIFY(press(keys));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 15000);
}

void tst_Hotkey::nativeShortcutIsKeycodeAndMask()
{
    OtherClient x;
    // false only computes the native shortcut, without grabbing it.
    QHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+Alt+S")), false);
    QVERIFY(!hotkey.isRegistered());
    const QHotkey::NativeShortcut native = hotkey.currentNativeShortcut();
    QVERIFY(native.isValid());
    // The native key is this server's keycode for keysym s.
    QCOMPARE(native.key, quint32(x.keycode(XK_s)));
    QCOMPARE(native.modifier, kCtrlAlt);

    // Restored from the stored numbers alone, as after a restart.
    QHotkey restored;
    // Registering works from the keycode and mask alone, but no key sequence is rebuilt from them.
    QVERIFY(restored.setNativeShortcut(QHotkey::NativeShortcut(native.key, native.modifier), true));
    QVERIFY(restored.isRegistered());
    QVERIFY(restored.shortcut().isEmpty());
    QCOMPARE(restored.currentNativeShortcut(), native);
    QSignalSpy spy(&restored, &QHotkey::activated);
    QVERIFY(press(QStringLiteral("ctrl+alt+s")));
    QTRY_COMPARE(spy.count(), 1);
}

void tst_Hotkey::unregisteredHotkeyDoesNotFire()
{
    QHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+Alt+S")), true);
    QSignalSpy spy(&hotkey, &QHotkey::activated);
    QVERIFY(hotkey.setRegistered(false));
    QVERIFY(!hotkey.isRegistered());
    QVERIFY(hotkey.currentNativeShortcut().isValid());   // the key is kept
    QVERIFY(press(QStringLiteral("ctrl+alt+s")));
    // Makes sure the press has been delivered before checking that nothing fired.
    flushKeys();
    QCOMPARE(spy.count(), 0);

    QVERIFY(hotkey.setRegistered(true));
    QVERIFY(press(QStringLiteral("ctrl+alt+s")));
    QTRY_COMPARE(spy.count(), 1);
}

void tst_Hotkey::resetShortcutForgetsKey()
{
    QHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+Alt+S")), true);
    QSignalSpy spy(&hotkey, &QHotkey::activated);
    // Clears both the sequence and the native shortcut, so nothing is left to register afterwards.
    QVERIFY(hotkey.resetShortcut());
    QVERIFY(!hotkey.isRegistered());
    QVERIFY(!hotkey.currentNativeShortcut().isValid());
    QVERIFY(hotkey.shortcut().isEmpty());
    QVERIFY(!hotkey.setRegistered(true));   // nothing to register
    QVERIFY(press(QStringLiteral("ctrl+alt+s")));
    flushKeys();
    QCOMPARE(spy.count(), 0);
}

void tst_Hotkey::keyHeldByOtherClientFails_data()
{
    QTest::addColumn<quint32>("heldVariant");
    // The other client holds Ctrl+Alt+S with one lock variant; holding any single variant is
    // enough to make registration fail.
    QTest::newRow("the key itself") << 0u;
    QTest::newRow("its NumLock variant") << quint32(XCB_MOD_MASK_2);
    QTest::newRow("its CapsLock variant") << quint32(XCB_MOD_MASK_LOCK);
}

void tst_Hotkey::keyHeldByOtherClientFails()
{
    QFETCH(quint32, heldVariant);
    auto other = std::make_unique<OtherClient>();
    const xcb_keycode_t s = other->keycode(XK_s);
    QVERIFY(other->grab(s, kCtrlAlt | heldVariant));

    QHotkey hotkey;
    QVERIFY(!hotkey.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")), true));
    QVERIFY(!hotkey.isRegistered());

    // Nothing of the failed attempt is left: a third client gets every variant.
    OtherClient third;
    // Every one of the four NumLock/CapsLock combinations except the one held must be grabbable,
    // showing that the failed attempt released whatever it had grabbed.
    for (quint32 lock : {0u, quint32(XCB_MOD_MASK_2), quint32(XCB_MOD_MASK_LOCK), quint32(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)}) {
        if (lock != heldVariant)
            QVERIFY2(third.grab(s, kCtrlAlt | lock), qPrintable(QString::number(lock)));
    }
    // All variants are now held by the other client or the third one.
    QVERIFY(!hotkey.setRegistered(true));
    // Frees only the variant the other client held.
    other.reset();
    QVERIFY(!hotkey.setRegistered(true));   // the third client still holds it
}

void tst_Hotkey::hotkeysShareOneKey()
{
    // Two hotkeys on the same combination both register, and one press activates both.
    auto first = std::make_unique<QHotkey>(QKeySequence(QStringLiteral("Ctrl+Alt+S")), true);
    QHotkey second(QKeySequence(QStringLiteral("Ctrl+Alt+S")), true);
    QVERIFY(first->isRegistered());
    QVERIFY(second.isRegistered());
    QSignalSpy firstSpy(first.get(), &QHotkey::activated);
    QSignalSpy secondSpy(&second, &QHotkey::activated);
    QVERIFY(press(QStringLiteral("ctrl+alt+s")));
    QTRY_COMPARE(firstSpy.count(), 1);
    QTRY_COMPARE(secondSpy.count(), 1);

    first.reset();   // the other one keeps the grab
    QVERIFY(press(QStringLiteral("ctrl+alt+s")));
    QTRY_COMPARE(secondSpy.count(), 2);
}

void tst_Hotkey::deletingReleasesGrab()
{
    OtherClient other;
    const xcb_keycode_t s = other.keycode(XK_s);
    {
        QHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+Alt+S")), true);
        QVERIFY(hotkey.isRegistered());
        // While the hotkey is registered, another client cannot grab the same combination.
        QVERIFY(!other.grab(s, kCtrlAlt));
    }
    QVERIFY(other.grab(s, kCtrlAlt));
    // After destruction both the plain combination and the both-locks variant can be grabbed, so
    // every variant was released.
    QVERIFY(other.grab(s, kCtrlAlt | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK));
}

void tst_Hotkey::unusableSequences()
{
    QHotkey hotkey(QKeySequence(QStringLiteral("Ctrl+Alt+S")), true);
    QVERIFY(!hotkey.setShortcut(QKeySequence(Qt::Key_Launch0), true));   // no such key here
    QVERIFY(!hotkey.isRegistered());
    QVERIFY(!hotkey.currentNativeShortcut().isValid());
    QVERIFY(hotkey.setShortcut(QKeySequence(), true));   // empty: the key is cleared
    QVERIFY(!hotkey.isRegistered());
    // Keycode 0 is refused.
    QVERIFY(!hotkey.setNativeShortcut(QHotkey::NativeShortcut(0, 0), true));
    QVERIFY(!hotkey.isRegistered());
}

QTEST_MAIN(tst_Hotkey)
#include "tst_hotkey.moc"
