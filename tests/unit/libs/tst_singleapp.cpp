// Single instance: real processes of one program talking over the local socket.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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

QTEST_GUILESS_MAIN(tst_SingleApp)
#include "tst_singleapp.moc"
