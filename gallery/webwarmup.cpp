#include "gallery/webwarmup.h"

#include "gallery/localwebpage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QWebEngineProfile>

namespace {

const char *const kHeaders[] = {
    "qrc:/qml/Modules/Gallery/GalleryWidget.qml",
    "qrc:/qml/Modules/Gallery/WebWindowFrame.qml",
    "qrc:/qml/Modules/VideoPlayer/VideoPlayerWidget.qml",
    "qrc:/qml/Modules/VideoPlayer/VideoPlayerActionBar.qml",
};

// The player's frame: a page of ours that needs no bridge, and whose script
// (the largest of our pages) is then compiled in the shared renderer.
const char *const kWarmPage = "html5.html";

} // namespace

WebWarmup *WebWarmup::instance()
{
    static WebWarmup *self = [] {
        auto *w = new WebWarmup;
        w->setParent(QCoreApplication::instance());
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, w, &WebWarmup::release);
        return w;
    }();
    return self;
}

void WebWarmup::prepareEngine()
{
    // Every local page is one site (file://): with a process per site a new
    // window's page goes to the renderer that is running already instead of
    // starting one of its own. The account pages are another site and keep
    // their own process.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--process-per-") || flags.contains("--single-process"))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--process-per-site";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QQmlEngine *WebWarmup::qmlEngine()
{
    // Left to the end of the process: windows still open at the exit hold
    // objects of it.
    static QQmlEngine *engine = new QQmlEngine;
    return engine;
}

void WebWarmup::start(int delayMs)
{
    QTimer::singleShot(delayMs, instance(), &WebWarmup::warm);
}

QWebEnginePage *WebWarmup::page()
{
    return instance()->hiddenPage;
}

void WebWarmup::release()
{
    WebWarmup *self = instance();
    delete self->hiddenPage;
    self->hiddenPage = nullptr;
}

void WebWarmup::warm()
{
    if (hiddenPage)
        return;
    qDebug() << "[PW]:" << "warming the web windows";
    for (const char *url : kHeaders) {
        // Compiled and kept by the engine; nothing is created.
        QQmlComponent component(qmlEngine(), QUrl(QLatin1String(url)));
        if (component.isError())
            qWarning() << "[PW]: QML Load Error:" << component.errors();
    }
    const QUrl url = LocalWebPage::applicationFile(QLatin1String(kWarmPage));
    hiddenPage = new LocalWebPage(url, {}, "[PW]:", this);
    LocalWebPage::applySettings(hiddenPage);
    hiddenPage->load(url);
}
