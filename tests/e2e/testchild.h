#pragma once
// Programs a test starts (the application, X servers, xdotool, OCR, sound
// and web servers) end with the test's process, however it ends: a crash,
// an abort, ctest's time-out. Left running they would draw on a shared
// screen, hold the machine's cores and confuse the tests that follow.
#include <QProcess>

#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <unistd.h>

namespace e2e {

// The child is killed when the test's process goes; `more` runs in the
// child before its program starts.
inline void endsWithTheTest(QProcess &process, const std::function<void()> &more = {})
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test, more] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test went before the line above took effect.
        if (::getppid() != test)
            ::_exit(127);
        if (more)
            more();
    });
}

} // namespace e2e
