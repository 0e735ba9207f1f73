#include "gallery/playerweb.h"
#include "gallery/resizecorner.h"
#include "gallery/userinputwatch.h"
#include "gallery/webwindowsurface.h"

#include "controller/appcontroller.h"
#include "core/isettingsreader.h"
#include "gallery/apicalls.h"
#include "gallery/apicallsplayer.h"
#include "gallery/localwebpage.h"
#include "gallery/pageapicalls.h"
#include "gallery/webwarmup.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineScript>
#include <memory>

namespace {

// The title bar's height; the page lies below it.
constexpr int kTitleBarHeight = 35;

} // namespace

PlayerWeb::PlayerWeb(ISettingsReader *reader, QWidget *parent, AppController *appController, uint file_id)
    : QMainWindow(parent), fileId(file_id), settingsReader(reader), appController(appController)
{
    qDebug() << "[PlayerWeb]:" << "PlayerWeb" << file_id;
    const bool composition =
        appController && appController->uiController && appController->uiController->getDwmIsCompositionEnabled();
    // Without composition the bar's corners are square (windowRadius 0): no shape needed.
    format = WebWindowSurface::format(composition);

    ApiCalls *api = appController ? appController->apiCalls : nullptr;

    bar = WebWindowSurface::createView(this, format);
    // The bar's tooltip window shapes itself through the UI controller.
    bar->rootContext()->setContextProperty(QStringLiteral("uiController"),
                                           appController ? appController->uiController.data() : nullptr);
    bar->setSource(QUrl(QStringLiteral("qrc:/qml/Modules/VideoPlayer/VideoPlayerWidget.qml")));
    if (bar->status() != QQuickWidget::Ready)
        qWarning() << "[PlayerWeb]: QML Load Error:" << bar->status();
    root = bar->rootObject();
    if (root) {
        connect(root, SIGNAL(shareVideoPlayerClicked()), this, SLOT(shareClicked()));
        connect(root, SIGNAL(saveVideoPlayerFileClicked()), this, SLOT(saveFileClicked()));
        connect(root, SIGNAL(deleteVideoPlayerClicked()), this, SLOT(deleteClicked()));
        connect(root, SIGNAL(videoNameChanged(QString)), this, SLOT(videoNameChanged(QString)));
        connect(root, SIGNAL(closeClicked()), this, SLOT(exitClicked()));
        connect(root, SIGNAL(escClicked()), this, SLOT(showNormalWindow()));
        connect(root, SIGNAL(headerPressed(int, int)), this, SLOT(headerPressed(int, int)));
        connect(root, SIGNAL(headerMouseXChanged(int)), this, SLOT(headerMouseXChanged(int)));
        connect(root, SIGNAL(headerMouseYChanged(int)), this, SLOT(headerMouseYChanged(int)));
        connect(root, SIGNAL(bottomMenuHeightChanged()), this, SLOT(bottomMenuHeightChanged()));
        // Set once: the title is not renamed by setting it.
        root->setProperty("fileName", api ? api->getPseudoName(fileId) : QStringLiteral("--"));
        root->setProperty("dwmIsCompositionEnabled", composition);
    }

    // The action bar below the page: a view of its own, so that no view lies
    // under the page. It acts through the title bar's root.
    actionBar = WebWindowSurface::createView(this, format);
    actionBar->setSource(QUrl(QStringLiteral("qrc:/qml/Modules/VideoPlayer/VideoPlayerActionBar.qml")));
    if (actionBar->status() != QQuickWidget::Ready)
        qWarning() << "[PlayerWeb]: QML Load Error:" << actionBar->status();
    actionRoot = actionBar->rootObject();
    if (actionRoot && root)
        actionRoot->setProperty("player", QVariant::fromValue(root));
    // The outline beside the page.
    leftEdge = WebWindowSurface::createFramePart(this, format, composition ? 10 : 0);
    rightEdge = WebWindowSurface::createFramePart(this, format, composition ? 10 : 0);

    const QUrl url = LocalWebPage::applicationFile(QStringLiteral("playerweb.html"));
    view = new QWebEngineView(this);
    auto *page = new LocalWebPage(url, {LocalWebPage::applicationFile(QStringLiteral("html5.html"))},
                                  "[PlayerWeb]:", view);
    view->setPage(page);
    LocalWebPage::applySettings(page);
    if (!appController || appController->suppressWebContextMenu)
        view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(page, &QWebEnginePage::fullScreenRequested, this, &PlayerWeb::fullScreenRequested);

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    qDebug() << "[PlayerWeb]:" << "PlayerWeb::baseUrl: " << url.toString();

    // The page's "api" lacks the account operations; both objects are the window's own.
    playerApi = new ApiCallsPlayer(this, fileId);
    pageApi = new PageApiCalls(api, this);
    auto *channel = new QWebChannel(page);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    channel->registerObject(QStringLiteral("api"), pageApi);
    channel->registerObject(QStringLiteral("player"), playerApi);
    qDebug() << "[PlayerWeb]:" << "player api f_id:" << fileId;
    view->load(url);

    if (!QGuiApplication::screens().isEmpty()) {
        const QRect available = QGuiApplication::screens().first()->availableGeometry();
        const QRect geometry = initialGeometry(available);
        qDebug() << "[PlayerWeb]:" << "PlayerWeb" << "NEW SIZE: " << geometry.size() << ", screenSize:" << available;
        setGeometry(geometry);
    }
    installEventFilter(this);
    connect(new UserInputWatch(this), &UserInputWatch::input, this, &PlayerWeb::activityMade);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &PlayerWeb::showNormalWindow);
}

