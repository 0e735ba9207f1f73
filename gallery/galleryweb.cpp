/*
 * Builds the frameless gallery window: a QML header that reports close clicks and drags, three
 * thin QML frame strips, and a web view loading the local gallery page with a PageApiCalls
 * registered as "api". The application reaches the page through small script calls such as
 * "callbackUpdateFileId(7); null ", run in the page's main world, whose results are only logged.
 * Each resize lays the view out between the header and the bottom edge and reshapes the window's
 * mask. Dragging moves the window by the pointer's distance from the point where the header was
 * pressed.
 */
#include "gallery/galleryweb.h"
#include "gallery/resizecorner.h"
#include "gallery/userinputwatch.h"
#include "gallery/webwindowsurface.h"

#include "controller/appcontroller.h"
#include "gallery/localwebpage.h"
#include "gallery/pageapicalls.h"
#include "gallery/webwarmup.h"
#include "ui/uicontroller.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// The header's height above the page, and the bottom edge's below it.
constexpr int kHeaderHeight = 35;
constexpr int kBottomEdgeHeight = 10;

} // namespace

GalleryWeb::GalleryWeb(QWidget *parent, AppController *appController, QString webChannelScript)
    : QMainWindow(parent), appController(appController)
{
    qDebug() << "[PW]:" << "GalleryWeb";
    // Read once: a null controller or UI controller counts as no composition, and the surface
    // format and every later mask follow this value.
    composition = appController && appController->uiController && appController->uiController->getDwmIsCompositionEnabled();
    format = WebWindowSurface::format(composition);

    header = WebWindowSurface::createView(this, format);
    header->setSource(QUrl(QStringLiteral("qrc:/qml/Modules/Gallery/GalleryWidget.qml")));
    root = header->rootObject();
    if (root) {
        // String-based connects: a signal the QML root lacks fails only at run time, with a
        // warning.
        connect(root, SIGNAL(closeClicked()), this, SLOT(exitClicked()));
        connect(root, SIGNAL(headerPressed(int, int)), this, SLOT(headerPressed(int, int)));
        connect(root, SIGNAL(headerMouseXChanged(int)), this, SLOT(headerMouseXChanged(int)));
        connect(root, SIGNAL(headerMouseYChanged(int)), this, SLOT(headerMouseYChanged(int)));
    } else {
        // Without a root the window has no close or drag, yet the frame and page are still built.
        qWarning() << "[PW]: QML Load Error:" << header->status();
    }
    // The rest of the window's frame, beside and below the page.
    leftEdge = WebWindowSurface::createFramePart(this, format, 10);
    rightEdge = WebWindowSurface::createFramePart(this, format, 10);
    bottomEdge = WebWindowSurface::createFramePart(this, format, 10);

    const QUrl url = LocalWebPage::applicationFile(QStringLiteral("galleryweb.html"));
    view = new QWebEngineView(this);
    auto *page = new LocalWebPage(url, {}, "[PW]:", view);
    view->setPage(page);
    LocalWebPage::applySettings(page);
    // A missing controller also turns the context menu off.
    if (!appController || appController->suppressWebContextMenu)
        view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(page, &QWebEnginePage::fullScreenRequested, this, &GalleryWeb::fullScreenRequested);

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);

    page->runJavaScript(webChannelScript, QWebEngineScript::MainWorld);
    qDebug() << "[PW]:" << "GalleryWeb::baseUrl: " << url.toString();

    // The page's "api" lacks the account operations; it is the window's own.
    auto *channel = new QWebChannel(page);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    // With no controller the page object wraps a null ApiCalls; the window is its parent.
    pageApi = new PageApiCalls(appController ? appController->apiCalls : nullptr, this);
    // Registered before the load starts, so the object is already in the channel when the page
    // connects.
    channel->registerObject(QStringLiteral("api"), pageApi);
    view->load(url);

    // The primary screen is only checked for; the size comes from the first screen in the list.
    if (QScreen *screen = QGuiApplication::primaryScreen(); screen && !QGuiApplication::screens().isEmpty()) {
        const QRect available = QGuiApplication::screens().first()->availableGeometry();
        const QRect geometry = initialGeometry(available);
        qDebug() << "[PW]:" << "GalleryWeb" << "NEW SIZE: " << geometry.size() << ", screenSize:" << available;
        setGeometry(geometry);
    }
    installEventFilter(this);
    connect(new UserInputWatch(this), &UserInputWatch::input, this, &GalleryWeb::activityMade);
}

