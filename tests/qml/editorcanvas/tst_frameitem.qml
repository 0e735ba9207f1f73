import QtQuick 2.15
import QtTest 1.15
import Singletons 1.0

// The frame item: drawing, moving, reshaping by its handles, styles, state
// and what it paints.
TestCase {
    id: testCase
    name: "FrameItem"
    when: windowShown
    visible: true
    width: 800
    height: 600

    property var canvas: null
    property var panel: null
    property var picture: null

    Component {
        id: panelComponent
        FakeStylePanel {}
    }

    // The screenshot under the canvas: plain green.
    Component {
        id: pictureComponent
        Rectangle {
            width: 800
            height: 600
            color: "#00FF00"
        }
    }

    function init() {
        EditorSettingsManager.updateSettings("frame", { "fillColor": "#FFFFFF", "strokeColor": "#FF0000",
                                                        "opacityValue": 0 })
        panel = createTemporaryObject(panelComponent, testCase)
        picture = createTemporaryObject(pictureComponent, testCase)
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorEngin/EditorCanvas.qml")
        compare(component.status, Component.Ready, component.errorString())
        canvas = createTemporaryObject(component, picture, {
            "width": 800, "height": 600, "settingsPanel": panel,
            "editorItemName": "FrameEditorItem.qml"
        })
        canvas.initHistory()
        panel.canvas = canvas
    }

    readonly property int half: Dimensions.y(20) / 2

    // Drawn with the handles' corners at (x1, y1) and (x2, y2): the pointer
    // goes where their centres are.
    function drawFrame(x1, y1, x2, y2) {
        mousePress(canvas, x1 + half, y1 + half)
        mouseMove(canvas, x2 + half, y2 + half, -1, Qt.LeftButton)
        mouseRelease(canvas, x2 + half, y2 + half)
        return canvas.editorItems[canvas.editorItems.length - 1]
    }

    function handle(frame, name) {
        for (var i = 0; i < frame.handles.length; ++i) {
            if (frame.handles[i].objectName === name)
                return frame.handles[i]
        }
        return null
    }

    function corners(frame) {
        var s = frame.getState()
        return [s.p1x, s.p1y, s.p2x, s.p2y, s.p3x, s.p3y, s.p4x, s.p4y]
    }

    // Drags a handle by its centre with the pointer, in canvas coordinates.
    function dragHandle(h, dx, dy) {
        var cx = h.x + h.width / 2, cy = h.y + h.height / 2
        mousePress(canvas, cx, cy)
        mouseMove(canvas, cx + dx / 2, cy + dy / 2, -1, Qt.LeftButton)
        mouseMove(canvas, cx + dx, cy + dy, -1, Qt.LeftButton)
        mouseRelease(canvas, cx + dx, cy + dy)
    }

    function pixelAt(x, y) {
        var image = grabImage(picture)
        return image.pixel(x, y)
    }

    function isColor(c, r, g, b) {
        return Math.abs(c.r * 255 - r) <= 40 && Math.abs(c.g * 255 - g) <= 40 && Math.abs(c.b * 255 - b) <= 40
    }

    function test_drawnFromPressToPointer() {
        var frame = drawFrame(100, 120, 300, 220)
        compare(frame.itemType, "frame")
        compare(frame.resizePointSize, Dimensions.y(20))
        compare(corners(frame), [100, 120, 300, 220, 300, 120, 100, 220])
        compare(frame.points, [[100 + half, 120 + half], [100 + half, 220 + half], [300 + half, 220 + half],
                               [300 + half, 120 + half], [100 + half, 120 + half]])
        compare([frame.x, frame.y, frame.width, frame.height], [100 + half, 120 + half, 200, 100])
        compare(frame.fillColor, "#FFFFFF")
        compare(frame.strokeColor, "#FF0000")
        compare(frame.opacityValue, 0)
        verify(frame.isHandlersVisible)
        compare(handle(frame, "point1").parent, canvas)
        compare(handle(frame, "point1").color, "#5100a4")
        compare(JSON.stringify(frame.getState()),
                '{"type":"frame","fillColor":"#FFFFFF","strokeColor":"#FF0000","opacityValue":0,' +
                '"p1x":100,"p1y":120,"p2x":300,"p2y":220,"p3x":300,"p3y":120,"p4x":100,"p4y":220}')
    }

    function test_takesTheDefaultsOfItsType() {
        EditorSettingsManager.updateSettings("frame", { "fillColor": "#0000FF", "opacityValue": 40 })
        var frame = drawFrame(100, 100, 200, 200)
        compare(frame.fillColor, "#0000FF")
        compare(frame.opacityValue, 40)
    }

    function test_bodyDragMovesAllHandles() {
        var frame = drawFrame(100, 100, 300, 200)
        var length = canvas.__history.length
        mousePress(canvas, 200, 150)
        verify(frame.isHandlersVisible)
        compare(panel.currentItemId, frame.itemId)
        mouseMove(canvas, 220, 160, -1, Qt.LeftButton)
        mouseMove(canvas, 250, 190, -1, Qt.LeftButton)
        compare(canvas.cursor, Qt.ClosedHandCursor)
        mouseRelease(canvas, 250, 190)
        compare(canvas.cursor, Qt.OpenHandCursor)
        compare(corners(frame), [150, 140, 350, 240, 350, 140, 150, 240])
        compare(canvas.__history.length, length + 1)
        canvas.undo()
        compare(corners(canvas.editorItems[0]), [100, 100, 300, 200, 300, 100, 100, 200])
    }

    function test_clickWithoutMoveRecordsNothing() {
        var frame = drawFrame(100, 100, 300, 200)
        var length = canvas.__history.length
        mouseClick(canvas, 200, 150)
        verify(canvas.isFixedComponent)
        verify(canvas.activeFocus)
        compare(canvas.__history.length, length)
    }

    function test_handleCoupling_data() {
        return [
            { tag: "point1", handle: "point1", dx: -30, dy: -20,
              corners: [70, 80, 300, 200, 300, 80, 70, 200] },
            { tag: "point2", handle: "point2", dx: 40, dy: 30,
              corners: [100, 100, 340, 230, 340, 100, 100, 230] },
            { tag: "point3", handle: "point3", dx: 20, dy: -40,
              corners: [100, 60, 320, 200, 320, 60, 100, 200] },
            { tag: "point4", handle: "point4", dx: -10, dy: 50,
              corners: [90, 100, 300, 250, 300, 100, 90, 250] }
        ]
    }

    function test_handleCoupling(data) {
        var frame = drawFrame(100, 100, 300, 200)
        var length = canvas.__history.length
        dragHandle(handle(frame, data.handle), data.dx, data.dy)
        compare(corners(frame), data.corners)
        compare(canvas.__history.length, length + 1)
        canvas.undo()
        compare(corners(canvas.editorItems[0]), [100, 100, 300, 200, 300, 100, 100, 200])
        canvas.redo()
        compare(corners(canvas.editorItems[0]), data.corners)
    }

    function test_handleHoverCursor() {
        var frame = drawFrame(100, 100, 300, 200)
        mouseMove(canvas, 300 + half, 200 + half)
        compare(canvas.cursor, Qt.SizeFDiagCursor)
    }

    // Dragged past the opposite corner, the rectangle turns over and is
    // still drawn and hit-tested between its corners.
    function test_turnedOver() {
        var frame = drawFrame(100, 100, 300, 200)
        dragHandle(handle(frame, "point1"), 300, 200)
        compare(corners(frame), [400, 300, 300, 200, 300, 300, 400, 200])
        compare([frame.x, frame.y, frame.width, frame.height], [300 + half, 200 + half, 100, 100])
        canvas.hideItemHandlers()
        mouseMove(canvas, 350, 250)
        verify(frame.isHandlersVisible)
        tryVerify(function () { return isColor(pixelAt(300 + half, 250), 255, 0, 0) })
    }

    function test_hitTestAtEdgesAndCorners_data() {
        var l = 100 + Dimensions.y(20) / 2, t = 100 + Dimensions.y(20) / 2
        var r = l + 200, b = t + 100
        return [
            { tag: "inside near left edge", x: l + 1, y: t + 50, hit: true },
            { tag: "outside left edge", x: l - 1, y: t + 50, hit: false },
            { tag: "inside near right edge", x: r - 1, y: t + 50, hit: true },
            { tag: "outside right edge", x: r + 1, y: t + 50, hit: false },
            { tag: "inside top-left corner", x: l + 1, y: t + 1, hit: true },
            { tag: "outside top-left corner", x: l - 1, y: t - 1, hit: false },
            { tag: "inside bottom-right corner", x: r - 1, y: b - 1, hit: true },
            { tag: "outside bottom-right corner", x: r + 1, y: b + 1, hit: false },
            { tag: "centre", x: l + 100, y: t + 50, hit: true }
        ]
    }

    function test_hitTestAtEdgesAndCorners(data) {
        var frame = drawFrame(100, 100, 300, 200)
        canvas.hideItemHandlers()
        canvas.mouseHoverPosition(data.x, data.y)
        compare(frame.isHandlersVisible, data.hit)
        if (data.hit) {
            compare(panel.currentItemId, frame.itemId)
            verify(panel.shown)
        }
    }

    function test_zeroSizeFrameIsNeverSelectedByHover() {
        mouseClick(canvas, 100, 100)
        compare(canvas.editorItems.length, 1)
        compare(canvas.__history.length, 2)
        var frame = canvas.editorItems[0]
        compare(frame.width, 0)
        canvas.hideItemHandlers()
        mouseMove(canvas, 104, 104)
        mouseMove(canvas, 105, 105)
        verify(!frame.isHandlersVisible)
        // Nothing drawn: the picture shows through.
        tryVerify(function () { return isColor(pixelAt(100 + half, 100 + half), 0, 255, 0) })
    }

    function test_deleteSelectedFrame() {
        drawFrame(100, 100, 300, 200)
        canvas.forceActiveFocus()
        keyClick(Qt.Key_Delete)
        compare(canvas.editorItems.length, 0)
        compare(canvas.__history.length, 3)
    }

    function test_panelStandsAboveTopLeftCorner() {
        var frame = drawFrame(300, 250, 100, 100)
        frame.showSettingsDialog()
        var g = canvas.mapToGlobal(100 + half, 100 + half)
        compare(panel.x, g.x - Dimensions.x(50))
        compare(panel.y, g.y - panel.maxDialogHeight())
        compare(panel.fillColorRec, "#FFFFFF")
        compare(panel.borderColorRec, "#FF0000")
        compare(panel.opacitySlider.value, 0)
        // The panel follows the frame while it is reshaped.
        dragHandle(handle(frame, "point2"), -20, -30)
        g = canvas.mapToGlobal(80 + half, 70 + half)
        compare(panel.x, g.x - Dimensions.x(50))
        compare(panel.y, g.y - panel.maxDialogHeight())
    }

    function test_opacityStepsAndDefault() {
        var frame = drawFrame(100, 100, 300, 200)
        frame.showSettingsDialog()
        var length = canvas.__history.length
        for (var v = 1; v <= 3; ++v)
            panel.opacitySlider.value = v
        compare(frame.opacityValue, 3)
        compare(canvas.__history.length, length + 3)
        compare(EditorSettingsManager.getSettingValue("frame", "opacityValue"), 3)
        // Another item's id: the frame ignores the panel.
        panel.currentItemId = "other"
        panel.opacitySlider.value = 50
        compare(frame.opacityValue, 3)
        compare(canvas.__history.length, length + 3)
    }

    function test_dotsHoverExpandsForThisFrame() {
        var frame = drawFrame(100, 100, 300, 200)
        frame.showSettingsDialog()
        compare(panel.currentElementType, "")
        panel.dotsMouseArea.hoveredChanged()
        compare(panel.currentElementType, "frame")
        panel.currentElementType = ""
        panel.currentItemId = "gone"
        panel.dotsMouseArea.hoveredChanged()
        compare(panel.currentElementType, "")
    }

    // A destroyed frame no longer listens to the shared panel.
    function test_destroyedFrameLeavesThePanel() {
        var frame = drawFrame(100, 100, 300, 200)
        frame.showSettingsDialog()
        var id = frame.itemId
        frame = null
        canvas.removeAllItems()
        wait(0)
        var length = canvas.__history.length
        panel.currentItemId = id
        panel.fillColorRec = "#000000"
        panel.dotsMouseArea.hoveredChanged()
        compare(panel.currentElementType, "")
        compare(canvas.__history.length, length)
        compare(EditorSettingsManager.getSettingValue("frame", "fillColor"), "#FFFFFF")
    }

    function test_pixelsOfADrawnFrame() {
        var frame = drawFrame(100, 100, 300, 200)
        canvas.hideItemHandlers()
        var l = 100 + half, t = 100 + half
        // Border red and Dimensions.x(6) wide, centred on the outline.
        tryVerify(function () { return isColor(pixelAt(l, t + 50), 255, 0, 0) })
        var w = Dimensions.x(6)
        var image = grabImage(picture)
        verify(isColor(image.pixel(l - 1, t + 50), 255, 0, 0))
        verify(isColor(image.pixel(l, t + 50), 255, 0, 0))
        verify(isColor(image.pixel(l - w, t + 50), 0, 255, 0))
        verify(isColor(image.pixel(l + w, t + 50), 0, 255, 0))
        // Square corners: the mitred join fills the corner's outer pixel.
        verify(isColor(image.pixel(l - 1, t - 1), 255, 0, 0))
        verify(isColor(image.pixel(l + 199, t + 99), 255, 0, 0))
        // The default fill is transparent: the picture shows inside.
        verify(isColor(image.pixel(l + 100, t + 50), 0, 255, 0))

        frame.showSettingsDialog()
        panel.opacitySlider.value = 100
        panel.borderColorRec = "#0000FF"
        tryVerify(function () { return isColor(pixelAt(l + 100, t + 50), 255, 255, 255) })
        verify(isColor(pixelAt(l, t + 50), 0, 0, 255))
    }
}
