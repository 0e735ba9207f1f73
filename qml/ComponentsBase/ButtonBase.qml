import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Controls.Universal 2.12

// An icon button with a hover colour and a tooltip.
Item {
    id: root

    property alias icon: image
    property alias mainMouseArea: mouseArea
    property alias toolTip: tip.text
    property alias toolTipTimeout: tip.timeout
    property alias background: backgroundRect
    property string backgroundBaseColor: "white"
    property string backgroundHoverColor: "#F3E8FF"
    property int toolTipPointPosition: (tip.width - Dimensions.x(40)) / 2

    Rectangle {
        id: backgroundRect
        anchors.fill: parent
        color: mouseArea.containsMouse ? root.backgroundHoverColor : root.backgroundBaseColor
    }

    Image {
        id: image
        anchors.centerIn: parent
        sourceSize.width: root.width
        sourceSize.height: root.height
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        propagateComposedEvents: true
    }

    PointerToolTip {
        id: tip
        hovered: mouseArea.containsMouse
        pointPosition: root.toolTipPointPosition
    }
}
