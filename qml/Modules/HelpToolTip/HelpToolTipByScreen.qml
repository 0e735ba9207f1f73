import QtQuick 2.15
import QtQuick.Window 2.15
import ViewModel 1.0

// Tooltip window that places itself on the item's screen: above the item when
// there is room, else below, centred on it but kept inside the screen, with
// the pointer moved to stay at the item. Shown 500 ms after the request.
Window {
    id: root

    property alias vm: vm
    property alias showTimer: showTimer
    readonly property string text: content.text

    visible: false
    color: "transparent"
    flags: Qt.ToolTip | Qt.FramelessWindowHint
    width: content.textWidth + Dimensions.x(30)
    height: content.textHeight + Dimensions.y(60)
    x: vm.menuXPos
    y: vm.menuYPos

    // posX, posY: the item's global top-left corner.
    function showToolTip(text, posX, posY, itemWidth, itemHeight) {
        content.text = text
        vm.updateMenuPos(posX, posY, itemWidth, itemHeight, width, height)
        showTimer.start()
    }

    function hideToolTip() {
        showTimer.stop()
        hide()
    }

    HelpToolTipViewModel {
        id: vm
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
        isTopPos: vm.side === HelpToolTipViewModel.TOP
        pointerX: vm.pointXPos + Dimensions.x(6)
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
