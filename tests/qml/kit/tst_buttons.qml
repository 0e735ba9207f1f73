import QtQuick 2.15
import QtTest 1.15
import ComponentsBase 1.0

TestCase {
    id: testCase
    name: "Buttons"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Component {
        id: buttonComponent
        ButtonBase {
            x: 100; y: 150
            width: 60; height: 60
        }
    }

    Component {
        id: rowComponent
        ButtonTextBase {
            x: 0; y: 0
            width: 300; height: 50
        }
    }

    function cleanup() {
        mouseMove(testCase, 390, 290)
    }

    function test_hoverColour() {
        var button = createTemporaryObject(buttonComponent, testCase)
        verify(Qt.colorEqual(button.background.color, "white"))
        mouseMove(button, 30, 30)
        tryVerify(function() { return Qt.colorEqual(button.background.color, "#F3E8FF") })
        mouseMove(testCase, 390, 290)
        tryVerify(function() { return Qt.colorEqual(button.background.color, "white") })
        button.backgroundBaseColor = "#123456"
        verify(Qt.colorEqual(button.background.color, "#123456"))
        verify(button.mainMouseArea.hoverEnabled)
        verify(button.mainMouseArea.propagateComposedEvents)
        compare(button.icon.fillMode, Image.PreserveAspectFit)
        compare(button.icon.sourceSize.width, 60)
    }

    function test_toolTipShownAfterDelayWhileHovered() {
        var button = createTemporaryObject(buttonComponent, testCase, { toolTip: "Record" })
        var tip = findChild(button, "toolTip")
        verify(tip)
        compare(tip.delay, 500)
        compare(tip.timeout, 5000)
        compare(button.toolTipTimeout, 5000)
        mouseMove(button, 30, 30)
        verify(!tip.opened)
        tryVerify(function() { return tip.opened }, 3000)
        compare(tip.contentItem.color, "#ffffff")
        compare(tip.contentItem.text, "Record")
        // The pointer is centred under the bubble.
        compare(button.toolTipPointPosition, Math.floor((tip.width - Dimensions.x(40)) / 2))
        mouseMove(testCase, 390, 290)
        tryVerify(function() { return !tip.opened }, 3000)
    }

    function test_toolTipClosesAfterTimeout() {
        var button = createTemporaryObject(buttonComponent, testCase, { toolTip: "Stop" })
        var tip = findChild(button, "toolTip")
        button.toolTipTimeout = 300
        mouseMove(button, 30, 30)
        tryVerify(function() { return tip.opened }, 3000)
        tryVerify(function() { return !tip.opened }, 3000)
        verify(button.mainMouseArea.containsMouse)
    }

    function test_emptyToolTipNeverShows() {
        var button = createTemporaryObject(buttonComponent, testCase)
        var tip = findChild(button, "toolTip")
        compare(button.toolTip, "")
        mouseMove(button, 30, 30)
        wait(800)
        verify(!tip.opened)
    }

    function test_menuRow() {
        var row = createTemporaryObject(rowComponent, testCase)
        row.text.text = "Settings"
        compare(row.text.font.pixelSize, Dimensions.y(40))
        compare(row.icon.x, Dimensions.x(30))
        compare(row.icon.width, Dimensions.x(40))
        compare(row.text.x, Dimensions.x(30) + Dimensions.x(40) + Dimensions.x(16))
        compare(row.text.width, 300 - row.text.x - Dimensions.x(10))
        var background = row.children[0]
        verify(Qt.colorEqual(background.color, "white"))
        mouseMove(row, 150, 25)
        tryVerify(function() { return Qt.colorEqual(background.color, "#F3E8FF") })
    }
}
