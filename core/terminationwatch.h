#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

// Ends the process in order when the session takes it away: SIGTERM, SIGINT
// and SIGHUP (logout, shutdown, a closed terminal) reach onSignal on the GUI
// thread, the handler itself only writing the signal's number into a pipe;
// a lost X connection reaches onDisplayLost before the platform plugin ends
// the process under the feet of the threads still running. One object per
// process.
class TerminationWatch : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatch(QObject *parent = nullptr);
    // Puts the default signal actions back and disarms the display watch.
    ~TerminationWatch() override;

    // False when the pipe or a handler could not be set up.
    bool watchSignals(std::function<void(int signal)> onSignal);
    // On an X11 display: onDisplayLost runs once on the GUI thread as soon
    // as the connection is found broken (also from within the process's
    // exit, should the plugin get there first); the log is closed after it
    // and the process ends with exit code 1. Nothing on other platforms.
    void watchDisplay(std::function<void()> onDisplayLost);

private:
    void readSignals();
    void checkDisplay();

    QSocketNotifier *m_notifier = nullptr;
    std::function<void(int)> m_onSignal;
    void *m_connection = nullptr;
};
