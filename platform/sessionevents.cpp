/*
 * Turns logind's PrepareForSleep signal on the system bus into suspending() and resumed(), and the
 * screen saver's ActiveChanged signal on the session bus into desktopSwitched(), passing on only
 * real changes of the lock state. Nothing is delivered until start() has made the subscriptions.
 * holdSleep() asks logind for a sleep "delay" inhibitor without blocking and keeps the returned
 * descriptor in m_sleepLock. m_sleepRequest and m_wantSleepLock decide whether a late reply is
 * kept or let go.
 */
#include "sessionevents.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace platform {

namespace {
// Desktops announce the lock screen through one of these, on any object path.
const char *const kScreenSaverInterfaces[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};

// Service, object path and interface of logind's manager, shared by the PrepareForSleep
// subscription and the Inhibit call.
const char kLogindService[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindManager[] = "org.freedesktop.login1.Manager";
} // namespace

SessionEvents::SessionEvents(QObject *parent) : QObject(parent) {}
SessionEvents::~SessionEvents() = default;

bool SessionEvents::start()
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // A failed subscription only logs: start() goes on to the session bus, and its result does
        // not depend on the system bus.
        if (!system.connect(QLatin1String(kLogindService), QLatin1String(kLogindPath), QLatin1String(kLogindManager),
                            QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool))))
            qWarning() << "[platform]: suspend and resume are not followed:" << system.lastError().message();
    } else {
        qWarning() << "[platform]: system bus not reachable, suspend and resume are not followed";
    }

    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        qWarning() << "[platform]: session bus not reachable, session lock is not followed";
        return false;
    }
    bool ok = true;
    // Each interface is always tried; because "&& ok" comes after the call, one failure does not
    // skip the next, and ok stays true only if every connect succeeded.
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
    // m_locked starts false, so a first ActiveChanged(false) emits nothing.
    m_locked = active;
    emit desktopSwitched(active);
}

void SessionEvents::prepareForSleep(bool start)
{
    // PrepareForSleep carries true before the machine sleeps and false after it wakes.
    if (start)
        emit suspending();
    else
        emit resumed();
}

void SessionEvents::holdSleep(bool hold)
{
    m_wantSleepLock = hold;
    // Numbers this call for the reply handler below; any later holdSleep, on or off, makes it
    // stale.
    const quint64 request = ++m_sleepRequest;
    if (!hold) {
        // Closing our descriptor is what releases the inhibitor.
        m_sleepLock = QDBusUnixFileDescriptor();
        return;
    }
    // While an earlier Inhibit is still pending, m_sleepLock is invalid, so a second hold sends
    // another call, and the first reply then fails the request check.
    if (m_sleepLock.isValid())
        return;
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kLogindService), QLatin1String(kLogindPath),
                                                       QLatin1String(kLogindManager), QStringLiteral("Inhibit"));
    // Inhibit's arguments in order: what, who, why and mode.
    call << QStringLiteral("sleep") << QCoreApplication::applicationName()
         << QStringLiteral("Finishing a recording") << QStringLiteral("delay");
    // Asynchronous: the GUI thread never waits for the system bus.
    auto *watcher = new QDBusPendingCallWatcher(system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher *w) {
        // Deleted later because the watcher is the sender of the signal being handled.
        w->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            qWarning() << "[platform]: no sleep delay lock:" << reply.error().message();
            return;
        }
        // Example: hold (request 1), then release (request 2), then the reply to 1 arrives: 1
        // differs from 2, so it is not stored. Hold (1), then hold (2) before any reply: only the
        // reply to 2 is kept.
        if (request == m_sleepRequest && m_wantSleepLock)
            m_sleepLock = reply.value();
        // Otherwise the reply's descriptor closes with it: released at once.
    });
}

} // namespace platform
