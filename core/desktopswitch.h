#pragma once
#include <QtGlobal>
#include <atomic>

class QObject;

// Inverted at every desktop switch (here: a real lock or unlock of the
// session); the recorder's watchdog reads it. False at start.
extern std::atomic<bool> desktopSwitched;

// The switch callback: logs the switch and inverts desktopSwitched. Keeps the
// shape of the system hook it stands for; handles are null here.
constexpr quint32 EVENT_SYSTEM_DESKTOPSWITCH = 0x0020;
void WinEventProc(void *hWinEventHook, quint32 event, void *hwnd, long idObject, long idChild,
                  quint32 idEventThread, quint32 dwmsEventTime);

// Starts listening for desktop switches for the rest of the process; the
// listener is a child of parent. Returns false when the session bus is not
// reachable (then the flag never changes).
bool hookDesktopSwitches(QObject *parent);
