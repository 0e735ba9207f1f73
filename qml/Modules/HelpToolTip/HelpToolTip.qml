import QtQuick 2.15
import QtQuick.Window 2.15

// Tooltip window.
Window {
    id: helpToolTip
    flags: Qt.ToolTip | Qt.FramelessWindowHint

    function showToolTip(text, posX, posY, itemWidth) {
    }

    function hideToolTip() {
        hide()
    }
}
