import QtQuick 2.15
import QtTest 1.15
import Common 1.0
import "qrc:/qml/Modules/SettingsDialog"

// The proxy row and panel over the real settings store: a proxy can be put
// into use only after a successful test of exactly the stored values. The
// test plays the controller's part by storing the statuses it would store.
TestCase {
    id: testCase
    name: "ProxyPanel"
    when: windowShown
    visible: true

    readonly property int untested: Common.ProxyVerificationStatus.Untested
    readonly property int verifiedStatus: Common.ProxyVerificationStatus.Verified
    readonly property int failed: Common.ProxyVerificationStatus.Failed

    property var root: null
    property var dialog: null
    // Frames the settings window has drawn: a press reaches it only once it
    // is on the screen.
    property int frames: 0
    property var lastClicked: null

    Connections {
        target: testCase.dialog
        function onFrameSwapped() {
            testCase.frames++
        }
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = component.createObject(testCase)
        verify(root)
        dialog = root.settingsDialog
        uiController.showSettingsSignal()
        tryVerify(function () { return dialog.visible && testCase.frames > 0 })
        if (!item("proxyLayout").visible)
            click("proxySettingsButton")
        verify(item("proxyLayout").visible)
    }

    function cleanupTestCase() {
        if (root)
            root.destroy()
    }

    function init() {
        settingsManager.server = "proxy.test"
        settingsManager.port = "3128"
        settingsManager.name = "alice"
        settingsManager.pas = "secret"
        settingsManager.currentProxy = 2
        settingsManager.proxyVerificationStatus = untested
        settingsManager.enableProxy = false
        dialog.isProxyTestInProgress = false
        appController.clearCalls()
    }

    function item(name) {
        var found = findChild(dialog.contentItem, name)
        verify(found, "no item " + name)
        return found
    }

    function click(name) {
        var target = item(name)
        // Laid out where the last changes put it.
        for (var p = target.parent; p; p = p.parent) {
            if (isPolishScheduled(p))
                waitForItemPolished(p)
        }
        // A second press on the same button soon after the first would be a
        // double click, which the kit's buttons do not take as a click.
        var delay = target === lastClicked ? Qt.styleHints.mouseDoubleClickInterval + 50 : -1
        lastClicked = target
        mouseClick(target, target.width / 2, target.height / 2, Qt.LeftButton, Qt.NoModifier, delay)
    }

    function input(name) {
        return item(name).input
    }

    // Stores the status the way the controller does at the end of a test.
    function finishTest(status) {
        settingsManager.proxyVerificationStatus = untested
        settingsManager.proxyVerificationStatus = status
    }

    function test_fieldsShowTheStore() {
        compare(input("proxyServerField").text, "proxy.test")
        compare(input("proxyPortField").text, "3128")
        compare(input("proxyNameField").text, "alice")
        compare(input("proxyPasswordField").text, "secret")
        compare(input("proxyPasswordField").echoMode, TextInput.Password)
        compare(input("proxyServerField").echoMode, TextInput.Normal)
        compare(item("proxyTypeComboBox").currentIndex, 2)
        compare(item("proxyTypeComboBox").count, 4)
        // An outside change reaches the fields.
        settingsManager.server = "other.test"
        settingsManager.currentProxy = 1
        compare(input("proxyServerField").text, "other.test")
        compare(item("proxyTypeComboBox").currentIndex, 1)
    }

    // The fixed columns keep their design widths unless a text they must
    // show would be cut; then they grow just enough, and the user name and
    // password share the rest.
    function test_columnWidths() {
        var panel = item("proxyLayout")
        var server = item("proxyServerField")
        var type = item("proxyTypeComboBox")
        var port = item("proxyPortField")
        var name = item("proxyNameField")
        var password = item("proxyPasswordField")
        // The type list is written in the window's list font.
        compare(type.font.pixelSize, Dimensions.y(30))
        compare(type.font.family, input("proxyPortField").font.family)

        // Every type name fits whole; the longest one sets the width.
        var widest = 0
        for (var i = 0; i < type.count; ++i) {
            settingsManager.currentProxy = i
            waitForItemPolished(panel)
            var text = type.contentItem
            verify(text.implicitWidth <= text.width,
                   "\"" + type.displayText + "\" needs " + text.implicitWidth + " of " + text.width)
            widest = Math.max(widest, text.implicitWidth)
        }
        compare(type.displayText, "Cache HTTP")
        verify(type.width >= Dimensions.x(180))
        verify(type.width === Dimensions.x(180) || type.contentItem.width - widest <= 2,
               "the type column is wider than its longest name needs")

        // The highest port fits whole, the cursor after it included.
        settingsManager.port = "65535"
        waitForItemPolished(panel)
        var field = input("proxyPortField")
        field.cursorPosition = field.length
        verify(field.implicitWidth <= field.width, "65535 needs " + field.implicitWidth + " of " + field.width)
        compare(field.contentWidth <= field.width, true)
        verify(port.width >= Dimensions.x(99))
        verify(port.width - field.implicitWidth <= 2 * Dimensions.x(10) + 4,
               "the port column is wider than five digits need")

        compare(server.width, Dimensions.x(210))
        // User name and password share the rest, inside the window's margins.
        compare(name.width, password.width)
        verify(name.width > Dimensions.x(99))
        fuzzyCompare(password.x + password.width, panel.width, 1)
        compare(panel.width, dialog.width - 2 * Dimensions.x(85))
    }

    function test_testButtonOffered_data() {
        return [
            { tag: "untested", server: "h", port: "1", status: 0, shown: true },
            { tag: "failed", server: "h", port: "1", status: 2, shown: true },
            { tag: "verified", server: "h", port: "1", status: 1, shown: false },
            { tag: "no host", server: "", port: "1", status: 0, shown: false },
            { tag: "no port", server: "h", port: "", status: 0, shown: false }
        ]
    }

    function test_testButtonOffered(data) {
        settingsManager.server = data.server
        settingsManager.port = data.port
        settingsManager.proxyVerificationStatus = data.status
        compare(item("testProxyButton").visible, data.shown)
        compare(item("useProxyServerCheckBox").enabled, data.status === verifiedStatus)
    }

    function test_editingWithdrawsTheVerification_data() {
        return [
            { tag: "server", field: "proxyServerField", property: "server", stored: "proxy.testx" },
            { tag: "port", field: "proxyPortField", property: "port", stored: "3128x" },
            { tag: "user name", field: "proxyNameField", property: "name", stored: "alicex" },
            { tag: "password", field: "proxyPasswordField", property: "pas", stored: "secretx" }
        ]
    }

    function test_editingWithdrawsTheVerification(data) {
        settingsManager.proxyVerificationStatus = verifiedStatus
        click("useProxyServerCheckBox")
        verify(settingsManager.enableProxy)
        verify(!item("testProxyButton").visible)

        // One typed character, as the user's edit arrives.
        var field = input(data.field)
        field.insert(field.length, "x")
        compare(settingsManager[data.property], data.stored)
        compare(settingsManager.proxyVerificationStatus, untested)
        verify(!settingsManager.enableProxy)
        verify(!item("useProxyServerCheckBox").checked)
        verify(!item("useProxyServerCheckBox").enabled)
        verify(item("testProxyButton").visible)
        // The field still follows the store afterwards.
        settingsManager[data.property] = "z"
        compare(field.text, "z")
    }

    function test_clearingTheHostHidesTheTest() {
        var field = input("proxyServerField")
        field.remove(0, field.length)
        compare(settingsManager.server, "")
        verify(!item("testProxyButton").visible)
        verify(!item("useProxyServerCheckBox").enabled)
    }

    function test_refreshedFieldWritesNothing() {
        settingsManager.proxyVerificationStatus = verifiedStatus
        // The store changing under the field is no edit.
        settingsManager.port = "8080"
        compare(input("proxyPortField").text, "8080")
        compare(settingsManager.proxyVerificationStatus, verifiedStatus)
    }

    function test_typeChoice_data() {
        return [
            { tag: "same type", pick: 2, resets: false },
            { tag: "another type", pick: 1, resets: true }
        ]
    }

    function test_typeChoice(data) {
        settingsManager.proxyVerificationStatus = verifiedStatus
        settingsManager.enableProxy = true
        var types = item("proxyTypeComboBox")
        types.currentIndex = data.pick
        types.activated(data.pick)
        compare(settingsManager.currentProxy, data.pick)
        compare(settingsManager.proxyVerificationStatus, data.resets ? untested : verifiedStatus)
        compare(settingsManager.enableProxy, !data.resets)
        // The list keeps following the store.
        settingsManager.currentProxy = 3
        compare(types.currentIndex, 3)
    }

    function test_testRunsUntilItsResult_data() {
        return [
            { tag: "verified", result: 1, buttonAfter: false, switchAfter: true },
            { tag: "failed", result: 2, buttonAfter: true, switchAfter: false }
        ]
    }

    function test_testRunsUntilItsResult(data) {
        var button = item("testProxyButton")
        click("testProxyButton")
        compare(appController.calls, ["testProxyConnection"])
        verify(dialog.isProxyTestInProgress)
        verify(!button.enabled)
        verify(item("testProxyBusy").visible)
        verify(!item("testProxyText").visible)
        // The controller's first step is no result.
        settingsManager.proxyVerificationStatus = untested
        verify(dialog.isProxyTestInProgress)
        settingsManager.proxyVerificationStatus = data.result
        verify(!dialog.isProxyTestInProgress)
        compare(button.visible, data.buttonAfter)
        compare(item("useProxyServerCheckBox").enabled, data.switchAfter)
        if (data.buttonAfter) {
            verify(button.enabled)
            verify(item("testProxyText").visible)
        }
    }

    function test_secondTestAfterAFailureEndsAgain() {
        settingsManager.proxyVerificationStatus = failed
        click("testProxyButton")
        verify(dialog.isProxyTestInProgress)
        finishTest(failed)
        verify(!dialog.isProxyTestInProgress)
        verify(item("testProxyButton").enabled)
    }

    function test_editDuringATestEndsTheBusyState() {
        click("testProxyButton")
        verify(dialog.isProxyTestInProgress)
        var field = input("proxyNameField")
        field.insert(field.length, "b")
        verify(!dialog.isProxyTestInProgress)
        verify(!item("useProxyServerCheckBox").enabled)
    }

    function test_switchKeepsFollowingTheSetting() {
        var box = item("useProxyServerCheckBox")
        settingsManager.proxyVerificationStatus = verifiedStatus
        click("useProxyServerCheckBox")
        verify(settingsManager.enableProxy)
        click("useProxyServerCheckBox")
        verify(!settingsManager.enableProxy)
        click("useProxyServerCheckBox")
        verify(settingsManager.enableProxy)
        // Outside changes after the clicks still reach the switch.
        settingsManager.enableProxy = false
        verify(!box.checked)
        settingsManager.enableProxy = true
        verify(box.checked)
        input("proxyPortField").insert(0, "1")
        verify(!box.checked)
        verify(!settingsManager.enableProxy)
    }

    // The cog's tip goes with the click, so it does not stay over the rows
    // below (the mouse highlight switch); it is offered again once the
    // pointer has left and come back. A row of its own in the test's window.
    Component {
        id: rowComponent
        ProxyRow {
            width: 400
            dialog: QtObject { property bool isProxyTestInProgress: false }
            panel: QtObject { property bool shown: false }
        }
    }

    function test_cogTipGoesWithTheClick() {
        var row = createTemporaryObject(rowComponent, testCase)
        verify(row)
        var cog = findChild(row, "proxySettingsButton")
        var tip = findChild(cog, "toolTip")
        verify(tip)
        mouseMove(testCase, 5, 200)
        mouseMove(cog, cog.width / 2, cog.height / 2)
        tryVerify(function () { return tip.opened }, 3000, "the tip shows while the pointer rests")
        compare(tip.text, "Configure proxy settings")
        mouseClick(cog, cog.width / 2, cog.height / 2)
        verify(row.panel.shown)
        tryVerify(function () { return !tip.opened }, 1000, "the tip stays up after the click")
        // Resting on after the click brings nothing back.
        wait(700)
        verify(!tip.opened)

        // Away and back: the tip is offered again.
        mouseMove(testCase, 5, 200)
        tryVerify(function () { return !cog.mainMouseArea.containsMouse })
        mouseMove(cog, cog.width / 2, cog.height / 2)
        tryVerify(function () { return tip.opened }, 3000, "the tip is not offered again")
        mouseMove(testCase, 5, 200)
        tryVerify(function () { return !tip.opened }, 3000)
    }
}
