// Windows outside the QML root: selection overlays, the gallery, the account
// web window, and the masks of frameless windows.
#include "ui/uicontroller.h"

#include "controller/appcontroller.h"
#include "gallery/galleryweb.h"
#include "ui/regionselect.h"
#include "ui/windowmask.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaEnum>
#include <QRegion>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWindow>
#include <QtQml/qqml.h>

#include <algorithm>

// Loads the QWebChannel client script from the resource :/qwebchannel.js as Latin-1. When the
// resource cannot be opened, the output is emptied and false is returned, so callers get a defined
// string on both paths.
bool UIController::readWebChannelScript(QString &script)
{
    QFile file(QStringLiteral(":/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        script.clear();
        return false;
    }
    script = QString::fromLatin1(file.readAll());
    return true;
}

// Masks -----------------------------------------------------------------------

void UIController::clearMaskRecordingRectangle()
{
    // With no root objects there is nothing to search, so the call only logs and returns.
    const QList<QObject *> roots = engine->rootObjects();
    if (roots.isEmpty()) {
        qDebug() << "[UIC]: Error load main.qml";
        return;
    }
    QObject *dialog = nullptr;
    // Only the root named rootObj is searched, and the loop stops there. If that root or its
    // videoRecordingDialog child is absent, dialog stays null and the cast below skips the reset.
    for (QObject *root : roots) {
        if (root->objectName() == QLatin1String("rootObj")) {
            dialog = root->findChild<QObject *>(QStringLiteral("videoRecordingDialog"));
            break;
        }
    }
    qDebug() << "[UIC]: dialog:" << dialog;
    if (auto *window = qobject_cast<QWindow *>(dialog)) {
        qDebug() << "[UIC]: =====";
        // Replaces the mask with an empty region, the state addToolTipToMask treats as having no
        // mask.
        window->setMask(QRegion());
    }
}

// A non-window is ignored. The rounded shape is built for the window's size at the time of the
// call.
void UIController::setDialogMask(QObject *windowDialog, int radius)
{
    auto *window = qobject_cast<QWindow *>(windowDialog);
    if (!window)
        return;
    WindowMask::apply(window, WindowMask::roundedRect(window->geometry().size(), radius));
}

// Same pattern as setDialogMask, here with the shape from WindowMask::dashedFrame.
void UIController::setRecordingFrameMask(QObject *windowDialog, int lineWidth, int dash, int gap)
{
    auto *window = qobject_cast<QWindow *>(windowDialog);
    if (!window)
        return;
    WindowMask::apply(window, WindowMask::dashedFrame(window->geometry().size(), lineWidth, dash, gap));
}

// Replaces any earlier mask with a single tooltip shape; addToolTipToMask keeps earlier shapes.
void UIController::setToolTipMask(QObject *windowDialog, QRect body, int radius, QRect pointer)
{
    auto *window = qobject_cast<QWindow *>(windowDialog);
    if (!window)
        return;
    WindowMask::apply(window, WindowMask::toolTip(window->geometry().size(), body, radius, pointer));
}

void UIController::addToolTipToMask(QObject *windowDialog, QRect body, int radius, QRect pointer)
{
    auto *window = qobject_cast<QWindow *>(windowDialog);
    if (!window)
        return;
    // Reading the current mask first lets repeated calls accumulate: each tooltip shape joins
    // whatever the window already has.
    const QRegion shape = window->mask();
    const QRegion tip = WindowMask::toolTip(window->geometry().size(), body, radius, pointer);
    // An empty current mask adds nothing, so the first call leaves just the tooltip.
    WindowMask::apply(window, shape.isEmpty() ? tip : shape | tip);
}

void UIController::clearDialogMask(QObject *windowDialog)
{
    WindowMask::clear(qobject_cast<QWindow *>(windowDialog));
}

// Joins a rounded rectangle running from x = w to the window's right edge with the button column
// (x, y, w, h), which is rounded on its left corners only. Example: a 400x300 window, r = 10 and w
// = 50 give an area spanning x 50..399 with 20x20 corner circles at (50,0), (380,0), (380,280) and
// (50,280).
void UIController::setImgEditorDialogMask(QObject *windowDialog, int radius, int x, int y, int w, int h)
{
    auto *window = qobject_cast<QWindow *>(windowDialog);
    if (!window)
        return;
    // QRect::right() and bottom() are width-1 and height-1, hence the + 1 when placing the right
    // and bottom corner circles.
    const QRect O(0, 0, window->geometry().width(), window->geometry().height());
    const QRect I(x, y, w, h);
    const int r = radius;
    // Each rounded corner is a circle of diameter d laid in the corner, and two crossing
    // rectangles inset by r fill the space between the circles.
    const int d = 2 * r;
    // The area right of the button column: a rectangle with four rounded corners.
    QRegion mask = QRegion(O.adjusted(r + I.width(), 0, -r, 0)) | QRegion(O.adjusted(I.width(), r, 0, -r));
    mask |= QRegion(QRect(O.left() + I.width(), O.top(), d, d), QRegion::Ellipse);
    mask |= QRegion(QRect(O.right() - d + 1, O.top(), d, d), QRegion::Ellipse);
    mask |= QRegion(QRect(O.right() - d + 1, O.bottom() - d + 1, d, d), QRegion::Ellipse);
    mask |= QRegion(QRect(O.left() + I.width(), O.bottom() - d + 1, d, d), QRegion::Ellipse);
    // The column: rounded on the left, joined to the area without rounding.
    mask |= QRegion(I.adjusted(r, 0, 0, 0)) | QRegion(I.adjusted(0, r, 0, -r));
    // With r = 10 and a column at (0, 40, 50, 200), the circles sit at (0,40) and (0,220).
    mask |= QRegion(QRect(I.left(), I.top(), d, d), QRegion::Ellipse);
    mask |= QRegion(QRect(I.left(), I.bottom() - d + 1, d, d), QRegion::Ellipse);
    window->setMask(mask);
}

// Editor windows --------------------------------------------------------------

int UIController::openEditorCount() const
{
    // Uses the first root named rootObj. A missing root gives 0, and so does a missing property,
    // because an invalid QVariant converts to an empty list.
    for (QObject *root : engine->rootObjects())
        if (root->objectName() == QLatin1String("rootObj"))
            return int(root->property("editorDialogs").toList().size());
    return 0;
}

bool UIController::selectionShown() const
{
    // An active selectionStart is enough on its own; otherwise any visible overlay counts, and
    // null entries in regionSelects are skipped.
    if (selectionStart && selectionStart->isActive())
        return true;
    return std::any_of(regionSelects.cbegin(), regionSelects.cend(),
                       [](const QSharedPointer<RegionSelect> &overlay) { return overlay && overlay->isVisible(); });
}

bool UIController::userWindowsOpen() const
{
    if (selectionShown())
        return true;
    // A visible top-level window counts only if qmlEngine() reports this controller's engine for
    // it and it is not a tooltip window; windows with no QML engine, or with a different one, are
    // ignored.
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [this](QWindow *window) {
        return window->isVisible() && window->type() != Qt::ToolTip && qmlEngine(window) == engine.data();
    });
}

