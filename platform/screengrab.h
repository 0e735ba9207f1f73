#pragma once
#include <QRect>
#include <QString>

// Screen grabbing through FFmpeg's X11 input: what replaces the desktop
// grabbing device of the recorder.
namespace platform {

// FFmpeg input format name used for screen grabbing ("x11grab").
QString screenGrabFormat();
// The input URL for the current X display (the DISPLAY value, ":0" when unset).
QString screenGrabUrl();

} // namespace platform
