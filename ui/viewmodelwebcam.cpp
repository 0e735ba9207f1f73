/*
 * Holds the webcam window's view state as Qt properties. Each setter emits its change signal only
 * when assign returns true for the new value. updateMenuPos turns the video rectangle and the
 * menu's size into a menu position, measured against the screen under the video's centre.
 */
#include "ui/viewmodelwebcam.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

namespace ViewModel {

WebCam::WebCam(QObject *parent)
    : Base(parent)
{
}

void WebCam::updateMenuPos(int videoRectX, int videoRectY, int videoRectWidth, int videoRectHeight,
                           int menuWidth, int menuHeight, int dotsHeight)
{
    const int wx = videoRectX, wy = videoRectY, ww = videoRectWidth, wh = videoRectHeight;
    const int mw = menuWidth, mh = menuHeight;
    // The screen is found from the video's centre point in global coordinates. With no screen
    // there, both menu coordinates keep their old values.
    QScreen *screen = QGuiApplication::screenAt(QPoint(wx + ww / 2, wy + wh / 2));
    if (!screen)
        return;
    const QRect g = screen->geometry();

    // The menu goes above the video when the screen top is more than a menu height from the video
    // top. Otherwise it goes below the dots if the space under the video is larger than the menu,
    // and failing both it sits on the video's top edge.
    if (std::abs(g.y() - wy) > mh)
        setMenuYPos(wy - mh);
    else if (mh < g.y() + g.height() - (wy + wh))
        setMenuYPos(wy + dotsHeight);
    else
        setMenuYPos(wy);

    // The menu is centred on the video, then pushed left so its right edge stays on screen.
    // Example: screen 0..1920, video x 1800 width 200, menu 300 gives centred 1750, which is at
    // least 1620, so x becomes 1620.
    const int centred = wx + (ww - mw) / 2;
    if (centred >= g.x() + g.width() - mw)
        setMenuXPos(g.x() + g.width() - mw);
    else
        setMenuXPos(centred);
}

void WebCam::setSize(SizeEnum size)
{
    if (assign(m_size, size))
        emit sizeChanged(size);
}

void WebCam::setMenuXPos(int h)
{
    if (assign(m_menuXPos, h))
        emit menuXPosChanged(h);
}

void WebCam::setMenuYPos(int v)
{
    if (assign(m_menuYPos, v))
        emit menuYPosChanged(v);
}

void WebCam::setMirrorWebcam(bool mirror)
{
    if (assign(m_mirrorWebcam, mirror))
        emit mirrorWebcamChanged(mirror);
}

} // namespace ViewModel