bool UIController::eventFilter(QObject *watched, QEvent *event)
{
    // Reports every Hide of a watched window through windowHidden, and returns false so the event
    // still reaches the window.
    if (event->type() == QEvent::Hide && watched->isWindowType())
        emit windowHidden();
    return false;
}

// Selection overlays ----------------------------------------------------------

void UIController::showScreenDialog(Common::RunState runState, int screenIndex, int x, int y, int width, int height)
{
    qDebug() << "[UIC]:" << "showScreenDialog" << QMetaEnum::fromType<Common::RunState>().valueToKey(runState);
    // Keeps one overlay per screen index. An existing overlay is updated in place and shown again,
    // which is how overlays hidden by hideScreenDialogs come back.
    const auto found = regionSelects.constFind(screenIndex);
    if (found != regionSelects.constEnd()) {
        qDebug() << "[UIC]: Updating RegionSelect at index" << screenIndex;
        const QSharedPointer<RegionSelect> &overlay = found.value();
        overlay->updateSelector(runState, x, y, width, height);
        overlay->show();
        overlay->raise();
        return;
    }
    // The shared pointer stored in the map keeps the new overlay alive.
    QSharedPointer<RegionSelect> overlay =
        QSharedPointer<RegionSelect>::create(appController, runState, screenIndex, x, y, width, height);
    overlay->show();
    overlay->raise();
    regionSelects.insert(screenIndex, overlay);
    qDebug() << "[UIC]: Added new RegionSelect at index" << screenIndex;
}

void UIController::hideScreenDialogs()
{
    qDebug() << "[UIC]:" << "hideScreenDialogs" << "Starting to hide dialogs";
    // Overlays are hidden but stay in the map, so selectionShown still checks their visibility.
    for (const QSharedPointer<RegionSelect> &overlay : std::as_const(regionSelects))
        overlay->hideDialog();
    qDebug() << "[UIC]: All dialogs hidden but retained in memory";
}

void UIController::setCurrentScreenIndex(int screenIndex)
{
    qDebug() << "[UIC]:" << "setCurrentScreenIndex" << screenIndex;
    // Only forwards the index as a signal; nothing is stored here.
    emit currentScreenIndexChangedSignal(screenIndex);
}

