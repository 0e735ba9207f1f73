/*
 * A frameless overlay over one screen shows a frozen picture of it and lets the user drag out,
 * move and resize a rectangle, then hands that rectangle to a screenshot or a recording. A press
 * decides what the drag does (new selection, move, or one edge or corner), mouseMoveEvent applies
 * it, and release either shows the action menu or acts at once, depending on the run state. Two
 * rectangles are kept in step: selectRectangle in widget units and selectPixels in the picture's
 * own pixels, which differ on a scaled screen. A QQuickWidget loaded from ScreenWidget.qml draws
 * the menu and labels from the properties pushToQml sets, and sends its button signals back to the
 * slots. Each outward call goes through the process-wide Handoff when that call is set, otherwise
 * through the AppController and its UIController.
 */
#include "ui/regionselect.h"

#include "controller/appcontroller.h"
#include "ui/uicontroller.h"
#include "ui/capturepixels.h"
#include "ui/windowmask.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdlib>

namespace {

// A pointer this close to an edge of the selection grabs that edge.
constexpr int nearDistance = 4;
// The action menu's size and its gap below the selection.
constexpr int menuWidth = 344;
constexpr int menuHeight = 60;
constexpr int menuGap = 5;
// Smallest selection that a screenshot or a recording accepts.
constexpr int smallestWidth = 16;
constexpr int smallestHeight = 8;

// Which edges of the selection a pointer position is near to.
struct NearEdges {
    bool left, right, top, bottom;
};

// Only the distance across each edge line counts, so a point far above the selection but in line
// with its left edge is near that edge too. The right and bottom lines lie at left+width and
// top+height. Example: left 100, pointer x 103 gives distance -3, near; x 104 gives -4, not near.
NearEdges nearEdges(const QRect &s, const QPoint &p)
{
    auto isNear = [](int distance) { return std::abs(distance) < nearDistance; };
    return {isNear(s.left() - p.x()), isNear(s.left() + s.width() - p.x()), isNear(s.top() - p.y()),
            isNear(s.top() + s.height() - p.y())};
}

// One Handoff for the whole process, made on first use; every overlay reads it on each call, so
// setHandoff changes the route for overlays made before it as well as after.
RegionSelect::Handoff &handoff()
{
    static RegionSelect::Handoff calls;
    return calls;
}

// The first item named `name` under `item`, depth first.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    // A null start yields null, so shapeToolTip can search a body it may not have found.
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

QCursor makeCrossCursor()
{
    QSvgRenderer renderer(QStringLiteral(":/images/ScreenDialog/cross_cursor.svg"));
    QSize size = renderer.defaultSize();
    // The hotspot is the picture's centre; an SVG that reports no size falls back to 32 by 32,
    // giving a hotspot at 16,16.
    if (size.isEmpty())
        size = QSize(32, 32);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    return QCursor(pixmap, size.width() / 2, size.height() / 2);
}

} // namespace

// Replaces all the calls at once; any call left empty sends that action back to the AppController
// route.
void RegionSelect::setHandoff(const Handoff &calls)
{
    handoff() = calls;
}

