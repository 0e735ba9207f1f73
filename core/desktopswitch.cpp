/*
 * Turns the platform listener's session lock and unlock signals into calls of the switch callback.
 * The callback logs each switch and inverts the shared desktopSwitched flag, which the recorder's
 * watchdog reads.
 */
#include "desktopswitch.h"

#include "platform/sessionevents.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QThread>

#include <sys/syscall.h>
#include <unistd.h>

std::atomic<bool> desktopSwitched {false};

void WinEventProc(void *hWinEventHook, quint32 event, void *hwnd, long idObject, long idChild,
                  quint32 idEventThread, quint32 dwmsEventTime)
{
    qDebug() << "[WinEventProc]: ==== desktop switched: hWinEventHook:" << hWinEventHook << "event:" << event
             << "hwnd" << hwnd << "idObject" << idObject << "idChild" << idChild << "idEventThread"
             << idEventThread << "dwmsEventTime" << dwmsEventTime;
    desktopSwitched.store(!desktopSwitched.load());
}

bool hookDesktopSwitches(QObject *parent)
{
    auto *events = new platform::SessionEvents(parent);
    // The lambda ignores the signal's bool, so a lock and an unlock each invert the flag once. The
    // flag's value therefore only tells whether the count of switches so far is odd.
    QObject::connect(events, &platform::SessionEvents::desktopSwitched, events, [](bool) {
        // Milliseconds since boot, as the system's event time counts them.
        const quint32 now = quint32(QDeadlineTimer::current().deadline());
        WinEventProc(nullptr, EVENT_SYSTEM_DESKTOPSWITCH, nullptr, 0, 0, quint32(::syscall(SYS_gettid)), now);
    });
    return events->start();
}
