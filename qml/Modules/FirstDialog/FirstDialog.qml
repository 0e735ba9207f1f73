import QtQuick 2.15
import QtQuick.Window 2.15

// The first-run window.
Window {
    id: firstDialog
    width: Dimensions.x(1200)
    height: Dimensions.y(900)
    flags: Qt.FramelessWindowHint
}
