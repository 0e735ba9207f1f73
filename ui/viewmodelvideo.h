/*
 * Declares the recording menu's placement as QML properties: its side relative to the recording
 * area and its top-left in screen coordinates, both recomputed by updateMenuPos.
 */
#pragma once
#include "ui/viewmodelbase.h"

namespace ViewModel {

// Where the recording menu goes around the recording area.
class Video : public Base
{
    Q_OBJECT
public:
    // INSIDE is chosen when there is room neither below nor above the area; the menu then starts
    // at the area's top edge.
    enum SideEnum { TOP = 0, BOTTOM = 1, INSIDE = 2 };
    Q_ENUM(SideEnum)

    Q_PROPERTY(SideEnum side READ side WRITE setSide NOTIFY sideChanged)
    Q_PROPERTY(int menuXPos READ menuXPos WRITE setMenuXPos NOTIFY menuXPosChanged)
    Q_PROPERTY(int menuYPos READ menuYPos WRITE setMenuYPos NOTIFY menuYPosChanged)

    explicit Video(QObject *parent = nullptr);

    SideEnum side() const { return m_side; }
    int menuXPos() const { return m_menuXPos; }
    int menuYPos() const { return m_menuYPos; }

    Q_INVOKABLE void updateMenuPos(int videoRectX, int videoRectY, int videoRectWidth,
                                   int videoRectHeight, int menuWidth, int menuHeight);
    Q_INVOKABLE void editor() {}
    Q_INVOKABLE void video() {}
    Q_INVOKABLE void gallery() {}
    Q_INVOKABLE void settings() {}

public slots:
    void setSide(SideEnum side);
    void setMenuXPos(int h);
    void setMenuYPos(int v);

signals:
    void sideChanged(SideEnum side);
    void menuXPosChanged(int h);
    void menuYPosChanged(int v);

private:
    SideEnum m_side = BOTTOM;
    int m_menuXPos = 0;
    int m_menuYPos = 0;
};

} // namespace ViewModel
