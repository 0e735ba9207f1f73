import QtQuick 2.15
import QtQuick.Window 2.15

// The yes/no question window.
Window {
    id: messageDialog
    width: Dimensions.x(900)
    height: Dimensions.y(400)
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint

    signal yesButtonClicked()

    function openDialog(caption, info) {
        show()
        raise()
    }
}