void UIController::setOverrideCursor()
{
    qDebug() << "[UIC]:" << "setOverrideCursor";
    // Qt keeps override cursors on a stack, so each call needs a matching restoreOverrideCursor.
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

void UIController::restoreOverrideCursor()
{
    qDebug() << "[UIC]:" << "restoreOverrideCursor";
    // Pops the cursor most recently pushed by setOverrideCursor.
    QGuiApplication::restoreOverrideCursor();
}

// Gallery ---------------------------------------------------------------------

void UIController::galleryWebClosed()
{
    qDebug() << "[UIC]:" << "galleryWebClosed";
    // Reached through the gallery's own galleryWebClosed signal; the guard makes any later notice
    // do nothing once the gallery is dropped.
    if (galleryWeb)
        dropGalleryWeb(false);
}

// Precondition: galleryWeb is non-null, as both callers check. Passing false leaves the update,
// remove and refresh connections in place; Qt removes them when the object is destroyed.
void UIController::dropGalleryWeb(bool withGallerySignals)
{
    disconnect(galleryWeb, &GalleryWeb::activityMade, appController, &AppController::activityTrackerReset);
    disconnect(galleryWeb, &GalleryWeb::galleryWebClosed, this, &UIController::galleryWebClosed);
    if (withGallerySignals) {
        disconnect(this, &UIController::updateGallery, galleryWeb, &GalleryWeb::updateItem);
        disconnect(this, &UIController::removeFromGallery, galleryWeb, &GalleryWeb::removeItem);
        disconnect(this, &UIController::refreshGallery, galleryWeb, &GalleryWeb::refreshGallery);
    }
    // Uses deleteLater because this can run inside the gallery's own signal. Nulling the member
    // makes later checks see no gallery.
    galleryWeb->deleteLater();
    galleryWeb = nullptr;
}

void UIController::showGallery()
{
    qDebug() << "[UIC]:" << "showGallery";
    // At most one gallery exists: an open one is dropped, with all its connections, before a new
    // one is made.
    if (galleryWeb)
        dropGalleryWeb(true);
    QString script;
    if (!readWebChannelScript(script))
        qDebug() << "[PW]:" << "Couldn't load Qt's QWebChannel API!";

    // Has no parent, so it is a top-level window, and its lifetime ends through dropGalleryWeb.
    galleryWeb = new GalleryWeb(nullptr, appController, script);
    connect(galleryWeb, &GalleryWeb::activityMade, appController, &AppController::activityTrackerReset);
    connect(galleryWeb, &GalleryWeb::galleryWebClosed, this, &UIController::galleryWebClosed);
    // These three forward the controller's gallery signals to the open gallery.
    connect(this, &UIController::updateGallery, galleryWeb, &GalleryWeb::updateItem);
    connect(this, &UIController::removeFromGallery, galleryWeb, &GalleryWeb::removeItem);
    connect(this, &UIController::refreshGallery, galleryWeb, &GalleryWeb::refreshGallery);
    galleryWeb->show();
}

void UIController::triggerGalleryRefresh()
{
    qDebug() << "[UIC]:" << "triggerGalleryRefresh";
    // Reaches the gallery only while one is open, through the connection made in showGallery.
    emit refreshGallery();
}

// Account window --------------------------------------------------------------

void UIController::showCredentials(QString uri, QString title, bool clear_cookies)
{
    qDebug() << "[UIC]:" << "showCredentials"
             << "uri =" << uri << "title =" << title << "clearCookies =" << clear_cookies;
    // An empty URI stops here, before any cookies are touched.
    if (uri.isEmpty()) {
        qWarning() << "[UIC]: showCredentials: empty URI, aborting";
        return;
    }
    if (clear_cookies) {
        qDebug() << "[UIC]: showCredentials: attempting to clear cookies";
        // Clearing works on the default profile, so it covers every page that uses that profile.
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        if (!profile) {
            qWarning() << "[UIC]: showCredentials: defaultProfile is null, cannot clear cookies";
        } else if (QWebEngineCookieStore *store = profile->cookieStore(); !store) {
            qWarning() << "[UIC]: showCredentials: cookieStore is null, cannot clear cookies";
        } else {
            store->deleteAllCookies();
            qDebug() << "[UIC]: showCredentials: all cookies deleted successfully";
        }
    }
    qDebug() << "[UIC]: showCredentials: emitting showCredentialsDialog";
    emit showCredentialsDialog(uri, title);
}

bool UIController::isAccountPage(QString uri)
{
    const QUrl url(uri);
    const QUrl account = accountPagesRoot();
    return url.scheme() == QLatin1String("https") && url.host().compare(account.host(), Qt::CaseInsensitive) == 0
           && url.port(443) == account.port(443);
}

QString UIController::contactPageUrl()
{
    return accountPagesRoot().resolved(QUrl(QStringLiteral("/contact/"))).toString(QUrl::FullyEncoded);
}

QString UIController::credentialsApiScript(QString uri)
{
    qDebug() << "[UIC]:" << "credentialsApiScript" << "uri:" << uri;
    // The bridge reaches the account pages only.
    if (!isAccountPage(uri))
        return QString();

    QString script;
    // An empty script counts as a failure as well, and the returned string is then empty.
    if (!readWebChannelScript(script) || script.isEmpty()) {
        qDebug() << "[CF]: Couldn't load Qt's QWebChannel API!";
        // QMessageBox needs a QApplication, so the warning box appears only in a widgets
        // application; otherwise the failure is only logged.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QMessageBox::warning(nullptr, QString(), QStringLiteral("Couldn't load Qt's QWebChannel API!"));
    }
    return script;
}
