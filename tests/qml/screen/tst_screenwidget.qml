import QtQuick 2.15
import QtTest 1.15

TestCase {
    id: testCase
    name: "ScreenWidget"
    when: windowShown
    visible: true
    width: 1000
    height: 700

    readonly property string widgetUrl: "qrc:/qml/Modules/Screen/ScreenWidget.qml"

    // Catches every press the content lets through, the way the overlay
    // beneath it would.
    MouseArea {
        id: underneath
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property int presses: 0
        onPressed: presses++
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    property var widget: null
    property var spies: ({})

    function init() {
        var component = Qt.createComponent(widgetUrl)
        compare(component.status, Component.Ready, component.errorString())
        widget = createTemporaryObject(component, testCase, { width: testCase.width, height: testCase.height })
        verify(widget)
        spies = {}
        var names = ["runScreen", "runRec", "reload", "closeClicked"]
        for (var i = 0; i < names.length; ++i)
            spies[names[i]] = createTemporaryObject(spyComponent, testCase,
                                                    { target: widget, signalName: names[i] })
        underneath.presses = 0
    }

    function cleanup() {
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        var tip = findChild(widget, "helpToolTipByScreen")
        if (tip)
            tip.hideToolTip()
    }

    // Writes the eight rectangle properties in the overlay's order.
    function select(x, y, w, h, mx, my, mw, mh) {
        widget.selectRectangleX = x
        widget.selectRectangleY = y
        widget.selectRectangleWidth = w
        widget.selectRectangleHeight = h
        widget.actionMenuRectangleX = mx
        widget.actionMenuRectangleY = my
        widget.actionMenuRectangleWidth = mw
        widget.actionMenuRectangleHeight = mh
    }

    function showMenu() {
        select(100, 80, 640, 480, 100, 565, 344, 60)
        widget.actionMenuVisible = true
        var background = findChild(widget, "menuBackground")
        tryCompare(background, "opacity", 1)
    }

    function test_startsWithHelpBoxAndNoMenu() {
        var names = ["selectRectangleX", "selectRectangleY", "selectRectangleWidth",
                     "selectRectangleHeight", "actionMenuRectangleX", "actionMenuRectangleY",
                     "actionMenuRectangleWidth", "actionMenuRectangleHeight"]
        for (var i = 0; i < names.length; ++i)
            compare(widget[names[i]], 0, names[i])
        compare(widget.actionMenuVisible, false)
        compare(findChild(widget, "actionMenu").visible, false)
        compare(findChild(widget, "helpToolTipByScreen").visible, false)

        var box = findChild(widget, "helpBox")
        var text = findChild(widget, "helpText")
        compare(box.opacity, 0.9)
        verify(Qt.colorEqual(box.color, "#5511a7"))
        compare(box.radius, 15)
        compare(box.focus, false)
        compare(box.width, text.implicitWidth + 50)
        compare(box.height, text.implicitHeight + 50)
        fuzzyCompare(box.x + box.width / 2, widget.width / 2, 1)
        fuzzyCompare(box.y + box.height / 2, widget.height / 2, 1)
        compare(text.text,
                "Left Click & Drag to take a screenshot or video recording\n(Press ESC to cancel)")
        compare(text.lineCount, 2)
        verify(Qt.colorEqual(text.color, "#ffffff"))
        compare(text.font.pointSize, 15)
        compare(text.horizontalAlignment, Text.AlignHCenter)
        fuzzyCompare(text.x + text.width / 2, box.width / 2, 1)
    }

    function test_helpBoxOnlyWhileNothingSelected_data() {
        return [
            { tag: "nothing", w: 0, h: 0, opacity: 0.9 },
            { tag: "press that starts a selection", w: -1, h: -1, opacity: 0 },
            { tag: "width only", w: 10, h: 0, opacity: 0 },
            { tag: "height only", w: 0, h: 5, opacity: 0 },
            { tag: "negative width", w: -3, h: 0, opacity: 0 },
            { tag: "selection", w: 640, h: 480, opacity: 0 },
        ]
    }

    function test_helpBoxOnlyWhileNothingSelected(data) {
        var box = findChild(widget, "helpBox")
        select(200, 100, data.w, data.h, 0, 0, 0, 0)
        tryCompare(box, "opacity", data.opacity)
    }

    function test_helpBoxFadesOutAndBackIn() {
        var box = findChild(widget, "helpBox")
        select(200, 100, -1, -1, 0, 0, 0, 0)
        // The fade runs from where it stood: not at the end at once.
        verify(box.opacity > 0)
        tryCompare(box, "opacity", 0)
        select(0, 0, 0, 0, 0, 0, 0, 0)
        verify(box.opacity < 0.9)
        tryCompare(box, "opacity", 0.9)
    }

    function test_menuStandsWhereTheOverlayPutsIt() {
        select(200, 150, 640, 480, 200, 635, 344, 60)
        var menu = findChild(widget, "actionMenu")
        compare(menu.visible, false)
        widget.actionMenuVisible = true
        compare(menu.visible, true)
        compare(menu.x, 200)
        compare(menu.y, 635)
        compare(menu.width, 344)
        compare(menu.height, 60)

        var background = findChild(widget, "menuBackground")
        verify(Qt.colorEqual(background.color, "#ffffff"))
        compare(background.radius, 6)
        compare(background.width, 344)
        compare(background.height, 60)
        tryCompare(background, "opacity", 1)

        var label = findChild(widget, "sizeLabel")
        compare(label.text, "640x480")
        compare(label.font.pointSize, 19)
        verify(Qt.colorEqual(label.color, "black"))
        compare(label.horizontalAlignment, Text.AlignHCenter)
        compare(label.x, 344 - 142)
        compare(label.width, 142)
        compare(label.y + label.height / 2, 30)

        // A later write moves the menu and relabels it at once.
        select(10, 20, 1280, 720, 10, 745, 344, 60)
        compare(menu.x, 10)
        compare(menu.y, 745)
        compare(label.text, "1280x720")
    }

    function test_buttonsInOrderWithTheirLook() {
        showMenu()
        var expected = [
            { name: "cameraButton", icon: "qrc:/images/ScreenDialog/camera.svg" },
            { name: "videocameraButton", icon: "qrc:/images/ScreenDialog/video-camera.svg" },
            { name: "reloadButton", icon: "qrc:/images/ScreenDialog/reload-arrow.svg" },
            { name: "closeButton", icon: "qrc:/images/ScreenDialog/cross.svg" },
        ]
        var background = findChild(widget, "menuBackground")
        var row = findChild(widget, "buttonRow")
        compare(row.x, 10)
        compare(row.width, 344 - 10 - 142)
        var previousRight = 10 - 7
        for (var i = 0; i < expected.length; ++i) {
            var button = findChild(widget, expected[i].name)
            verify(button, expected[i].name)
            var pos = button.mapToItem(background, 0, 0)
            // Left to right, at least 7 apart, inside the row, centred vertically.
            verify(pos.x >= previousRight + 7, expected[i].name)
            previousRight = pos.x + 42
            verify(previousRight <= 10 + row.width, expected[i].name)
            compare(pos.y, 9, expected[i].name)
            compare(button.width, 42)
            compare(button.height, 42)
            compare(button.iconSource, expected[i].icon)
            var frame = findChild(button, "buttonBackground")
            compare(frame.radius, 6)
            compare(frame.border.width, 1)
            verify(Qt.colorEqual(frame.border.color, "#d7d7d7"))
            verify(Qt.colorEqual(frame.color, "transparent"))
            var image = button.children[1]
            compare(image.status, Image.Ready, expected[i].icon)
            compare(image.width, 24)
            compare(image.height, 24)
            compare(image.sourceSize.width, 24)
            compare(image.sourceSize.height, 24)
            compare(image.fillMode, Image.PreserveAspectFit)
            compare(image.x, 9)
            compare(image.y, 9)
        }
    }

    function test_hoverFillsTheButton() {
        showMenu()
        var button = findChild(widget, "reloadButton")
        var frame = findChild(button, "buttonBackground")
        mouseMove(button, 21, 21)
        tryVerify(function() { return Qt.colorEqual(frame.color, "#F3E8FF") })
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        tryVerify(function() { return Qt.colorEqual(frame.color, "transparent") })
    }

    function test_eachButtonEmitsItsSignal_data() {
        return [
            { tag: "screenshot", button: "cameraButton", signal: "runScreen" },
            { tag: "video", button: "videocameraButton", signal: "runRec" },
            { tag: "new area", button: "reloadButton", signal: "reload" },
            { tag: "cancel", button: "closeButton", signal: "closeClicked" },
        ]
    }

    function test_eachButtonEmitsItsSignal(data) {
        showMenu()
        mouseClick(findChild(widget, data.button), 21, 21)
        for (var name in spies)
            compare(spies[name].count, name === data.signal ? 1 : 0, name)
        compare(underneath.presses, 0)
        // The content never writes what the overlay owns.
        compare(widget.selectRectangleWidth, 640)
        compare(widget.actionMenuVisible, true)
    }

    function test_pressesElsewhereReachTheOverlay_data() {
        return [
            { tag: "left margin", x: 100 + 4, y: 565 + 30 },
            { tag: "gap between buttons", x: 100 + 55, y: 565 + 30 },
            { tag: "strip above the buttons", x: 100 + 30, y: 565 + 3 },
            { tag: "size label", x: 100 + 272, y: 565 + 30 },
            { tag: "help box", x: 500, y: 350 },
            { tag: "selection", x: 300, y: 200 },
        ]
    }

    function test_pressesElsewhereReachTheOverlay(data) {
        showMenu()
        widget.selectRectangleWidth = 0
        widget.selectRectangleHeight = 0  // the help box back in place
        mousePress(testCase, data.x, data.y)
        mouseRelease(testCase, data.x, data.y)
        compare(underneath.presses, 1)
        for (var name in spies)
            compare(spies[name].count, 0, name)
    }

    function test_toolTipAfterDelayAboveTheButton() {
        showMenu()
        var tip = findChild(widget, "helpToolTipByScreen")
        var text = findChild(tip, "toolTipText")
        var button = findChild(widget, "videocameraButton")
        verify(tip.flags & Qt.ToolTip)
        verify(tip.flags & Qt.FramelessWindowHint)
        verify(Qt.colorEqual(tip.color, "transparent"))
        compare(tip.showTimer.interval, 500)
        compare(tip.showTimer.repeat, false)

        mouseMove(button, 21, 21)
        compare(text.text, "Start video recording")
        verify(tip.showTimer.running)
        compare(tip.visible, false)
        tryCompare(tip, "visible", true, 3000)

        compare(tip.width, Math.trunc(text.implicitWidth + 15))
        compare(tip.height, Math.trunc(text.implicitHeight + 30))
        var global = button.mapToGlobal(0, 0)
        compare(tip.x, Math.floor(global.x + 21 - tip.width / 2))
        compare(tip.y, Math.floor(global.y - tip.height + 5))
        verify(Qt.colorEqual(text.color, "white"))
        compare(text.x, 7)
        compare(text.y, 7)
        var body = findChild(tip.contentItem, "toolTipBody")
        verify(Qt.colorEqual(body.color, "black"))
        compare(body.radius, 5)
        compare(body.width, tip.width)
        compare(body.height, tip.height - 15)
        compare(body.y, 0)
        var pointer = findChild(tip.contentItem, "toolTipPointer")
        compare(pointer.width, 20)
        compare(pointer.height, 20)
        compare(pointer.rotation, 54)
        fuzzyCompare(pointer.x + 10, body.width / 2, 0.5)
        compare(pointer.y, body.height - 10)

        // A click leaves the tooltip alone.
        mouseClick(button, 21, 21)
        compare(spies.runRec.count, 1)
        compare(tip.visible, true)

        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        compare(tip.visible, false)
        compare(tip.showTimer.running, false)
    }

    function test_leavingEarlyShowsNothing() {
        showMenu()
        var tip = findChild(widget, "helpToolTipByScreen")
        mouseMove(findChild(widget, "cameraButton"), 21, 21)
        verify(tip.showTimer.running)
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        compare(tip.showTimer.running, false)
        wait(700)
        compare(tip.visible, false)
    }

    function test_nextButtonRestartsTheDelay_data() {
        return [
            { tag: "through the gap", viaGap: true },
            // Hover reaches the new button before it leaves the old one.
            { tag: "straight across", viaGap: false },
        ]
    }

    function test_nextButtonRestartsTheDelay(data) {
        showMenu()
        var tip = findChild(widget, "helpToolTipByScreen")
        var text = findChild(tip, "toolTipText")
        var first = findChild(widget, "cameraButton")
        var second = findChild(widget, "videocameraButton")
        mouseMove(first, 21, 21)
        tryCompare(tip, "visible", true, 3000)
        compare(text.text, "Take a screenshot")
        if (data.viaGap) {
            mouseMove(first, 42 + 3, 21)
            compare(tip.visible, false)
        }
        mouseMove(second, 21, 21)
        compare(text.text, "Start video recording")
        compare(tip.visible, false)
        verify(tip.showTimer.running)
        tryCompare(tip, "visible", true, 3000)
        var global = second.mapToGlobal(0, 0)
        compare(tip.x, Math.floor(global.x + 21 - tip.width / 2))
        compare(tip.y, Math.floor(global.y - tip.height + 5))
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        compare(tip.visible, false)
    }

    function test_toolTipGoesWithTheMenu() {
        showMenu()
        var tip = findChild(widget, "helpToolTipByScreen")
        mouseMove(findChild(widget, "reloadButton"), 21, 21)
        tryCompare(tip, "visible", true, 3000)
        // The overlay clears the selection (new area, capture or cancel).
        widget.actionMenuVisible = false
        compare(tip.visible, false)
        compare(tip.showTimer.running, false)
    }

    function test_menuFadesInEachTimeItShows() {
        var background = findChild(widget, "menuBackground")
        select(100, 80, 640, 480, 100, 565, 344, 60)
        compare(background.opacity, 0)
        widget.actionMenuVisible = true
        verify(background.opacity < 1)
        tryCompare(background, "opacity", 1)
        widget.actionMenuVisible = false
        tryCompare(background, "opacity", 0)
        widget.actionMenuVisible = true
        verify(background.opacity < 1)
        tryCompare(background, "opacity", 1)
    }
}
