import QtQuick 2.15
import QtQuick.Window 2.15
import ComponentsBase 1.0
import Common 1.0
import ViewModel 1.0

// The floating panel: always on top for the whole run, dragged anywhere on
// the desktop, docking to screen edges and turning horizontal or vertical
// near them (the view model decides), expanded while the pointer is over it
// and, unless pinned, collapsed to a strip otherwise. Its place, orientation,
// docking and pin are stored and restored.
Window {
    id: flyingMenuDialog
    objectName: "flyingMenuDialog"

    readonly property int maxWindowSize: 16777215
    // The pointer is over the panel (set by the pointer poll).
    property bool isFlyingMouseEnted: false
    property int windowRadius: flyingMenu.localX(15)
    property int calculatedWidth: flyingMenu.state === "expandState" ? flyingMenu.width + flyingMenu.localX(20)
                                                                     : flyingMenu.width
    property int calculatedHeight: flyingMenu.state === "expandState" ? flyingMenu.height + flyingMenu.localX(20)
                                                                      : flyingMenu.height
    property var currentScreen: null
    // Hidden while the user selects an area, so that it is in
    // neither the frozen picture nor the selection.
    property bool hiddenForCapture: false
    // Set once the stored place has been read: until then size changes do
    // not dock, so they cannot overwrite that place.
    property bool started: false
    // For the tests.
    property alias viewModel: vm
    property alias menu: flyingMenu

    visible: true
    color: "transparent"
    flags: Qt.ToolTip | Qt.WindowStaysOnTopHint | Qt.FramelessWindowHint | Qt.NoDropShadowWindowHint
    width: calculatedWidth
    height: calculatedHeight

    Behavior on width {
        NumberAnimation {
            duration: vm.sizeAnimationDuration
            easing.type: Easing.InOutQuad
        }
    }

    Behavior on height {
        NumberAnimation {
            duration: vm.sizeAnimationDuration
            easing.type: Easing.InOutQuad
        }
    }

    function showHelpToolTip(text, posX, posY, itemWidth, itemHeight) {
        helpToolTipByScreen.showToolTip(text, posX, posY, itemWidth, itemHeight)
    }

    function hideHelpToolTip() {
        helpToolTipByScreen.hideToolTip()
    }

    function unlockSizeConstraints() {
        minimumWidth = 0
        minimumHeight = 0
        maximumWidth = maxWindowSize
        maximumHeight = maxWindowSize
    }

    function lockSizeConstraints() {
        minimumWidth = calculatedWidth
        maximumWidth = calculatedWidth
        minimumHeight = calculatedHeight
        maximumHeight = calculatedHeight
    }

    function updateMask() {
        if (!visible)
            return
        if (uiController.dwmIsCompositionEnabled)
            uiController.clearDialogMask(flyingMenuDialog)
        else
            uiController.setDialogMask(flyingMenuDialog, windowRadius)
    }

    // The virtual desktop as the primary screen reports it.
    function virtualBounds() {
        return Qt.rect(Dimensions.getVirtualX(), Dimensions.getVirtualY(), Dimensions.getVirtualWidth(),
                       Dimensions.getVirtualHeight())
    }

    function clampX(value) {
        var v = virtualBounds()
        if (value < v.x)
            return v.x
        if (value > v.x + v.width - width)
            return v.x + v.width - width
        return value
    }

    function clampY(value) {
        var v = virtualBounds()
        if (value < v.y)
            return v.y
        if (value > v.y + v.height - height)
            return v.y + v.height - height
        return value
    }

    function positionValid() {
        return clampX(x) === x && clampY(y) === y
    }

    function storePosition() {
        settingsManager.writeSetting("bubble_pos", Qt.point(x, y))
    }

    // A docked panel back on its edge. The docked coordinate is applied here
    // too: it does not change (and so is not announced) when the panel was
    // docked at the same place before, e.g. at a screen's left edge at 0.
    function updateStuckIfDocked() {
        if (!vm.isHStuck && !vm.isVStuck)
            return
        vm.updateStuck(x, y, width, height)
        var before = Qt.point(x, y)
        if (vm.isHStuck && (vm.side === FlyingViewModel.LEFT || vm.side === FlyingViewModel.RIGHT))
            x = vm.hStuck
        if (vm.isVStuck && (vm.side === FlyingViewModel.TOP || vm.side === FlyingViewModel.BOTTOM))
            y = vm.vStuck
        if (x !== before.x || y !== before.y)
            storePosition()
    }

    // Drag steps shared by every surface: mouseX and mouseY are in the
    // pressed item's coordinates.
    function dragPressed(mouseX, mouseY) {
        vm.previousX = mouseX
        vm.previousY = mouseY
    }

    function dragX(mouseX) {
        vm.canStuck(x, y, width, height, mouseX, 0)
        x = vm.isHStuck ? vm.hStuck : vm.getXPos(x, width, mouseX)
        updateDragged()
    }

    function dragY(mouseY) {
        vm.canStuck(x, y, width, height, 0, mouseY)
        y = vm.isVStuck ? vm.vStuck : vm.getYPos(y, height, mouseY)
        updateDragged()
    }

    // A move of the pointer while pressed: `pointer` and `last` are its
    // places on the screen now and at the previous press or move, mouseX and
    // mouseY its place in the pressed item. Whether it moved is read on the
    // screen: the window follows it, so once the window has caught up with
    // one move the place in the item is the same at the next equal move.
    // Returns `pointer`, the next `last`.
    function dragMoved(pointer, last, mouseX, mouseY) {
        if (pointer.x !== last.x)
            dragX(mouseX)
        if (pointer.y !== last.y)
            dragY(mouseY)
        return pointer
    }

    // A move without a press: a docked panel is put back on its edge.
    function hoverMoved() {
        if (vm.isHStuck)
            x = vm.hStuck
        if (vm.isVStuck)
            y = vm.vStuck
    }

    // The controller takes the panel off the screen before it freezes the
    // picture, as for every other way a selection starts.
    function startCapture(runState) {
        hideHelpToolTip()
        appController.showScreenDialogs(runState)
    }

    onCalculatedWidthChanged: {
        unlockSizeConstraints()
        width = calculatedWidth
        lockSizeConstraints()
        if (started && vm.isHStuck)
            vm.updateStuck(x, y, width, height)
    }

    onCalculatedHeightChanged: {
        unlockSizeConstraints()
        height = calculatedHeight
        lockSizeConstraints()
        if (started && vm.isVStuck)
            vm.updateStuck(x, y, width, height)
    }

    // The menu's buttons ignore a click once the window has moved since the
    // press. Set at each move too: the window system confirms a move (and
    // with it the change signals) only later, possibly after the release.
    function updateDragged() {
        flyingMenu.isDragged = x !== flyingMenu.previousRootX || y !== flyingMenu.previousRootY
    }

    onXChanged: updateDragged()
    onYChanged: updateDragged()
    onWidthChanged: updateMask()
    onHeightChanged: updateMask()

    onVisibleChanged: {
        if (!visible)
            return
        updateMask()
        screenChangeTimer.restart()
    }

    onScreenChanged: {
        var from = currentScreen ? currentScreen.name : "null"
        var to = screen ? screen.name : "null"
        console.log("FlyingMenuDialog: Screen changed from " + from + " to " + to)
        currentScreen = screen
        width = calculatedWidth
        height = calculatedHeight
        screenChangeTimer.restart()
    }

    // The composition root shows and centres the panel first; then it goes
    // to its stored place.
    function startUp() {
        expandCollapseTimer.restart()
        var stored = settingsManager.readSettingPoint("bubble_pos")
        x = clampX(stored.x)
        y = clampY(stored.y)
        started = true
        updateStuckIfDocked()
        unlockSizeConstraints()
        width = calculatedWidth
        height = calculatedHeight
        lockSizeConstraints()
    }

    Component.onCompleted: Qt.callLater(startUp)

    FlyingViewModel {
        id: vm
        onHStuckChanged: {
            if (!flyingMenuDialog.started)
                return
            flyingMenuDialog.x = vm.hStuck
            flyingMenuDialog.storePosition()
        }
        onVStuckChanged: {
            if (!flyingMenuDialog.started)
                return
            flyingMenuDialog.y = vm.vStuck
            flyingMenuDialog.storePosition()
        }
        onOrientationChanged: function (orientation) {
            settingsManager.writeSetting("bubble_horizontal", orientation === FlyingViewModel.HORIZONTAL)
        }
        onIsPinnedChanged: function (enable) {
            settingsManager.writeSetting("bubble_pin", enable)
        }
        onSideChanged: function (side) {
            settingsManager.writeSetting("bubble_side", side)
        }
        onIsHStuckChanged: function (isStuck) {
            settingsManager.writeSetting("bubble_ishstuck", isStuck)
        }
        onIsVStuckChanged: function (isStuck) {
            settingsManager.writeSetting("bubble_isvstuck", isStuck)
        }
    }

    Connections {
        target: uiController
        function onDwmIsCompositionEnabledChanged() {
            flyingMenuDialog.updateMask()
        }
        // A selection is about to freeze the screen: out of the picture.
        function onHideForSelectionSignal() {
            if (!flyingMenuDialog.visible)
                return
            flyingMenuDialog.hideHelpToolTip()
            flyingMenuDialog.hiddenForCapture = true
            flyingMenuDialog.hide()
        }
        // The selection is over: back on the screen.
        function onHideScreenDialogSignal() {
            if (!flyingMenuDialog.hiddenForCapture)
                return
            flyingMenuDialog.hiddenForCapture = false
            flyingMenuDialog.show()
            flyingMenuDialog.raise()
        }
    }

    // Whether the pointer is over the panel is polled, not taken from hover
    // events: a held grip keeps the panel expanded.
    Timer {
        id: cursorPositioTimer
        objectName: "cursorPositioTimer"
        interval: 100
        repeat: true
        running: true
        onTriggered: {
            var cursor = uiController.cursorPos()
            var local = expandCollapseMouseArea.mapFromGlobal(cursor.x, cursor.y)
            if (expandCollapseMouseArea.contains(Qt.point(local.x, local.y)))
                flyingMenuDialog.isFlyingMouseEnted = true
            else if (!dotsMouseArea.pressed)
                flyingMenuDialog.isFlyingMouseEnted = false
        }
    }

    onIsFlyingMouseEntedChanged: expandCollapseTimer.restart()

    Timer {
        id: expandCollapseTimer
        objectName: "expandCollapseTimer"
        interval: 100
        repeat: false
        onTriggered: {
            if (flyingMenuDialog.isFlyingMouseEnted) {
                vm.sizeAnimationDuration = 50
                flyingMenu.state = "expandState"
            } else if (!vm.isPinned) {
                vm.sizeAnimationDuration = 50
                flyingMenu.state = "collapseState"
            }
        }
    }

    // Lets the screen geometry settle after a change, then keeps the panel
    // on the desktop.
    Timer {
        id: screenChangeTimer
        objectName: "screenChangeTimer"
        interval: 100
        repeat: false
        onTriggered: {
            var v = flyingMenuDialog.virtualBounds()
            var before = Qt.point(flyingMenuDialog.x, flyingMenuDialog.y)
            console.log("FlyingMenuDialog: Checking position - current: " + before + " virtual bounds: " + v)
            flyingMenuDialog.x = flyingMenuDialog.clampX(flyingMenuDialog.x)
            flyingMenuDialog.y = flyingMenuDialog.clampY(flyingMenuDialog.y)
            var after = Qt.point(flyingMenuDialog.x, flyingMenuDialog.y)
            if (after.x !== before.x || after.y !== before.y)
                console.log("FlyingMenuDialog: Position adjusted from " + before + " to " + after)
            flyingMenuDialog.updateStuckIfDocked()
            flyingMenuDialog.storePosition()
            delayedScreenCheckTimer.restart()
        }
    }

    // Some systems report a new screen geometry late.
    Timer {
        id: delayedScreenCheckTimer
        objectName: "delayedScreenCheckTimer"
        interval: 5000
        repeat: false
        onTriggered: {
            if (!flyingMenuDialog.positionValid()) {
                console.log("FlyingMenuDialog: Delayed position correction needed")
                screenChangeTimer.restart()
            }
        }
    }

    Timer {
        id: positionValidationTimer
        objectName: "positionValidationTimer"
        interval: 10000
        repeat: true
        running: flyingMenuDialog.visible
        onTriggered: {
            if (!flyingMenuDialog.positionValid()) {
                console.log("FlyingMenuDialog: Periodic check detected invalid position")
                screenChangeTimer.restart()
            }
        }
    }

    // Whatever hid or covered the panel, it is back on top within a second;
    // its own tooltip, which may reach across it, stays above it.
    Timer {
        id: autoShowTimer
        objectName: "autoShowTimer"
        interval: 1000
        repeat: true
        running: true
        onTriggered: {
            if (flyingMenuDialog.hiddenForCapture)
                return
            flyingMenuDialog.unlockSizeConstraints()
            flyingMenuDialog.show()
            flyingMenuDialog.raise()
            flyingMenuDialog.lockSizeConstraints()
            if (helpToolTipByScreen.visible)
                helpToolTipByScreen.raise()
        }
    }

    MouseArea {
        id: expandCollapseMouseArea
        objectName: "expandCollapseMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        propagateComposedEvents: true

        // The pointer's place on the screen at the last press or move.
        property point lastPointer

        onPressed: function (mouse) {
            flyingMenuDialog.dragPressed(mouse.x, mouse.y)
            lastPointer = mapToGlobal(mouse.x, mouse.y)
        }
        onPositionChanged: function (mouse) {
            if (!pressed) {
                flyingMenuDialog.hoverMoved()
                return
            }
            lastPointer = flyingMenuDialog.dragMoved(mapToGlobal(mouse.x, mouse.y), lastPointer, mouse.x, mouse.y)
        }
        onReleased: flyingMenuDialog.storePosition()
    }

    Rectangle {
        id: backgroundRectangle
        objectName: "backgroundRectangle"
        anchors.fill: parent
        color: "#1c1c1c"
        radius: flyingMenuDialog.windowRadius

        ButtonBase {
            id: pinButton
            objectName: "pinButton"

            // Press position, zeroed by the first reported move: a click
            // toggles the pin only when the pointer did not move.
            property int previousX: 0
            property int previousY: 0

            x: flyingMenu.localX(15)
            y: flyingMenu.localY(20)
            width: flyingMenu.localX(45)
            height: flyingMenu.localY(45)
            z: 1
            icon.width: width
            icon.height: height
            icon.source: vm.isPinned ? "qrc:/images/FlyingDialog/pin.svg" : "qrc:/images/FlyingDialog/pin-circle.svg"
            backgroundBaseColor: "#1C1C1C"
            backgroundHoverColor: "#3F3F3F"
            background.radius: flyingMenu.localX(0)
            opacity: flyingMenu.state === "expandState" ? 1 : 0

            Behavior on opacity {
                NumberAnimation {
                    duration: vm.sizeAnimationDuration * 3
                    easing.type: Easing.InOutQuad
                }
            }

            function movedX(mouseX) {
                vm.canStuck(flyingMenuDialog.x, flyingMenuDialog.y, flyingMenuDialog.width, flyingMenuDialog.height,
                            mouseX, 0)
                previousX = previousX - mouseX
                flyingMenuDialog.x = vm.isHStuck ? vm.hStuck
                                                 : vm.getXPos(flyingMenuDialog.x, flyingMenuDialog.width, mouseX)
            }

            function movedY(mouseY) {
                vm.canStuck(flyingMenuDialog.x, flyingMenuDialog.y, flyingMenuDialog.width, flyingMenuDialog.height,
                            0, mouseY)
                previousY = previousY - mouseY
                flyingMenuDialog.y = vm.isVStuck ? vm.vStuck
                                                 : vm.getYPos(flyingMenuDialog.y, flyingMenuDialog.height, mouseY)
            }

            mainMouseArea.onPressed: function (mouse) {
                previousX = mouse.x
                previousY = mouse.y
                vm.previousX = mouse.x
                vm.previousY = mouse.y
                // The press reports its position once.
                movedX(mouse.x)
                movedY(mouse.y)
            }
            mainMouseArea.onPositionChanged: function (mouse) {
                if (!mainMouseArea.pressed) {
                    flyingMenuDialog.hoverMoved()
                    return
                }
                movedX(mouse.x)
                movedY(mouse.y)
            }
            mainMouseArea.onClicked: {
                if (previousX === 0 && previousY === 0)
                    vm.isPinned = !vm.isPinned
            }
            mainMouseArea.onReleased: flyingMenuDialog.storePosition()
            mainMouseArea.onEntered: {
                // x from the button's own point (x, y), y from its top edge.
                var point = pinButton.mapToGlobal(pinButton.x, pinButton.y)
                var topLeft = pinButton.mapToGlobal(0, 0)
                flyingMenuDialog.showHelpToolTip(vm.isPinned ? "Pin it to stay maximized" : "Pin it to stay minimized",
                                                 point.x - flyingMenu.localX(50), topLeft.y,
                                                 pinButton.width, pinButton.height)
            }
            mainMouseArea.onExited: flyingMenuDialog.hideHelpToolTip()
        }

        Image {
            id: dots
            objectName: "dragGrip"
            x: vm.orientation === FlyingViewModel.HORIZONTAL ? flyingMenu.localX(20) : flyingMenu.localX(70)
            y: vm.orientation === FlyingViewModel.HORIZONTAL ? flyingMenu.localY(70) : flyingMenu.localY(20)
            z: 1
            width: flyingMenu.localX(50)
            height: flyingMenu.localY(40)
            sourceSize.width: width
            sourceSize.height: height
            fillMode: Image.PreserveAspectFit
            smooth: true
            source: "qrc:/images/FlyingDialog/dots.svg"
            visible: flyingMenu.state === "expandState"
            opacity: visible ? 1 : 0

            Behavior on opacity {
                NumberAnimation {
                    duration: vm.sizeAnimationDuration * 3
                    easing.type: Easing.InOutQuad
                }
            }

            MouseArea {
                id: dotsMouseArea
                objectName: "dotsMouseArea"
                anchors.fill: parent
                cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor

                // The pointer's place on the screen at the last press or move.
                property point lastPointer

                onPressed: function (mouse) {
                    flyingMenuDialog.dragPressed(mouse.x, mouse.y)
                    lastPointer = mapToGlobal(mouse.x, mouse.y)
                }
                onPositionChanged: function (mouse) {
                    lastPointer = flyingMenuDialog.dragMoved(mapToGlobal(mouse.x, mouse.y), lastPointer, mouse.x,
                                                             mouse.y)
                }
                onReleased: flyingMenuDialog.storePosition()
            }
        }

        FlyingMenu {
            id: flyingMenu
            objectName: "flyingMenu"

            // The window's place at the last press on a menu button.
            property int previousRootX: 0
            property int previousRootY: 0

            anchors.top: parent.top
            anchors.left: parent.left
            anchors.leftMargin: state === "expandState" && vm.orientation === FlyingViewModel.VERTICAL ? 2 : 0
            anchors.topMargin: state === "expandState" && vm.orientation === FlyingViewModel.HORIZONTAL ? 2 : 0

            onMousePressed: function (x, y) {
                flyingMenuDialog.dragPressed(x, y)
                previousRootX = flyingMenuDialog.x
                previousRootY = flyingMenuDialog.y
                flyingMenuDialog.updateDragged()
            }
            onMouseXChanged: function (x) {
                flyingMenuDialog.dragX(x)
            }
            onMouseYChanged: function (y) {
                flyingMenuDialog.dragY(y)
            }
            onMouseReleased: flyingMenuDialog.storePosition()
            onCaptureRequested: function (runState) {
                flyingMenuDialog.startCapture(runState)
            }
        }
    }
}
