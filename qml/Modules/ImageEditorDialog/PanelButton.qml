import QtQuick 2.15

// A button of the style panel: white, lilac under the pointer, an optional
// centred icon over an optional colour bar, and a help tooltip.
Rectangle {
    id: button

    // The style panel, which shows the tooltip through the canvas.
    property var panel: null
    property string toolTipText: ""
    property string iconSource: ""
    property int iconSize: 0
    property string barColor: ""
    // Not while the panel guards the place of its dots: the pointer there is
    // the one that unfolded the panel, and a click would do nothing.
    readonly property bool hovered: area.containsMouse && !(panel && panel.dotsPlaceGuarded)

    signal clicked()

    // A window hidden under the pointer tells its items nothing: the button
    // would keep its hover tint into the next showing.
    function clearHover() {
        area.hoverEnabled = false
        area.hoverEnabled = true
    }

    // Hidden and shown again, the pointer area compares the place where the
    // button now stands with the pointer's.
    function recheckHover() {
        area.visible = false
        area.visible = true
    }

    onXChanged: if (panel) panel.layoutMoved()
    onYChanged: if (panel) panel.layoutMoved()

    color: hovered ? "#F3E8FF" : "white"

    onHoveredChanged: {
        if (!panel || toolTipText === "")
            return
        if (hovered)
            panel.showToolTipFor(button, toolTipText)
        else
            panel.hideToolTip()
    }

    Image {
        objectName: "icon"
        visible: button.iconSource !== ""
        anchors.centerIn: parent
        anchors.verticalCenterOffset: button.barColor !== "" ? -Dimensions.y(6) : 0
        width: button.iconSize
        height: button.iconSize
        sourceSize.width: button.iconSize
        sourceSize.height: button.iconSize
        fillMode: Image.PreserveAspectFit
        source: button.iconSource
    }

    Rectangle {
        objectName: "colorBar"
        visible: button.barColor !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Dimensions.y(4)
        width: Dimensions.x(70)
        height: Dimensions.y(10)
        color: button.barColor !== "" ? button.barColor : "transparent"
        border.width: 1
        border.color: "#D0D0D0"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
        onContainsMouseChanged: {
            if (!button.panel)
                return
            if (containsMouse) {
                button.panel.pointerInside()
                button.panel.pointerSeenAt(area, mouseX, mouseY)
            } else if (button.visible) {
                // A button going as the panel changes is no leaving.
                button.panel.notePointer(area, mouseX, mouseY)
                button.panel.pointerMayHaveLeft()
            }
        }
    }
}
