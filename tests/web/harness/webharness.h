#pragma once
#include <QString>
#include <QVariant>

class QWebEnginePage;
class QWidget;

// Drives a page in a QtWebEngine view from a Qt test: waits for it and runs
// script in it. Every wait is bounded; a time-out is a test failure.
namespace WebHarness {

// Waits until the page has finished loading (true) or the time is up.
bool waitForLoad(QWebEnginePage *page, int timeoutMs = 30000);

// Runs the script in the page's main world and returns its result;
// `ok` (when given) tells whether a result came back in time.
QVariant evaluate(QWebEnginePage *page, const QString &script, bool *ok = nullptr, int timeoutMs = 10000);

// Runs the script until it returns `expected` (compared as JSON text of the
// result) or the time is up; returns the last result.
QVariant waitForValue(QWebEnginePage *page, const QString &script, const QVariant &expected, int timeoutMs = 30000);

// Runs the script until it returns true; false when the time is up.
bool waitFor(QWebEnginePage *page, const QString &script, int timeoutMs = 30000);

// Activates a top-level window and waits until it is active; false when the
// time is up. The screen's focus is shared with the other tests: the request
// is stamped with the X server's time of now, since one stamped before
// another program's later focus change is ignored by the server.
bool activate(QWidget *window, int timeoutMs = 5000);

} // namespace WebHarness
