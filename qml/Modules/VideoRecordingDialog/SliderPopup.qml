import QtQuick 2.15
import QtQuick.Window 2.15

// The microphone level popup.
Window {
    id: sliderPopup
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool

    property int sliderValue: 0
}
