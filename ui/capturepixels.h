#pragma once
// The pixels a capture of a selection holds. A selection is in logical
// pixels of its screen and the frozen picture in device pixels: the capture
// takes from the picture the whole device pixels that the selection's
// corner and size come to at the picture's ratio.
#include <QRect>

inline QRect capturedPixels(const QRect &logical, double ratio)
{
    return QRect(int(logical.x() * ratio), int(logical.y() * ratio), int(logical.width() * ratio),
                 int(logical.height() * ratio));
}
