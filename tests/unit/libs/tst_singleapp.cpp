// Single instance: real processes of one program talking over the local socket.
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHelper = QStringLiteral(VELLARO_BINARY_DIR "/tests/singleapp_helper");

class Instance
{
public:
    // program: another copy of the helper; configHome: another profile.
    explicit Instance(const QStringList &args, const QString &program = QString(),
                      const QString &configHome = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!configHome.isEmpty())
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program.isEmpty() ? kHelper : program, args);
    }
    ~Instance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The next output line; empty when none came within 10 s.
    QByteArray line()
    {
        for (int i = 0; i < 100 && !m_process.canReadLine(); ++i) {
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning
                && !m_process.canReadLine())
                break;
        }
        return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
    }

    QByteArrayList lines(int count)
    {
        QByteArrayList result;
        while (count-- > 0)
            result << line();
        return result;
    }

    QProcess &process() { return m_process; }

    // True once the process has ended (it may have been seen ending already).
    bool finished()
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

// What a process prints when it finds no other instance and becomes it.
const QByteArrayList kBecameInstance{"running 0", "sent 0", "listening"};

QByteArray received(const QString &text) { return QByteArray("received " + text.toUtf8().toBase64()).trimmed(); }

// The helper's sockets in the user's runtime folder.
QStringList helperSockets()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QStringList sockets;
    for (const QFileInfo &info : QDir(dir).entryInfoList({QStringLiteral("singleapphelper-*")}, QDir::System)) {
        struct stat st;
        if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            sockets << info.absoluteFilePath();
    }
    return sockets;
}

// A start that finds the running instance, hands it text and ends.
void handOver(Instance &running, const QString &text, const QString &program = QString(),
              const QString &configHome = QString())
{
    Instance sender({text, QStringLiteral("5000"), QStringLiteral("once")}, program, configHome);
    QCOMPARE(sender.line(), QByteArray("running 1"));
    QCOMPARE(sender.line(), QByteArray("sent 1"));
    QVERIFY(sender.finished());
    QCOMPARE(running.line(), received(text));
}

// The peak of the process's resident memory, in KiB.
qint64 peakMemoryKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// What a peer of our own making got through: it announces a length, then
// sends bytes until they are all taken or the connection is closed.
struct PeerOutcome
{
    qint64 delivered = 0; // bytes the instance's end took, the length included
    bool acknowledged = false;
    bool closed = false;  // the instance closed the connection
};

PeerOutcome announceAndSend(const QString &socketPath, quint32 announced, qint64 bytes)
{
    PeerOutcome out;
    QLocalSocket peer;
    peer.connectToServer(socketPath);
    if (!peer.waitForConnected(5000))
        return out;
    QObject::connect(&peer, &QLocalSocket::bytesWritten, [&out](qint64 n) { out.delivered += n; });
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(announced, frame.data());
    peer.write(frame);
    const QByteArray chunk(65536, 'x');
    qint64 queued = 0;
    // Bounded only so that a broken instance cannot hang the test.
    const QDeadlineTimer giveUp(60000);
    while (peer.state() == QLocalSocket::ConnectedState && (queued < bytes || peer.bytesToWrite() > 0)
           && !giveUp.hasExpired()) {
        if (queued < bytes && peer.bytesToWrite() < 4 * chunk.size()) {
            const qint64 n = qMin<qint64>(chunk.size(), bytes - queued);
            peer.write(chunk.constData(), n);
            queued += n;
        } else {
            peer.waitForBytesWritten(1000);
        }
    }
    while (peer.state() == QLocalSocket::ConnectedState && peer.bytesAvailable() < 1 && !giveUp.hasExpired())
        peer.waitForReadyRead(1000);
    char ack = 0;
    out.acknowledged = peer.bytesAvailable() > 0 && peer.getChar(&ack) && ack == '\x06';
    if (!out.acknowledged) {
        while (peer.state() == QLocalSocket::ConnectedState && !giveUp.hasExpired())
            peer.waitForDisconnected(1000);
        out.closed = peer.state() == QLocalSocket::UnconnectedState;
    }
    return out;
}

} // namespace

class tst_SingleApp : public QObject
{
    Q_OBJECT
private slots:
    void wakeUpReachesRunningInstance_data();
    void wakeUpReachesRunningInstance();
    void noInstanceAnswersFalse();
    void staleSocketOfKilledInstance();
    void silentInstanceTimesOut();
    void restartedInstanceTakesOver();
    void socketIsPrivateToUser();
    void copyElsewhereFindsTheRunningOne();
    void otherProfileRunsApart();
    void folderAtTheSocketPlace();
    void announcedLengthIsCapped_data();
    void announcedLengthIsCapped();
};

void tst_SingleApp::wakeUpReachesRunningInstance_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("wake up") << QStringLiteral("Wake up!");
    QTest::newRow("empty") << QString();
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße ✓ 日本");
    QTest::newRow("large") << QString(100000, QLatin1Char('x'));
}

