import QtQuick 2.15
import QtTest 1.15
import Singletons 1.0

// The tooltip the caller places (above or below the item, centred on it).
TestCase {
    id: testCase
    name: "HelpToolTip"
    when: windowShown
    visible: true

    property var tip: null

    function init() {
        var component = Qt.createComponent("qrc:/qml/Modules/HelpToolTip/HelpToolTip.qml")
        compare(component.status, Component.Ready, component.errorString())
        tip = createTemporaryObject(component, testCase)
        verify(tip)
    }

    function part(name) {
        return findChild(tip.contentItem, name)
    }

    // The composition root imports the folder and creates one of each by name.
    function test_folderImportGivesBothWindows() {
        var plain = createTemporaryQmlObject(
            'import "qrc:/qml/Modules/HelpToolTip"; HelpToolTip {}', testCase)
        verify(plain)
        compare(plain.isTopPos, true)
        var byScreen = createTemporaryQmlObject(
            'import "qrc:/qml/Modules/HelpToolTip"; HelpToolTipByScreen {}', testCase)
        verify(byScreen)
        verify(byScreen.vm)
    }

    function test_hiddenToolTipWindow() {
        compare(tip.visible, false)
        verify(tip.flags & Qt.ToolTip)
        verify(tip.flags & Qt.FramelessWindowHint)
        verify(Qt.colorEqual(tip.color, "transparent"))
        compare(tip.isTopPos, true)
        compare(tip.showTimer.interval, 500)
        compare(tip.showTimer.repeat, false)
        compare(tip.showTimer.running, false)
        var text = part("toolTipText")
        verify(Qt.colorEqual(text.color, "white"))
        compare(text.font.family, Appearance.fontInter.regular30.family)
        compare(text.font.pixelSize, Dimensions.y(30))
        compare(text.textFormat, Text.PlainText)
    }

    function test_aboveTheItem() {
        tip.showToolTip("Pause recording", 600, 400, 60)
        var text = part("toolTipText")
        compare(text.text, "Pause recording")
        compare(tip.isTopPos, true)
        compare(tip.width, Math.trunc(text.implicitWidth + Dimensions.x(30)))
        compare(tip.height, Math.trunc(text.implicitHeight + Dimensions.y(60)))
        compare(tip.x, Math.floor(600 - tip.width / 2 + 30))
        compare(tip.y, 400 - tip.height)

        var body = part("toolTipBody")
        verify(Qt.colorEqual(body.color, "black"))
        compare(body.radius, Dimensions.x(10))
        compare(body.y, 0)
        compare(body.width, tip.width)
        compare(body.height, tip.height - Dimensions.y(30))
        var pointer = part("toolTipPointer")
        compare(pointer.width, Dimensions.x(40))
        compare(pointer.height, Dimensions.x(40))
        compare(pointer.rotation, 45)
        compare(pointer.x, (body.width - pointer.width) / 2)
        compare(pointer.y, body.height - pointer.height + Dimensions.y(20))
        compare(text.x, Dimensions.x(15))
        compare(text.y, Dimensions.y(15))

        compare(tip.visible, false)
        tryCompare(tip, "visible", true, 3000)
    }

    function test_belowTheItem() {
        tip.showToolTipBottom("Microphone volume", 300, 200, 50, 44)
        compare(tip.isTopPos, false)
        compare(tip.x, Math.floor(300 - tip.width / 2 + 25))
        compare(tip.y, 244)
        var body = part("toolTipBody")
        compare(body.y, Dimensions.y(30))
        compare(body.height, tip.height - Dimensions.y(30))
        var pointer = part("toolTipPointer")
        compare(pointer.y, -Dimensions.y(20))
        compare(pointer.x, (body.width - pointer.width) / 2)
        tryCompare(tip, "visible", true, 3000)

        // Back above for the next request.
        tip.showToolTip("Stop", 300, 200, 50)
        compare(tip.isTopPos, true)
        compare(body.y, 0)
    }

    function test_hideBeforeTheDelayShowsNothing() {
        tip.showToolTip("Stop", 300, 200, 50)
        verify(tip.showTimer.running)
        tip.hideToolTip()
        compare(tip.showTimer.running, false)
        wait(700)
        compare(tip.visible, false)
    }

    function test_shownUntilHidden() {
        tip.showToolTip("Stop", 300, 200, 50)
        tryCompare(tip, "visible", true, 3000)
        wait(600)
        compare(tip.visible, true)
        tip.hideToolTip()
        compare(tip.visible, false)
    }

    function test_repeatedRequestsShowTheLatest() {
        tip.showToolTip("First", 100, 300, 40)
        tip.showToolTip("Second, longer", 500, 600, 40)
        tip.showToolTipBottom("Third", 900, 700, 40, 40)
        tryCompare(tip, "visible", true, 3000)
        compare(part("toolTipText").text, "Third")
        compare(tip.isTopPos, false)
        compare(tip.y, 740)
    }

    function test_neighbourAfterLeave() {
        tip.showToolTip("Stop", 300, 200, 50)
        tryCompare(tip, "visible", true, 3000)
        tip.hideToolTip()
        compare(tip.visible, false)
        tip.showToolTip("Pause", 360, 200, 50)
        compare(tip.visible, false)
        verify(tip.showTimer.running)
        tryCompare(tip, "visible", true, 3000)
        compare(tip.x, Math.floor(360 - tip.width / 2 + 25))
    }

    function test_longerTextWidensAndRecentres() {
        tip.showToolTip("Stop", 800, 500, 40)
        var shortWidth = tip.width
        compare(tip.x, Math.floor(800 - shortWidth / 2 + 20))
        tip.showToolTip("Stop the recording and open the player", 800, 500, 40)
        verify(tip.width > shortWidth)
        compare(tip.x, Math.floor(800 - tip.width / 2 + 20))
    }

    // Wholly on the item's screen: moved along the edge with its pointer
    // still at the item, or below an item at the top when its height is
    // known. Screens: A (0,0) 1920x1080, B (1920,0) 1280x1024.
    function test_staysOnTheItemsScreen_data() {
        var a = [0, 0, 1920, 1080], b = [1920, 0, 1280, 1024]
        return [
            { tag: "A's right edge", item: [1890, 500, 24, 35], screen: a, below: false },
            { tag: "A's left edge", item: [2, 500, 24, 35], screen: a, below: false },
            { tag: "A's top edge", item: [800, 4, 24, 35], screen: a, below: true },
            { tag: "A's top-right corner", item: [1890, 4, 24, 35], screen: a, below: true },
            { tag: "B's right edge", item: [3180, 300, 16, 35], screen: b, below: false },
            { tag: "B's left edge", item: [1926, 300, 16, 35], screen: b, below: false }
        ]
    }

    function test_staysOnTheItemsScreen(data) {
        var r = data.item
        tip.showToolTip("Background fill color percentage", r[0], r[1], r[2], r[3])
        var s = data.screen
        verify(tip.x >= s[0] && tip.y >= s[1] && tip.x + tip.width <= s[0] + s[2] && tip.y + tip.height <= s[1] + s[3],
               "the tooltip spans " + tip.x + "," + tip.y + " to " + (tip.x + tip.width) + "," + (tip.y + tip.height))
        compare(tip.isTopPos, !data.below)
        compare(tip.y, data.below ? r[1] + r[3] : r[1] - tip.height)
        // The pointer's middle over the item's.
        var pointer = part("toolTipPointer")
        var middle = tip.x + pointer.x + pointer.width / 2
        verify(Math.abs(middle - (r[0] + r[2] / 2)) <= 1, "the pointer's middle at " + middle)
        tryCompare(tip, "visible", true, 3000)
    }

    function test_markupShownAsText() {
        tip.showToolTip("<b>Webcam</b> & mic", 800, 500, 40)
        var text = part("toolTipText")
        compare(text.text, "<b>Webcam</b> & mic")
        compare(text.textFormat, Text.PlainText)
    }
}
