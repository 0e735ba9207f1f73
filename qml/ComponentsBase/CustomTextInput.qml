import QtQuick 2.15
import Singletons 1.0

// A single-line text field in a light rounded box.
Rectangle {
    id: root

    property alias textInput: input

    color: "#f4f6f8"
    border.width: Dimensions.x(3)
    border.color: "#e0e0e0"
    radius: Dimensions.x(6)

    TextInput {
        id: input
        anchors.fill: parent
        anchors.leftMargin: Dimensions.x(10)
        anchors.rightMargin: Dimensions.x(10)
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        color: "#1c1c1c"
        font: Appearance.fontInter.regular28
    }
}
