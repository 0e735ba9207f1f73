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
    // Set by the panel, which judges from where the pointer is: true
    // exactly while the pointer is over the shown button (and not on the
    // place the dots left as the panel unfolded under it).
    property bool hovered: false

    signal clicked()

    // Appearing, going or moving under a resting pointer changes what it hovers.
    onXChanged: if (panel) panel.layoutMoved()
    onYChanged: if (panel) panel.layoutMoved()
    onWidthChanged: if (panel) panel.layoutMoved()
    onHeightChanged: if (panel) panel.layoutMoved()
    onVisibleChanged: if (panel) panel.layoutMoved()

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
        onClicked: button.clicked()
    }
}
