#pragma once
// The pixels a capture of a selection holds: every pixel of the frozen
// screen picture from the one under the pointer's press to the one under its
// release, both included, whichever way the pointer went, and none that the
// picture lacks. The screenshot, the recording rectangle and the size labels
// all come from this one rule: the corner and the size are never rounded
// apart.
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>

// The picture's pixel under a position in logical units, at `ratio` pixels
// per unit. A pointer on pixel d is reported at d / ratio, whose product
// with the ratio comes back to d only within rounding: the small allowance
// keeps it from falling to d - 1.
inline int pixelUnder(double logical, double ratio)
{
    return int(std::floor(logical * ratio + 1.0 / 1024));
}

inline QPoint pixelUnder(const QPointF &logical, double ratio)
{
    return QPoint(pixelUnder(logical.x(), ratio), pixelUnder(logical.y(), ratio));
}

// The pixels from `press` to `release` (picture pixels, both included) that a
// picture of `size` has.
inline QRect capturedPixels(const QPoint &press, const QPoint &release, const QSize &size)
{
    const QRect span(QPoint(std::min(press.x(), release.x()), std::min(press.y(), release.y())),
                     QPoint(std::max(press.x(), release.x()), std::max(press.y(), release.y())));
    return span & QRect(QPoint(0, 0), size);
}

// A selection known only in whole units (Qt's inclusive edges): its first
// unit is where the pointer was pressed, its last where it was released.
inline QRect capturedPixels(const QRect &logical, double ratio, const QSize &size)
{
    if (logical.isEmpty())
        return {};
    return capturedPixels(pixelUnder(QPointF(logical.topLeft()), ratio), pixelUnder(QPointF(logical.bottomRight()), ratio),
                          size);
}