RegionSelect::RegionSelect(AppController *appController, Common::RunState runState, int screenIndex, int x, int y,
                           int width, int height)
    : QWidget(nullptr), appController(appController), screenIndex(screenIndex), runState(runState)
{
    // As a Qt::ToolTip window the overlay has no frame, and KeyboardHandBack treats it as a window
    // that can hold no keyboard, so hiding it hands nothing back.
    setWindowFlags(Qt::ToolTip);
    // Needed for the HoverMove events that event() turns into cursor changes.
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);

    crossCursor = makeCrossCursor();
    setCursor(crossCursor);

    quickWidget = new QQuickWidget(this);
    // With the transparent clear colour, the overlay's own painting (picture, dimming, border)
    // shows wherever the QML draws nothing.
    quickWidget->setAttribute(Qt::WA_AlwaysStackOnTop);
    quickWidget->setClearColor(Qt::transparent);
    quickWidget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quickWidget->setSource(QUrl(QStringLiteral("qrc:/qml/Modules/Screen/ScreenWidget.qml")));

    // rootObject is null when the QML yields no root item; pushToQml and setMenuVisible check for
    // that and then do nothing. The root's signals are known only at run time, hence the
    // string-based connections.
    qmlRoot = quickWidget->rootObject();
    if (qmlRoot) {
        connect(qmlRoot, SIGNAL(runScreen()), this, SLOT(runScreen()));
        connect(qmlRoot, SIGNAL(runRec()), this, SLOT(runRec()));
        connect(qmlRoot, SIGNAL(reload()), this, SLOT(reload()));
        connect(qmlRoot, SIGNAL(closeClicked()), this, SLOT(closeClicked()));
        qmlRoot->setProperty("runState", runState);
        qmlRoot->setProperty("actionMenuVisible", false);
        // Found only when the QML names the window helpToolTipByScreen; shapeToolTip returns at
        // once without it.
        toolTip = qmlRoot->findChild<QQuickWindow *>(QStringLiteral("helpToolTipByScreen"));
        if (toolTip) {
            // Queued: the content's bindings follow the new size first.
            connect(toolTip, &QWindow::widthChanged, this, &RegionSelect::shapeToolTip, Qt::QueuedConnection);
            connect(toolTip, &QWindow::heightChanged, this, &RegionSelect::shapeToolTip, Qt::QueuedConnection);
            connect(toolTip, &QWindow::visibleChanged, this, &RegionSelect::shapeToolTip, Qt::QueuedConnection);
            shapeToolTip();
        }
    }
    // When desktop composition switches on or off, the tooltip's mask is cleared or rebuilt.
    if (appController && appController->uiController)
        connect(appController->uiController.data(), &UIController::dwmIsCompositionEnabledChanged, this,
                &RegionSelect::shapeToolTip);

    // press() sets the current screen index to this overlay's screen; when it moves to another
    // screen, this overlay drops its selection.
    if (appController && appController->uiController)
        connect(appController->uiController.data(), &UIController::currentScreenIndexChangedSignal, this,
                &RegionSelect::currentScreenIndexChanged);

    place(x, y, width, height);

    // paintEvent draws this picture, and pictureRatio and pictureSize measure selection pixels by
    // it.
    background = grabFrozenPicture();
    creating = true;
    dragMode = None;

    // quickWidget's releases also end a drag here (see eventFilter), since a release over the QML
    // may not reach the overlay.
    quickWidget->installEventFilter(this);
}

RegionSelect::~RegionSelect()
{
    setCursor(Qt::ArrowCursor);
}

// The Handoff call wins, then UIController; with neither, composition counts as on and the tooltip
// stays unmasked.
bool RegionSelect::compositionEnabled() const
{
    if (handoff().compositionEnabled)
        return handoff().compositionEnabled();
    if (appController && appController->uiController)
        return appController->uiController->getDwmIsCompositionEnabled();
    return true;
}

// With composition on, any mask is cleared; without it, the window is cut to the shape of its body
// and pointer, both mapped into window coordinates. A missing body or pointer, or a window with no
// size yet, returns early and leaves the earlier mask in place.
void RegionSelect::shapeToolTip()
{
    auto *window = qobject_cast<QQuickWindow *>(toolTip.data());
    if (!window)
        return;
    if (compositionEnabled()) {
        WindowMask::clear(window);
        return;
    }
    QQuickItem *body = findItem(window->contentItem(), QStringLiteral("toolTipBody"));
    QQuickItem *pointer = findItem(body, QStringLiteral("toolTipPointer"));
    if (!body || !pointer || window->width() <= 0 || window->height() <= 0)
        return;
    const QRectF bodyRect = body->mapRectToScene(QRectF(0, 0, body->width(), body->height()));
    // The pointer square before its turn, which the mask applies itself.
    const QRectF pointerRect =
        body->mapRectToScene(QRectF(pointer->x(), pointer->y(), pointer->width(), pointer->height()));
    WindowMask::apply(window, WindowMask::toolTip(window->size(), bodyRect.toRect(),
                                                  body->property("radius").toInt(), pointerRect.toRect(),
                                                  pointer->rotation()));
}

