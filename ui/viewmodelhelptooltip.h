/*
 * Declares the help tooltip's placement as QML properties that updateMenuPos recomputes from the
 * item and tooltip sizes: the side, the tooltip's top-left in screen coordinates, and the arrow's
 * x offset inside the tooltip.
 */
#pragma once
#include "ui/viewmodelbase.h"

namespace ViewModel {

// Where a help tooltip goes around the item it explains, and where its arrow
// points inside the tooltip.
class HelpToolTip : public Base
{
    Q_OBJECT
public:
    // TOP puts the tooltip above the item, BOTTOM below it; BOTTOM is the default.
    enum SideEnum { TOP = 0, BOTTOM = 1 };
    Q_ENUM(SideEnum)

    Q_PROPERTY(SideEnum side READ side WRITE setSide NOTIFY sideChanged)
    Q_PROPERTY(int menuXPos READ menuXPos WRITE setMenuXPos NOTIFY menuXPosChanged)
    Q_PROPERTY(int menuYPos READ menuYPos WRITE setMenuYPos NOTIFY menuYPosChanged)
    Q_PROPERTY(int pointXPos READ pointXPos WRITE setPointXPos NOTIFY pointXPosChanged)

    explicit HelpToolTip(QObject *parent = nullptr);

    SideEnum side() const { return m_side; }
    int menuXPos() const { return m_menuXPos; }
    int menuYPos() const { return m_menuYPos; }
    // Measured from the tooltip's left edge, not from the screen.
    int pointXPos() const { return m_pointXPos; }

    Q_INVOKABLE void updateMenuPos(int videoRectX, int videoRectY, int videoRectWidth,
                                   int videoRectHeight, int menuWidth, int menuHeight);

public slots:
    void setSide(SideEnum side);
    void setMenuXPos(int h);
    void setMenuYPos(int v);
    void setPointXPos(int h);

signals:
    void sideChanged(SideEnum side);
    void menuXPosChanged(int h);
    void menuYPosChanged(int v);
    void pointXPosChanged(int h);

private:
    SideEnum m_side = BOTTOM;
    int m_menuXPos = 0;
    int m_menuYPos = 0;
    int m_pointXPos = 0;
};

} // namespace ViewModel
