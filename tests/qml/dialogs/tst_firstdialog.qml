import QtQuick 2.15
import QtTest 1.15

// The first-run banner alone: centred, kept on top, naming the start/stop
// keys, closed by its button, masked without composition, dragged.
TestCase {
    id: testCase
    name: "FirstDialog"
    when: windowShown
    visible: true

    property var dialog: null

    function init() {
        uiController.clearCalls()
        uiController.dwmIsCompositionEnabled = true
        appController.keySequence = "Alt+S"
        var component = Qt.createComponent("qrc:/qml/Modules/FirstDialog/FirstDialog.qml")
        compare(component.status, Component.Ready, component.errorString())
        dialog = createTemporaryObject(component, testCase)
        verify(dialog)
    }

    function cleanup() {
        if (dialog)
            dialog.hide()
        mouseMove(testCase, 5, 5)
    }

    function part(name) {
        return findChild(dialog.contentItem, name)
    }

    function open() {
        dialog.show()
        verify(rendering.drawn(dialog.contentItem))
    }

    function test_windowAndPlacement() {
        verify(dialog.flags & Qt.FramelessWindowHint)
        verify(dialog.flags & Qt.WindowStaysOnTopHint)
        verify(Qt.colorEqual(dialog.color, "transparent"))
        verify(!dialog.visible)
        compare(dialog.width, Dimensions.x(1050))
        compare(dialog.height, Dimensions.y(350))
        compare(dialog.maximumWidth, dialog.width)
        compare(dialog.minimumHeight, dialog.height)
        compare(dialog.windowRadius, Dimensions.x(20))
        // Centred on the primary screen's available area.
        compare(dialog.x, Dimensions.getAvailableX() + Math.floor((Dimensions.getAvailableWidth() - dialog.width) / 2))
        compare(dialog.y, Dimensions.getAvailableY() + Math.floor((Dimensions.getAvailableHeight() - dialog.height) / 2))
    }

    function test_content() {
        open()
        var content = part("contentRect")
        verify(Qt.colorEqual(content.color, "#5100A4"))
        compare(content.radius, Dimensions.x(30))
        var close = part("closeButton")
        compare(close.width, Dimensions.x(70))
        compare(close.x + close.width, dialog.width - Dimensions.x(25))
        compare(close.y, Dimensions.y(25))
        compare(close.icon.status, Image.Ready)
        var logo = part("logo")
        compare(logo.status, Image.Ready)
        compare(logo.height, Dimensions.y(100))
        compare(logo.y + logo.height, dialog.height - Dimensions.y(175))
        compare(Math.round(logo.x + logo.width / 2), Math.round(dialog.width / 2))
        var hint = part("hintText")
        compare(hint.text, "Press <b>Alt+S</b> now to capture your screen")
        compare(hint.y + hint.height, dialog.height - Dimensions.y(80))
        verify(hint.width < dialog.width)
        compare(Math.round(hint.x + hint.width / 2), Math.round(dialog.width / 2))
    }

    // The banner names the keys that really start a capture, even when the
    // user changed them; key names are text, never markup.
    function test_keyText_data() {
        return [
            { tag: "default", keys: "Alt+S", shown: "Alt+S" },
            { tag: "changed", keys: "Ctrl+Shift+R", shown: "Ctrl+Shift+R" },
            { tag: "not known yet", keys: "", shown: "Alt+S" },
            { tag: "angle brackets", keys: "Ctrl+<", shown: "Ctrl+&lt;" }
        ]
    }

    function test_keyText(data) {
        appController.keySequence = data.keys
        compare(part("hintText").text, "Press <b>" + data.shown + "</b> now to capture your screen")
    }

    function test_closeButtonHides() {
        open()
        var close = part("closeButton")
        mouseMove(close, close.width / 2, close.height / 2)
        // No hover feedback.
        verify(Qt.colorEqual(close.background.color, "transparent"))
        mouseClick(close)
        verify(!dialog.visible)
    }

    function test_maskWithoutComposition() {
        open()
        compare(uiController.callCount("setDialogMask"), 0)
        dialog.hide()
        uiController.dwmIsCompositionEnabled = false
        open()
        verify(uiController.callCount("setDialogMask") > 0)
        compare(uiController.lastArgs("setDialogMask")[0], dialog)
        // Cut along the corners the content draws (x(30)), not the smaller
        // x(20), which would leave a black strip inside each corner.
        compare(uiController.lastArgs("setDialogMask")[1], Dimensions.x(30))
        compare(uiController.lastArgs("setDialogMask")[1], part("contentRect").radius)
    }

    function test_dragAnywhereButTheCloseButton() {
        open()
        dialog.x = 300
        dialog.y = 200
        var area = part("dragArea")
        mousePress(area, 100, 100)
        mouseMove(area, 140, 130)
        mouseRelease(area, 140, 130)
        compare(dialog.x, 340)
        compare(dialog.y, 230)
        verify(dialog.visible)
    }
}