void RegionSelect::updateSelector(Common::RunState runState, int x, int y, int width, int height)
{
    this->runState = runState;
    handed = Selection();
    // Grabbed before reload, which repaints only when a picture is present.
    background = grabFrozenPicture();
    creating = true;
    dragMode = None;
    reload();
    place(x, y, width, height);
}

void RegionSelect::place(int x, int y, int width, int height)
{
    // geometryRect's size bounds the selection, and its origin turns selection coordinates into
    // global ones in runRec.
    geometryRect = QRect(x, y, width, height);
    // Fixing the size first lets a re-armed overlay take a screen whose size
    // has changed since.
    setFixedSize(width, height);
    move(x, y);
    quickWidget->setGeometry(0, 0, width, height);
}

// Null when neither route exists; pictureRatio and pictureSize then fall back to the widget's own
// ratio and size.
QPixmap RegionSelect::grabFrozenPicture()
{
    if (handoff().grabScreenPixmap)
        return handoff().grabScreenPixmap(screenIndex);
    if (appController)
        return appController->grabScreenPixmap(screenIndex);
    return QPixmap();
}

bool RegionSelect::selectionLargeEnough() const
{
    // Measured in widget units: 16 by 8 passes, while 15 by 100 fails.
    return selectRectangle.width() >= smallestWidth && selectRectangle.height() >= smallestHeight;
}

// Slots -----------------------------------------------------------------------

void RegionSelect::runScreen()
{
    qDebug() << "[RS]:" << "runScreen";
    if (selectionLargeEnough()) {
        // Recorded before hideScreenDialog, whose reload clears selectRectangle and selectPixels;
        // handed itself survives reload.
        handOver();
        const QRect s = selectRectangle;
        // Coordinates stay relative to the overlay here, unlike runRec.
        if (handoff().captureImage)
            handoff().captureImage(s.x(), s.y(), s.width(), s.height(), screenIndex);
        else if (appController && appController->uiController)
            appController->uiController->captureImage(s.x(), s.y(), s.width(), s.height(), screenIndex);
    }
    hideScreenDialog();
}

void RegionSelect::runRec()
{
    qDebug() << "[RS]:" << "runRec";
    if (selectionLargeEnough()) {
        handOver();
        const QRect s = selectRectangle;
        // The recording takes global coordinates: a selection at 10,20 on a screen whose origin is
        // 1920,0 becomes 1930,20.
        const int x = s.x() + geometryRect.x();
        const int y = s.y() + geometryRect.y();
        if (handoff().showVideoRecordingDialog)
            handoff().showVideoRecordingDialog(x, y, s.width(), s.height(), screenIndex);
        else if (appController)
            appController->showVideoRecordingDialog(x, y, s.width(), s.height(), screenIndex);
    }
    hideScreenDialog();
}

// Returns to the state before any press (no selection, no menu, creating mode) but keeps the
// picture, so the same frozen screen serves the next attempt.
void RegionSelect::reload()
{
    qDebug() << "[RS]:" << "reload";
    setMenuVisible(false);
    selectRectangle = QRect();
    selectPixels = QRect();
    actionMenuRectangle = QRect();
    startPoint = QPoint(0, 0);
    grabPoint = QPoint(0, 0);
    startPixel = QPoint(0, 0);
    grabPixel = QPoint(0, 0);
    creating = true;
    dragMode = None;
    pushToQml();
    // Without its picture the overlay is closing and hides in the same call
    // chain: painting it now would only flash a dimmed empty screen, and a
    // full-screen paint holds the GUI thread (and the window opened next,
    // such as the image editor) back for a long moment.
    if (!background.isNull())
        repaint();
    update();
}

