import QtQuick 2.15
import QtTest 1.15
import Singletons 1.0

// The comment bubble: tail side and seat, creation, reshaping, growth with
// the text, history fidelity and its drawing.
TestCase {
    id: testCase
    name: "NoteItem"
    when: windowShown
    visible: true
    width: 900
    height: 700

    property var canvas: null
    property var panel: null
    property var picture: null
    readonly property int baseY: Dimensions.y(50)
    readonly property int border: Dimensions.x(40)
    readonly property real half: Dimensions.x(20) / 2

    Component {
        id: panelComponent
        FakeStylePanel {}
    }

    Component {
        id: pictureComponent
        Rectangle { width: 900; height: 700; color: "#00FF00" }
    }

    function init() {
        EditorSettingsManager.updateSettings("note", {
            "fillColor": "#FFFFFF", "strokeColor": "#FF0000", "opacityValue": 100, "fontColor": "#FF0000",
            "fontName": "Arial", "fontBold": false, "fontItalic": false, "fontUnderline": false,
            "fontSize": Dimensions.y(32), "widthValue": Dimensions.x(480), "heightValue": Dimensions.y(200)
        })
        panel = createTemporaryObject(panelComponent, testCase)
        picture = createTemporaryObject(pictureComponent, testCase)
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorEngin/EditorCanvas.qml")
        canvas = createTemporaryObject(component, picture, {
            "width": 900, "height": 700, "settingsPanel": panel, "editorItemName": "NoteEditorItem.qml",
            "itemWidth": Dimensions.x(480), "itemHeight": Dimensions.y(200)
        })
        canvas.initHistory()
        panel.canvas = canvas
    }

    function handle(note, name) {
        for (var i = 0; i < note.handles.length; ++i) {
            if (note.handles[i].objectName === name)
                return note.handles[i]
        }
        return null
    }

    function pos(note, name) {
        var h = handle(note, name)
        return [h.x, h.y]
    }

    function deselect() {
        mouseMove(canvas, 890, 690)
        canvas.hideItemHandlers()
        canvas.isFixedComponent = false
        wait(0)
    }

    function test_clickMakesABubbleUnderTheSpot() {
        // The tip's centre at the spot clicked.
        mouseClick(canvas, 100 + half, 100 + half)
        var note = canvas.editorItems[0]
        compare(note.itemType, "note")
        compare(canvas.__history.length, 2)
        compare(pos(note, "point0"), [100, 100])
        compare(pos(note, "point1"), [100, 100 + baseY])
        // The bubble spans the size it was created with from the tip down, so
        // the body under the tail is baseY less high than that.
        compare(pos(note, "point2"), [100 + Dimensions.x(480), 100 + Dimensions.y(200)])
        compare(handle(note, "point2").y - handle(note, "point1").y, Dimensions.y(200) - baseY)
        compare(note.lastSide, 1)
        compare(pos(note, "point01"), [100 + Dimensions.x(480) / 3, 100 + baseY])
        compare(pos(note, "point02"), [100 + 2 * Dimensions.x(480) / 3, 100 + baseY])
        verify(note.textEdit.activeFocus)
        verify(canvas.isFixedComponent)
        verify(panel.shown)
        compare(note.opacityValue, 100)
        compare(Object.keys(note.getState()).join(","),
                "type,text,fillColor,strokeColor,fontColor,fontName,fontBold,fontItalic,fontUnderline,fontSize," +
                "opacityValue,lastSide,p0x,p0y,p01x,p01y,p02x,p02y,p1x,p1y,p2x,p2y,p3x,p3y,p4x,p4y")
    }

    function test_dragAboveMovesTheTailToTheBottom() {
        mousePress(canvas, 400 + half, 500 + half)
        mouseMove(canvas, 380 + half, 450 + half, -1, Qt.LeftButton)
        mouseMove(canvas, 300 + half, 150 + half, -1, Qt.LeftButton)
        mouseMove(canvas, 310 + half, 160 + half, -1, Qt.LeftButton)
        mouseRelease(canvas, 310 + half, 160 + half)
        var note = canvas.editorItems[0]
        compare(pos(note, "point0"), [400, 500])
        compare(pos(note, "point1"), [310, 160 + baseY])
        compare(pos(note, "point2"), [310 + Dimensions.x(480), 160 + baseY + Dimensions.y(200)])
        compare(note.lastSide, 5)
        compare(handle(note, "point01").y, 160 + baseY + Dimensions.y(200))
        compare(canvas.__history.length, 2)
    }

    // Body from (200, 200) to (400, 300); the tip moves around it.
    // Made at any spot, a bubble lies wholly on the canvas at its size: near
    // the left or right edge the body moves in, near the bottom it turns
    // above the pointer, and the tail still points at the spot.
    function test_newBubbleLiesOnTheCanvas_data() {
        // Points as the handles' corners; the pointer is at their centres,
        // half a handle further, except where it stands at the very corner.
        var w = Dimensions.x(480), h = Dimensions.y(200)
        return [
            { tag: "click near the right edge", press: [880 + half, 100 + half], body: [900 - 2 * half - w, 100 + baseY],
              height: h - baseY, side: 1, tip: [880, 100] },
            { tag: "click near the bottom edge", press: [100 + half, 690 + half], body: [100, 690 - h],
              height: h - baseY, side: 5, tip: [100, 690] },
            { tag: "click in the bottom right corner", press: [899, 699], body: [900 - 2 * half - w, 699 - half - h],
              height: h - baseY, side: 5, tip: [900 - 2 * half, 700 - 2 * half] },
            { tag: "dragged beyond the left edge", press: [300 + half, 300 + half], to: [-60 + half, 320 + half],
              body: [0, 320 + baseY], height: h, side: 1, tip: [300, 300] },
            { tag: "dragged near the bottom right corner", press: [300 + half, 100 + half], to: [860 + half, 680 + half],
              body: [900 - 2 * half - w, 680 - baseY - h], height: h, side: 1, tip: [300, 100] }
        ]
    }

    function test_newBubbleLiesOnTheCanvas(data) {
        if (data.to) {
            mousePress(canvas, data.press[0], data.press[1])
            mouseMove(canvas, (data.press[0] + data.to[0]) / 2, (data.press[1] + data.to[1]) / 2, -1, Qt.LeftButton)
            mouseMove(canvas, data.to[0], data.to[1], -1, Qt.LeftButton)
            mouseRelease(canvas, data.to[0], data.to[1])
        } else {
            mouseClick(canvas, data.press[0], data.press[1])
        }
        var note = canvas.editorItems[0]
        compare(pos(note, "point0"), data.tip)
        compare(pos(note, "point1"), data.body)
        compare(pos(note, "point2"), [data.body[0] + Dimensions.x(480), data.body[1] + data.height])
        compare(note.lastSide, data.side)
        // Every handle and the outline (drawn about the handles' centres) inside.
        for (var i = 0; i < note.handles.length; ++i) {
            var hd = note.handles[i]
            verify(hd.x >= 0 && hd.y >= 0 && hd.x + hd.width <= canvas.width && hd.y + hd.height <= canvas.height,
                   hd.objectName + " at " + hd.x + "," + hd.y)
        }
        for (var k = 0; k < note.points.length; ++k) {
            var p = note.points[k]
            verify(p[0] >= half && p[1] >= half && p[0] <= canvas.width - half && p[1] <= canvas.height - half,
                   "outline point " + p)
        }
    }

    function test_tailSideAndSeat_data() {
        return [
            { tag: "above", tip: [300, 100], side: 1,
              b1: [200 + 200 / 3, 200], b2: [200 + 400 / 3, 200], horizontal: true },
            { tag: "on the top edge line", tip: [500, 200], side: 1,
              b1: [200 + 200 / 3, 200], b2: [200 + 400 / 3, 200], horizontal: true },
            { tag: "left", tip: [100, 250], side: 2,
              b1: [200, 200 + 100 / 3], b2: [200, 200 + 200 / 3], horizontal: false },
            { tag: "right", tip: [500, 250], side: 3,
              b1: [400, 200 + 100 / 3], b2: [400, 200 + 200 / 3], horizontal: false },
            { tag: "inside", tip: [300, 250], side: 4, b1: [300, 250], b2: [300, 250] },
            { tag: "below", tip: [300, 400], side: 5,
              b1: [200 + 200 / 3, 300], b2: [200 + 400 / 3, 300], horizontal: true },
            { tag: "below left", tip: [50, 450], side: 5,
              b1: [200 + 200 / 3, 300], b2: [200 + 400 / 3, 300], horizontal: true }
        ]
    }

    function test_tailSideAndSeat(data) {
        mouseClick(canvas, 600, 500)
        var note = canvas.editorItems[0]
        var p0 = handle(note, "point0"), p1 = handle(note, "point1"), p2 = handle(note, "point2")
        p1.x = 200; p1.y = 200
        p2.x = 400; p2.y = 300
        note.updatePoints()
        p0.x = data.tip[0]; p0.y = data.tip[1]
        note.updatePoints()
        compare(note.lastSide, data.side)
        compare(pos(note, "point01"), data.b1)
        compare(pos(note, "point02"), data.b2)
        compare(note._inner, data.side === 4)
        compare(handle(note, "point01").visible, data.side !== 4)
        if (data.horizontal !== undefined)
            compare(note.baseSlidesHorizontally, data.horizontal)
        compare(pos(note, "point3"), [400, 200])
        compare(pos(note, "point4"), [200, 300])
        var box = [Math.min(data.tip[0], 200), Math.min(data.tip[1], 200)]
        compare([note.x, note.y], box)
        compare(note.points.length, data.side === 4 ? 5 : 8)
    }

    function test_tipIntoTheBodyAndOut() {
        mouseClick(canvas, 100, 100)
        var note = canvas.editorItems[0]
        var tip = handle(note, "point0")
        var c = function (h) { return [h.x + half, h.y + half] }
        var start = c(tip)
        // Into the body.
        mousePress(canvas, start[0], start[1])
        mouseMove(canvas, start[0] + 50, start[1] + 30, -1, Qt.LeftButton)
        mouseMove(canvas, start[0] + 100, start[1] + 60, -1, Qt.LeftButton)
        mouseRelease(canvas, start[0] + 100, start[1] + 60)
        compare(note.lastSide, 4)
        verify(!handle(note, "point01").visible)
        // Out to the right.
        var inside = c(tip)
        mousePress(canvas, inside[0], inside[1])
        mouseMove(canvas, inside[0] + 300, inside[1], -1, Qt.LeftButton)
        mouseMove(canvas, inside[0] + 500, inside[1], -1, Qt.LeftButton)
        mouseRelease(canvas, inside[0] + 500, inside[1])
        compare(note.lastSide, 3)
        var p1 = handle(note, "point1"), p2 = handle(note, "point2")
        compare(pos(note, "point01"), [p2.x, p1.y + (p2.y - p1.y) / 3])
        verify(handle(note, "point01").visible)
    }

    function test_baseHandleSlidesAlongItsEdge() {
        mouseClick(canvas, 100, 100)
        var note = canvas.editorItems[0]
        var base = handle(note, "point01")
        var before = pos(note, "point01")
        mouseMove(canvas, base.x + half, base.y + half)
        compare(canvas.cursor, Qt.SizeHorCursor)
        mousePress(canvas, base.x + half, base.y + half)
        mouseMove(canvas, base.x + half + 20, base.y + half + 30, -1, Qt.LeftButton)
        mouseMove(canvas, before[0] + half + 40, before[1] + half + 60, -1, Qt.LeftButton)
        mouseRelease(canvas, before[0] + half + 40, before[1] + half + 60)
        compare(pos(note, "point01"), [before[0] + 40, before[1]])
    }

    function test_resizedBodyIsTheNextDefault() {
        mouseClick(canvas, 100 + half, 100 + half)
        var note = canvas.editorItems[0]
        var corner = handle(note, "point2")
        var from = [corner.x + half, corner.y + half]
        mousePress(canvas, from[0], from[1])
        mouseMove(canvas, from[0] - 20, from[1] - 10, -1, Qt.LeftButton)
        mouseMove(canvas, from[0] - 60, from[1] - 40, -1, Qt.LeftButton)
        mouseRelease(canvas, from[0] - 60, from[1] - 40)
        compare(EditorSettingsManager.getSettingValue("note", "widthValue"), Dimensions.x(480) - 60)
        compare(EditorSettingsManager.getSettingValue("note", "heightValue"), Dimensions.y(200) - baseY - 40)
        // point3 moves the top and right edges together.
        var p3 = handle(note, "point3")
        var c3 = [p3.x + half, p3.y + half]
        mousePress(canvas, c3[0], c3[1])
        mouseMove(canvas, c3[0] + 10, c3[1] - 10, -1, Qt.LeftButton)
        mouseMove(canvas, c3[0] + 30, c3[1] - 20, -1, Qt.LeftButton)
        mouseRelease(canvas, c3[0] + 30, c3[1] - 20)
        compare(handle(note, "point1").y, 100 + baseY - 20)
        compare(handle(note, "point2").x, 100 + Dimensions.x(480) - 30)
        deselect()
        mouseClick(canvas, 700, 100)
        var next = canvas.editorItems[1]
        compare(handle(next, "point2").x - handle(next, "point1").x, Dimensions.x(480) - 30)
    }

    function test_bodyGrowsWithTheTextAndNeverShrinks() {
        mouseClick(canvas, 100, 100)
        var note = canvas.editorItems[0]
        var p1 = handle(note, "point1"), p2 = handle(note, "point2")
        var height = p2.y - p1.y
        for (var i = 0; i < 12; ++i) {
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Return)
        }
        var edit = note.textEdit
        verify(p2.y - p1.y > height)
        compare(p2.y, p1.y + edit.implicitHeight + 2 * border)
        var grown = p2.y
        for (var k = 0; k < 12; ++k)
            keyClick(Qt.Key_Backspace)
        compare(p2.y, grown)
    }

    function test_undoRedoRestoreTheExactGeometry() {
        mouseClick(canvas, 100, 100)
        var note = canvas.editorItems[0]
        keyClick(Qt.Key_H)
        keyClick(Qt.Key_I)
        deselect()
        tryCompare(canvas.__history, "length", 3)
        // Tip to the left, a base point slid, the body resized.
        var tip = handle(note, "point0")
        tip.x = 20; tip.y = 160
        note.updatePoints()
        canvas.pushHistory()
        var base = handle(note, "point01")
        base.y += 7
        note.updatePoints()
        canvas.pushHistory()
        var states = JSON.stringify(canvas.__serializeItems())
        canvas.undo()
        canvas.undo()
        canvas.redo()
        canvas.redo()
        compare(JSON.stringify(canvas.__serializeItems()), states)
        var restored = canvas.editorItems[0]
        compare(restored.lastSide, 2)
        compare(restored.text, "hi")
        compare(restored.isFirstMove, false)
    }

    function test_defaultDrawing() {
        mouseClick(canvas, 100 + half, 100 + half)
        deselect()
        var l = 100 + half, t = 100 + baseY + half
        var r = l + Dimensions.x(480), b = 100 + Dimensions.y(200) + half, m = (t + b) / 2
        var tip = [100 + half, 100 + half]
        var centroid = [Math.round((tip[0] + l + Dimensions.x(480) / 3 + l + 2 * Dimensions.x(480) / 3) / 3),
                        Math.round((tip[1] + 2 * t) / 3)]
        var isGreen = function (c) { return c.g > 0.8 && c.r < 0.3 }
        var isWhite = function (c) { return c.r > 0.9 && c.g > 0.9 && c.b > 0.9 }
        var isRed = function (c) { return c.r > 0.8 && c.g < 0.3 && c.b < 0.3 }
        // Checked on one grab, once the deselected bubble has been drawn.
        var checks = [
            ["border left", l - 1, m, isRed], ["outside left", l - Dimensions.x(6), m, isGreen],
            ["inside", l + 100, m, isWhite], ["border right", r, m, isRed], ["border bottom", l + 100, b, isRed],
            // Rounded corners: the square corner's tip is the picture.
            ["corner top-left", l + 1, t + 1, isGreen], ["corner bottom-right", r - 1, b - 1, isGreen],
            // The tail, from the spot to the thirds of the top edge, is filled too.
            ["tail", centroid[0], centroid[1], isWhite], ["beside the tail", tip[0] - 4, tip[1] + 6, isGreen]
        ]
        var failed = []
        tryVerify(function () {
            var image = grabImage(picture)
            failed = checks.filter(function (c) { return !c[3](image.pixel(c[1], c[2])) }).map(function (c) { return c[0] })
            return failed.length === 0
        }, 3000, "failed: " + failed.join(", "))
    }
}