void tst_SingleApp::wakeUpReachesRunningInstance()
{
    QFETCH(QString, message);
    Instance first({QStringLiteral("first"), QStringLiteral("5000")});
    QCOMPARE(first.lines(3), kBecameInstance);

    Instance second({message, QStringLiteral("5000")});
    QCOMPARE(second.line(), QByteArray("running 1"));
    QCOMPARE(second.line(), QByteArray("sent 1"));
    QVERIFY(second.finished());
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(first.line(), received(message));

    Instance quit({QStringLiteral("quit"), QStringLiteral("5000")});
    QCOMPARE(quit.line(), QByteArray("running 1"));
    QCOMPARE(quit.line(), QByteArray("sent 1"));
    QCOMPARE(first.line(), received(QStringLiteral("quit")));
    QVERIFY(first.finished());
    QCOMPARE(first.process().exitCode(), 0);
}

void tst_SingleApp::noInstanceAnswersFalse()
{
    Instance only({QStringLiteral("Wake up!"), QStringLiteral("5000"), QStringLiteral("once")});
    QCOMPARE(only.line(), QByteArray("running 0"));
    QCOMPARE(only.line(), QByteArray("sent 0"));
    QVERIFY(only.finished());
}

void tst_SingleApp::staleSocketOfKilledInstance()
{
    auto crashed = std::make_unique<Instance>(QStringList{QStringLiteral("first"), QStringLiteral("5000")});
    QCOMPARE(crashed->lines(3), kBecameInstance);
    crashed->process().kill();   // SIGKILL: the socket file and the lock stay behind
    QVERIFY(crashed->finished());
    crashed.reset();
    QCOMPARE(helperSockets().size(), 1);

    Instance next({QStringLiteral("Wake up!"), QStringLiteral("5000")});
    QCOMPARE(next.lines(3), kBecameInstance);

    // The instance that took over is the one that is reached now.
    Instance third({QStringLiteral("Wake up!"), QStringLiteral("5000")});
    QCOMPARE(third.line(), QByteArray("running 1"));
    QCOMPARE(third.line(), QByteArray("sent 1"));
    QCOMPARE(next.line(), received(QStringLiteral("Wake up!")));
}

void tst_SingleApp::silentInstanceTimesOut()
{
    Instance stopped({QStringLiteral("first"), QStringLiteral("5000")});
    QCOMPARE(stopped.lines(3), kBecameInstance);
    QCOMPARE(::kill(pid_t(stopped.process().processId()), SIGSTOP), 0);

    // Connected and written, but never acknowledged: not received.
    Instance second({QStringLiteral("Wake up!"), QStringLiteral("300"), QStringLiteral("once")});
    QCOMPARE(second.line(), QByteArray("running 1"));
    QCOMPARE(second.line(), QByteArray("sent 0"));
    QVERIFY(second.finished());
    ::kill(pid_t(stopped.process().processId()), SIGCONT);
}

void tst_SingleApp::restartedInstanceTakesOver()
{
    Instance old({QStringLiteral("first"), QStringLiteral("5000")});
    QCOMPARE(old.lines(3), kBecameInstance);

    // The restarted process reaches the old one and goes on all the same.
    Instance restarted({QStringLiteral("Wake up!"), QStringLiteral("5000"), QStringLiteral("stay")});
    QCOMPARE(restarted.line(), QByteArray("running 1"));
    QCOMPARE(restarted.line(), QByteArray("sent 1"));
    QCOMPARE(restarted.line(), QByteArray("listening"));
    QCOMPARE(old.line(), received(QStringLiteral("Wake up!")));

    Instance quit({QStringLiteral("quit"), QStringLiteral("5000"), QStringLiteral("once")});
    QCOMPARE(old.line(), received(QStringLiteral("quit")));
    QVERIFY(old.finished());

    // Once the old one has ended, a later start finds the restarted one.
    bool reached = false;
    for (int attempt = 0; attempt < 40 && !reached; ++attempt) {
        Instance later({QStringLiteral("later"), QStringLiteral("5000"), QStringLiteral("once")});
        QCOMPARE(later.line().left(8), QByteArray("running "));
        reached = later.line() == "sent 1";
        QVERIFY(later.finished());
        if (!reached)
            QTest::qWait(250);
    }
    QVERIFY(reached);
    QCOMPARE(restarted.line(), received(QStringLiteral("later")));
}

void tst_SingleApp::socketIsPrivateToUser()
{
    Instance first({QStringLiteral("first"), QStringLiteral("5000")});
    QCOMPARE(first.lines(3), kBecameInstance);

    const QString suffix = QStringLiteral("-%1").arg(uint(::getuid()));
    const QStringList sockets = helperSockets();
    for (const QString &path : sockets) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY2(path.endsWith(suffix), qPrintable(path));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(st.st_uid, ::getuid());
    }
    QCOMPARE(sockets.size(), 1);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0077, mode_t(0));
}

