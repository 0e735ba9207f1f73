#include "qtsingleapplication.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kAck = '\x06';
// A wake-up text is a few bytes; anything this large is not one of ours.
constexpr quint32 kMaxMessage = 1u << 20;
// A client that connects and then says nothing is dropped after this.
constexpr int kIdleMs = 10000;
// How often an instance that started while another ran (a restart) tries to
// take the identity over once that one has ended.
constexpr int kTakeOverMs = 1000;
// sockaddr_un::sun_path holds 108 bytes including the terminator.
constexpr int kMaxSocketPath = 100;

// The profile: the folder of this user's settings of this program, with
// links resolved, so that every start on one profile (whichever copy of the
// program, from wherever) names it alike.
QString profileOf(const QString &organization, const QString &appName)
{
    const QString file =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, appName).fileName();
    const QFileInfo info(file);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                            : folder + QLatin1Char('/') + info.fileName();
}

QString identityOf(const QString &appName, const QString &profile)
{
    QString name;
    for (QChar c : appName) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name += c;
        else if (c == u'-' || c == u'_' || c == u'.')
            name += c;
    }
    name.truncate(32);
    if (name.isEmpty())
        name = QStringLiteral("app");
    const QByteArray hash = QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("%1-%2-%3")
        .arg(name, QString::fromLatin1(hash.left(8).toHex()))
        .arg(uint(::getuid()));
}

int remaining(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

} // namespace

QtSingleApplication::QtSingleApplication(int &argc, char **argv, bool gui)
    : QApplication(argc, argv)
{
    Q_UNUSED(gui);
    m_id = identityOf(applicationName(), profileOf(organizationName(), applicationName()));

    // The runtime directory is private to the user (Qt creates or checks it
    // as 0700 and owned by us), so no other user can squat the name.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    m_socketPath = dir + QLatin1Char('/') + m_id;
    if (m_socketPath.toLocal8Bit().size() > kMaxSocketPath)
        m_socketPath = m_id;   // Qt places a bare name in the temporary folder
    const QString lockPath = (QFileInfo(m_socketPath).isAbsolute()
                                  ? m_socketPath
                                  : QDir::tempPath() + QLatin1Char('/') + m_id)
        + QStringLiteral(".lock");

    m_lock = std::make_unique<QLockFile>(lockPath);
    // Only a dead owner makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
    if (!becomePrimary()) {
        // A process that goes on after the running instance answered (the
        // restart after an update) must become the single instance once the
        // old one is gone, or a later start would run beside it.
        auto *takeOver = new QTimer(this);
        connect(takeOver, &QTimer::timeout, this, [this, takeOver] {
            if (becomePrimary())
                takeOver->deleteLater();
        });
        takeOver->start(kTakeOverMs);
    }
}

QtSingleApplication::~QtSingleApplication()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_lock.reset();
}

bool QtSingleApplication::becomePrimary()
{
    if (m_server)
        return true;
    if (!m_lock->isLocked() && !m_lock->tryLock(0))
        return false;   // a live instance holds the identity

    // We hold the identity: a socket file still there was left by an
    // instance that ended without closing it. Anything else at its place (a
    // folder, say) is as stale: it would keep us from listening, and later
    // starts from reaching us.
    struct stat st;
    const QByteArray native = QFile::encodeName(m_socketPath);
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !QDir(m_socketPath).removeRecursively())
        qWarning().noquote() << "QtSingleApplication: cannot remove the folder at" << m_socketPath;
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qWarning().noquote() << "QtSingleApplication: cannot listen on" << m_socketPath << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        // Still the only instance; keep the lock so others do not wait on us.
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &QtSingleApplication::acceptConnections);
    return true;
}

bool QtSingleApplication::isRunning()
{
    return !becomePrimary();
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
    if (becomePrimary())
        return false;

    const QDeadlineTimer deadline(qMax(0, timeout));
    QLocalSocket socket;
    // The holder of the lock may be between taking it and listening.
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(remaining(deadline)))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(quint64(qMin<qint64>(50, deadline.remainingTime())));
        if (deadline.hasExpired() || becomePrimary())
            return false;
    }

    const QByteArray payload = message.toUtf8();
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    frame += payload;
    if (socket.write(frame) != frame.size())
        return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining(deadline)) || deadline.hasExpired())
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remaining(deadline)))
            return false;
    }
    char ack = 0;
    const bool ok = socket.getChar(&ack) && ack == kAck;
    socket.disconnectFromServer();
    return ok;
}

void QtSingleApplication::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        m_pending.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        QTimer::singleShot(kIdleMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void QtSingleApplication::readFrom(QLocalSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end()) {
        socket->readAll();   // message already taken; ignore extra bytes
        return;
    }
    it->append(socket->readAll());
    if (it->size() < 4)
        return;
    const quint32 length = qFromBigEndian<quint32>(it->constData());
    if (length > kMaxMessage) {
        m_pending.erase(it);
        socket->abort();
        return;
    }
    if (quint32(it->size()) - 4 < length)
        return;
    const QString message = QString::fromUtf8(it->constData() + 4, qsizetype(length));
    m_pending.erase(it);
    socket->putChar(kAck);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}