void RegionSelect::closeClicked()
{
    qDebug() << "[RS]:" << "closeClicked";
    hideScreenDialog();
}

void RegionSelect::hideScreenDialog()
{
    qDebug() << "[RS]:" << "hideScreenDialog";
    // Dropped first so reload skips its synchronous repaint; hiding the window is left to whoever
    // receives hideScreenDialogSignal, whereas hideDialog hides the overlay itself.
    background = QPixmap();
    reload();
    if (handoff().hideScreenDialogSignal)
        handoff().hideScreenDialogSignal();
    else if (appController && appController->uiController)
        emit appController->uiController->hideScreenDialogSignal();
}

void RegionSelect::hideDialog()
{
    qDebug() << "[RS]:" << "hideDialog";
    background = QPixmap();
    reload();
    hide();
}

void RegionSelect::currentScreenIndexChanged(int screenIndex)
{
    qDebug() << "[RS]:" << "currentScreenIndexChanged" << screenIndex;
    if (screenIndex != this->screenIndex)
        reload();
}

void RegionSelect::closeSelector()
{
    qDebug() << "[RS]:" << "closeSelector";
}

// Events ----------------------------------------------------------------------

bool RegionSelect::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Cleared on each press so that only a release already handled through quickWidget's
        // filter is skipped.
        releaseHandled = false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint p = mouse->position().toPoint();
        // The menu is QML's: its buttons take the press.
        if (actionMenuRectangle.contains(p))
            return QWidget::event(event);
        // pointerPosition gives the window's finer position when it matches, so the pixel chosen
        // is the one under the pointer.
        press(p, pointerPosition(mouse));
        return QWidget::event(event);
    }
    case QEvent::MouseButtonRelease:
        // quickWidget passes a release it does not use on to the overlay after eventFilter has run
        // release() for it; the flag makes that release run only once.
        if (releaseHandled)
            releaseHandled = false;
        else
            release(static_cast<QMouseEvent *>(event)->button());
        return QWidget::event(event);
    case QEvent::HoverMove:
        hover(static_cast<QHoverEvent *>(event)->position().toPoint());
        // Returning true keeps QWidget's own hover handling out; enter and leave are swallowed
        // likewise.
        return true;
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        return true;
    case QEvent::Show:
        // Pointer positions as the window gets them (see pointerPosition).
        // Installing again when shown again changes nothing.
        if (QWindow *window = windowHandle())
            window->installEventFilter(this);
        return QWidget::event(event);
    default:
        return QWidget::event(event);
    }
}

bool RegionSelect::eventFilter(QObject *watched, QEvent *event)
{
    if (watched && watched == windowHandle()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // Recorded without consuming the event, for pointerPosition to match against the
            // widget event that follows it.
            windowPointer = {event->type(), mouse->timestamp(), mouse->position()};
            break;
        }
        default:
            break;
        }
        return false;
    }
    if (watched != quickWidget)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        releaseHandled = false;
        break;
    case QEvent::MouseMove:
        // Keeps the cross over the QML while a selection is being drawn.
        if (creating)
            setCursor(crossCursor);
        break;
    case QEvent::MouseButtonRelease:
        release(static_cast<QMouseEvent *>(event)->button());
        // quickWidget passes a release it does not use on to the overlay.
        releaseHandled = true;
        break;
    default:
        break;
    }
    return false;
}

