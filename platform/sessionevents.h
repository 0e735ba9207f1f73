#pragma once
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
    bool start();

signals:
    void suspending();
    void resumed();
    // Emitted only on a real transition between locked and unlocked.
    void desktopSwitched(bool locked);

private slots:
    void screenSaverActiveChanged(bool active);

private:
    bool m_locked = false;
};

} // namespace platform
