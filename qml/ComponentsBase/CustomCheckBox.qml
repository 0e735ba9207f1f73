import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Controls.Universal 2.12

// A check box drawn as a sliding switch: the knob overhangs the track by
// x(7) at either end.
CheckBox {
    id: control

    topPadding: 0
    bottomPadding: 0

    background: Rectangle {
        color: "white"
    }

    contentItem: Item {}

    indicator: Rectangle {
        id: track
        objectName: "switchTrack"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Dimensions.x(75)
        height: Dimensions.y(35)
        radius: height / 2
        color: control.checked ? "#683de3" : "#d7d7d7"

        Behavior on color {
            ColorAnimation { duration: 200 }
        }

        Rectangle {
            id: knob
            objectName: "switchKnob"
            anchors.verticalCenter: parent.verticalCenter
            width: Dimensions.y(43)
            height: Dimensions.y(43)
            radius: width / 2
            x: control.checked ? track.width - width + Dimensions.x(7) : -Dimensions.x(7)
            color: control.checked ? "#5100a4" : "#909090"

            Behavior on x {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
            Behavior on color {
                ColorAnimation { duration: 200 }
            }
        }
    }
}
