#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

// Screen grabbing through FFmpeg's X11 input: what replaces the desktop
// grabbing device of the recorder.
namespace platform {

// FFmpeg input format name used for screen grabbing ("x11grab").
QString screenGrabFormat();
// The input URL for the current X display (the DISPLAY value, ":0" when unset).
QString screenGrabUrl();

// One monitor of the X server as RandR reports it.
struct GrabOutput {
    QString name;
    QRect geometry;
    bool primary = false;
};

// The X server's monitors in the order the server lists them. Returns false
// when the display or its RandR extension (1.5 or later) cannot be asked.
bool grabOutputs(QList<GrabOutput> *out);

// Index of the output whose geometry holds p, else of the nearest one
// (by distance to its rectangle); -1 for an empty list.
int outputNearestTo(const QList<GrabOutput> &outputs, const QPoint &p);

} // namespace platform
