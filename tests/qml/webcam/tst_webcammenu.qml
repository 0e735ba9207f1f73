import QtQuick 2.15
import QtTest 1.15
import ViewModel 1.0

// The webcam menu: its pixel sizes, its delayed closing, its buttons.
TestCase {
    id: testCase
    name: "WebCamMenu"
    when: windowShown
    visible: true

    property var menu: null
    property var viewModel: null

    Component {
        id: viewModelComponent
        WebCamViewModel {}
    }

    SignalSpy {
        id: closeSpy
        signalName: "closeWebcam"
    }

    function init() {
        uiController.clearCalls()
        uiController.dwmIsCompositionEnabled = true
        viewModel = createTemporaryObject(viewModelComponent, testCase)
        viewModel.size = WebCamViewModel.CUSTOM
        viewModel.mirrorWebcam = false
        var component = Qt.createComponent("qrc:/qml/Modules/WebCamDialog/WebCamMenu.qml")
        compare(component.status, Component.Ready, component.errorString())
        menu = createTemporaryObject(component, testCase, { "vm": viewModel, "x": 300, "y": 200 })
        verify(menu)
        closeSpy.target = menu
        closeSpy.clear()
        mouseMove(testCase, 5, 5)
    }

    function cleanup() {
        if (menu)
            menu.hide()
        mouseMove(testCase, 5, 5)
    }

    function part(name) {
        return findChild(menu.contentItem, name)
    }

    function open() {
        menu.showMenu()
        verify(menu.visible)
        verify(rendering.drawn(menu.contentItem))
        tryCompare(menu, "width", 230)
    }

    // 230 x 48 pixels: buttons 35 high, 32/32/32/46/32 wide after margins of
    // 10/2/12/14/6, and 12 after the last.
    function test_pixelSizes() {
        open()
        verify(menu.flags & Qt.FramelessWindowHint)
        verify(menu.flags & Qt.WindowStaysOnTopHint)
        compare(menu.height, 48)
        compare(menu.minimumHeight, 48)
        compare(menu.maximumWidth, 230)
        compare(menu.windowRadius, 8)
        var expected = [["stopButton", 10, 32], ["smallSizeButton", 44, 32], ["largeSizeButton", 88, 32],
                        ["fullSizeButton", 134, 46], ["mirrorButton", 186, 32]]
        for (var i = 0; i < expected.length; ++i) {
            var button = part(expected[i][0])
            compare(button.x, expected[i][1], expected[i][0])
            compare(button.width, expected[i][2], expected[i][0])
            compare(button.height, 35, expected[i][0])
            compare(findChild(button, "image").status, Image.Ready, expected[i][0])
        }
        compare(findChild(part("smallSizeButton"), "image").width, 18)
        compare(findChild(part("largeSizeButton"), "image").width, 28)
    }

    function test_closesAfterItsDelay() {
        open()
        menu.hideMenu()
        verify(menu.visible)
        tryCompare(menu, "visible", false, 2000)
    }

    // On a button the closing waits as long as the pointer stays.
    function test_buttonKeepsItOpen() {
        open()
        var button = part("largeSizeButton")
        mouseMove(button, button.width / 2, button.height / 2)
        tryCompare(menu, "isButtonHover", true)
        menu.hideMenu()
        wait(1000)
        verify(menu.visible)
        menu.isButtonHover = false
        tryCompare(menu, "visible", false, 2000)
    }

    // Coming onto the bar stops a pending close.
    function test_barStopsTheClose() {
        open()
        menu.hideMenu()
        mouseMove(part("bar"), 2, 2)
        wait(600)
        verify(menu.visible)
    }

    function test_forceHide() {
        open()
        menu.forceHideMenu()
        verify(!menu.visible)
        verify(!menu.hideTimer.running)
    }

    function test_buttons_data() {
        return [
            { tag: "small", button: "smallSizeButton", size: WebCamViewModel.SMALL, mirror: false, closes: 0 },
            { tag: "large", button: "largeSizeButton", size: WebCamViewModel.LARGE, mirror: false, closes: 0 },
            { tag: "full", button: "fullSizeButton", size: WebCamViewModel.FULL, mirror: false, closes: 0 },
            { tag: "mirror", button: "mirrorButton", size: WebCamViewModel.CUSTOM, mirror: true, closes: 0 },
            { tag: "stop", button: "stopButton", size: WebCamViewModel.CUSTOM, mirror: false, closes: 1 }
        ]
    }

    function test_buttons(data) {
        open()
        mouseClick(part(data.button))
        compare(viewModel.size, data.size)
        compare(viewModel.mirrorWebcam, data.mirror)
        compare(closeSpy.count, data.closes)
        verify(!menu.visible)
    }

    function test_mirrorTwiceIsPlain() {
        open()
        mouseClick(part("mirrorButton"))
        open()
        mouseClick(part("mirrorButton"))
        verify(!viewModel.mirrorWebcam)
    }

    function test_maskOnlyWithoutComposition() {
        open()
        compare(uiController.callCount("setDialogMask"), 0)
        menu.hide()
        uiController.dwmIsCompositionEnabled = false
        open()
        tryVerify(function () { return uiController.callCount("setDialogMask") > 0 })
        compare(uiController.lastArgs("setDialogMask"), [menu, 8])
    }

    // The bar keeps to the place the view model gives it.
    function test_keepsItsRow() {
        viewModel.menuYPos = 200
        open()
        menu.y = 260
        tryCompare(menu, "y", 200)
        viewModel.menuYPos = 150
        tryCompare(menu, "y", 150)
    }
}
