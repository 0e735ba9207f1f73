import QtQuick 2.15
import QtQuick.Window 2.15

// The recording frame around the recorded area.
Window {
    id: videoRecordingDialog
    objectName: "videoRecordingDialog"
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool
    color: "transparent"

    property var vm
    property int calcX: 0
    property int calcY: 0
    property int calcWidth: 0
    property int calcHeight: 0

    signal updateMenuPosition(int calcX, int calcY, int calcWidth, int calcHeight)

    function showVideoRecordingDialog(x, y, width, height, screenIndex) {
        if (visible)
            return
        calcX = x
        calcY = y
        calcWidth = width
        calcHeight = height
        updateMenuPosition(calcX, calcY, calcWidth, calcHeight)
        show()
    }

    onVisibleChanged: {
        if (!visible)
            destroyWebCamDialog()
    }
}