// With a selection present, a press near its edges picks a resize mode, corners before sides;
// inside picks Move; outside starts a new selection. Without one, a new selection starts at the
// press. Example: near the left and top edges gives TopLeft, near the left alone gives Left.
void RegionSelect::press(const QPoint &p, const QPointF &exact)
{
    setMenuVisible(false);
    if (handoff().setCurrentScreenIndex)
        handoff().setCurrentScreenIndex(screenIndex);
    else if (appController && appController->uiController)
        appController->uiController->setCurrentScreenIndex(screenIndex);

    // Clamped to 0..width, so a press past the screen's right side lands on its edge: width 1920
    // and x 1925 give 1920.
    const QPoint clamped(std::clamp(p.x(), 0, geometryRect.width()), std::clamp(p.y(), 0, geometryRect.height()));
    const QPoint pixel = pixelAt(exact);
    QRect &s = selectRectangle;
    if (s.width() > 0 && s.height() > 0) {
        grabPoint = p;
        const auto [nearLeft, nearRight, nearTop, nearBottom] = nearEdges(s, p);
        if (nearLeft) {
            dragMode = nearTop ? TopLeft : nearBottom ? BottomLeft : Left;
        } else if (nearRight) {
            dragMode = nearTop ? TopRight : nearBottom ? BottomRight : Right;
        } else if (nearTop) {
            dragMode = Top;
        } else if (nearBottom) {
            dragMode = Bottom;
        } else if (s.contains(p)) {
            dragMode = Move;
            // Kept as offsets from the corner, in units and in pixels, so the selection moves with
            // the pointer instead of jumping to it.
            grabPoint = p - s.topLeft();
            grabPixel = pixel - selectPixels.topLeft();
            setCursor(Qt::ClosedHandCursor);
        } else {
            creating = true;
            startPoint = clamped;
            startPixel = clampedPixel(pixel);
            selectPixels = QRect();
            // An empty rectangle at the press point: a release before any move finds no width, so
            // it resets (run state NONE) or closes.
            s = QRect(startPoint, QSize());
            clampSelection();
            placeActionMenu();
            pushToQml();
        }
        qDebug() << "[RS]:" << "event" << "selected area is inside pre-defined rectangle";
    } else {
        startPoint = clamped;
        startPixel = clampedPixel(pixel);
        selectPixels = QRect();
        s = QRect(startPoint, QSize());
        placeActionMenu();
        pushToQml();
    }
}

void RegionSelect::release(Qt::MouseButton button)
{
    if (button == Qt::LeftButton) {
        // In run state NONE the user may adjust the selection and pick from the menu; in any other
        // state the first release acts: too small closes, SCREENSHOT captures, and every other
        // state records. A right release always closes.
        if (runState == Common::NONE) {
            if (selectRectangle.width() > 0 && selectRectangle.height() > 0) {
                setMenuVisible(true);
                creating = false;
            } else {
                reload();
            }
        } else if (!selectionLargeEnough()) {
            hideScreenDialog();
        } else if (runState == Common::SCREENSHOT) {
            runScreen();
        } else {
            runRec();
        }
    } else if (button == Qt::RightButton) {
        hideScreenDialog();
    }
}

