#pragma once
// QtSingleApplication: a QApplication that knows whether another instance of
// the same program already runs for the same user, and can hand that
// instance a text message.
//
// Identity: the application name, a hash of the profile (the user's settings
// file of this program) and the user id: every start on one profile finds the
// running instance, whatever copy of the program it is. The first instance listens on a local socket of that name in the
// user's runtime directory (0700, owner-checked by Qt), with user-only
// access; a lock file next to it marks the listening instance, so a socket
// left behind by a crashed instance is recognised (the lock's owner is dead)
// and replaced, like anything else found at the socket's place. An instance
// that started while another ran takes the identity over once that one has
// ended.
//
// Wire format, per connection: a 32-bit big-endian length, that many bytes of
// UTF-8, answered by one acknowledgement byte once the listening instance has
// taken the message.
#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QLockFile>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    // `gui` is kept for the classic signature; the object is always a GUI
    // application.
    QtSingleApplication(int &argc, char **argv, bool gui = true);
    ~QtSingleApplication() override;

    // True when another instance holds the identity. When the previous holder
    // has ended meanwhile, this instance takes the identity over and answers
    // false.
    bool isRunning();

    // Sends message to the running instance and waits up to timeout ms for
    // its acknowledgement. True only when that instance received it; false
    // when no other instance runs, or it does not answer in time.
    bool sendMessage(const QString &message, int timeout = 5000);

    // The identity shared by the instances of this program for this user.
    QString id() const { return m_id; }

signals:
    void messageReceived(const QString &message);

private:
    bool becomePrimary();
    void acceptConnections();
    void readFrom(QLocalSocket *socket);

    QString m_id;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, QByteArray> m_pending;
};
