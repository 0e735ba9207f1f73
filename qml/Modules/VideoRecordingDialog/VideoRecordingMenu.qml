import QtQuick 2.15
import QtQuick.Window 2.15

// The recording control bar.
Window {
    id: videoRecordingMenu
    width: Dimensions.x(600)
    height: Dimensions.y(100)
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool

    property var vm
    property var helpToolTip
    property var micSliderPopup
}
