/*
 * Stands in for logind's Manager interface on its own named connection to the system bus. The test
 * sends PrepareForSleep signals through prepareForSleep, and each Inhibit call is recorded and
 * answered with one end of a new socket pair. The object keeps the other end, so
 * lastInhibitorReleased can tell when the caller has closed its copy. Only the newest inhibitor is
 * watched, and start must succeed before any call can reach the slots.
 */
#pragma once
// A stand-in for logind on the (private) system bus: announces suspend and
// resume with PrepareForSleep and hands out sleep inhibitors whose release
// it can see.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    FakeLogind() : bus(QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("fake-logind"))) {}
    ~FakeLogind() override
    {
        // The watched end is closed first, then the object and service names are dropped and the
        // named connection is closed.
        dropHeld();
        bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }

    bool start()
    {
        return bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.login1"))
            && bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
    }

    void prepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        bus.send(signal);
    }

    // True once the holder of the last inhibitor has closed it.
    bool lastInhibitorReleased() const
    {
        // If no inhibitor has been handed out, there is nothing to release.
        if (held < 0)
            return false;
        pollfd p {held, POLLIN, 0};
        // A zero timeout only peeks: while the peer still holds its end, the socket is neither
        // readable nor hung up, so poll returns 0.
        if (::poll(&p, 1, 0) != 1)
            return false;
        char c;
        // A hang-up, or a read that returns end of file, means every copy of the handed-out end
        // has been closed.
        return (p.revents & POLLHUP) || ::read(held, &c, 1) == 0;
    }

    QList<QStringList> inhibits;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        inhibits << QStringList {what, who, why, mode};
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return QDBusUnixFileDescriptor();
        // A new inhibitor replaces the watched one, and the end kept for the previous one is
        // closed here.
        dropHeld();
        held = fds[0];
        QDBusUnixFileDescriptor handed(fds[1]); // keeps a copy of its own
        ::close(fds[1]);
        return handed;
    }

private:
    void dropHeld()
    {
        if (held >= 0)
            ::close(held);
        held = -1;
    }

    QDBusConnection bus;
    int held = -1;
};
