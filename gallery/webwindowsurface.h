#pragma once
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QSurfaceFormat>

class QQuickWidget;
class QWidget;

// How the web windows' QML bars and frame are drawn, by desktop composition.
// The QML views lie around the page, never under it: every view of a window
// is composed into the window with every frame its page draws, whole, the
// parts the page covers included. So the bars cover only the bands above and
// below the page, and the frame beside it has views of its own.
class WebWindowSurface
{
public:
    // Depth 16, stencil 8, alpha 8; 4 samples only with a compositing manager.
    // Without one, a multisampled Qt Quick widget in a translucent window is
    // never resolved onto the screen by the software GL of a plain X desktop:
    // the player's title and action bars stayed black.
    static QSurfaceFormat format(bool composition);
    // The window's shape: none with composition (the alpha rounds the
    // corners); without it a translucent window is painted opaque, so it is
    // cut to its rounded rectangle and the desktop shows in the corners.
    static QRegion shape(bool composition, QSize size, int radius);
    // A QML view in the window, on the web windows' shared QML engine: its
    // root takes the view's size, and it is transparent where it draws
    // nothing. Its source is the caller's to set.
    static QQuickWidget *createView(QWidget *window, const QSurfaceFormat &format);
    // A view of a part of the window's frame (white, outlined, its corners
    // rounded by `radius`) beside or below the page.
    static QQuickWidget *createFramePart(QWidget *window, const QSurfaceFormat &format, int radius);
    // Places a frame part at `geometry` in a window of `windowSize`: it shows
    // that part of the frame as the whole frame would be drawn there.
    static void placeFramePart(QQuickWidget *part, const QRect &geometry, QSize windowSize);
};
