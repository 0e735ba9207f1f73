import QtQuick 2.15
import QtTest 1.15
import Singletons 1.0

// The bottom notice alone: the layout of each kind, its place, its timer and
// the pause while the pointer rests on it, its buttons and its mask.
TestCase {
    id: testCase
    name: "BottomMessageDialog"
    when: windowShown
    visible: true

    property var notice: null
    // The notice's visibility at each controller call.
    property var visibleAtCall: []

    Connections {
        target: appController
        function onCalled(name, args) {
            testCase.visibleAtCall.push(testCase.notice ? testCase.notice.visible : null)
        }
    }

    function init() {
        appController.clearCalls()
        uiController.clearCalls()
        uiController.dwmIsCompositionEnabled = true
        visibleAtCall = []
        var component = Qt.createComponent("qrc:/qml/Modules/BottomMessageDialog/BottomMessageDialog.qml")
        compare(component.status, Component.Ready, component.errorString())
        notice = createTemporaryObject(component, testCase)
        verify(notice)
        mouseMove(testCase, 5, 5)
    }

    function cleanup() {
        if (notice)
            notice.hide()
        mouseMove(testCase, 5, 5)
    }

    function part(name) {
        return findChild(notice.contentItem, name)
    }

    function open(kind, text) {
        notice.openDialog(kind, text)
        verify(notice.visible)
        verify(rendering.drawn(notice.contentItem))
    }

    function test_window() {
        verify(notice.flags & Qt.FramelessWindowHint)
        verify(notice.flags & Qt.WindowStaysOnTopHint)
        verify(Qt.colorEqual(notice.color, "transparent"))
        verify(!notice.visible)
        compare(notice.msgType, 0)
        compare(part("contentRect").state, "MsgLoginState")
        compare(notice.width, Dimensions.x(920))
        compare(notice.windowRadius, Dimensions.x(20))
        compare(notice.hideTimer.interval, 5000)
        verify(!notice.hideTimer.repeat)
        verify(!notice.hideTimer.running)
    }

    function test_kinds_data() {
        var gallery = "open-gallery.svg"
        var link = "open-link.svg"
        return [
            { tag: "MsgLogin", kind: Enums.MsgLogin, state: "MsgLoginState", high: true,
              left: ["Sign up for free", ""], right: ["Login", ""] },
            { tag: "MsgInfo", kind: Enums.MsgInfo, state: "MsgInfoState", high: false },
            { tag: "MsgWarning", kind: Enums.MsgWarning, state: "MsgWarningState", high: false },
            { tag: "MsgCloud", kind: Enums.MsgCloud, state: "MsgCloudState", high: false },
            { tag: "MsgStorage", kind: Enums.MsgStorage, state: "MsgStorageState", high: false },
            { tag: "MsgClipboard", kind: Enums.MsgClipboard, state: "MsgClipboardState", high: true,
              left: ["Share Image", ""], right: ["Open Gallery", gallery] },
            { tag: "MsgExtLink", kind: Enums.MsgExtLink, state: "MsgExtLinkState", high: true,
              left: ["Open Link", link], right: ["Open Gallery", gallery] },
            { tag: "MsgError", kind: Enums.MsgError, state: "MsgErrorState", high: false },
            { tag: "MsgExtVideoLink", kind: Enums.MsgExtVideoLink, state: "MsgExtVideoLinkState", high: true,
              left: ["Open Link", link], right: ["Open Local Player", gallery] },
            { tag: "MsgStorageWithOpenLocation", kind: Enums.MsgStorageWithOpenLocation,
              state: "MsgStorageWithOpenLocationState", high: false, left: ["Open File Location", gallery] }
        ]
    }

    // Each kind: its layout, its height, its buttons, flush in the
    // bottom-right corner of the primary screen's available area.
    function test_kinds(data) {
        open(data.kind, "Some text")
        compare(notice.msgType, data.kind)
        compare(part("contentRect").state, data.state)
        compare(notice.height, data.high ? Dimensions.y(600) : Dimensions.y(450))
        compare(notice.minimumHeight, notice.height)
        compare(notice.maximumHeight, notice.height)
        compare(notice.x, Dimensions.getAvailableX() + Dimensions.getAvailableWidth() - notice.width)
        compare(notice.y, Dimensions.getAvailableY() + Dimensions.getAvailableHeight() - notice.height)
        compare(part("infoText").text, "Some text")
        compare(part("logoImage").status, Image.Ready)
        var sides = [["leftButton", data.left], ["rightButton", data.right]]
        for (var i = 0; i < sides.length; ++i) {
            var button = part(sides[i][0])
            var expected = sides[i][1]
            compare(button.visible, expected !== undefined, sides[i][0])
            if (!expected)
                continue
            compare(button.y, notice.height - Dimensions.y(150))
            compare(button.height, Dimensions.y(100))
            var text = findChild(button, "text")
            var icon = findChild(button, "icon")
            compare(text.text, expected[0])
            compare(String(icon.source).split("/").pop(), expected[1])
            if (expected[1] !== "") {
                compare(icon.status, Image.Ready)
                compare(text.x, Dimensions.x(120))
            } else {
                fuzzyCompare(text.x, (button.width - text.width) / 2, 1)
            }
            if (data.left && data.right)
                compare(button.width, notice.width / 2 - Dimensions.x(60))
            else
                compare(button.width, text.x + text.width + Dimensions.x(50))
        }
        if (data.right)
            compare(part("rightButton").x, notice.width / 2 + Dimensions.x(5))
    }

    // A missing text shows nothing; a missing or unknown kind keeps the
    // layout on show.
    function test_missingAndUnknown() {
        open(Enums.MsgExtLink, "Link")
        notice.openDialog(undefined, undefined)
        compare(part("infoText").text, "")
        compare(notice.msgType, Enums.MsgInfo)
        compare(part("contentRect").state, "MsgExtLinkState")
        compare(notice.height, Dimensions.y(600))
        notice.openDialog(Enums.MsgUpgrade, "Upgrade")
        compare(notice.msgType, Enums.MsgUpgrade)
        compare(part("contentRect").state, "MsgExtLinkState")
    }

    // Our own texts carry line breaks and bold; anything else is plain, and
    // the raisers' escaped names show as the names.
    function test_textFormat_data() {
        return [
            { tag: "markup", text: "Your private sharing link is ready.<br/><b>Press Ctrl + V to paste it.</b>", format: Text.StyledText },
            { tag: "escaped name", text: "File a&amp;b.mp4 has been saved!", format: Text.StyledText },
            { tag: "plain", text: "No Microphone detected", format: Text.PlainText },
            { tag: "plain with angle", text: "Level <3 and 2 > 1", format: Text.PlainText },
            { tag: "server lines", text: "ERROR\r\nNo such file", format: Text.PlainText }
        ]
    }

    function test_textFormat(data) {
        open(Enums.MsgCloud, data.text)
        var info = part("infoText")
        compare(info.textFormat, data.format)
        compare(info.x, Dimensions.x(50))
        compare(info.y, Dimensions.y(200))
        compare(info.width, notice.width - 2 * Dimensions.x(50))
        if (data.tag === "markup" || data.tag === "server lines")
            verify(info.lineCount >= 2)
    }

    function test_timerRunsAndHides() {
        open(Enums.MsgWarning, "No Microphone detected")
        verify(notice.hideTimer.running)
        wait(4000)
        verify(notice.visible)
        tryCompare(notice, "visible", false, 5000)
        verify(!notice.hideTimer.running)
    }

    // The pointer on the notice, on a button or on the close button stops
    // the timer; leaving starts it again from the full five seconds.
    function test_hoverPausesTheTimer() {
        open(Enums.MsgExtLink, "Link")
        var content = part("contentRect")
        mouseMove(content, 20, 20)
        tryCompare(notice.hideTimer, "running", false)
        var left = part("leftButton")
        mouseMove(left, left.width / 2, left.height / 2)
        tryVerify(function () { return Qt.colorEqual(left.color, "#F4F4F4") })
        verify(!notice.hideTimer.running)
        var close = part("closeButton")
        mouseMove(close, close.width / 2, close.height / 2)
        tryVerify(function () { return Qt.colorEqual(close.background.color, "#F4F6F8") })
        wait(50)
        verify(!notice.hideTimer.running)
        // Out of the notice (a point left of it, as its own window sees it).
        mouseMove(content, -20, 20)
        tryCompare(notice.hideTimer, "running", true)
        verify(notice.visible)
    }

    function test_hidingStopsTheTimer() {
        open(Enums.MsgInfo, "Info")
        verify(notice.hideTimer.running)
        notice.hide()
        verify(!notice.visible)
        tryCompare(notice.hideTimer, "running", false)
    }

    function test_buttons_data() {
        return [
            { tag: "left", kind: Enums.MsgExtVideoLink, button: "leftButton", call: "bottomPopupLeftClicked" },
            { tag: "right", kind: Enums.MsgExtVideoLink, button: "rightButton", call: "bottomPopupRightClicked" },
            { tag: "single left", kind: Enums.MsgStorageWithOpenLocation, button: "leftButton", call: "bottomPopupLeftClicked" }
        ]
    }

    // A button hides the notice first, then hands the kind to the controller.
    function test_buttons(data) {
        open(data.kind, "Text")
        var button = part(data.button)
        mouseClick(button)
        verify(!notice.visible)
        compare(appController.calls, [data.call])
        compare(appController.lastArgs(data.call), [data.kind])
        compare(visibleAtCall, [false])
    }

    function test_closeOnlyHides() {
        open(Enums.MsgExtLink, "Link")
        mouseClick(part("closeButton"))
        verify(!notice.visible)
        compare(appController.calls, [])
    }

    // Without composition the notice is masked on showing and again when a
    // new kind changes its height.
    function test_mask() {
        open(Enums.MsgInfo, "One")
        compare(uiController.callCount("setDialogMask"), 0)
        notice.hide()
        uiController.dwmIsCompositionEnabled = false
        open(Enums.MsgInfo, "Two")
        var masks = uiController.callCount("setDialogMask")
        verify(masks > 0)
        compare(uiController.lastArgs("setDialogMask"), [notice, Dimensions.x(20)])
        open(Enums.MsgExtLink, "Three")
        verify(uiController.callCount("setDialogMask") > masks)
        compare(notice.height, Dimensions.y(600))
        compare(notice.y, Dimensions.getAvailableY() + Dimensions.getAvailableHeight() - Dimensions.y(600))
    }
}
