#pragma once
#include <QObject>

class QQmlEngine;
class QWebEnginePage;

// What the gallery and player windows need before their first paint, made
// once per run instead of once per window:
// - one QML engine for their headers and bars, which keeps the compiled
//   components (a widget of its own would start a new engine every time);
// - the web engine's renderer for local pages: one hidden page of ours is
//   loaded while the application idles after its start, and all local pages
//   share its renderer process, so a window's page starts in a running
//   renderer that has the player's scripts compiled already.
class WebWarmup : public QObject
{
    Q_OBJECT
public:
    // Before the web engine starts: local pages share one renderer process.
    static void prepareEngine();
    // The engine for the web windows' QML; made on first use.
    static QQmlEngine *qmlEngine();
    // Compiles the windows' QML and loads the hidden page after `delayMs`.
    static void start(int delayMs);

    // The hidden page, once loaded (for tests).
    static QWebEnginePage *page();
    // Drops the hidden page; it must go before the web engine's profile does
    // (done when the application quits).
    static void release();

private:
    WebWarmup() = default;
    void warm();
    static WebWarmup *instance();

    QWebEnginePage *hiddenPage = nullptr;
};
