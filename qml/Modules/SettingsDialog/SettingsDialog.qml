import QtQuick 2.15
import QtQuick.Window 2.15

// The settings window.
Window {
    id: settingsDialog
    width: Dimensions.x(1100)
    height: Dimensions.y(1500)
    flags: Qt.FramelessWindowHint

    function openDialog() {
        show()
        raise()
    }
}