void RegionSelect::mouseMoveEvent(QMouseEvent *event)
{
    // Only drags change anything; plain moves reach hover() through HoverMove.
    if (event->buttons() == Qt::NoButton)
        return;
    const int W = geometryRect.width();
    const int H = geometryRect.height();
    QPoint p = event->position().toPoint();
    const QPoint pixel = pixelAt(pointerPosition(event));
    QRect &s = selectRectangle;
    QRect &px = selectPixels;

    if (creating) {
        if (cursor().shape() != crossCursor.shape())
            setCursor(crossCursor);
        // Clamped to 0..W and 0..H before the rectangle is built. Example: start 10,10 and pointer
        // 5,30 give left 5, top 10, right 10, bottom 30, so 6 by 21 units.
        p = QPoint(std::clamp(p.x(), 0, W), std::clamp(p.y(), 0, H));
        // Both corners included, whichever way the pointer went.
        s = QRect(QPoint(std::min(startPoint.x(), p.x()), std::min(startPoint.y(), p.y())),
                  QPoint(std::max(startPoint.x(), p.x()), std::max(startPoint.y(), p.y())));
        // The pixel rectangle comes from the start and current pixels within the picture, not from
        // scaling s, so both stay exact on a scaled screen.
        px = capturedPixels(startPixel, clampedPixel(pixel), pictureSize());
        clampSelection();
        placeActionMenu();
        pushToQml();
    } else {
        // An edge that moves goes to the pointer's pixel, never past the
        // opposite edge's.
        const QPoint last = clampedPixel(pixel);
        auto moveLeft = [&] { px.setLeft(std::min(last.x(), px.right())); };
        auto moveRight = [&] { px.setRight(std::max(last.x(), px.left())); };
        auto moveTop = [&] { px.setTop(std::min(last.y(), px.bottom())); };
        auto moveBottom = [&] { px.setBottom(std::max(last.y(), px.top())); };
        switch (dragMode) {
        case Move: {
            // Example: grab offset 30,20 and pointer 530,420 put the corner at 500,400; it is then
            // clamped so the rectangle stays within W by H, and the pixel rectangle within the
            // picture.
            const QPoint topLeft = p - grabPoint;
            s.moveTo(std::clamp(topLeft.x(), 0, std::max(0, W - s.width())),
                     std::clamp(topLeft.y(), 0, std::max(0, H - s.height())));
            const QPoint pixelTopLeft = pixel - grabPixel;
            const QSize picture = pictureSize();
            px.moveTo(std::clamp(pixelTopLeft.x(), 0, std::max(0, picture.width() - px.width())),
                      std::clamp(pixelTopLeft.y(), 0, std::max(0, picture.height() - px.height())));
            break;
        }
        case Left:
            // The edge follows only while the pointer stays on its own side of the opposite edge,
            // so the selection never flips; a pointer past the screen's left still sets the edge
            // at 0. Every other case below does the same for its edges.
            if (p.x() < s.right()) {
                s.setLeft(std::max(p.x(), 0));
                moveLeft();
            }
            break;
        case Right:
            if (p.x() > s.left()) {
                s.setRight(std::min(p.x(), W));
                moveRight();
            }
            break;
        case Top:
            if (p.y() < s.bottom()) {
                s.setTop(std::max(p.y(), 0));
                moveTop();
            }
            break;
        case Bottom:
            if (p.y() > s.top()) {
                s.setBottom(std::min(p.y(), H));
                moveBottom();
            }
            break;
        case TopLeft:
            if (p.y() < s.bottom() && p.x() < s.right()) {
                s.setTopLeft(QPoint(std::max(p.x(), 0), std::max(p.y(), 0)));
                moveLeft();
                moveTop();
            }
            break;
        case TopRight:
            if (p.y() < s.bottom() && p.x() > s.left()) {
                s.setTopRight(QPoint(std::min(p.x(), W), std::max(p.y(), 0)));
                moveRight();
                moveTop();
            }
            break;
        case BottomLeft:
            if (p.y() > s.top() && p.x() < s.right()) {
                s.setBottomLeft(QPoint(std::max(p.x(), 0), std::min(p.y(), H)));
                moveLeft();
                moveBottom();
            }
            break;
        case BottomRight:
            if (p.y() > s.top() && p.x() > s.left()) {
                s.setBottomRight(QPoint(std::min(p.x(), W), std::min(p.y(), H)));
                moveRight();
                moveBottom();
            }
            break;
        case None:
            break;
        }
        if (s.width() < 0 || s.height() < 0)
            s = s.normalized();
        clampSelection();
        placeActionMenu();
        pushToQml();
    }
    // repaint paints before returning, so each move is drawn before the next event is handled;
    // update schedules a further paint as well.
    repaint();
    update();
}

