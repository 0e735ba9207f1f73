// The desktop-switch flag, fed by the session's lock and unlock over the
// session bus, and the platform permission object.
#include "core/desktopswitch.h"
#include "core/permission.h"
#include "platform/sessionevents.h"
#include "tests/fixtures/logcapture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {
void announceLock(const char *interface, const char *path, bool active)
{
    // Builds an ActiveChanged signal carrying one bool on the given path and interface. send only
    // queues it, so callers wait with QTRY.
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(path), QLatin1String(interface),
                                                     QStringLiteral("ActiveChanged"));
    signal << active;
    QVERIFY(QDBusConnection::sessionBus().send(signal));
}
} // namespace

class TestDesktopSwitch : public QObject
{
    Q_OBJECT

private slots:
    // desktopSwitched is a global that every switch toggles, so each test starts from false.
    void init() { desktopSwitched.store(false); }

    void switchTogglesAndLogs()
    {
        LogCapture log;
        // Each desktop-switch event toggles the flag rather than setting it, and each call logs
        // one line.
        WinEventProc(nullptr, EVENT_SYSTEM_DESKTOPSWITCH, nullptr, 0, 0, 17, 12345);
        QVERIFY(desktopSwitched.load());
        WinEventProc(nullptr, EVENT_SYSTEM_DESKTOPSWITCH, nullptr, 0, 0, 17, 12346);
        QVERIFY(!desktopSwitched.load());
        QCOMPARE(log.lines().first(),
                 QStringLiteral("[WinEventProc]: ==== desktop switched: hWinEventHook: 0x0 event: 32 hwnd 0x0 "
                                "idObject 0 idChild 0 idEventThread 17 dwmsEventTime 12345"));
        QCOMPARE(log.lines().size(), 2);
    }

    void sessionLockFeedsTheFlag()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        QObject owner;
        // The hook's connections live as long as the owner object.
        QVERIFY(hookDesktopSwitches(&owner));
        LogCapture log;

        // Lock: one switch, however many announce it.
        announceLock("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", true);
        // A second announcement of the same lock makes no extra switch.
        announceLock("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", true);
        QTRY_VERIFY(desktopSwitched.load());
        // Unlock: the second switch.
        announceLock("org.freedesktop.ScreenSaver", "/ScreenSaver", false);
        QTRY_VERIFY(!desktopSwitched.load());
        // An unlock while unlocked is no switch; a later lock is.
        announceLock("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", false);
        announceLock("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", true);
        QTRY_VERIFY(desktopSwitched.load());
        // The pause lets any stray switch arrive before the lines are counted.
        QTest::qWait(100);
        const QStringList switches = log.linesStartingWith(QStringLiteral("[WinEventProc]: "));
        // The three switches are lock, unlock and the later lock.
        QCOMPARE(switches.size(), 3);
        // The thread id and time come from the running session, so only their digits are checked.
        const QRegularExpression line(QStringLiteral(
            "^\\[WinEventProc\\]: ==== desktop switched: hWinEventHook: 0x0 event: 32 hwnd 0x0 idObject 0 "
            "idChild 0 idEventThread \\d+ dwmsEventTime \\d+$"));
        for (const QString &s : switches)
            QVERIFY2(line.match(s).hasMatch(), qPrintable(s));
    }

    void otherSignalsAreNoSwitch()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        platform::SessionEvents events;
        QVERIFY(events.start());
        QSignalSpy spy(&events, &platform::SessionEvents::desktopSwitched);
        // An interface other than the screen savers' is ignored, so the spy sees one signal
        // carrying true.
        announceLock("org.example.NotAScreenSaver", "/org/example", true);
        announceLock("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", true);
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toBool(), true);
    }

    void permissionGrantsEverything()
    {
        QExplicitlySharedDataPointer<Permission> permission = Permission::create();
        QVERIFY(qobject_cast<PermissionWin *>(permission.data()));
        QVERIFY(permission->checkScreenPermission());
        QVERIFY(permission->checkVideoPermission());
        QVERIFY(permission->checkAudioPermission());
        permission->requestScreenPermission();
        permission->openAudioPermission();
        // Right after create, the pointer holds the only reference; copying it raises the count to
        // 2.
        QCOMPARE(permission->ref.loadRelaxed(), 1);
        QExplicitlySharedDataPointer<Permission> second = permission;
        QCOMPARE(permission->ref.loadRelaxed(), 2);
        // Each create returns a new object.
        QVERIFY(Permission::create().data() != permission.data());
    }
};

QTEST_GUILESS_MAIN(TestDesktopSwitch)
#include "tst_desktopswitch.moc"
