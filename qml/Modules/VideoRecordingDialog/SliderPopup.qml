import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15

// The microphone volume popup: one vertical slider, 0 at the bottom and 299
// at the top, a gain in percent. The control bar opens and closes it; it
// does not close by itself on focus loss.
Window {
    id: sliderPopup
    flags: Qt.ToolTip | Qt.FramelessWindowHint
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    property alias sliderValue: slider.value
    property alias slider: slider
    property int windowRadius: Dimensions.x(20)

    // Without a compositor the window is cut to its rounded body, so its
    // corners do not show black.
    function updateMask() {
        if (!visible)
            return
        if (uiController.dwmIsCompositionEnabled)
            uiController.clearDialogMask(sliderPopup)
        else
            uiController.setDialogMask(sliderPopup, windowRadius)
    }

    onVisibleChanged: updateMask()
    onWidthChanged: updateMask()
    onHeightChanged: updateMask()

    Connections {
        target: uiController
        function onDwmIsCompositionEnabledChanged() {
            sliderPopup.updateMask()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "white"
        radius: sliderPopup.windowRadius

        Slider {
            id: slider
            objectName: "slider"
            anchors.centerIn: parent
            rotation: -90
            from: 0
            to: 299
            stepSize: 1
            // Every value a drag gives is a whole percent.
            snapMode: Slider.SnapAlways

            background: Rectangle {
                objectName: "sliderTrack"
                x: slider.leftPadding
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                implicitWidth: sliderPopup.height - Dimensions.x(50)
                implicitHeight: Dimensions.y(20)
                width: slider.availableWidth
                height: implicitHeight
                radius: height / 2
                color: "#BDBEBF"

                Rectangle {
                    objectName: "sliderFill"
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    color: "#5100a4"
                    radius: Dimensions.x(5)
                }
            }

            handle: Rectangle {
                objectName: "sliderHandle"
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                implicitWidth: Dimensions.x(38)
                implicitHeight: Dimensions.y(38)
                radius: width / 2
                color: "#5100a4"
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: sliderPopup.windowRadius
        border.width: 1
        border.color: "#5100A4"
    }
}
