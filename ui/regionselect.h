#pragma once
#include "core/common.h"

#include <QCursor>
#include <QEvent>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWindow>
#include <QWidget>

#include <functional>

class AppController;
class QMouseEvent;
class QQuickWidget;

// The full-screen area selection over one screen's frozen picture: a
// frameless, always-on-top widget covering the screen's logical geometry. It
// draws, moves and resizes the selection and hosts ScreenWidget.qml (hint and
// action menu), whose properties it writes and whose signals it serves.
// GUI thread only.
class RegionSelect : public QWidget
{
    Q_OBJECT
public:
    enum DragMode {
        None = 0,
        Move = 1,
        Left = 2,
        Right = 3,
        Top = 4,
        Bottom = 5,
        TopLeft = 6,
        TopRight = 7,
        BottomLeft = 8,
        BottomRight = 9
    };
    Q_ENUM(DragMode)

    // The overlay's calls into the application. An empty member goes to the
    // controllers (AppController, and UIController through it); a harness
    // without them sets its own before it creates overlays.
    struct Handoff {
        std::function<QPixmap(int screenIndex)> grabScreenPixmap;
        std::function<void(int x, int y, int width, int height, int screenIndex)> captureImage;
        std::function<void(int x, int y, int width, int height, int screenIndex)> showVideoRecordingDialog;
        std::function<void(int screenIndex)> setCurrentScreenIndex;
        std::function<void()> hideScreenDialogSignal;
        std::function<bool()> compositionEnabled;
    };
    static void setHandoff(const Handoff &handoff);

    // (x, y, width, height) is the screen's logical geometry.
    RegionSelect(AppController *appController, Common::RunState runState, int screenIndex, int x, int y, int width,
                 int height);
    ~RegionSelect() override;

    // Re-arms an existing overlay for a new selection on the same screen.
    void updateSelector(Common::RunState runState, int x, int y, int width, int height);

    // A selection as it was handed over to a screenshot or a recording: its
    // area in overlay coordinates and the frozen picture's pixels a capture
    // of it holds.
    struct Selection {
        QRect area;
        QRect pixels;
    };

    // Read access for the application's checks and for tests.
    QRect selection() const { return selectRectangle; }
    // The frozen picture's pixels a capture of the selection holds, from the
    // pointer's press to its release: what the size labels count.
    QRect selectionPixels() const { return selectPixels; }
    // The selection this overlay last handed over since it was armed for a
    // new selection; empty before. The capture of that area takes its pixels.
    Selection handedOver() const { return handed; }
    QRect actionMenu() const { return actionMenuRectangle; }
    DragMode currentDragMode() const { return dragMode; }
    bool isCreating() const { return creating; }
    const QPixmap &frozenPicture() const { return background; }
    const QCursor &selectionCursor() const { return crossCursor; }
    QObject *qmlRootObject() const { return qmlRoot; }
    // The content's tooltip window, shaped here (its engine has no
    // controller to ask whether there is a compositor).
    QWindow *toolTipWindow() const { return toolTip; }
    int screen() const { return screenIndex; }

public slots:
    // Without a compositor the tooltip window is cut to its body and pointer,
    // so the rest of its rectangle does not show black over the menu.
    void shapeToolTip();
    void runScreen();
    void runRec();
    void reload();
    void closeClicked();
    void hideScreenDialog();
    void hideDialog();
    void currentScreenIndexChanged(int screenIndex);
    void closeSelector();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void press(const QPoint &p, const QPointF &exact);
    void release(Qt::MouseButton button);
    void hover(const QPoint &p);
    void clampSelection();
    void placeActionMenu();
    // The pointer's position in a mouse event, in overlay coordinates, and
    // the frozen picture's pixel under it.
    QPointF pointerPosition(const QMouseEvent *event) const;
    QPoint pixelAt(const QPointF &position) const;
    QPoint clampedPixel(const QPoint &pixel) const;
    double pictureRatio() const;
    QSize pictureSize() const;
    void handOver();
    void pushToQml();
    void setMenuVisible(bool visible);
    void place(int x, int y, int width, int height);
    QPixmap grabFrozenPicture();
    bool selectionLargeEnough() const;
    bool compositionEnabled() const;

    QRect geometryRect;
    QRect selectRectangle;
    // The selection's pixels in the frozen picture, and the pixels of
    // startPoint and grabPoint: the pointer's own, which on a scaled screen
    // lie between the units of the selection.
    QRect selectPixels;
    QPoint startPixel;
    QPoint grabPixel;
    Selection handed;
    QRect actionMenuRectangle;
    QPoint startPoint;
    DragMode dragMode = None;
    QPoint grabPoint;
    bool creating = true;
    QPixmap background;
    QCursor crossCursor;
    AppController *appController = nullptr;
    QObject *qmlRoot = nullptr;
    QQuickWidget *quickWidget = nullptr;
    QPointer<QWindow> toolTip;
    int screenIndex = 0;
    Common::RunState runState = Common::NONE;
    // A release that quickWidget leaves unhandled travels on to the overlay;
    // the rule has run for it already.
    bool releaseHandled = false;
    // The mouse event the overlay's window is delivering, as the window got
    // it: widgets get its position rounded to whole units.
    struct WindowPointer {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        QPointF position;
    } windowPointer;
};
