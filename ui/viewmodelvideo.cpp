#include "ui/viewmodelvideo.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

namespace ViewModel {

Video::Video(QObject *parent)
    : Base(parent)
{
}

// Below the area when there is room, else above it, else inside its top edge;
// left-aligned with the area unless that would cross the screen's right edge.
void Video::updateMenuPos(int videoRectX, int videoRectY, int videoRectWidth, int videoRectHeight,
                          int menuWidth, int menuHeight)
{
    QScreen *screen = QGuiApplication::screenAt(
        QPoint(videoRectX + videoRectWidth / 2, videoRectY + videoRectHeight / 2));
    if (!screen)
        return;
    const QRect g = screen->geometry();

    if (menuHeight < g.y() + g.height() - (videoRectY + videoRectHeight)) {
        setMenuYPos(videoRectY + videoRectHeight);
        setSide(BOTTOM);
    } else if (std::abs(g.y() - videoRectY) > menuHeight) {
        setMenuYPos(videoRectY - menuHeight);
        setSide(TOP);
    } else {
        setMenuYPos(videoRectY);
        setSide(INSIDE);
    }

    if (menuWidth < g.x() + g.width() - videoRectX)
        setMenuXPos(videoRectX);
    else
        setMenuXPos(g.x() + g.width() - menuWidth);
}

// Always announced, even unchanged: the menu re-lays itself out on every call.
void Video::setSide(SideEnum side)
{
    m_side = side;
    emit sideChanged(side);
}

void Video::setMenuXPos(int h)
{
    if (assign(m_menuXPos, h))
        emit menuXPosChanged(h);
}

void Video::setMenuYPos(int v)
{
    if (assign(m_menuYPos, v))
        emit menuYPosChanged(v);
}

} // namespace ViewModel
