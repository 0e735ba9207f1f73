import QtQuick 2.15
import QtQuick.Window 2.15

// Tooltip window placed by its caller, centred on the item, above it
// (showToolTip) or below it (showToolTipBottom); shown 500 ms after the request.
// It stays on the item's screen: where that screen ends beside the item the
// window moves along the edge and its pointer stays at the item; a tooltip
// asked above an item at the screen's top goes below it when the caller
// gives the item's height.
Window {
    id: root

    property bool isTopPos: true
    property alias showTimer: showTimer
    readonly property string text: content.text

    visible: false
    color: "transparent"
    flags: Qt.ToolTip | Qt.FramelessWindowHint
    width: content.textWidth + Dimensions.x(30)
    height: content.textHeight + Dimensions.y(60)

    // posX, posY: the item's global top-left corner.
    function showToolTip(text, posX, posY, itemWidth, itemHeight) {
        content.text = text
        var area = Dimensions.availableGeometryAt(posX + itemWidth / 2, posY)
        var below = itemHeight !== undefined && posY - height < area.y
                    && posY + itemHeight + height <= area.y + area.height
        isTopPos = !below
        y = below ? posY + itemHeight : posY - height
        placeAlong(posX, itemWidth, posY)
        showTimer.start()
    }

    function showToolTipBottom(text, posX, posY, itemWidth, itemHeight) {
        isTopPos = false
        content.text = text
        y = posY + itemHeight
        placeAlong(posX, itemWidth, posY + itemHeight)
        showTimer.start()
    }

    // Centred on the item, or moved sideways as little as keeps the window on
    // the item's screen; the pointer follows the item's middle, within the
    // body's straight edge.
    function placeAlong(posX, itemWidth, itemY) {
        var centred = Math.trunc(posX - width / 2 + itemWidth / 2)
        var kept = Dimensions.keptOnScreen(centred, y, width, height, posX + itemWidth / 2, itemY).x
        x = kept
        var slack = width / 2 - Dimensions.x(10) - Dimensions.x(40) / 2
        content.pointerOffset = Math.max(-slack, Math.min(slack, centred - kept))
    }

    function hideToolTip() {
        showTimer.stop()
        hide()
    }

    function updateMask() {
        if (visible)
            content.updateMask(root)
    }

    // Once the content has taken the new size.
    function updateMaskLater() {
        Qt.callLater(updateMask)
    }

    onWidthChanged: updateMaskLater()
    onHeightChanged: updateMaskLater()

    Connections {
        target: uiController
        function onDwmIsCompositionEnabledChanged() {
            root.updateMask()
        }
    }

    HelpToolTipContent {
        id: content
        onIsTopPosChanged: root.updateMaskLater()
        onPointerXChanged: root.updateMaskLater()
        width: root.width
        height: root.height
        isTopPos: root.isTopPos
    }

    // A running timer is not restarted: repeated requests show the window
    // 500 ms after the first one, with the latest text and place.
    Timer {
        id: showTimer
        interval: 500
        repeat: false
        running: false
        onTriggered: {
            content.updateMask(root)
            root.show()
            root.raise()
        }
    }
}
