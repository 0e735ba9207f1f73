#include "sessionevents.h"

#include <QDBusConnection>
#include <QDebug>

namespace platform {

namespace {
// Desktops announce the lock screen through one of these, on any object path.
const char *const kScreenSaverInterfaces[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
} // namespace

SessionEvents::SessionEvents(QObject *parent) : QObject(parent) {}
SessionEvents::~SessionEvents() = default;

bool SessionEvents::start()
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        qWarning() << "[platform]: session bus not reachable, session lock is not followed";
        return false;
    }
    bool ok = true;
    for (const char *interface : kScreenSaverInterfaces)
        ok = session.connect(QString(), QString(), QString::fromLatin1(interface), QStringLiteral("ActiveChanged"),
                             this, SLOT(screenSaverActiveChanged(bool)))
            && ok;
    return ok;
}

void SessionEvents::screenSaverActiveChanged(bool active)
{
    // Several sources may announce one lock; only a change of state counts.
    if (active == m_locked)
        return;
    m_locked = active;
    emit desktopSwitched(active);
}

} // namespace platform