PlayerWeb::~PlayerWeb()
{
    qDebug() << "[PlayerWeb]:" << "~PlayerWeb";
    if (view) {
        view->page()->deleteLater();
        view->deleteLater();
        view = nullptr;
    }
    ApiCalls *api = appController ? appController->apiCalls : nullptr;
    if (deleteFileLater && api) {
        qDebug() << "[PlayerWeb]:" << "delayed delete file:" << fileId;
        const uint id = fileId;
        QTimer::singleShot(200, api, [api, id] { api->invokeDeleteGalleryFiles(QVariantList {id}); });
    }
}

QRect PlayerWeb::initialGeometry(const QRect &available)
{
    const int w = available.width();
    const int h = available.height();
    QSize size(w / 2, h / 2);
    size.setHeight(qMax(size.height(), 400));
    size.setWidth(qMax(size.width(), 404));
    // Centred in the available size; its origin is not added.
    return QRect(w / 2 - size.width() / 2, h / 2 - size.height() / 2, size.width(), size.height());
}

void PlayerWeb::layoutWebView()
{
    if (!view)
        return;
    const int w = width() - 2;
    const int h = height() - kTitleBarHeight - bottomMenuHeight;
    if (w >= 1 && h >= 1)
        view->setGeometry(1, kTitleBarHeight, w, h);
}

void PlayerWeb::layoutWindow()
{
    if (root)
        root->setProperty("windowHeight", height());
    if (isFullScreen) {
        if (view)
            view->setGeometry(rect());
        return;
    }
    layoutWebView();
    const int w = width();
    const int h = height();
    bar->setGeometry(0, 0, w, kTitleBarHeight);
    actionBar->setGeometry(0, h - bottomMenuHeight, w, bottomMenuHeight);
    const int between = qMax(0, h - kTitleBarHeight - bottomMenuHeight);
    WebWindowSurface::placeFramePart(leftEdge, QRect(0, kTitleBarHeight, 1, between), size());
    WebWindowSurface::placeFramePart(rightEdge, QRect(w - 1, kTitleBarHeight, 1, between), size());
}

void PlayerWeb::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layoutWindow();
}

void PlayerWeb::setBarsVisible(bool visible)
{
    for (QQuickWidget *part : {bar, actionBar, leftEdge, rightEdge})
        part->setVisible(visible);
}

