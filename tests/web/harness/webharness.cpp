/*
 * Blocking helpers for Qt tests that drive a QWebEnginePage. evaluate turns the asynchronous
 * runJavaScript into a call that spins a local event loop until the result arrives or a
 * single-shot timer ends it. waitForValue polls evaluate every 50 ms against a clock, and waitFor
 * and waitForLoad build on it.
 */
#include "tests/web/harness/webharness.h"

#include "platform/servertime.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWidget>
#include <QtTest>
#include <memory>

namespace WebHarness {

bool waitForLoad(QWebEnginePage *page, int timeoutMs)
{
    // The document may have loaded already: ask it first.
    bool ok = false;
    if (evaluate(page, QStringLiteral("document.readyState === 'complete' && location.href !== 'about:blank'"), &ok,
                 timeoutMs)
            .toBool())
        return true;
    return waitFor(page, QStringLiteral("document.readyState === 'complete' && location.href !== 'about:blank'"),
                   timeoutMs);
}

QVariant evaluate(QWebEnginePage *page, const QString &script, bool *ok, int timeoutMs)
{
    if (ok)
        *ok = false;
    // A null page returns an invalid QVariant with ok left false.
    if (!page)
        return {};
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The answer may come after this call gave up; it then lands nowhere.
    auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    QPointer<QEventLoop> waiting(&loop);
    page->runJavaScript(script, QWebEngineScript::MainWorld, [answer, waiting](const QVariant &result) {
        answer->first = true;
        answer->second = result;
        if (waiting)
            waiting->quit();
    });
    // If the callback already ran inside runJavaScript, the loop is not started: its quit came
    // before exec, so exec would wait out the whole time-out.
    if (!answer->first) {
        timer.start(timeoutMs);
        loop.exec();
    }
    if (ok)
        *ok = answer->first;
    return answer->second;
}

QVariant waitForValue(QWebEnginePage *page, const QString &script, const QVariant &expected, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QVariant last;
    // The script runs at least once, even with a zero time-out.
    do {
        // Each try gets the time left but never under 1000 ms, so the whole wait can run past
        // timeoutMs; 30000 with 29800 spent still gives 1000.
        last = evaluate(page, script, nullptr, qMax<qint64>(1000, timeoutMs - clock.elapsed()));
        if (last == expected)
            return last;
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    } while (clock.elapsed() < timeoutMs);
    return last;
}

bool waitFor(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    return waitForValue(page, script, QVariant(true), timeoutMs) == QVariant(true);
}

bool activate(QWidget *window, int timeoutMs)
{
    platform::catchUpServerTime();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, timeoutMs);
}

} // namespace WebHarness
