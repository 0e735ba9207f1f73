import QtQuick 2.15
import QtQuick.Window 2.15

// Tooltip window placed by its caller, centred on the item, above it
// (showToolTip) or below it (showToolTipBottom); shown 500 ms after the request.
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
    function showToolTip(text, posX, posY, itemWidth) {
        isTopPos = true
        content.text = text
        x = posX - width / 2 + itemWidth / 2
        y = posY - height
        showTimer.start()
    }

    function showToolTipBottom(text, posX, posY, itemWidth, itemHeight) {
        isTopPos = false
        content.text = text
        x = posX - width / 2 + itemWidth / 2
        y = posY + itemHeight
        showTimer.start()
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
