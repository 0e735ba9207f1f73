#pragma once
#include <QRegion>
#include <QSize>
#include <QSurfaceFormat>

// How the web windows' QML header or bar is drawn, by desktop composition.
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
};