void tst_SingleApp::copyElsewhereFindsTheRunningOne()
{
    // The same program at another path (a second copy, an unpacked update)
    // on the same profile.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString copy = elsewhere.filePath(QStringLiteral("copy/singleapp_helper"));
    QVERIFY(QDir().mkpath(elsewhere.filePath(QStringLiteral("copy"))));
    QVERIFY(QFile::copy(kHelper, copy));

    Instance first({QStringLiteral("first"), QStringLiteral("5000")});
    QCOMPARE(first.lines(3), kBecameInstance);
    handOver(first, QStringLiteral("from the copy"), copy);
    handOver(first, QStringLiteral("quit"), copy);
    QVERIFY(first.finished());
}

void tst_SingleApp::otherProfileRunsApart()
{
    QTemporaryDir otherConfig;
    QVERIFY(otherConfig.isValid());
    Instance first({QStringLiteral("first"), QStringLiteral("5000")});
    QCOMPARE(first.lines(3), kBecameInstance);

    Instance other({QStringLiteral("other"), QStringLiteral("5000")}, QString(), otherConfig.path());
    QCOMPARE(other.lines(3), kBecameInstance);
    handOver(other, QStringLiteral("quit"), QString(), otherConfig.path());
    QVERIFY(other.finished());
    handOver(first, QStringLiteral("quit"));
    QVERIFY(first.finished());
}

void tst_SingleApp::folderAtTheSocketPlace()
{
    auto crashed = std::make_unique<Instance>(QStringList{QStringLiteral("first"), QStringLiteral("5000")});
    QCOMPARE(crashed->lines(3), kBecameInstance);
    const QStringList sockets = helperSockets();
    QCOMPARE(sockets.size(), 1);
    crashed->process().kill();
    QVERIFY(crashed->finished());
    crashed.reset();

    // A folder (with something in it) where the socket was.
    const QString place = sockets.first();
    QVERIFY(QFile::remove(place));
    QVERIFY(QDir().mkpath(place + QStringLiteral("/inside")));
    QFile inner(place + QStringLiteral("/inside/file"));
    QVERIFY(inner.open(QIODevice::WriteOnly));
    inner.close();

    Instance next({QStringLiteral("Wake up!"), QStringLiteral("5000")});
    QCOMPARE(next.lines(3), kBecameInstance);
    QCOMPARE(helperSockets(), QStringList{place});

    handOver(next, QStringLiteral("Wake up!"));
    handOver(next, QStringLiteral("quit"));
    QVERIFY(next.finished());
}

void tst_SingleApp::announcedLengthIsCapped_data()
{
    QTest::addColumn<quint32>("announced");
    QTest::addColumn<qint64>("sent");    // bytes after the length
    QTest::addColumn<bool>("accepted");

    const quint32 cap = 1u << 20;
    QTest::newRow("the largest message") << cap << qint64(cap) << true;
    QTest::newRow("one byte more") << cap + 1 << qint64(cap + 1) << false;
    QTest::newRow("4 GiB announced, 64 MiB sent") << quint32(0xffffffffu) << qint64(64) * 1024 * 1024 << false;
}

// A peer announcing a message larger than a message can be is cut off at
// once: the instance neither reads nor keeps what follows, delivers nothing,
// and serves the next start as before.
void tst_SingleApp::announcedLengthIsCapped()
{
    QFETCH(quint32, announced);
    QFETCH(qint64, sent);
    QFETCH(bool, accepted);
    Instance first({QStringLiteral("first"), QStringLiteral("5000")});
    QCOMPARE(first.lines(3), kBecameInstance);
    const QStringList sockets = helperSockets();
    QCOMPARE(sockets.size(), 1);
    const qint64 pid = first.process().processId();
    const qint64 before = peakMemoryKiB(pid);
    QVERIFY(before > 0);

    const PeerOutcome peer = announceAndSend(sockets.first(), announced, sent);
    if (accepted) {
        QVERIFY(peer.acknowledged);
        QCOMPARE(peer.delivered, 4 + sent);
        QCOMPARE(first.line(), received(QString(int(sent), QLatin1Char('x'))));
    } else {
        QVERIFY(!peer.acknowledged);
        QVERIFY(peer.closed);
        // What reached the instance's end is at most what the connection
        // buffers on its way, far from the message.
        QVERIFY2(peer.delivered < 4 * 1024 * 1024, qPrintable(QString::number(peer.delivered)));
        const qint64 grown = peakMemoryKiB(pid) - before;
        QVERIFY2(grown < 16 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(grown)));
    }
    // Nothing else was delivered: the next line is the next start's message.
    handOver(first, QStringLiteral("after"));
    handOver(first, QStringLiteral("quit"));
    QVERIFY(first.finished());
}

QTEST_GUILESS_MAIN(tst_SingleApp)
#include "tst_singleapp.moc"
