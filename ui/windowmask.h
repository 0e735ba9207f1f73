#pragma once
#include <QPainterPath>
#include <QRect>
#include <QRegion>
#include <QSize>

class QWindow;

// Shapes for windows that must let the screen show through where nothing is
// drawn. Without a compositing manager a transparent window is painted
// opaque, so such a window is cut to these regions (X Shape) instead.
class WindowMask
{
public:
    // A rectangle of `size` with corners of `radius`: the pixels such a
    // rectangle, drawn antialiased, covers wholly.
    static QRegion roundedRect(QSize size, int radius);
    // What a dashed line along the window's edges covers: the line of
    // `lineWidth` is centred on the edges (half of it falls outside and is
    // cut off), `dash` pixels drawn and `gap` pixels left out, starting at
    // the top-left corner and running clockwise.
    static QRegion dashedFrame(QSize size, int lineWidth, int dash, int gap);
    // A rounded body and its pointer, a square turned by `turn` degrees
    // about its centre; the pixels they cover wholly.
    static QRegion toolTip(QSize size, const QRect &body, int radius, const QRect &pointer, qreal turn = 45);
    // Every pixel of `size` that the filled path touches.
    static QRegion fromPath(QSize size, const QPainterPath &path);

    // Sets the region on the window, creating its native window first so the
    // shape is there before the first frame shows.
    static void apply(QWindow *window, const QRegion &region);
    // Whole again: the window has no shape.
    static void clear(QWindow *window);
};
