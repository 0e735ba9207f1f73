#include "gallery/webwindowsurface.h"

#include "ui/windowmask.h"

QSurfaceFormat WebWindowSurface::format(bool composition)
{
    QSurfaceFormat f;
    f.setDepthBufferSize(16);
    f.setStencilBufferSize(8);
    f.setAlphaBufferSize(8);
    if (composition)
        f.setSamples(4);
    return f;
}

QRegion WebWindowSurface::shape(bool composition, QSize size, int radius)
{
    if (composition || radius <= 0)
        return {};
    return WindowMask::roundedRect(size, radius);
}
