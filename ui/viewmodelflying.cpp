/*
 * Works out where the floating panel sits and whether it is docked to a screen edge. The
 * constructor restores orientation, side, docked flags and pin state from settings. During a drag
 * QML calls canStuck with the panel geometry and pointer offset; it may flip the orientation and
 * dock or release the panel, while getXPos and getYPos keep free movement inside the desktop.
 * updateStuck recomputes the dock coordinate for the current size and screen, and both it and
 * canStuck record the screen under the panel in m_currentScreen.
 */
#include "ui/viewmodelflying.h"

#include "core/isettingsreader.h"
#include "core/settingsmanager.h"

#include <QDebug>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

namespace ViewModel {

namespace {
// Distance in pixels within which the panel counts as near a screen edge.
constexpr int kEdgeDistance = 30;
} // namespace

// Uses the application-wide settings store.
Flying::Flying(QObject *parent)
    : Flying(SettingsManager::instance(), parent)
{
}

Flying::Flying(ISettingsReader *settings, QObject *parent)
    : Base(parent)
{
    qDebug() << "[FlyingVM]:" << "Flying";
    restore(settings);
}

// A null reader keeps every default. Values go through the setters; bubble_side is cast to
// SideEnum as stored, and a true bubble_horizontal selects HORIZONTAL.
void Flying::restore(ISettingsReader *settings)
{
    if (!settings)
        return;
    setSide(static_cast<SideEnum>(settings->readSettingInt(QStringLiteral("bubble_side"))));
    setIsVStuck(settings->readSettingBool(QStringLiteral("bubble_isvstuck")));
    setIsHStuck(settings->readSettingBool(QStringLiteral("bubble_ishstuck")));
    setIsPinned(settings->readSettingBool(QStringLiteral("bubble_pin")));
    setOrientation(settings->readSettingBool(QStringLiteral("bubble_horizontal")) ? HORIZONTAL
                                                                                  : VERTICAL);
}

QScreen *Flying::screenFor(int x, int y, int width, int height)
{
    // Vertical panels are located by the middle of their top edge, horizontal ones by the middle
    // of their left edge: a vertical 60x300 panel at (100, 200) is looked up at (130, 200).
    const QPoint reference = m_orientation == VERTICAL ? QPoint(x + width / 2, y)
                                                       : QPoint(x, y + height / 2);
    QScreen *screen = QGuiApplication::screenAt(reference);
    if (screen)
        m_currentScreen = screen;
    return screen;
}

void Flying::canStuck(int x, int y, int width, int height, int dx, int dy)
{
    QScreen *screen = screenFor(x, y, width, height);
    if (!screen)
        return;
    const QRect g = screen->geometry();

    // Docked left or right: only a drag far enough away releases the panel.
    if (m_isHStuck) {
        // With width 60 the drag must exceed 90 pixels either way; while docked sideways no flip
        // or other dock is tried.
        if (std::abs(dx) > 1.5 * width)
            setIsHStuck(false);
        return;
    }

    // The distances to the top and bottom use y and the screen height alone.
    if (!m_isVStuck) {
        // Example: a 60x300 panel at x = 100, y = 10 on a 1920x1080 screen at the origin has 1820
        // > 360 pixels to its right and y < 30, so it turns horizontal.
        if (m_orientation == VERTICAL) {
            if (g.x() + g.width() - x > 1.2 * height
                && (y < kEdgeDistance || g.height() - y - height < kEdgeDistance)) {
                // Zero makes the size change immediate; this method never sets the 50 default
                // back.
                setSizeAnimationDuration(0);
                setOrientation(HORIZONTAL);
            }
        } else {
            if (g.height() - y > 1.4 * width
                && (std::abs(g.x() - x) < kEdgeDistance
                    || g.x() + g.width() - x - width < kEdgeDistance)) {
                setSizeAnimationDuration(0);
                setOrientation(VERTICAL);
            }
        }
    }

    // Docking reads the possibly new orientation but the width and height passed in. With width 60
    // on a screen spanning x 0..1919, x = 1880 leaves 40 < 60 and docks RIGHT at 1860; x = 20 is
    // within 30 of the left edge and docks LEFT at 0.
    if (m_orientation == VERTICAL) {
        if (width > g.x() + g.width() - x) {
            setIsHStuck(true);
            setSide(RIGHT);
            setHStuck(g.x() + g.width() - width);
        } else if (std::abs(g.x() - x) < width / 2) {
            setIsHStuck(true);
            setSide(LEFT);
            setHStuck(g.x());
        }
    } else if (m_isVStuck) {
        if (std::abs(dy) > 1.5 * height)
            setIsVStuck(false);
    } else if (height > g.y() + g.height() - y) {
        setIsVStuck(true);
        setSide(BOTTOM);
        setVStuck(g.y() + g.height() - height);
    } else if (std::abs(g.y() - y) < height / 2) {
        setIsVStuck(true);
        setSide(TOP);
        setVStuck(g.y());
    }
}

// Keeps the flags and side and only recomputes the dock coordinate for the current screen and
// size; a side that does not belong to the docked axis changes nothing.
void Flying::updateStuck(int x, int y, int width, int height)
{
    QScreen *screen = screenFor(x, y, width, height);
    if (!screen)
        return;
    const QRect g = screen->geometry();

    if (m_isHStuck) {
        if (m_side == RIGHT)
            setHStuck(g.x() + g.width() - width);
        else if (m_side == LEFT)
            setHStuck(g.x());
    } else if (m_isVStuck) {
        if (m_side == BOTTOM)
            setVStuck(g.y() + g.height() - height);
        else if (m_side == TOP)
            setVStuck(g.y());
    }
}

// Free dragging stays inside the union of all screens.
int Flying::getXPos(int x, int width, int dx)
{
    // The stored previousX is subtracted from the moved position. With a desktop spanning x
    // 0..3839 and width 60, a wanted 3900 becomes 3780 and -20 becomes 0; without a primary screen
    // the value comes back unclamped.
    const int wanted = x + dx - m_previousX;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return wanted;
    const QRect v = primary->virtualGeometry();
    return std::max(v.x(), std::min(wanted, v.x() + v.width() - width));
}

int Flying::getYPos(int y, int height, int dy)
{
    const int wanted = y + dy - m_previousY;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return wanted;
    const QRect v = primary->virtualGeometry();
    // If the panel is taller than the desktop, std::max wins and the desktop's top edge is
    // returned.
    return std::max(v.y(), std::min(wanted, v.y() + v.height() - height));
}

// Like every setter below, emits only when assign reports a change, so restoring a value equal to
// the default emits nothing.
void Flying::setOrientation(OrientationEnum orientation)
{
    if (assign(m_orientation, orientation))
        emit orientationChanged(orientation);
}

void Flying::setSide(SideEnum side)
{
    if (assign(m_side, side))
        emit sideChanged(side);
}

void Flying::setIsHStuck(bool isStuck)
{
    if (assign(m_isHStuck, isStuck))
        emit isHStuckChanged(isStuck);
}

void Flying::setIsVStuck(bool isStuck)
{
    if (assign(m_isVStuck, isStuck))
        emit isVStuckChanged(isStuck);
}

void Flying::setHStuck(int h)
{
    if (assign(m_hStuck, h))
        emit hStuckChanged(h);
}

void Flying::setVStuck(int v)
{
    if (assign(m_vStuck, v))
        emit vStuckChanged(v);
}

void Flying::setSizeAnimationDuration(int v)
{
    if (assign(m_sizeAnimationDuration, v))
        emit sizeAnimationDurationChanged(v);
}

void Flying::setPreviousX(int v)
{
    if (assign(m_previousX, v))
        emit previousXChanged(v);
}

void Flying::setPreviousY(int v)
{
    if (assign(m_previousY, v))
        emit previousYChanged(v);
}

void Flying::setIsPinned(bool enable)
{
    if (assign(m_isPinned, enable))
        emit isPinnedChanged(enable);
}

} // namespace ViewModel
