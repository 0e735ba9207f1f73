import QtQuick 2.15
import QtQuick.Window 2.15

// The webcam picture over the recording frame.
Window {
    id: webCamDialog
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool

    property var vm
    property var webCamMenu

    function startWebCamDialog(frameX, frameY, frameWidth, frameHeight) {
        show()
    }

    function stopWebCamDialog() {
        hide()
    }
}
