#pragma once
// An X server of the test's own, with a tray host and, when asked, a
// compositing manager. It is started before the test's own GUI connects, so
// the test, the application and xdotool all use it, and a compositor started
// here changes nothing for tests on the shared display.
#include "platform/compositor.h"
#include "tests/e2e/testchild.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QProcess>
#include <QThread>

#include <type_traits>

class PrivateDisplay
{
public:
    // Starts Xvfb and the tray host and points DISPLAY at them; false when
    // the server did not come up.
    bool start()
    {
        e2e::endsWithTheTest(m_xvfb);
        e2e::endsWithTheTest(m_tray);
        e2e::endsWithTheTest(m_compositor);
        m_xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                                              "-noreset"});
        if (!m_xvfb.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!m_xvfb.canReadLine() && timer.elapsed() < 10000)
            m_xvfb.waitForReadyRead(200);
        const QByteArray number = m_xvfb.readLine().trimmed();
        if (number.isEmpty())
            return false;
        qputenv("DISPLAY", ":" + number);
        m_tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                                "--height", "24", "--SetDockType", "true", "--transparent", "false"});
        m_tray.waitForStarted(5000);
        return true;
    }

    // Starts the compositing manager and waits until it owns the screen's
    // composition selection.
    bool startCompositor()
    {
        m_compositor.start(QStringLiteral("xcompmgr"), {});
        if (!m_compositor.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!platform::isCompositionEnabled()) {
            if (timer.elapsed() > 10000)
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    void stopCompositor() { stop(m_compositor); }

    ~PrivateDisplay()
    {
        stop(m_compositor);
        stop(m_tray);
        stop(m_xvfb);
    }

private:
    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QProcess m_xvfb;
    QProcess m_tray;
    QProcess m_compositor;
};

// main() of a test on a private display: the server first, then the GUI on
// it, then the test object (made with the display when it takes one).
template <typename Test>
int runOnPrivateDisplay(int argc, char **argv)
{
    PrivateDisplay display;
    if (!display.start()) {
        qWarning("no private X server");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if constexpr (std::is_constructible_v<Test, PrivateDisplay *>) {
        Test test(&display);
        return QTest::qExec(&test, argc, argv);
    } else {
        Test test;
        return QTest::qExec(&test, argc, argv);
    }
}
