import QtQuick 2.15
import Singletons 1.0

// One entry of the account menu: a caption on the left, an icon near the
// right edge, a lighter background while hovered. The menu handles clicks
// through mainMouseArea.
Rectangle {
    id: root

    property alias caption: captionText.text
    property alias image: iconImage.source
    property alias mainMouseArea: mouseArea
    property color backgroundBaseColor: "white"
    property color backgroundHoverColor: "#F9FAFB"

    height: Dimensions.y(95)
    color: mouseArea.containsMouse ? backgroundHoverColor : backgroundBaseColor

    Text {
        id: captionText
        objectName: "captionText"
        x: Dimensions.x(40)
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        font: Appearance.fontInter.regular26
        color: "#797A7A"
    }

    Image {
        id: iconImage
        objectName: "iconImage"
        // The right edge lies one icon width from the entry's right edge.
        x: root.width - 2 * width
        anchors.verticalCenter: parent.verticalCenter
        width: Dimensions.x(25)
        height: Dimensions.y(25)
        sourceSize.width: Dimensions.x(25)
        sourceSize.height: Dimensions.y(25)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    MouseArea {
        id: mouseArea
        objectName: "mainMouseArea"
        anchors.fill: parent
        hoverEnabled: true
    }
}