void RegionSelect::hover(const QPoint &p)
{
    const QRect &s = selectRectangle;
    // reload's null rectangle has width 0, so before any selection the cursor stays as it is.
    if (s.width() == 0 || s.height() == 0)
        return;
    const auto [nearLeft, nearRight, nearTop, nearBottom] = nearEdges(s, p);
    // Same tests in the same order as press(), so the cursor shows the resize a press would start:
    // top-left and bottom-right show the falling diagonal, the other two corners the rising one.
    if (nearLeft)
        setCursor(nearTop ? Qt::SizeFDiagCursor : nearBottom ? Qt::SizeBDiagCursor : Qt::SizeHorCursor);
    else if (nearRight)
        setCursor(nearTop ? Qt::SizeBDiagCursor : nearBottom ? Qt::SizeFDiagCursor : Qt::SizeHorCursor);
    else if (nearTop || nearBottom)
        setCursor(Qt::SizeVerCursor);
    else if (s.width() > 0 && s.height() > 0 && s.contains(p))
        setCursor(Qt::OpenHandCursor);
    else if (actionMenuRectangle.contains(p))
        setCursor(Qt::ArrowCursor);
    else
        setCursor(crossCursor);
}

// Geometry --------------------------------------------------------------------

void RegionSelect::clampSelection()
{
    // Left and top are raised to at least 0, and width and height lowered to at most the screen's;
    // setLeft and setTop move only that edge, so right and bottom stay where they were.
    QRect &s = selectRectangle;
    if (s.left() < 0)
        s.setLeft(0);
    if (s.top() < 0)
        s.setTop(0);
    if (s.width() > geometryRect.width())
        s.setWidth(geometryRect.width());
    if (s.height() > geometryRect.height())
        s.setHeight(geometryRect.height());
}

// Below the selection when at least menuHeight+menuGap, 65 units, remain beneath it; otherwise its
// top sits 65 units above the selection's bottom. It is then shifted onto the screen. Example: H
// 1080 and bottom 1050 leave 30, so the top is 985; x 1800 on W 1920 moves left to 1576.
void RegionSelect::placeActionMenu()
{
    const QRect &s = selectRectangle;
    const int W = geometryRect.width();
    const int H = geometryRect.height();
    const int below = s.y() + s.height();
    QRect menu(s.x(), H - below >= menuHeight + menuGap ? below + menuGap : below - (menuHeight + menuGap),
               menuWidth, menuHeight);
    if (menu.x() + menu.width() > W)
        menu.moveLeft(W - menu.width());
    if (menu.y() + menu.height() > H)
        menu.moveTop(H - menu.height());
    if (menu.x() < 0)
        menu.moveLeft(0);
    if (menu.y() < 0)
        menu.moveTop(0);
    actionMenuRectangle = menu;
}

void RegionSelect::pushToQml()
{
    if (!qmlRoot)
        return;
    // ScreenWidget.qml draws the selection border and places the menu from these properties.
    qmlRoot->setProperty("selectRectangleX", selectRectangle.x());
    qmlRoot->setProperty("selectRectangleY", selectRectangle.y());
    qmlRoot->setProperty("selectRectangleWidth", selectRectangle.width());
    qmlRoot->setProperty("selectRectangleHeight", selectRectangle.height());
    qmlRoot->setProperty("actionMenuRectangleX", actionMenuRectangle.x());
    qmlRoot->setProperty("actionMenuRectangleY", actionMenuRectangle.y());
    qmlRoot->setProperty("actionMenuRectangleWidth", actionMenuRectangle.width());
    qmlRoot->setProperty("actionMenuRectangleHeight", actionMenuRectangle.height());
    // The size label counts what the capture will hold.
    qmlRoot->setProperty("selectPixelWidth", selectPixels.width());
    qmlRoot->setProperty("selectPixelHeight", selectPixels.height());
}

