import QtQuick 2.15
import QtQuick.Window 2.15

// Tooltip window placed by its view model.
Window {
    id: helpToolTipByScreen
    flags: Qt.ToolTip | Qt.FramelessWindowHint

    function showToolTip(text, posX, posY, itemWidth, itemHeight) {
    }

    function hideToolTip() {
        hide()
    }
}
