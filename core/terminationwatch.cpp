#include "core/terminationwatch.h"

#include "core/logging.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int s_pipe[2] = {-1, -1};

// Only what is safe in a handler: write() of one byte, errno kept.
void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

// The display-lost path: set while a watch is armed, run at most once.
std::function<void()> s_onDisplayLost;
std::atomic<bool> s_displayArmed{false};
std::atomic<bool> s_displayHandled{false};

[[noreturn]] void endAfterDisplayLoss()
{
    if (s_onDisplayLost)
        s_onDisplayLost();
    qWarning() << "[main]: ended in order, exiting";
    // The log goes last, and the process ends without running the static
    // destructors that threads of libraries may still be using.
    bindLogStream(nullptr);
    std::fflush(nullptr);
    std::_Exit(1);
}

void runDisplayLost()
{
    if (!s_displayArmed.load() || s_displayHandled.exchange(true))
        return;
    endAfterDisplayLoss();
}

// The platform plugin may find the loss first and call exit(): the recording
// is still ended before the process's globals go.
void exitHook()
{
    if (s_displayArmed.load())
        qWarning() << "[main]: exit while the event loop runs";
    runDisplayLost();
}

} // namespace

TerminationWatch::TerminationWatch(QObject *parent)
    : QObject(parent)
{
}

TerminationWatch::~TerminationWatch()
{
    s_displayArmed = false;
    if (m_notifier) {
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        for (int sig : kSignals)
            sigaction(sig, &sa, nullptr);
        delete m_notifier;
        m_notifier = nullptr;
        ::close(s_pipe[0]);
        ::close(s_pipe[1]);
        s_pipe[0] = s_pipe[1] = -1;
    }
}

bool TerminationWatch::watchSignals(std::function<void(int)> callback)
{
    if (m_notifier)
        return false;
    if (pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "[main]: no signal pipe:" << strerror(errno);
        return false;
    }
    m_onSignal = std::move(callback);
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatch::readSignals);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    for (int sig : kSignals)
        ok = sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

void TerminationWatch::readSignals()
{
    unsigned char byte = 0;
    while (::read(s_pipe[0], &byte, 1) == 1) {
        qWarning().noquote() << QStringLiteral("[main]: signal %1 (%2) received, quitting")
                                    .arg(int(byte))
                                    .arg(QString::fromLocal8Bit(strsignal(byte)));
        if (m_onSignal)
            m_onSignal(int(byte));
    }
}

void TerminationWatch::watchDisplay(std::function<void()> onDisplayLost)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    s_onDisplayLost = std::move(onDisplayLost);
    static const bool hooked = std::atexit(exitHook) == 0;
    if (!hooked)
        qWarning() << "[main]: no exit hook for the display watch";
    s_displayArmed = true;
    // Every pass of the event loop starts with awake(); the plugin reads the
    // connection's state after it in the same pass.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &TerminationWatch::checkDisplay,
                Qt::DirectConnection);
}

void TerminationWatch::checkDisplay()
{
    if (!m_connection || !xcb_connection_has_error(static_cast<xcb_connection_t *>(m_connection)))
        return;
    if (s_displayArmed.load() && !s_displayHandled.load())
        qWarning() << "[main]: the X connection is lost";
    runDisplayLost();
}
