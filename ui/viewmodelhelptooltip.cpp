/*
 * Places a help tooltip on the screen under the centre of the item it explains. updateMenuPos
 * picks above or below, then a horizontal position kept on that screen and the arrow's offset
 * inside the tooltip. Each result goes out through a setter that emits only on change, except
 * setSide.
 */
#include "ui/viewmodelhelptooltip.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

namespace ViewModel {

HelpToolTip::HelpToolTip(QObject *parent)
    : Base(parent)
{
}

void HelpToolTip::updateMenuPos(int videoRectX, int videoRectY, int videoRectWidth,
                                int videoRectHeight, int menuWidth, int menuHeight)
{
    const int ix = videoRectX, iy = videoRectY, iw = videoRectWidth, ih = videoRectHeight;
    const int tw = menuWidth, th = menuHeight;
    QScreen *screen = QGuiApplication::screenAt(QPoint(ix + iw / 2, iy + ih / 2));
    if (!screen)
        return;
    const QRect g = screen->geometry();

    // Above the item when there is room, else below it; with room for neither
    // the vertical placement stays as it was.
    if (std::abs(g.y() - iy) > th) {
        setMenuYPos(iy - th);
        setSide(TOP);
    } else if (th < g.y() + g.height() - (iy + ih)) {
        setMenuYPos(iy + ih);
        setSide(BOTTOM);
    }

    // With a 1920-wide screen at 0 and a 200-wide tooltip: an item 40 wide at x = 1850 gives menu
    // 1720 and arrow 130; at x = 30, menu 0 and arrow 30; at x = 500, menu 420 and arrow 80.
    const int half = tw / 2;
    if (half > g.x() + g.width() - ix) {
        setMenuXPos(g.x() + g.width() - tw);
        // Reads m_menuXPos just written above, so these two calls must stay in this order.
        setPointXPos(ix - m_menuXPos);
    } else if (half > std::abs(g.x() - ix)) {
        setMenuXPos(g.x());
        setPointXPos(std::abs(g.x() - ix));
    } else {
        setMenuXPos(ix - (tw - iw) / 2);
        setPointXPos((tw - iw) / 2);
    }
}

// Always announced, even unchanged.
void HelpToolTip::setSide(SideEnum side)
{
    m_side = side;
    emit sideChanged(side);
}

void HelpToolTip::setMenuXPos(int h)
{
    if (assign(m_menuXPos, h))
        emit menuXPosChanged(h);
}

void HelpToolTip::setMenuYPos(int v)
{
    if (assign(m_menuYPos, v))
        emit menuYPosChanged(v);
}

void HelpToolTip::setPointXPos(int h)
{
    if (assign(m_pointXPos, h))
        emit pointXPosChanged(h);
}

} // namespace ViewModel
