import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Controls.Universal 2.12
import Singletons 1.0

// The kit's tooltip: white text on a black rounded bubble with a pointer
// (a square turned by 45 degrees) hanging below it at pointPosition.
ToolTip {
    id: tip
    objectName: "toolTip"

    property bool hovered: false
    property int pointPosition: (width - Dimensions.x(40)) / 2

    delay: 500
    timeout: 5000
    visible: hovered && text !== ""

    contentItem: Text {
        text: tip.text
        color: "white"
        font: Appearance.fontInter.regular30
    }

    background: Rectangle {
        color: "black"
        radius: Dimensions.x(10)

        Rectangle {
            objectName: "toolTipPointer"
            x: tip.pointPosition
            y: parent.height - Dimensions.y(20)
            width: Dimensions.x(40)
            height: Dimensions.x(40)
            rotation: 45
            color: "black"
        }
    }
}
