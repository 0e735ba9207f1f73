import QtQuick 2.15
import QtTest 1.15

// The question window alone: its layout, its answers, what does not answer
// it, its mask and its drag.
TestCase {
    id: testCase
    name: "MessageDialog"
    when: windowShown
    visible: true

    property var dialog: null

    SignalSpy {
        id: yesSpy
        signalName: "yesButtonClicked"
    }

    function init() {
        uiController.clearCalls()
        uiController.dwmIsCompositionEnabled = true
        var component = Qt.createComponent("qrc:/qml/Modules/MessageDialog/MessageDialog.qml")
        compare(component.status, Component.Ready, component.errorString())
        dialog = createTemporaryObject(component, testCase)
        verify(dialog)
        yesSpy.target = dialog
        yesSpy.clear()
    }

    function cleanup() {
        if (dialog)
            dialog.hide()
        mouseMove(testCase, 5, 5)
    }

    function part(name) {
        return findChild(dialog.contentItem, name)
    }

    function open(caption, info) {
        dialog.openDialog(caption, info)
        verify(dialog.visible)
        verify(rendering.drawn(dialog.contentItem))
    }

    function test_windowAndPlacement() {
        verify(dialog.flags & Qt.FramelessWindowHint)
        verify(!(dialog.flags & Qt.WindowStaysOnTopHint))
        compare(dialog.modality, Qt.NonModal)
        verify(Qt.colorEqual(dialog.color, "transparent"))
        compare(dialog.width, Dimensions.x(1170))
        compare(dialog.height, Dimensions.y(550))
        compare(dialog.minimumWidth, dialog.width)
        compare(dialog.maximumWidth, dialog.width)
        compare(dialog.minimumHeight, dialog.height)
        compare(dialog.maximumHeight, dialog.height)
        compare(dialog.windowRadius, Dimensions.x(20))
        // Where the settings window opens: its width, above the centre.
        compare(dialog.x, Math.floor((Dimensions.getAvailableWidth() - Dimensions.x(1170)) / 2))
        compare(dialog.y, Math.floor((Dimensions.getAvailableHeight() - Dimensions.y(1750)) / 2))
        // Opening again leaves a moved window where it is.
        dialog.x = 100
        dialog.y = 120
        open("Warning", "Sure?")
        compare(dialog.x, 100)
        compare(dialog.y, 120)
    }

    function test_layout() {
        open("Warning", "You are about to delete a.png, are you sure?")
        compare(part("captionText").text, "Warning")
        compare(part("infoText").text, "You are about to delete a.png, are you sure?")
        var no = part("noButton")
        var yes = part("yesButton")
        compare(no.x, 0)
        compare(no.width, dialog.width / 2)
        compare(yes.x, dialog.width - yes.width)
        compare(no.height, Dimensions.y(140))
        compare(no.y + no.height, dialog.height)
        compare(findChild(no, "label").text, "NO")
        compare(findChild(yes, "label").text, "YES")
        verify(Qt.colorEqual(no.color, "#F4F6F8"))
        verify(Qt.colorEqual(yes.color, "#5014A1"))
        var body = part("body")
        compare(body.y, Dimensions.y(110))
        compare(body.height, dialog.height - 2 * Dimensions.y(110))
        compare(part("headerLine").y, Dimensions.y(100))
        for (var name of ["logo", "questionImage"])
            compare(part(name).status, Image.Ready, name)
    }

    // File names are shown as they are, never as markup; a long caption is
    // cut, a long name wraps inside itself.
    function test_texts_data() {
        return [
            { tag: "markup in a file name", caption: "Warning", info: "You are about to delete <b>x</b>.png, are you sure?" },
            { tag: "long caption", caption: "Caption ".repeat(40), info: "Short" },
            { tag: "long name without spaces", caption: "Warning", info: "a".repeat(300) + ".png" }
        ]
    }

    function test_texts(data) {
        open(data.caption, data.info)
        var caption = part("captionText")
        var info = part("infoText")
        compare(caption.textFormat, Text.PlainText)
        compare(info.textFormat, Text.PlainText)
        compare(info.text, data.info)
        compare(caption.x, Dimensions.x(110))
        compare(caption.width, dialog.width - 2 * Dimensions.x(110))
        compare(caption.lineCount, 1)
        compare(caption.truncated, data.caption.length > 100)
        compare(info.x, Dimensions.x(310))
        compare(info.width, dialog.width - Dimensions.x(310) - Dimensions.x(50))
        verify(info.contentWidth <= info.width)
        if (data.info.length > 300)
            verify(info.lineCount > 1)
    }

    function test_answers_data() {
        return [
            { tag: "YES", button: "yesButton", yes: 1 },
            { tag: "NO", button: "noButton", yes: 0 },
            { tag: "close", button: "closeButton", yes: 0 }
        ]
    }

    // Each answer hides the window; only YES tells the root.
    function test_answers(data) {
        open("Warning", "Sure?")
        var button = part(data.button)
        mouseClick(button, button.width / 2, button.height - Dimensions.y(40))
        compare(yesSpy.count, data.yes)
        verify(!dialog.visible)
    }

    // The body lies over the buttons' upper strip: a click there, or a key,
    // answers nothing.
    function test_whatDoesNotAnswer() {
        open("Warning", "Sure?")
        var yes = part("yesButton")
        mouseClick(yes, yes.width / 2, Dimensions.y(10))
        var no = part("noButton")
        mouseClick(no, no.width / 2, Dimensions.y(10))
        // The keys go to the window that has the focus: wait until it is
        // the dialog's, or they would test the test's own window.
        dialog.requestActivate()
        tryVerify(function () { return dialog.active })
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Y)
        compare(yesSpy.count, 0)
        verify(dialog.visible)
    }

    function test_hoverColours() {
        open("Warning", "Sure?")
        var no = part("noButton")
        var yes = part("yesButton")
        var close = part("closeButton")
        mouseMove(no, no.width / 2, no.height - 10)
        tryVerify(function () { return Qt.colorEqual(no.color, "#E3ECF4") })
        mouseMove(yes, yes.width / 2, yes.height - 10)
        tryVerify(function () { return Qt.colorEqual(yes.color, "#765B9E") })
        verify(Qt.colorEqual(no.color, "#F4F6F8"))
        mouseMove(close, close.width / 2, close.height / 2)
        tryVerify(function () { return Qt.colorEqual(close.background.color, "#F4F6F8") })
    }

    function test_maskFollowsComposition_data() {
        return [
            { tag: "composition on", composition: true, masks: 0 },
            { tag: "composition off", composition: false, masks: 1 }
        ]
    }

    function test_maskFollowsComposition(data) {
        uiController.dwmIsCompositionEnabled = data.composition
        open("Warning", "Sure?")
        var masks = uiController.callCount("setDialogMask")
        compare(masks > 0, data.masks > 0)
        if (data.masks) {
            var args = uiController.lastArgs("setDialogMask")
            compare(args[0], dialog)
            compare(args[1], Dimensions.x(20))
            // Every showing masks again.
            dialog.hide()
            open("Warning", "Again?")
            verify(uiController.callCount("setDialogMask") > masks)
        }
    }

    function test_dragByHeader() {
        open("Warning", "Sure?")
        dialog.x = 200
        dialog.y = 150
        var area = part("dragArea")
        mousePress(area, 20, 20)
        mouseMove(area, 80, 50)
        mouseRelease(area, 80, 50)
        compare(dialog.x, 260)
        compare(dialog.y, 180)
        // A press in the body does not move it.
        var body = part("body")
        mousePress(body, 20, 20)
        mouseMove(body, 90, 90)
        mouseRelease(body, 90, 90)
        compare(dialog.x, 260)
        compare(dialog.y, 180)
    }
}