GalleryWeb::~GalleryWeb()
{
    qDebug() << "[PW]:" << "~GalleryWeb";
    if (view) {
        // The page is queued for deletion ahead of the view that holds it.
        view->page()->deleteLater();
        view->deleteLater();
        view = nullptr;
    }
}

QRect GalleryWeb::initialGeometry(const QRect &available)
{
    // Centred in the available size; its origin is not added.
    return QRect(available.width() / 2 - 525, available.height() / 2 - 300, 1050, 600);
}

QString GalleryWeb::pageCall(const char *function, uint file_id)
{
    // pageCall("callbackRemoveFileId", 42) gives "callbackRemoveFileId(42); null ", so the
    // script's value is null whatever the function returns.
    return QStringLiteral("%1(%2); null ").arg(QLatin1String(function)).arg(file_id);
}

void GalleryWeb::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    const int w = width();
    const int h = height();
    // For a 600-high window the page gets 555; qMax keeps this at 0 when the window is shorter
    // than 45.
    const int between = qMax(0, h - kHeaderHeight - kBottomEdgeHeight);
    if (view)
        view->setGeometry(1, kHeaderHeight, w - 2, between);
    header->setGeometry(0, 0, w, kHeaderHeight);
    if (root)
        root->setProperty("windowHeight", h);
    // Each strip also gets the window's size to place itself against.
    WebWindowSurface::placeFramePart(leftEdge, QRect(0, kHeaderHeight, 1, between), size());
    WebWindowSurface::placeFramePart(rightEdge, QRect(w - 1, kHeaderHeight, 1, between), size());
    WebWindowSurface::placeFramePart(bottomEdge, QRect(0, h - kBottomEdgeHeight, w, kBottomEdgeHeight), size());
    // The window's corners are rounded by 10.
    setMask(WebWindowSurface::shape(composition, size(), 10));
}

bool GalleryWeb::eventFilter(QObject *watched, QEvent *event)
{
    // The user's activity is reported by the input watch: the events that
    // reach the window itself are mostly its own paints and updates.
    if (followResizeCorner(this, event, resizeCursorShown))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void GalleryWeb::runPageScript(const QString &script, const QString &logPrefix)
{
    if (!view)
        return;
    // The result arrives later, asynchronously; the prefix is captured by value because the
    // caller's string is gone by then.
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [logPrefix](const QVariant &result) {
        if (logPrefix.isEmpty())
            qDebug() << result;
        else
            qDebug().noquote() << logPrefix << result;
    });
}

void GalleryWeb::updateItem(uint file_id)
{
    qDebug() << "[PW]:" << "updateGallery for " << file_id;
    runPageScript(pageCall("callbackUpdateFileId", file_id),
                  QStringLiteral("[PW]: JavaScript result for file_id %1 :").arg(file_id));
}

void GalleryWeb::removeItem(uint file_id)
{
    qDebug() << "[PW]:" << "removeItem for " << file_id;
    runPageScript(pageCall("callbackRemoveFileId", file_id),
                  QStringLiteral("[PW]: JavaScript result for removeItem file_id %1 :").arg(file_id));
}

void GalleryWeb::shareValueUpdate(uint file_id)
{
    qDebug() << "[PW]:" << "shareValueUpdate" << "file_id:" << file_id;
    // An empty prefix logs the result on its own.
    runPageScript(pageCall("callbackUploadedFileId", file_id), QString());
}

void GalleryWeb::refreshGallery()
{
    qDebug() << "[PW]:" << "refreshGallery requested";
    runPageScript(QStringLiteral("callbackRefreshGallery(); null "), QString());
}

void GalleryWeb::exitClicked()
{
    qDebug() << "[PW]:" << "exitClicked";
    emit galleryWebClosed();
}

void GalleryWeb::headerPressed(int mouseX, int mouseY)
{
    pressX = mouseX;
    pressY = mouseY;
}

void GalleryWeb::headerMouseXChanged(int mouseX)
{
    // Moves by the pointer's distance from its press point: pressed at 100 and now at 130, the
    // window moves 30 right.
    move(x() + mouseX - pressX, y());
}

void GalleryWeb::headerMouseYChanged(int mouseY)
{
    move(x(), y() + mouseY - pressY);
}

void GalleryWeb::fullScreenRequested(QWebEngineFullScreenRequest request)
{
    // The gallery stays a window; the request is read and not accepted.
    qDebug() << "[PW]:" << "fullScreenRequested" << request.toggleOn();
}
