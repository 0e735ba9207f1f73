/*
 * Declares the panel's docking model as QML properties with change signals: orientation and docked
 * side, a docked flag and dock coordinate for each axis, the pointer offset of a drag, an
 * animation duration and a pin flag. The invokable methods take the panel's geometry in screen
 * pixels. m_currentScreen is a QPointer, so it reads null once that screen is destroyed.
 */
#pragma once
#include "ui/viewmodelbase.h"

#include <QPointer>
#include <QScreen>

class ISettingsReader;

namespace ViewModel {

// Docking and orientation of the floating panel. The panel passes its own
// geometry (and, while dragged, the pointer offset) and follows hStuck/vStuck.
class Flying : public Base
{
    Q_OBJECT
public:
    // The numeric values matter, since restore casts the stored bubble_side integer straight to
    // SideEnum; Q_ENUM exposes the names to QML.
    enum OrientationEnum { VERTICAL = 0, HORIZONTAL = 1 };
    Q_ENUM(OrientationEnum)
    enum SideEnum { NONE = 0, TOP = 1, BOTTOM = 2, LEFT = 3, RIGHT = 4 };
    Q_ENUM(SideEnum)

    Q_PROPERTY(OrientationEnum orientation READ orientation WRITE setOrientation NOTIFY orientationChanged)
    Q_PROPERTY(SideEnum side READ side WRITE setSide NOTIFY sideChanged)
    Q_PROPERTY(bool isHStuck READ isHStuck WRITE setIsHStuck NOTIFY isHStuckChanged)
    Q_PROPERTY(bool isVStuck READ isVStuck WRITE setIsVStuck NOTIFY isVStuckChanged)
    Q_PROPERTY(int hStuck READ hStuck WRITE setHStuck NOTIFY hStuckChanged)
    Q_PROPERTY(int vStuck READ vStuck WRITE setVStuck NOTIFY vStuckChanged)
    Q_PROPERTY(int sizeAnimationDuration READ sizeAnimationDuration WRITE setSizeAnimationDuration
                   NOTIFY sizeAnimationDurationChanged)
    Q_PROPERTY(int previousX READ previousX WRITE setPreviousX NOTIFY previousXChanged)
    Q_PROPERTY(int previousY READ previousY WRITE setPreviousY NOTIFY previousYChanged)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged)

    // QML creates it with the application's settings store.
    explicit Flying(QObject *parent = nullptr);
    // A null settings reader leaves every property at its default below.
    explicit Flying(ISettingsReader *settings, QObject *parent = nullptr);

    OrientationEnum orientation() const { return m_orientation; }
    SideEnum side() const { return m_side; }
    bool isHStuck() const { return m_isHStuck; }
    bool isVStuck() const { return m_isVStuck; }
    int hStuck() const { return m_hStuck; }
    int vStuck() const { return m_vStuck; }
    int sizeAnimationDuration() const { return m_sizeAnimationDuration; }
    int previousX() const { return m_previousX; }
    int previousY() const { return m_previousY; }
    bool isPinned() const { return m_isPinned; }
    // The last screen screenFor found; a failed lookup keeps the earlier one.
    QScreen *currentScreen() const { return m_currentScreen; }

    // Called during a drag; may flip the orientation, dock the panel or release it.
    Q_INVOKABLE void canStuck(int x, int y, int width, int height, int dx, int dy);
    Q_INVOKABLE void updateStuck(int x, int y, int width, int height);
    // Subtract previousX or previousY from the moved position, then clamp it to the desktop's
    // bounding rectangle.
    Q_INVOKABLE int getXPos(int x, int width, int dx);
    Q_INVOKABLE int getYPos(int y, int height, int dy);
    Q_INVOKABLE void editor() {}
    Q_INVOKABLE void video() {}
    Q_INVOKABLE void gallery() {}
    Q_INVOKABLE void settings() {}

public slots:
    void setOrientation(OrientationEnum orientation);
    void setSide(SideEnum side);
    void setIsHStuck(bool isStuck);
    void setIsVStuck(bool isStuck);
    void setHStuck(int h);
    void setVStuck(int v);
    void setSizeAnimationDuration(int v);
    void setPreviousX(int v);
    void setPreviousY(int v);
    void setIsPinned(bool enable);

signals:
    void orientationChanged(OrientationEnum orientation);
    void sideChanged(SideEnum side);
    void isHStuckChanged(bool isStuck);
    void isVStuckChanged(bool isStuck);
    void hStuckChanged(int h);
    void vStuckChanged(int v);
    void sizeAnimationDurationChanged(int v);
    void previousXChanged(int v);
    void previousYChanged(int v);
    void isPinnedChanged(bool enable);

private:
    void restore(ISettingsReader *settings);
    // The screen under the panel's reference point, which becomes the current
    // screen; null when no screen is there.
    QScreen *screenFor(int x, int y, int width, int height);

    OrientationEnum m_orientation = VERTICAL;
    SideEnum m_side = NONE;
    bool m_isHStuck = false;
    bool m_isVStuck = false;
    // Dock x coordinate, meaningful while m_isHStuck is set.
    int m_hStuck = 0;
    // Dock y coordinate, meaningful while m_isVStuck is set.
    int m_vStuck = 0;
    // canStuck sets this to 0 when it flips the orientation.
    int m_sizeAnimationDuration = 50;
    int m_previousX = 0;
    int m_previousY = 0;
    bool m_isPinned = false;
    QPointer<QScreen> m_currentScreen;
};

} // namespace ViewModel
