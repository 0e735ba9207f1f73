import QtQuick 2.15
import QtTest 1.15
import ViewModel 1.0

// The tooltip that places itself on the item's screen. Screens of the
// harness: A (0,0) 1920x1080 and B (1920,0) 1280x1024.
TestCase {
    id: testCase
    name: "HelpToolTipByScreen"
    when: windowShown
    visible: true

    property var tip: null

    function init() {
        var component = Qt.createComponent("qrc:/qml/Modules/HelpToolTip/HelpToolTipByScreen.qml")
        compare(component.status, Component.Ready, component.errorString())
        tip = createTemporaryObject(component, testCase)
        verify(tip)
    }

    function part(name) {
        return findChild(tip.contentItem, name)
    }

    function checkAbove() {
        var body = part("toolTipBody")
        var pointer = part("toolTipPointer")
        compare(body.y, 0)
        compare(body.height, tip.height - Dimensions.y(30))
        compare(pointer.y, body.height - pointer.height + Dimensions.y(20))
    }

    function checkBelow() {
        var body = part("toolTipBody")
        var pointer = part("toolTipPointer")
        compare(body.y, Dimensions.y(30))
        compare(body.height, tip.height - Dimensions.y(30))
        compare(pointer.y, -Dimensions.y(20))
    }

    function test_hiddenToolTipWindow() {
        compare(tip.visible, false)
        verify(tip.flags & Qt.ToolTip)
        verify(tip.flags & Qt.FramelessWindowHint)
        verify(Qt.colorEqual(tip.color, "transparent"))
        compare(tip.vm.side, HelpToolTipViewModel.BOTTOM)
        compare(tip.showTimer.interval, 500)
        compare(tip.showTimer.repeat, false)
        compare(tip.showTimer.running, false)
        var pointer = part("toolTipPointer")
        compare(pointer.rotation, 45)
        compare(pointer.width, Dimensions.x(40))
    }

    function test_aboveAndCentredWhenThereIsRoom() {
        tip.showToolTip("Take a screenshot", 800, 500, 60, 60)
        var text = part("toolTipText")
        compare(tip.width, Math.trunc(text.implicitWidth + Dimensions.x(30)))
        compare(tip.height, Math.trunc(text.implicitHeight + Dimensions.y(60)))
        compare(tip.vm.side, HelpToolTipViewModel.TOP)
        compare(tip.y, 500 - tip.height)
        compare(tip.x, 800 - Math.trunc((tip.width - 60) / 2))
        // The pointer stands at the item's left edge.
        compare(tip.vm.pointXPos, 800 - tip.x)
        compare(part("toolTipPointer").x, 800 - tip.x + Dimensions.x(6))
        checkAbove()
        compare(tip.visible, false)
        tryCompare(tip, "visible", true, 3000)
    }

    function test_nearTheTopEdgeOpensBelow() {
        tip.showToolTip("Record", 800, 5, 40, 40)
        compare(tip.vm.side, HelpToolTipViewModel.BOTTOM)
        compare(tip.y, 45)
        checkBelow()
        tryCompare(tip, "visible", true, 3000)
    }

    function test_nearTheRightEdgeKeepsToTheScreen_data() {
        return [
            { tag: "screen A", x: 1900, y: 500, right: 1920 },
            { tag: "screen B", x: 3185, y: 600, right: 3200 },
        ]
    }

    function test_nearTheRightEdgeKeepsToTheScreen(data) {
        tip.showToolTip("Open the gallery of captures", data.x, data.y, 15, 15)
        compare(tip.x, data.right - tip.width)
        compare(tip.vm.pointXPos, data.x - tip.x)
        compare(part("toolTipPointer").x, data.x - tip.x + Dimensions.x(6))
        compare(tip.y, data.y - tip.height)
        checkAbove()
    }

    function test_nearTheLeftEdgeKeepsToTheScreen() {
        tip.showToolTip("Open the gallery of captures", 1925, 600, 15, 15)
        compare(tip.x, 1920)
        compare(tip.vm.pointXPos, 5)
        compare(part("toolTipPointer").x, 5 + Dimensions.x(6))
    }

    function test_noScreenKeepsThePreviousPlace() {
        tip.showToolTip("Record", 800, 5, 40, 40)
        var x = tip.x, y = tip.y
        // Below screen B: no screen under the item's centre.
        tip.showToolTip("Settings", 2500, 1500, 40, 40)
        compare(part("toolTipText").text, "Settings")
        compare(tip.x, x)
        compare(tip.y, y)
        compare(tip.vm.side, HelpToolTipViewModel.BOTTOM)
        checkBelow()
        tryCompare(tip, "visible", true, 3000)
    }

    function test_hideBeforeTheDelayShowsNothing() {
        tip.showToolTip("Record", 800, 500, 40, 40)
        tip.hideToolTip()
        compare(tip.showTimer.running, false)
        wait(700)
        compare(tip.visible, false)
    }

    function test_placedForTheNewTextsSize() {
        tip.showToolTip("Pin", 1000, 500, 40, 40)
        var shortWidth = tip.width
        tip.showToolTip("Pin it to stay maximized", 1000, 500, 40, 40)
        verify(tip.width > shortWidth)
        compare(tip.x, 1000 - Math.trunc((tip.width - 40) / 2))
        compare(tip.y, 500 - tip.height)
    }
}
