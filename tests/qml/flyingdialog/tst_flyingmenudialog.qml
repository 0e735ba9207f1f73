import QtQuick 2.15
import QtTest 1.15
import Common 1.0
import ViewModel 1.0

// The floating panel window: its place at start and after a restart, pin
// and hover, docking across the two harness screens (A (0,0) 1920x1080 and
// B (1920,0) 1280x1024), orientation turns, the stored settings, timers and
// the shape without composition.
PanelTestBase {
    id: testCase
    name: "FlyingMenuDialog"

    // Presses the background strip below the menu (the window's last rows)
    // and moves the pointer through `path`, offsets [dx, dy] on the screen
    // from the press, as a user drags: the window follows, so the pointer's
    // place in it is computed from the window's place at each step.
    function dragBackground(path) {
        var area = part("expandCollapseMouseArea")
        var startX = panel.x + 5
        var startY = panel.y + area.height - 2
        mousePress(area, startX - panel.x, startY - panel.y)
        for (var i = 0; i < path.length; ++i)
            mouseMove(area, startX + path[i][0] - panel.x, startY + path[i][1] - panel.y, -1, Qt.LeftButton)
        var last = path[path.length - 1]
        mouseRelease(area, startX + last[0] - panel.x, startY + last[1] - panel.y)
    }

    function test_firstStart() {
        startPanel()
        compare(panel.flags & Qt.ToolTip, Qt.ToolTip)
        compare(panel.flags & Qt.WindowStaysOnTopHint, Qt.WindowStaysOnTopHint)
        compare(panel.flags & Qt.FramelessWindowHint, Qt.FramelessWindowHint)
        verify(Qt.colorEqual(panel.color, "transparent"))
        compare(panel.visible, true)
        compare(panel.viewModel.isPinned, true)
        compare(panel.viewModel.orientation, FlyingViewModel.VERTICAL)
        compare(panel.menu.state, "expandState")
        // Right edge of the virtual desktop minus 99, half its height less 99.
        compare([panel.x, panel.y], [3100, 490])
        // 22 x 122 menu plus 4 pixels each way.
        compare([panel.width, panel.height], [26, 126])
        compare([panel.minimumWidth, panel.maximumWidth, panel.minimumHeight, panel.maximumHeight],
                [26, 26, 126, 126])
        compare(panel.windowRadius, 3)
        // Pinned: the pointer away does not collapse it.
        wait(400)
        compare(panel.menu.state, "expandState")
    }

    function test_unpinnedCollapsesAndExpandsWithThePointer() {
        startPanel({ "bubble_pin": false })
        tryCompare(panel.menu, "state", "collapseState", 1000)
        tryCompare(panel, "width", 19, 1000)
        tryCompare(panel, "height", 90, 1000)
        compare(part("pinLayout").opacity > 0, true)
        uiController.setReturn("cursorPos", Qt.point(panel.x + 5, panel.y + 5))
        tryCompare(panel.menu, "state", "expandState", 1000)
        tryCompare(panel, "width", 26, 1000)
        compare(panel.viewModel.sizeAnimationDuration, 50)
        // Holding the grip keeps it expanded with the pointer gone.
        var grip = part("dotsMouseArea")
        mousePress(grip, 2, 2)
        uiController.setReturn("cursorPos", Qt.point(10, 10))
        wait(400)
        compare(panel.menu.state, "expandState")
        mouseRelease(grip, 2, 2)
        tryCompare(panel.menu, "state", "collapseState", 1000)
    }

    function test_pinClickTogglesButADragDoesNot() {
        startPanel()
        var pin = part("pinButton")
        mouseClick(pin, 3, 3)
        compare(panel.viewModel.isPinned, false)
        compare(writes("bubble_pin"), [false])
        compare(writes("bubble_pos").length, 1)
        verify(String(pin.icon.source).indexOf("pin-circle.svg") > 0)
        mouseClick(pin, 3, 3)
        compare(panel.viewModel.isPinned, true)
        verify(String(pin.icon.source).indexOf("/pin.svg") > 0)

        settingsManager.clearCalls()
        var before = panel.y
        mousePress(pin, 3, 3)
        mouseMove(pin, 3, 8, -1, Qt.LeftButton)
        mouseRelease(pin, 3, 8)
        compare(panel.viewModel.isPinned, true)
        compare(writes("bubble_pin"), [])
        compare(panel.y, before + 5)
        compare(writes("bubble_pos"), [Qt.point(panel.x, panel.y)])
    }

    function test_pinToolTip() {
        startPanel()
        var pin = part("pinButton")
        mouseMove(pin, 3, 3)
        tryVerify(function () { return tips.length > 0 })
        compare(tips[tips.length - 1].text, "Pin it to stay maximized")
        // x from the button's point (x, y), 3 pixels in from the panel's
        // edge, less 10; y is the button's top edge.
        var topLeft = pin.mapToGlobal(0, 0)
        compare(pin.x, 3)
        compare(tips[tips.length - 1].x, topLeft.x + 3 - 10)
        compare(tips[tips.length - 1].y, topLeft.y)
        mouseMove(panel.contentItem, 13, 100)
        verify(tipHides > 0)
    }

    function test_dragToTheLeftEdgeOfTheSecondScreenDocks() {
        startPanel()
        // From x 3100 towards screen B's left edge at 1920.
        dragBackground([[-400, 0], [-800, 0], [-1100, 0], [-1170, 0], [-1178, 0]])
        compare(panel.viewModel.isHStuck, true)
        compare(panel.viewModel.side, FlyingViewModel.LEFT)
        compare(panel.x, 1920)
        compare(writes("bubble_side"), [FlyingViewModel.LEFT])
        compare(writes("bubble_ishstuck"), [true])
        var stored = writes("bubble_pos")
        compare(stored[stored.length - 1], Qt.point(1920, panel.y))

        // Along the edge it stays docked.
        dragBackground([[4, 50], [8, 100], [10, 200]])
        compare(panel.x, 1920)
        compare(panel.viewModel.isHStuck, true)
        // Far enough off the edge it follows the pointer again.
        settingsManager.clearCalls()
        dragBackground([[20, 0], [60, 0], [150, 0], [300, 0]])
        compare(panel.viewModel.isHStuck, false)
        verify(panel.x > 1920)
        compare(writes("bubble_ishstuck"), [false])
    }

    function test_dockedPanelIsRestoredToItsEdge_data() {
        return [
            { tag: "left of B", side: FlyingViewModel.LEFT, pos: Qt.point(1930, 300), x: 1920 },
            { tag: "right of A", side: FlyingViewModel.RIGHT, pos: Qt.point(1880, 300), x: 1920 - 26 },
            { tag: "left of A", side: FlyingViewModel.LEFT, pos: Qt.point(8, 300), x: 0 },
        ]
    }

    function test_dockedPanelIsRestoredToItsEdge(data) {
        startPanel({ "bubble_pos": data.pos, "bubble_side": data.side, "bubble_ishstuck": true })
        compare(panel.x, data.x)
        compare(panel.y, 300)
        compare(panel.viewModel.isHStuck, true)
    }

    function test_nearTheTopEdgeTurnsHorizontal() {
        startPanel({ "bubble_pos": Qt.point(500, 400) })
        dragBackground([[0, -200], [0, -375], [0, -385]])
        compare(panel.viewModel.orientation, FlyingViewModel.HORIZONTAL)
        compare(writes("bubble_horizontal"), [true])
        // The turn takes effect at once.
        compare(panel.viewModel.sizeAnimationDuration, 0)
        compare([panel.width, panel.height], [126, 26])
        // Horizontal near the top: docked there.
        compare(panel.viewModel.isVStuck, true)
        compare(panel.y, 0)
        compare(writes("bubble_isvstuck"), [true])
    }

    function test_storedPlaceOutsideTheDesktopIsBroughtBack() {
        startPanel({ "bubble_pos": Qt.point(5000, 5000) })
        compare([panel.x, panel.y], [3200 - 26, 1080 - 126])
        // Stored during the start-up.
        var stored = settingsManager.readSettingPoint("bubble_pos")
        compare([stored.x, stored.y], [3174, 954])
    }

    function test_hiddenPanelComesBack() {
        startPanel()
        panel.hide()
        compare(panel.visible, false)
        tryCompare(panel, "visible", true, 1500)
    }

    // The once-a-second raise of the panel keeps a shown tooltip above it:
    // a tooltip reaching across the panel stays readable.
    function test_raiseKeepsAShownToolTipOnTop_data() {
        return [
            { tag: "tooltip shown", visible: true, raised: true },
            { tag: "no tooltip", visible: false, raised: false },
        ]
    }

    function test_raiseKeepsAShownToolTipOnTop(data) {
        startPanel()
        helpToolTipByScreen.visible = data.visible
        var ticker = findChild(panel, "autoShowTimer")
        tipRaises = 0
        ticker.triggered()
        compare(tipRaises > 0, data.raised)
    }

    function test_timers() {
        startPanel()
        var table = [
            ["cursorPositioTimer", 100, true, true], ["expandCollapseTimer", 100, false, null],
            ["screenChangeTimer", 100, false, null], ["delayedScreenCheckTimer", 5000, false, null],
            ["positionValidationTimer", 10000, true, true], ["autoShowTimer", 1000, true, true],
        ]
        for (var i = 0; i < table.length; ++i) {
            var timer = findChild(panel, table[i][0])
            verify(timer, table[i][0])
            compare(timer.interval, table[i][1], table[i][0])
            compare(timer.repeat, table[i][2], table[i][0])
            if (table[i][3] !== null)
                compare(timer.running, table[i][3], table[i][0])
        }
    }

    function test_shapeFollowsComposition() {
        startPanel({ "bubble_pin": false })
        // Without composition: the rounded shape after each size change.
        tryCompare(panel.menu, "state", "collapseState", 1000)
        tryVerify(function () { return uiController.callCount("setDialogMask") > 0 })
        var args = uiController.lastArgs("setDialogMask")
        compare(args[0], panel)
        compare(args[1], 3)
        // With composition the shape goes and is not set again.
        uiController.clearCalls()
        uiController.dwmIsCompositionEnabled = true
        compare(uiController.callCount("clearDialogMask"), 1)
        uiController.setReturn("cursorPos", Qt.point(panel.x + 5, panel.y + 5))
        tryCompare(panel, "width", 26, 1000)
        compare(uiController.callCount("setDialogMask"), 0)
    }

    function test_captureButtonsStartTheSelection_data() {
        return [
            { tag: "screenshot", button: "photoButton", runState: Common.SCREENSHOT },
            { tag: "recording", button: "videoButton", runState: Common.VIDERECORDING },
        ]
    }

    // The controller hides the panel for every way a selection starts; the
    // buttons only ask for the selection.
    function test_captureButtonsStartTheSelection(data) {
        startPanel()
        mouseClick(part(data.button), 5, 5)
        compare(appController.callCount("showScreenDialogs"), 1)
        compare(appController.lastArgs("showScreenDialogs"), [data.runState])
    }

    function test_panelLeavesThePictureUntilTheSelectionEnds() {
        startPanel()
        uiController.hideForSelectionSignal()
        compare(panel.visible, false)
        // Not brought back by the raise loop while the user selects.
        wait(1200)
        compare(panel.visible, false)
        uiController.hideScreenDialogSignal()
        compare(panel.visible, true)
        // A selection closed later does not show it twice or hide it.
        uiController.hideScreenDialogSignal()
        compare(panel.visible, true)
        compare(panel.hiddenForCapture, false)
    }

    function test_clickAfterTheWindowMovedDoesNothing() {
        startPanel()
        var gallery = part("galleryButton")
        part("unpinLayout").forceLayout()
        mousePress(gallery, 5, 5)
        mouseMove(gallery, 5, 10, -1, Qt.LeftButton)
        mouseRelease(gallery, 5, 10)
        verify(panel.menu.isDragged)
        compare(appController.callCount("showGalleryWeb"), 0)
        compare(writes("bubble_pos").length, 1)
        // A plain click does.
        mouseClick(part("galleryButton"), 5, 5)
        compare(appController.callCount("showGalleryWeb"), 1)
    }
}