// Qt hands widgets the pointer's position rounded to whole units; on a
// scaled screen a unit spans more than one pixel, and which of them the
// pointer is on shows only in the position the overlay's window got. A
// widget's event is that window event when it matches it; an event sent to
// the widget alone keeps its own position.
QPointF RegionSelect::pointerPosition(const QMouseEvent *event) const
{
    // All three must match, and the window's position is compared after rounding, as the widget's
    // position has been rounded.
    if (windowPointer.type == event->type() && windowPointer.timestamp == event->timestamp()
        && windowPointer.position.toPoint() == event->position().toPoint())
        return windowPointer.position;
    return event->position();
}

QPoint RegionSelect::pixelAt(const QPointF &position) const
{
    // Scaled by the picture's ratio, not the screen's, so the pixel indexes the frozen picture.
    return pixelUnder(position, pictureRatio());
}

QPoint RegionSelect::clampedPixel(const QPoint &pixel) const
{
    const QSize picture = pictureSize();
    // Bounded to the last column and row: a 3840-wide picture gives at most 3839, and an empty
    // picture gives 0.
    return QPoint(std::clamp(pixel.x(), 0, std::max(0, picture.width() - 1)),
                  std::clamp(pixel.y(), 0, std::max(0, picture.height() - 1)));
}

double RegionSelect::pictureRatio() const
{
    // A null picture falls back to the widget's own ratio.
    return background.isNull() ? devicePixelRatioF() : background.devicePixelRatio();
}

QSize RegionSelect::pictureSize() const
{
    if (!background.isNull())
        return background.size();
    const double ratio = pictureRatio();
    // Without a picture, the screen's size in pixels: 1920 by 1080 units at ratio 1.5 gives 2880
    // by 1620.
    return QSize(qRound(geometryRect.width() * ratio), qRound(geometryRect.height() * ratio));
}

void RegionSelect::handOver()
{
    // Both rectangles of the selection acted on; updateSelector empties it for the next run.
    handed = {selectRectangle, selectPixels};
}

void RegionSelect::setMenuVisible(bool visible)
{
    if (qmlRoot)
        qmlRoot->setProperty("actionMenuVisible", visible);
}

// Painting --------------------------------------------------------------------

void RegionSelect::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The picture carries its device pixel ratio, so it is drawn in widget units and covers the
    // window; a null picture draws nothing.
    painter.drawPixmap(0, 0, background);

    const QRect &s = selectRectangle;
    const int W = width();
    const int H = height();
    const QColor dim(0, 0, 0, 128);
    // Four bands cover everything outside the selection: left and right at full height, above and
    // below only as wide as the selection. Example: a 200 by 100 selection at 100,50 leaves the
    // band above at 100..300 by 0..50.
    painter.fillRect(QRect(0, 0, s.x(), H), dim);
    painter.fillRect(QRect(s.x(), 0, s.width(), s.y()), dim);
    painter.fillRect(QRect(s.x() + s.width(), 0, W - s.x() - s.width(), H), dim);
    painter.fillRect(QRect(s.x(), s.y() + s.height(), s.width(), H - s.y() - s.height()), dim);

    painter.setPen(QPen(QBrush(QColor(253, 24, 0, 255)), 2.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    QPainterPath border;
    // The path runs through x+width and y+height, so the dashed 2-unit border lies on the
    // selection's outer edge.
    border.moveTo(s.x(), s.y());
    border.lineTo(s.x() + s.width(), s.y());
    border.lineTo(s.x() + s.width(), s.y() + s.height());
    border.lineTo(s.x(), s.y() + s.height());
    border.lineTo(s.x(), s.y());
    painter.drawPath(border);

    // The label at the selection's lower right counts the pixels the capture will hold, not units.
    const QRect pixels = selectionPixels();
    painter.drawText(s, Qt::AlignRight | Qt::AlignBottom,
                     tr("%1 x %2 pixels").arg(pixels.width()).arg(pixels.height()));
}
