/*
 * Runs a PulseAudio daemon private to the test in a temporary directory, and drives it with pactl
 * and with signals. start() writes a default.pa, launches the daemon, points PULSE_SERVER of this
 * process at its socket, then polls until pactl answers. The destructor and kill() continue a
 * stopped server before ending it.
 */
#include "privatepulse.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <signal.h>

PrivatePulse::~PrivatePulse()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        // A stopped server would keep SIGTERM pending and never exit, so it is continued first; if
        // it has not ended within 5 s it is killed.
        setStalled(false);
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(2000);
        }
    }
}

bool PrivatePulse::start(const QString &extraScript)
{
    if (!m_dir.isValid())
        return false;
    const QString socket = m_dir.filePath("native");
    QFile script(m_dir.filePath("default.pa"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    // With anonymous auth on a socket inside the temporary directory, pactl and the code under
    // test connect through PULSE_SERVER without authentication.
    script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n")
                     .arg(socket).toUtf8());
    script.write(extraScript.toUtf8());
    script.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The session bus name of the test world's server is taken; this server
    // needs no bus.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("nobus"));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    // -n skips the system default script and -F loads ours; --daemonize=no keeps the server a
    // child that QProcess can wait for and signal.
    m_daemon.start("pulseaudio", {"-n", "-F", script.fileName(), "--daemonize=no",
                                  "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=false",
                                  "--log-target=file:" + m_dir.filePath("pa.log")});
    if (!m_daemon.waitForStarted(5000))
        return false;
    m_server = "unix:" + socket;
    // pactl processes started afterwards inherit this, including the readiness probe below.
    qputenv("PULSE_SERVER", m_server.toUtf8());
    QDeadlineTimer deadline(10000);
    // pactl info fails, giving a null string, until the server accepts connections; it is retried
    // every 50 ms for up to 10 s.
    while (!deadline.hasExpired()) {
        if (!pactl({"info"}).isNull())
            return true;
        QThread::msleep(50);
    }
    return false;
}

QString PrivatePulse::pactl(const QStringList &args) const
{
    QProcess p;
    p.start("pactl", args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Empty output may decode to a null string; it becomes an empty one so that only failure
    // returns null.
    return out.isNull() ? QStringLiteral("") : out;
}

QString PrivatePulse::loadModule(const QStringList &args) const
{
    // trimmed() drops the newline after the printed index.
    return pactl(QStringList{"load-module"} + args).trimmed();
}

void PrivatePulse::startTone(QProcess *player, int freq, double seconds, const QString &sink) const
{
    player->start("bash", {QStringLiteral(VELLARO_SOURCE_DIR "/tests/env/play-tone.sh"),
                           QString::number(freq), QString::number(seconds), sink});
}

void PrivatePulse::setStalled(bool stalled)
{
    // processId() is 0 when nothing runs, and kill() with pid 0 would signal this whole process
    // group.
    if (m_daemon.processId() > 0)
        ::kill(pid_t(m_daemon.processId()), stalled ? SIGSTOP : SIGCONT);
}

void PrivatePulse::kill()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    setStalled(false);
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}
