import QtQuick 2.15
import QtQuick.Window 2.15

// The notice at the bottom right of the available screen area.
Window {
    id: bottomMessageDialog
    width: Dimensions.x(900)
    height: Dimensions.y(300)
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool

    function openDialog(type, info) {
        show()
    }
}
