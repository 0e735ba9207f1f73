import QtQuick 2.15
import QtQuick.Window 2.15

// The floating panel.
Window {
    id: flyingMenuDialog
    objectName: "flyingMenuDialog"
    width: Dimensions.x(140)
    height: Dimensions.y(560)
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool
    color: "transparent"
}
