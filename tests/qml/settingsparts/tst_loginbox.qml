import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/Modules/SettingsDialog"

// The account box: the panel, height and menu entries of each state, the
// service's message as plain-text rows, the buttons and the menu.
TestCase {
    id: testCase
    name: "LoginBox"
    when: windowShown
    visible: true
    width: 600
    height: 400

    property var box: null

    Component {
        id: boxComponent
        LoginBox {
            width: Dimensions.x(1170)
        }
    }

    function init() {
        logLines.clear()
        appController.clearCalls()
        uiController.clearCalls()
        uiController.xmlMessage = ""
        settingsManager.login = ""
        box = createTemporaryObject(boxComponent, testCase, { state: "offlineState" })
        verify(box)
    }

    function cleanup() {
        if (box)
            box.hideMenu()
        mouseMove(testCase, 1, 1)
    }

    function part(name) {
        return findChild(box, name)
    }

    function rowCaptions() {
        var column = part("rowsColumn")
        var out = []
        for (var i = 0; i < column.children.length; ++i) {
            var row = column.children[i]
            if (row.caption !== undefined)
                out.push(row.caption)
        }
        return out
    }

    function visibleEntries() {
        var column = part("menuEntries")
        var out = []
        for (var i = 0; i < column.children.length; ++i)
            if (column.children[i].visible)
                out.push(column.children[i].caption)
        return out
    }

    function openMenu() {
        mouseClick(part("menuButton"))
        tryVerify(function () { return box.menuPopup.opened })
        waitForItemPolished(part("menuEntries"))
    }

    // The rows laid out, and the box's height with them.
    function settle() {
        waitForItemPolished(part("rowsColumn"))
    }

    function test_states_data() {
        return [
            { tag: "not signed in", state: "noLoginState", panel: "noLoginItem", height: Dimensions.y(560),
              entries: ["Contact Us", "Sign up for free", "Login", "Quit Vellaro"] },
            { tag: "signed in", state: "loginState", panel: "loginItem", height: Dimensions.y(150),
              entries: ["Contact Us", "Refresh Account Info", "Log Out", "Quit Vellaro"] },
            { tag: "offline", state: "offlineState", panel: "offlineItem", height: Dimensions.y(400),
              entries: ["Contact Us", "Sign up for free", "Login", "Quit Vellaro"] }
        ]
    }

    function test_states(data) {
        box.state = "offlineState" === data.state ? "noLoginState" : "offlineState"
        logLines.clear()
        box.state = data.state
        compare(logLines.lines(), ["Login state: " + data.state, "Login info: updateXmlQML"])
        compare(box.height, data.height)
        var panels = ["noLoginItem", "loginItem", "offlineItem"]
        for (var i = 0; i < panels.length; ++i)
            compare(part(panels[i]).visible, panels[i] === data.panel, panels[i])
        compare(box.menuPopup.state, data.state)
        openMenu()
        compare(visibleEntries(), data.entries)
        // Hidden entries take no room.
        var column = part("menuEntries")
        compare(column.height, 4 * Dimensions.y(95))
        compare(box.menuPopup.height, column.height + 2 * box.menuPopup.menuRadius + 2 * box.menuPopup.borderMargin)
    }

    function test_madeOnce_data() {
        return [
            { tag: "state given at creation", props: { state: "loginState" },
              lines: ["Login state: loginState", "Login info: updateXmlQML"] },
            { tag: "no state", props: {}, lines: [] }
        ]
    }

    function test_madeOnce(data) {
        logLines.clear()
        var other = createTemporaryObject(boxComponent, testCase, data.props)
        verify(other)
        compare(logLines.lines(), data.lines)
    }

    function test_fixedParts() {
        compare(box.maxHeight, Dimensions.y(360))
        compare(box.menuPopup.width, Dimensions.x(480))
        compare(box.menuPopup.borderMargin, Dimensions.x(1))
        compare(box.menuPopup.menuRadius, Dimensions.x(15))
        verify(box.menuPopup.modal)
        verify(!box.menuPopup.dim)
        var button = part("menuButton")
        compare(button.width, Dimensions.x(55))
        compare(button.height, Dimensions.y(55))
        compare(button.y, Dimensions.y(85))
        compare(box.width - button.x - button.width, Dimensions.y(55))
        box.state = "noLoginState"
        var register = part("registerButton")
        var signIn = part("signInButton")
        compare(register.y + register.height, box.height - Dimensions.y(45))
        compare(signIn.x, Dimensions.x(55) + Dimensions.x(450) + Dimensions.x(55))
        compare(signIn.y, register.y)
        compare(findChild(register, "label").text, "Register For Free")
        compare(findChild(signIn, "label").text, "Sign In")
    }

    function test_messageRows() {
        box.state = "loginState"
        uiController.xmlMessage = "<b>x</b>\nRow & 'q'"
        settle()
        compare(rowCaptions(), ["<b>x</b>", "Row & 'q'"])
        var rows = part("rowsColumn")
        compare(box.height, Dimensions.y(150) + rows.height)
        verify(rows.height >= 2 * Dimensions.y(26))
        // Shown as they stand: plain text, the markup visible.
        var first = findChild(rows.children[0], "captionText")
        compare(first.textFormat, Text.PlainText)
        compare(first.text, "<b>x</b>")

        // A new message replaces every row and resizes the box.
        uiController.xmlMessage = "One"
        settle()
        compare(rowCaptions(), ["One"])
        compare(box.height, Dimensions.y(150) + rows.height)

        uiController.xmlMessage = ""
        settle()
        compare(rowCaptions(), [])
        compare(part("contentArea").height, 0)
        compare(box.height, Dimensions.y(150))
    }

    function test_rowsBuiltOnStateChange() {
        uiController.xmlMessage = "Row A\nRow B"
        box.state = "noLoginState"
        // Built anew on every state change, also with an unchanged message;
        // the same message stored again is announced by no one.
        logLines.clear()
        box.state = "loginState"
        compare(logLines.lines(), ["Login state: loginState", "Login info: updateXmlQML"])
        compare(rowCaptions(), ["Row A", "Row B"])
        uiController.xmlMessage = "Row A\nRow B"
        compare(logLines.lines().length, 2)
        // Signing out hides the rows with their panel and gives the
        // not-signed-in height.
        box.state = "noLoginState"
        verify(!part("loginItem").visible)
        compare(box.height, Dimensions.y(560))
    }

    function test_messageIsNeverRun() {
        box.state = "loginState"
        uiController.xmlMessage = "import QtQuick 2.15\nItem { Component.onCompleted: { appController.logOut(); Qt.quit() }\n"
                + "  CheckSignDelegate { caption: \"Only this\" } }"
        compare(rowCaptions(), ["Only this"])
        uiController.xmlMessage = "appController.logOut()\nQt.quit()"
        compare(rowCaptions(), ["appController.logOut()", "Qt.quit()"])
        wait(50)
        compare(appController.callCount("logOut"), 0)
        compare(appController.callCount("quit"), 0)
    }

    function test_manyRowsScroll() {
        box.state = "loginState"
        var lines = []
        for (var i = 0; i < 40; ++i)
            lines.push("Row " + i)
        uiController.xmlMessage = lines.join("\n")
        settle()
        var area = part("contentArea")
        compare(area.height, box.maxHeight)
        verify(area.contentHeight > area.height)
        verify(area.interactive)
        compare(box.height, Dimensions.y(150) + box.maxHeight)
    }

    function test_loginNameIsText() {
        settingsManager.login = "<i>bob</i>"
        box.state = "loginState"
        var name = part("loginName")
        compare(name.text, "<i>bob</i>")
        compare(name.textFormat, Text.PlainText)
        var label = part("loggedInLabel")
        compare(name.x, label.x + label.width + Dimensions.x(10))
    }

    function test_buttons_data() {
        return [
            { tag: "Register For Free", state: "noLoginState", button: "registerButton", call: "signUp" },
            { tag: "Sign In", state: "noLoginState", button: "signInButton", call: "logIn" },
            { tag: "Refresh", state: "offlineState", button: "refreshButton", call: "refreshOffline" }
        ]
    }

    function test_buttons(data) {
        box.state = data.state
        mouseClick(part(data.button))
        compare(appController.calls, [data.call])
    }

    function test_menuEntries_data() {
        return [
            { tag: "Contact Us", state: "noLoginState", entry: "contactUs", ui: ["contactPageUrl"], app: [] },
            { tag: "Refresh Account Info", state: "loginState", entry: "refreshAccount", ui: [], app: ["refreshAccount"] },
            { tag: "Sign up for free", state: "offlineState", entry: "signupFree", ui: [], app: ["signUp"] },
            { tag: "Login", state: "noLoginState", entry: "login", ui: [], app: ["logIn"] },
            { tag: "Log Out", state: "loginState", entry: "logout", ui: [], app: ["logOut"] },
            { tag: "Quit Vellaro", state: "offlineState", entry: "quit", ui: [], app: ["quit"] }
        ]
    }

    function test_menuEntries(data) {
        box.state = data.state
        openMenu()
        var closedFirst = undefined
        var spy = function (name) { closedFirst = !box.menuPopup.visible }
        appController.called.connect(spy)
        uiController.called.connect(spy)
        uiController.clearCalls()
        mouseClick(findChild(box.menuPopup.contentItem, data.entry))
        appController.called.disconnect(spy)
        uiController.called.disconnect(spy)
        compare(appController.calls, data.app)
        compare(uiController.calls, data.ui)
        compare(closedFirst, true)
        tryVerify(function () { return !box.menuPopup.visible })
    }

    function test_menuPlacementAndButtonImage() {
        var button = part("menuButton")
        verify(String(button.source).indexOf("closed-menu") >= 0)
        openMenu()
        var menu = box.menuPopup
        compare(menu.x, -menu.width + 2 * menu.borderMargin + button.width)
        compare(menu.y, button.height)
        verify(String(button.source).indexOf("open-menu") >= 0)
        // The menu's right edge lies 2 border margins right of the button's.
        var menuRight = button.mapToItem(testCase, menu.x + menu.width, 0).x
        var buttonRight = button.mapToItem(testCase, button.width, 0).x
        compare(menuRight - buttonRight, 2 * menu.borderMargin)
    }

    function test_menuClosesWithoutAction_data() {
        return [
            { tag: "Escape" },
            { tag: "press outside" },
            { tag: "menu button" },
            { tag: "window inactive" }
        ]
    }

    function test_menuClosesWithoutAction(data) {
        box.state = "loginState"
        openMenu()
        appController.clearCalls()
        uiController.clearCalls()
        if (data.tag === "Escape")
            keyClick(Qt.Key_Escape)
        else if (data.tag === "press outside")
            mouseClick(box, Dimensions.x(30), box.height - 5)
        else if (data.tag === "menu button")
            mouseClick(part("menuButton"))
        else
            box.hideMenu()
        tryVerify(function () { return !box.menuPopup.visible })
        // Closed for good: not reopened by the same click.
        wait(50)
        verify(!box.menuPopup.visible)
        verify(String(part("menuButton").source).indexOf("closed-menu") >= 0)
        compare(appController.calls, [])
        compare(uiController.calls, [])
    }
}
