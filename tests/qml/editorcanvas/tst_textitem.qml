import QtQuick 2.15
import QtTest 1.15
import Singletons 1.0

// The text box: placement, typing, size following the text, styles, history
// and the text the canvas draws once it is deselected.
TestCase {
    id: testCase
    name: "TextItem"
    when: windowShown
    visible: true
    width: 800
    height: 600

    property var canvas: null
    property var panel: null
    property var picture: null
    readonly property int border: Dimensions.x(40)

    Component {
        id: panelComponent
        FakeStylePanel {}
    }

    Component {
        id: pictureComponent
        Rectangle { width: 800; height: 600; color: "white" }
    }

    function init() {
        EditorSettingsManager.updateSettings("text", {
            "fontColor": "#FF0000", "fontName": "Arial", "fontBold": false, "fontItalic": false,
            "fontUnderline": false, "fontSize": Dimensions.y(32)
        })
        panel = createTemporaryObject(panelComponent, testCase)
        picture = createTemporaryObject(pictureComponent, testCase)
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorEngin/EditorCanvas.qml")
        canvas = createTemporaryObject(component, picture, {
            "width": 800, "height": 600, "settingsPanel": panel, "editorItemName": "TextEditorItem.qml",
            "itemWidth": Dimensions.x(150), "itemHeight": Dimensions.y(150)
        })
        canvas.initHistory()
        panel.canvas = canvas
    }

    function placeBox(x, y) {
        mouseClick(canvas, x, y)
        return canvas.editorItems[canvas.editorItems.length - 1]
    }

    function type(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i))
    }

    function corners(box) {
        var s = box.getState()
        return [s.p1x, s.p1y, s.p2x, s.p2y]
    }

    // The pointer leaves the box first: resting on it, the next frame's hover
    // would select the box again.
    function deselect() {
        mouseMove(canvas, 790, 590)
        canvas.hideItemHandlers()
        canvas.isFixedComponent = false
        wait(0)
    }

    function test_newBoxIsReadyForTyping() {
        var box = placeBox(100, 120)
        compare(box.itemType, "text")
        compare(corners(box), [100, 120, 100 + Dimensions.x(150), 120 + Dimensions.y(150)])
        verify(box.isHandlersVisible)
        verify(box.textEdit.visible)
        verify(box.textEdit.activeFocus)
        verify(canvas.isFixedComponent)
        verify(panel.shown)
        compare(panel.currentItemId, box.itemId)
        compare(panel.fontColor, "#FF0000")
        compare(panel.fontSize, Dimensions.y(32))
        compare(canvas.__history.length, 2)
        // Above the corner, a little lower than the other kinds.
        var g = canvas.mapToGlobal(100, 120)
        compare(panel.x, g.x - Dimensions.x(50))
        compare(panel.y, g.y - panel.maxDialogHeight() + Dimensions.y(10))
        compare(JSON.stringify(box.getState()),
                '{"type":"text","text":"","fontColor":"#FF0000","fontName":"Arial","fontBold":false,' +
                '"fontItalic":false,"fontUnderline":false,"fontSize":' + Dimensions.y(32) + ',"p1x":100,"p1y":120,' +
                '"p2x":' + (100 + Dimensions.x(150)) + ',"p2y":' + (120 + Dimensions.y(150)) + '}')
    }

    function test_boxFollowsTheText() {
        var box = placeBox(100, 120)
        type("abc")
        var edit = box.textEdit
        compare(edit.text, "abc")
        compare(corners(box), [100, 120, 100 + edit.implicitWidth + 2 * border, 120 + edit.implicitHeight + 2 * border])
        var wide = corners(box)[2]
        type(" defgh")
        verify(corners(box)[2] > wide)
        keyClick(Qt.Key_Return)
        type("x")
        compare(corners(box)[3], 120 + edit.implicitHeight + 2 * border)
        // Emptying the text keeps the last size.
        var last = corners(box)
        edit.selectAll()
        keyClick(Qt.Key_Backspace)
        compare(edit.text, "")
        compare(corners(box), last)
    }

    function test_typingIsOneStepOnDeselect() {
        var box = placeBox(100, 120)
        var length = canvas.__history.length
        type("hello")
        compare(canvas.__history.length, length)
        deselect()
        tryCompare(canvas.__history, "length", length + 1)
        verify(!box.textEdit.visible)
        compare(canvas.__history[canvas.__history.length - 1][0].text, "hello")

        // Selected again and left without typing: no step.
        box.showHandlers()
        deselect()
        wait(50)
        compare(canvas.__history.length, length + 1)

        canvas.undo()
        compare(canvas.editorItems[0].text, "")
        canvas.redo()
        compare(canvas.editorItems[0].text, "hello")
        compare(canvas.editorItems[0].isHandlersVisible, false)
    }

    function test_deleteKey() {
        var box = placeBox(100, 120)
        type("ab")
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Delete)
        compare(box.text, "a")
        compare(canvas.editorItems.length, 1)
        keyClick(Qt.Key_Backspace)
        keyClick(Qt.Key_Delete)
        compare(canvas.editorItems.length, 0)
    }

    function test_fontStylesFromThePanel() {
        var box = placeBox(100, 120)
        type("Size")
        var width = corners(box)[2]
        var length = canvas.__history.length
        panel.fontSize = Dimensions.y(32) + Dimensions.y(4)
        compare(box.fontSize, Dimensions.y(32) + Dimensions.y(4))
        compare(box.textEdit.font.pointSize, Dimensions.y(32) + Dimensions.y(4))
        verify(corners(box)[2] > width)
        // The typing is a step of its own, then the size.
        compare(canvas.__history.length, length + 2)
        compare(canvas.__history[length][0].text, "Size")
        compare(canvas.__history[length][0].fontSize, Dimensions.y(32))
        compare(EditorSettingsManager.getSettingValue("text", "fontSize"), Dimensions.y(32) + Dimensions.y(4))
        panel.fontBold = true
        panel.fontColor = "#0000FF"
        compare(box.fontBold, true)
        compare(box.textEdit.color, "#0000ff")
        compare(canvas.__history.length, length + 4)
        panel.dotsMouseArea.hoveredChanged()
        compare(panel.currentElementType, "text")
    }

    // A size at or below zero is no font: the box keeps to the panel's range.
    function test_fontSizeIsClamped() {
        var box = placeBox(100, 120)
        panel.fontSize = -6
        compare(box.fontSize, Dimensions.y(8))
        panel.fontSize = 100000
        compare(box.fontSize, Dimensions.y(400))
        // Point sizes are whole numbers, in the item and in its state.
        panel.fontSize = 20.6
        compare(box.fontSize, 21)
        compare(box.getState().fontSize, 21)
    }

    function test_clickOnTextFoldsThePanel() {
        var box = placeBox(100, 120)
        type("fold me")
        panel.currentElementType = "text"
        mouseClick(box.textEdit, 5, 5)
        compare(panel.currentElementType, "")
        compare(box.text, "fold me")
    }

    function redPixels(image, x0, y0, x1, y1) {
        var count = 0
        for (var y = y0; y < y1; y += 1) {
            for (var x = x0; x < x1; x += 1) {
                var c = image.pixel(x, y)
                if (c.r > 0.7 && c.g < 0.4 && c.b < 0.4)
                    count += 1
            }
        }
        return count
    }

    function test_deselectedTextIsDrawn() {
        var box = placeBox(100, 120)
        type("Wide")
        var c = corners(box)
        deselect()
        var image
        tryVerify(function () {
            image = grabImage(picture)
            return redPixels(image, c[0] + border, c[1] + border, c[2] - border, c[3] - border) > 20
        })
        // Nothing red outside the text's place.
        compare(redPixels(image, c[2] + 2, c[1], c[2] + 60, c[3]), 0)
    }

    Text {
        id: familyProbe
        visible: false
    }

    // The family the box's editor shows its text in.
    function shownFamily(box) {
        familyProbe.font = box.textEdit.font
        familyProbe.text = "x"
        return familyProbe.fontInfo.family
    }

    function test_boldItalicFontIsUsed() {
        var box = placeBox(100, 120)
        compare(box.fontName, "Arial")
        compare(box.canvasFont(), '  ' + Dimensions.y(32) + 'pt "' + shownFamily(box) + '"')
        box.fontBold = true
        box.fontItalic = true
        compare(box.canvasFont(), 'bold italic ' + Dimensions.y(32) + 'pt "' + shownFamily(box) + '"')
        type("Bold")
        var c = corners(box)
        deselect()
        tryVerify(function () {
            return redPixels(grabImage(picture), c[0] + border, c[1] + border, c[2] - border, c[3] - border) > 20
        })
    }

    function test_underlineUnderEveryLine() {
        var box = placeBox(100, 120)
        box.fontUnderline = true
        type("ab")
        keyClick(Qt.Key_Return)
        type("cd")
        var edit = box.textEdit
        var lineHeight = edit.contentHeight / edit.lineCount
        var left = box.getState().p1x + border, top = box.getState().p1y + border
        deselect()
        var thickness = lineHeight / 15
        var image
        tryVerify(function () {
            image = grabImage(picture)
            var y = Math.floor(top + lineHeight - thickness - Dimensions.x(1) + thickness / 2)
            return redPixels(image, left, y, left + 3, y + 1) === 3
        })
        var y2 = Math.floor(top + 2 * lineHeight - thickness - Dimensions.x(1) + thickness / 2)
        compare(redPixels(image, left, y2, left + 3, y2 + 1), 3)
    }

    function test_bodyDragMovesTheBox() {
        var box = placeBox(100, 120)
        type("move")
        deselect()
        var before = corners(box)
        mousePress(canvas, before[0] + 5, before[1] + 5)
        mouseMove(canvas, before[0] + 25, before[1] + 15, -1, Qt.LeftButton)
        mouseMove(canvas, before[0] + 45, before[1] + 35, -1, Qt.LeftButton)
        mouseRelease(canvas, before[0] + 45, before[1] + 35)
        compare(corners(box), [before[0] + 40, before[1] + 30, before[2] + 40, before[3] + 30])
        compare(box.textEdit.x, before[0] + 40 + border)
    }
}