bool PlayerWeb::eventFilter(QObject *watched, QEvent *event)
{
    // The user's activity is reported by the input watch: the events that
    // reach the window itself are mostly its own paints and updates.
    if (watched == this && event->type() == QEvent::WindowStateChange && isFullScreen
        && !(windowState() & Qt::WindowFullScreen)) {
        // Full screen ended by the window manager: the page leaves it too.
        showNormalWindow();
    }
    if (followResizeCorner(this, event, resizeCursorShown))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void PlayerWeb::shareValueUpdate(uint file_id)
{
    qDebug() << "[PlayerWeb]:" << "shareValueUpdate" << "file_id:" << file_id;
    if (!view)
        return;
    view->page()->runJavaScript(QStringLiteral("callbackUploadedFileId(%1); null ").arg(file_id),
                                QWebEngineScript::MainWorld, [](const QVariant &result) { qDebug() << result; });
}

void PlayerWeb::shareClicked()
{
    ApiCalls *api = appController ? appController->apiCalls : nullptr;
    if (settingsReader && settingsReader->readSettingBool(QStringLiteral("is_authenticated_user"))) {
        if (api) {
            if (api->getIsUploaded(fileId))
                api->invokeGetUploadUrl(fileId);
            else
                api->invokeShareClicked(fileId);
        }
    } else if (appController) {
        appController->signUp();
    }
    close();
}

void PlayerWeb::saveFileClicked()
{
    if (ApiCalls *api = appController ? appController->apiCalls : nullptr)
        QMetaObject::invokeMethod(api, "invokeSaveClicked", Qt::QueuedConnection, Q_ARG(uint, fileId));
    close();
}

void PlayerWeb::deleteClicked()
{
    qDebug() << "[PlayerWeb]:" << "deleteClicked";
    ApiCalls *api = appController ? appController->apiCalls : nullptr;
    const QString title = api ? api->getPseudoName(fileId) : QStringLiteral("--");
    QMessageBox question(QMessageBox::Question, QStringLiteral("Warning"),
                         QStringLiteral("You are about to delete %1, are you sure?").arg(title),
                         QMessageBox::Yes | QMessageBox::No);
    // The title is the user's text, never markup.
    question.setTextFormat(Qt::PlainText);
    if (question.exec() != QMessageBox::Yes || !api)
        return;

    const uint id = fileId;
    UIController *ui = appController->uiController.data();
    if (ui) {
        // Announces this file's deletion only: another file's deletion in
        // the meantime is not this window's, and a failed one is not either.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(api, &ApiCalls::fileDeletedSuccessfully, ui, [ui, id, connection](uint deleted) {
            if (deleted != id)
                return;
            QObject::disconnect(*connection);
            emit ui->removeFromGallery(id);
        });
        QTimer::singleShot(200, api, [api, id, connection] {
            api->invokeDeleteGalleryFiles(QVariantList {id});
            // Not deleted: nothing is announced, and nothing lingers.
            QObject::disconnect(*connection);
        });
    } else {
        QTimer::singleShot(200, api, [api, id] { api->invokeDeleteGalleryFiles(QVariantList {id}); });
    }
    close();
}

void PlayerWeb::videoNameChanged(QString newname)
{
    qDebug() << "[PlayerWeb]:" << "videoNameChanged" << "New name: " << newname;
    ApiCalls *api = appController ? appController->apiCalls : nullptr;
    if (!api || api->getPseudoName(fileId) == newname)
        return;
    api->invokeUpdatePseudoName(fileId, newname);
    api->updateItem(fileId);
}

void PlayerWeb::exitClicked()
{
    qDebug() << "[PlayerWeb]:" << "exitClicked";
    close();
}

void PlayerWeb::headerPressed(int mouseX, int mouseY)
{
    pressX = mouseX;
    pressY = mouseY;
}

void PlayerWeb::headerMouseXChanged(int mouseX)
{
    move(x() + mouseX - pressX, y());
}

void PlayerWeb::headerMouseYChanged(int mouseY)
{
    move(x(), y() + mouseY - pressY);
}

void PlayerWeb::bottomMenuHeightChanged()
{
    qDebug() << "[PlayerWeb]:" << "bottomMenuHeightChanged";
    if (!root)
        return;
    const QVariant value = root->property("bottomMenuHeight");
    if (!value.isValid())
        return;
    bottomMenuHeight = value.toInt();
    qDebug() << "[PlayerWeb]:" << "bottomMenuHeightChanged" << "new height:" << bottomMenuHeight;
    if (!isFullScreen && view)
        layoutWindow();
}

void PlayerWeb::fullScreenRequested(QWebEngineFullScreenRequest request)
{
    request.accept();
    if (!request.toggleOn()) {
        // The page has left its full screen already.
        restoreNormalWindow();
        return;
    }
    if (isFullScreen)
        return;
    showFullScreen();
    if (view)
        view->setGeometry(rect());
    isFullScreen = true;
    // The page covers the whole window: the bars and the frame go.
    setBarsVisible(false);
    if (!root || !QMetaObject::invokeMethod(root, "showFullScreenNotification"))
        qWarning() << "Failed to call showFullScreenNotification";
}

void PlayerWeb::showNormalWindow()
{
    if (!isFullScreen)
        return;
    restoreNormalWindow();
    // However the window leaves full screen, the page leaves it as well,
    // through the web engine: a page left in full screen keeps its player's
    // button in its "leave" form, and the next click would only turn it back.
    // The engine answers with a request to leave, which finds the window
    // normal already.
    if (view)
        view->page()->triggerAction(QWebEnginePage::ExitFullScreen);
}

void PlayerWeb::restoreNormalWindow()
{
    if (!isFullScreen)
        return;
    // Cleared first: showing the window normally reports a change of its
    // state, which must not be taken for a second way out.
    isFullScreen = false;
    if (!root || !QMetaObject::invokeMethod(root, "hideFullScreenNotification"))
        qWarning() << "Failed to call hideFullScreenNotification";
    showNormal();
    setBarsVisible(true);
    layoutWindow();
}
