import QtQuick 2.15
import QtTest 1.15
import Singletons 1.0

// The three windows as the composition root holds them: the question's
// callback protocol, the first-run banner's signals and the notice's
// reopening.
TestCase {
    id: testCase
    name: "RootDialogs"
    when: windowShown
    visible: true

    property var root: null
    property int runs: 0
    property var ran: []

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = component.createObject(testCase)
        verify(root)
    }

    function cleanupTestCase() {
        if (root)
            root.destroy()
    }

    function init() {
        runs = 0
        ran = []
        root.messageDialog.callback = null
        appController.clearCalls()
    }

    function cleanup() {
        root.messageDialog.hide()
        root.bottomMessageDialog.hide()
        root.firstDialog.hide()
        mouseMove(testCase, 5, 5)
    }

    function button(name) {
        return findChild(root.messageDialog.contentItem, name)
    }

    function answer(name) {
        var b = button(name)
        verify(rendering.drawn(root.messageDialog.contentItem))
        mouseClick(b, b.width / 2, b.height - Dimensions.y(40))
    }

    function test_yesRunsTheCallbackOnceBeforeHiding() {
        var dialog = root.messageDialog
        dialog.callback = function () { testCase.ran.push(dialog.visible) }
        dialog.openDialog("Sending debug logs", "Are you sure?")
        answer("yesButton")
        compare(ran, [true])
        verify(!dialog.visible)
    }

    function test_noAndCloseRunNothing_data() {
        return [{ tag: "NO", button: "noButton" }, { tag: "close", button: "closeButton" }]
    }

    function test_noAndCloseRunNothing(data) {
        var dialog = root.messageDialog
        dialog.callback = function () { testCase.runs += 1 }
        dialog.openDialog("Warning", "Sure?")
        answer(data.button)
        compare(runs, 0)
        verify(!dialog.visible)
    }

    function test_yesWithoutCallbackOnlyHides() {
        root.messageDialog.openDialog("Warning", "Sure?")
        answer("yesButton")
        verify(!root.messageDialog.visible)
    }

    // The second question replaces the first: its texts and its action.
    function test_secondQuestionReplacesTheFirst() {
        var dialog = root.messageDialog
        dialog.callback = function () { testCase.ran.push("first") }
        dialog.openDialog("First", "One?")
        dialog.callback = function () { testCase.ran.push("second") }
        dialog.openDialog("Second", "Two?")
        compare(button("captionText").text, "Second")
        compare(button("infoText").text, "Two?")
        answer("yesButton")
        compare(ran, ["second"])
    }

    // An asker that goes away withdraws its question: YES then runs nothing.
    // Withdrawing someone else's question changes nothing.
    function test_withdrawnQuestionRunsNothing() {
        var dialog = root.messageDialog
        var mine = function () { testCase.ran.push("mine") }
        var other = function () { testCase.ran.push("other") }
        dialog.callback = other
        dialog.openDialog("Warning", "Other?")
        dialog.withdraw(mine)
        verify(dialog.visible)
        compare(dialog.callback, other)
        dialog.callback = mine
        dialog.openDialog("Warning", "Mine?")
        dialog.withdraw(mine)
        verify(!dialog.visible)
        dialog.openDialog("Warning", "Again?")
        answer("yesButton")
        compare(ran, [])
    }

    function test_firstDialogSignals() {
        verify(!root.firstDialog.visible)
        uiController.showFirstDialogSignal()
        verify(root.firstDialog.visible)
        uiController.hideFirstDialog()
        verify(!root.firstDialog.visible)
        // Hiding a hidden banner does nothing.
        uiController.hideFirstDialog()
        verify(!root.firstDialog.visible)
    }

    // A new notice replaces the one on show: the new layout and text, placed
    // again for its height.
    function test_noticeReplacesTheOneOnShow() {
        var notice = root.bottomMessageDialog
        appController.showPopupSignal(Enums.MsgExtLink, "Your private sharing link is ready.")
        verify(notice.visible)
        compare(notice.height, Dimensions.y(600))
        appController.showPopupSignal(Enums.MsgWarning, "No Microphone detected")
        verify(notice.visible)
        compare(notice.msgType, Enums.MsgWarning)
        compare(notice.height, Dimensions.y(450))
        compare(notice.y, Dimensions.getAvailableY() + Dimensions.getAvailableHeight() - Dimensions.y(450))
        compare(findChild(notice.contentItem, "infoText").text, "No Microphone detected")
        verify(notice.hideTimer.running)
    }
}
