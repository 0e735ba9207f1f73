// Without an X connection a hotkey cannot be registered, and says so.
#include "lib/hotkey/qhotkey.h"

#include <QTest>

class tst_HotkeyOffscreen : public QObject
{
    Q_OBJECT
private slots:
    // On the offscreen platform every way of registering returns false, while unregistering
    // succeeds.
    void registrationFails()
    {
        // Guards against running this test under an X platform.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QHotkey hotkey;
        QVERIFY(!hotkey.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")), true));
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(!hotkey.setNativeShortcut(QHotkey::NativeShortcut(39, 12), true));
        QVERIFY(!hotkey.isRegistered());
        QVERIFY(!hotkey.setRegistered(true));
        QVERIFY(hotkey.setRegistered(false));
    }
};

QTEST_MAIN(tst_HotkeyOffscreen)
#include "tst_hotkey_offscreen.moc"
