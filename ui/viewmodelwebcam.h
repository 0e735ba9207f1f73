/*
 * Declares the webcam view model, a Base subclass with four notifying properties that QML reads
 * and writes: size mode, menu x, menu y and mirror flag. Each property's setter is a public slot,
 * and its signal carries the new value. updateMenuPos is invokable from QML and writes both menu
 * coordinates through their setters, so listeners hear only real changes.
 */
#pragma once
#include "ui/viewmodelbase.h"

namespace ViewModel {

// The webcam window's size mode, mirror flag and where its menu goes.
class WebCam : public Base
{
    Q_OBJECT
public:
    // Size modes, registered with Q_ENUM so QML can use them by name. CUSTOM is the starting value
    // of m_size.
    enum SizeEnum { CUSTOM = 0, SMALL = 1, LARGE = 2, FULL = 3 };
    Q_ENUM(SizeEnum)
    enum CameraCornerEnum {
        CORNER_TOP_LEFT = 0,
        CORNER_MIDDLE_CENTER = 1,
        CORNER_BOTTOM_RIGHT = 2,
        CORNER_SOMEWHERE = 3
    };
    Q_ENUM(CameraCornerEnum)

    Q_PROPERTY(SizeEnum size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(int menuXPos READ menuXPos WRITE setMenuXPos NOTIFY menuXPosChanged)
    Q_PROPERTY(int menuYPos READ menuYPos WRITE setMenuYPos NOTIFY menuYPosChanged)
    Q_PROPERTY(bool mirrorWebcam READ mirrorWebcam WRITE setMirrorWebcam NOTIFY mirrorWebcamChanged)

    explicit WebCam(QObject *parent = nullptr);

    SizeEnum size() const { return m_size; }
    int menuXPos() const { return m_menuXPos; }
    int menuYPos() const { return m_menuYPos; }
    bool mirrorWebcam() const { return m_mirrorWebcam; }

    // Takes the video rectangle in global screen coordinates and the menu's width and height.
    // dotsHeight is the offset used when the menu goes below the video's top.
    Q_INVOKABLE void updateMenuPos(int videoRectX, int videoRectY, int videoRectWidth,
                                   int videoRectHeight, int menuWidth, int menuHeight,
                                   int dotsHeight);

public slots:
    void setSize(SizeEnum size);
    void setMenuXPos(int h);
    void setMenuYPos(int v);
    void setMirrorWebcam(bool mirror);

signals:
    void sizeChanged(SizeEnum size);
    void menuXPosChanged(int h);
    void menuYPosChanged(int v);
    void mirrorWebcamChanged(bool mirror);

private:
    // Starting state: custom size, menu at 0,0, not mirrored.
    SizeEnum m_size = CUSTOM;
    int m_menuXPos = 0;
    int m_menuYPos = 0;
    bool m_mirrorWebcam = false;
};

} // namespace ViewModel
