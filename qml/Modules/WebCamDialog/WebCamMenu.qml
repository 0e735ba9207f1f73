import QtQuick 2.15
import QtQuick.Window 2.15

// The webcam menu.
Window {
    id: webCamMenu
    width: Dimensions.x(300)
    height: Dimensions.y(100)
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool

    property var vm

    signal closeWebcam()
}
