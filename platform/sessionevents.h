#pragma once
#include <QDBusUnixFileDescriptor>
#include <QObject>

// Suspend/resume (logind PrepareForSleep on the system bus) and session
// lock/unlock (the session's screen saver), delivered on the GUI thread.
namespace platform {

class SessionEvents : public QObject
{
    Q_OBJECT
public:
    explicit SessionEvents(QObject *parent = nullptr);
    ~SessionEvents() override;
    // Subscribes to the buses; false when the session bus is not reachable.
    // Without a system bus suspend and resume are not followed.
    bool start();

    // While held, logind delays a suspend (a "delay" inhibitor, bounded by
    // its InhibitDelayMaxSec) so a running recording can be finalised after
    // suspending() before the machine sleeps. Releasing it lets the suspend
    // go on at once.
    void holdSleep(bool hold);
    bool isHoldingSleep() const { return m_sleepLock.isValid(); }

signals:
    void suspending();
    void resumed();
    // Emitted only on a real transition between locked and unlocked.
    void desktopSwitched(bool locked);

private slots:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool start);

private:
    bool m_locked = false;
    bool m_wantSleepLock = false;
    // Bumped by every holdSleep, so a late answer of an older request is
    // dropped instead of taking a lock nobody wants any more.
    quint64 m_sleepRequest = 0;
    QDBusUnixFileDescriptor m_sleepLock;
};

} // namespace platform
