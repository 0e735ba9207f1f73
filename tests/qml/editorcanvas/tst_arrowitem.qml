import QtQuick 2.15
import QtTest 1.15
import Singletons 1.0

// The arrow item: geometry of head and shaft, handles, body drag, colour,
// history and what it paints.
TestCase {
    id: testCase
    name: "ArrowItem"
    when: windowShown
    visible: true
    width: 800
    height: 600

    property var canvas: null
    property var panel: null
    property var picture: null
    readonly property real half: Dimensions.x(20) / 2
    readonly property real w: Dimensions.x(74)
    readonly property real h: Dimensions.y(30)
    readonly property real h2: Dimensions.y(15)

    Component {
        id: panelComponent
        FakeStylePanel {}
    }

    Component {
        id: pictureComponent
        Rectangle { width: 800; height: 600; color: "#00FF00" }
    }

    function init() {
        EditorSettingsManager.updateSettings("arrow", { "fillColor": "#FF0000" })
        panel = createTemporaryObject(panelComponent, testCase)
        picture = createTemporaryObject(pictureComponent, testCase)
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorEngin/EditorCanvas.qml")
        canvas = createTemporaryObject(component, picture, {
            "width": 800, "height": 600, "settingsPanel": panel, "editorItemName": "ArrowEditorItem.qml"
        })
        canvas.initHistory()
        panel.canvas = canvas
    }

    // Drawn with the handles' corners at (x1, y1) and (x2, y2): the pointer
    // goes where their centres are.
    function drawArrow(x1, y1, x2, y2) {
        mousePress(canvas, x1 + half, y1 + half)
        mouseMove(canvas, x2 + half, y2 + half, -1, Qt.LeftButton)
        mouseRelease(canvas, x2 + half, y2 + half)
        return canvas.editorItems[canvas.editorItems.length - 1]
    }

    function ends(arrow) {
        var s = arrow.getState()
        return [s.p1x, s.p1y, s.p2x, s.p2y]
    }

    function isColor(c, r, g, b) {
        return Math.abs(c.r * 255 - r) <= 40 && Math.abs(c.g * 255 - g) <= 40 && Math.abs(c.b * 255 - b) <= 40
    }

    function pixelAt(x, y) {
        return grabImage(picture).pixel(x, y)
    }

    function test_outlineAtSeveralAngles_data() {
        // Tail T and tip P centres; the outline P, T, P, A1, a1, t1, T, t2, a2, A2.
        return [
            { tag: "tail below tip", from: [200, 400], to: [200, 200],
              d: [0, 1], n: [1, 0] },
            { tag: "pointing right", from: [100, 300], to: [300, 300],
              d: [-1, 0], n: [0, 1] },
            { tag: "pointing up-left", from: [400, 400], to: [100, 100],
              d: [Math.SQRT1_2, Math.SQRT1_2], n: [Math.SQRT1_2, -Math.SQRT1_2] }
        ]
    }

    function test_outlineAtSeveralAngles(data) {
        var arrow = drawArrow(data.from[0], data.from[1], data.to[0], data.to[1])
        compare(arrow.itemType, "arrow")
        var T = [data.from[0] + half, data.from[1] + half], P = [data.to[0] + half, data.to[1] + half]
        var d = data.d, n = data.n
        var at = function (base, a, b) { return [base[0] + a * d[0] + b * n[0], base[1] + a * d[1] + b * n[1]] }
        var expected = [P, T, P, at(P, w, h), at(P, w, h2), at(T, w, h2), T, at(T, w, -h2), at(P, w, -h2), at(P, w, -h)]
        compare(arrow.points.length, 10)
        for (var i = 0; i < 10; ++i) {
            fuzzyCompare(arrow.points[i][0], expected[i][0], 1e-9, "point " + i + " x")
            fuzzyCompare(arrow.points[i][1], expected[i][1], 1e-9, "point " + i + " y")
        }
        var m = Dimensions.y(6) + Dimensions.y(8)
        compare([arrow.x, arrow.y, arrow.width, arrow.height],
                [Math.min(T[0], P[0]) - m, Math.min(T[1], P[1]) - m,
                 Math.abs(T[0] - P[0]) + 2 * m, Math.abs(T[1] - P[1]) + 2 * m])
        compare(JSON.stringify(arrow.getState()),
                JSON.stringify({ "type": "arrow", "fillColor": "#FF0000", "p1x": data.from[0], "p1y": data.from[1],
                                 "p2x": data.to[0], "p2y": data.to[1] }))
    }

    function test_barbsOfAVerticalArrowSide() {
        var arrow = drawArrow(200, 400, 200, 200)
        verify(arrow.points[3][0] > 200 + half)
        verify(arrow.points[4][0] > 200 + half)
        verify(arrow.points[8][0] < 200 + half)
        verify(arrow.points[9][0] < 200 + half)
    }

    function test_zeroLengthArrow() {
        mouseClick(canvas, 300, 300)
        compare(canvas.editorItems.length, 1)
        compare(canvas.__history.length, 2)
        var arrow = canvas.editorItems[0]
        verify(isNaN(arrow.points[3][0]))
        canvas.hideItemHandlers()
        mouseMove(canvas, 302, 302)
        mouseMove(canvas, 305, 304)
        verify(!arrow.isHandlersVisible)
        tryVerify(function () { return isColor(pixelAt(300 + half, 300 + half), 0, 255, 0) })
    }

    function test_bodyDragMovesBothEnds() {
        var arrow = drawArrow(100, 300, 400, 300)
        var length = canvas.__history.length
        // On the shaft, near the head.
        mousePress(canvas, 350, 300 + half)
        mouseMove(canvas, 360, 320, -1, Qt.LeftButton)
        mouseMove(canvas, 380, 350, -1, Qt.LeftButton)
        mouseRelease(canvas, 380, 350)
        compare(ends(arrow), [130, 346, 430, 346])
        compare(canvas.__history.length, length + 1)
    }

    function test_handleDragMovesOneEnd() {
        var arrow = drawArrow(100, 300, 400, 300)
        var length = canvas.__history.length
        mouseMove(canvas, 400 + half, 300 + half)
        compare(canvas.cursor, Qt.SizeAllCursor)
        mousePress(canvas, 400 + half, 300 + half)
        mouseMove(canvas, 420 + half, 250 + half, -1, Qt.LeftButton)
        mouseMove(canvas, 450 + half, 200 + half, -1, Qt.LeftButton)
        mouseRelease(canvas, 450 + half, 200 + half)
        compare(ends(arrow), [100, 300, 450, 200])
        compare(canvas.__history.length, length + 1)
        canvas.undo()
        compare(ends(canvas.editorItems[0]), [100, 300, 400, 300])
        canvas.redo()
        compare(ends(canvas.editorItems[0]), [100, 300, 450, 200])
    }

    function test_colourFromThePanel() {
        var arrow = drawArrow(100, 300, 400, 300)
        arrow.showSettingsDialog()
        compare(panel.fillColorRec, "#FF0000")
        var anchor = canvas.mapToGlobal(400 + half, 300 + half)
        compare(panel.x, anchor.x - Dimensions.x(50))
        compare(panel.y, anchor.y - panel.maxDialogHeight())
        var length = canvas.__history.length
        panel.fillColorRec = "#0000FF"
        compare(arrow.fillColor, "#0000FF")
        compare(canvas.__history.length, length + 1)
        compare(EditorSettingsManager.getSettingValue("arrow", "fillColor"), "#0000FF")
        panel.dotsMouseArea.hoveredChanged()
        compare(panel.currentElementType, "arrow")
        var next = drawArrow(100, 500, 300, 500)
        compare(next.fillColor, "#0000FF")
        canvas.undo()
        canvas.undo()
        compare(canvas.editorItems[0].fillColor, "#FF0000")
    }

    function test_pixelsOfADrawnArrow() {
        drawArrow(100, 300, 400, 300)
        canvas.hideItemHandlers()
        mouseMove(canvas, 790, 590)
        var P = [400 + half, 300 + half], T = [100 + half, 300 + half]
        // Inside the head, inside the shaft near the head, outside the barbs and
        // beside the narrow tail.
        tryVerify(function () { return isColor(pixelAt(P[0] - w / 2, P[1]), 255, 0, 0) })
        var image = grabImage(picture)
        verify(isColor(image.pixel(P[0] - w + 2, P[1] + h - 2), 255, 0, 0))
        verify(isColor(image.pixel(P[0] - w - 4, P[1] + h2 - 3), 255, 0, 0))
        verify(isColor(image.pixel(P[0] - w / 2, P[1] + h + 4), 0, 255, 0))
        verify(isColor(image.pixel(P[0] + 4, P[1]), 0, 255, 0))
        verify(isColor(image.pixel(T[0] + 20, T[1] + h2), 0, 255, 0))
        verify(isColor(image.pixel(T[0] + 100, T[1]), 255, 0, 0))
    }

    // Shorter than the head: the head keeps its size and reaches past the tail.
    function test_shortArrowKeepsItsHead() {
        var arrow = drawArrow(300, 300, 310, 300)
        var P = [310 + half, 300 + half]
        fuzzyCompare(arrow.points[3][0], P[0] - w, 1e-9)
        fuzzyCompare(arrow.points[3][1], P[1] + h, 1e-9)
        fuzzyCompare(arrow.points[9][0], P[0] - w, 1e-9)
        fuzzyCompare(arrow.points[9][1], P[1] - h, 1e-9)
    }
}
