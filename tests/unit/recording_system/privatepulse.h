#pragma once
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A PulseAudio server of the test's own, so that a test may change default
// devices and load modules without disturbing tests that run beside it.
// start() points PULSE_SERVER of this process (and of the tools it runs) at
// it; the server ends with the object.
class PrivatePulse
{
public:
    PrivatePulse() = default;
    ~PrivatePulse();

    // extraScript: default.pa lines after the native protocol.
    bool start(const QString &extraScript);
    QString server() const { return m_server; }
    // Runs pactl with the arguments; its standard output (empty, not null,
    // when it printed nothing), or a null string on failure.
    QString pactl(const QStringList &args) const;
    // The index of a module loaded with pactl load-module.
    QString loadModule(const QStringList &args) const;
    // Starts playing a sine tone of half amplitude into the sink.
    void startTone(QProcess *player, int freq, double seconds, const QString &sink) const;
    // Stops (SIGSTOP) or continues the server, to make it stall.
    void setStalled(bool stalled);
    // Kills the server at once (SIGKILL), as when it crashes.
    void kill();
    // The server's process id (0 when it does not run).
    qint64 pid() const { return m_daemon.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_server;
};
