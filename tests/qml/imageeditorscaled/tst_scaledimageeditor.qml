import QtQuick 2.15
import QtTest 1.15
import QtQuick.Window 2.15
import Singletons 1.0

// The editor window on scaled screens (device pixel ratios 1.25, 1.5 and 2,
// and 1 beside them, see scaled_screens.json) at sizes that are no whole
// number of picture pixels: the picture handed over is the picture's own
// pixels with the drawings where they were drawn, and drawings keep their
// place on the picture through resizes, undo and redo. The picture is one-pixel stripes, so any
// resampling shows.
TestCase {
    id: testCase
    name: "ScaledImageEditor"
    when: windowShown
    visible: true
    width: 400
    height: 300

    property int pictureCount: 0
    readonly property int pictureWidth: 601
    readonly property int pictureHeight: 401

    // Left of x 300 one-pixel black and white columns, right of it rows,
    // and a green square in the top left corner.
    Component {
        id: stripesComponent
        Rectangle {
            color: "white"
            Repeater {
                model: 150
                Rectangle { x: 2 * index; width: 1; height: parent.height; color: "black" }
            }
            Repeater {
                model: Math.ceil(parent.height / 2)
                Rectangle { x: 300; y: 2 * index; width: parent.width - 300; height: 1; color: "black" }
            }
            Rectangle { width: 10; height: 10; color: "#00FF00" }
        }
    }

    function patternAt(x, y) {
        if (x < 10 && y < 10)
            return Qt.rgba(0, 1, 0, 1)
        var black = x < 300 ? x % 2 === 0 : y % 2 === 0
        return black ? Qt.rgba(0, 0, 0, 1) : Qt.rgba(1, 1, 1, 1)
    }

    function writePicture() {
        var pattern = createTemporaryObject(stripesComponent, testCase,
                                            { "width": pictureWidth, "height": pictureHeight })
        var path = scratchDir + "/picture_" + (++pictureCount) + ".png"
        var saved = false
        verify(pattern.grabToImage(function (result) { saved = result.saveToFile(path) },
                                   Qt.size(pictureWidth, pictureHeight)))
        tryVerify(function () { return saved }, 5000)
        uiController.setReturn("getImagePath", path)
    }

    function screenWithRatio(dpr) {
        var screens = Qt.application.screens
        for (var i = 0; i < screens.length; ++i) {
            if (screens[i].devicePixelRatio === dpr)
                return screens[i]
        }
        fail("no screen of ratio " + dpr)
    }

    // The editor of the stripes taken at `dpr`, on a screen of that ratio,
    // at the given size.
    function openEditor(dpr, width, height) {
        writePicture()
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorDialog/ImageEditorDialog.qml")
        compare(component.status, Component.Ready, component.errorString())
        var editor = createTemporaryObject(component, testCase, { "dialogId": 3 })
        verify(editor)
        editor.showImageEditorDialog(pictureWidth, pictureHeight, "stripes", 0, dpr)
        var screen = screenWithRatio(dpr)
        if (editor.screen.name !== screen.name)
            editor.screen = screen
        tryVerify(function () { return editor.visible && editor.contentItem.width > 0 })
        resize(editor, width, height)
        compare(editor.screen.devicePixelRatio, dpr)
        tryCompare(child(editor, "backgroundImage"), "status", Image.Ready)
        verify(rendering.drawn(editor.contentItem))
        return editor
    }

    function resize(editor, width, height) {
        editor.width = width
        editor.height = height
        var holder = child(editor, "imageEditorRect")
        tryVerify(function () {
            return editor.contentItem.width === width && editor.contentItem.height === height
        })
        verify(holder.width > 0)
    }

    function child(editor, name) {
        var item = findChild(editor.contentItem, name)
        verify(item, name)
        return item
    }

    // The picture's top left corner on the canvas.
    function pictureOrigin(editor) {
        var picture = child(editor, "backgroundImage")
        return picture.mapToItem(editor.canvas, 0, 0)
    }

    // A frame dragged with the rectangle tool between two points given in
    // picture pixels, the pointer on whole canvas units as a pointer is:
    // where the pointer was pressed and released, in picture pixels.
    function drawFrame(editor, dpr, from, to) {
        var tool = child(editor, "rectButton")
        mouseClick(tool, tool.width / 2, tool.height / 2)
        var origin = pictureOrigin(editor)
        var press = Qt.point(Math.round(origin.x + from.x / dpr), Math.round(origin.y + from.y / dpr))
        var release = Qt.point(Math.round(origin.x + to.x / dpr), Math.round(origin.y + to.y / dpr))
        var count = editor.canvas.editorItems.length
        mousePress(editor.canvas, press.x, press.y)
        mouseMove(editor.canvas, (press.x + release.x) / 2, (press.y + release.y) / 2, -1, Qt.LeftButton)
        mouseMove(editor.canvas, release.x, release.y, -1, Qt.LeftButton)
        mouseRelease(editor.canvas, release.x, release.y)
        compare(editor.canvas.editorItems.length, count + 1)
        return {
            "from": Qt.point((press.x - origin.x) * dpr, (press.y - origin.y) * dpr),
            "to": Qt.point((release.x - origin.x) * dpr, (release.y - origin.y) * dpr)
        }
    }

    // The frame's corner on the picture, in picture pixels, from its state:
    // the first frame's or the one at `index`.
    function frameCorner(editor, dpr, index) {
        var frame = editor.canvas.editorItems[index === undefined ? 0 : index]
        var origin = pictureOrigin(editor)
        var half = frame.resizePointSize / 2
        return Qt.point((frame.getState().p1x + half - origin.x) * dpr, (frame.getState().p1y + half - origin.y) * dpr)
    }

    function handOver(editor) {
        appController.clearCalls()
        var copy = child(editor, "copyButton")
        mouseMove(copy, copy.width / 2, copy.height / 2)
        mouseClick(copy, copy.width / 2, copy.height / 2)
        tryCompare(appController, "calls", ["copyToClipboardClicked"], 5000)
        return appController.lastArgs("copyToClipboardClicked")
    }

    function isRed(c) {
        return c.a > 0.9 && c.r > 0.7 && c.g < 0.35 && c.b < 0.35
    }

    // The middle of the red run crossing `line` (a row when `across` is
    // true, else a column) between two places, or NaN without one.
    function redMiddle(at, across, line, from, to) {
        var first = NaN, last = NaN
        for (var v = from; v <= to; ++v) {
            if (isRed(across ? at(v, line) : at(line, v))) {
                if (isNaN(first))
                    first = v
                last = v
            }
        }
        return (first + last) / 2
    }

    // The handed-over picture: the stripes' own pixels wherever the frame
    // (or any of several frames) does not lie, and the frame's edges where
    // the pointer went, within one screen pixel.
    function verifyHandOver(args, dpr, frame) {
        var frames = Array.isArray(frame) ? frame : [frame]
        compare(args.slice(1, 6), [3, true, 0, "stripes", dpr])
        var image = args[0]
        var place = args[6]
        compare([place.width, place.height], [pictureWidth, pictureHeight])
        var at = function (x, y) { return appController.imagePixel(image, place.x + x, place.y + y) }
        var band = 3 * dpr + 8
        var onOneFrame = function (frame, x, y) {
            var nearX = Math.abs(x - frame.from.x) <= band || Math.abs(x - frame.to.x) <= band
            var nearY = Math.abs(y - frame.from.y) <= band || Math.abs(y - frame.to.y) <= band
            var withinX = x >= frame.from.x - band && x <= frame.to.x + band
            var withinY = y >= frame.from.y - band && y <= frame.to.y + band
            return (nearX && withinY) || (nearY && withinX)
        }
        var onFrame = function (x, y) {
            return frames.some(function (frame) { return onOneFrame(frame, x, y) })
        }
        var wrong = []
        var look = function (x, y) {
            if (onFrame(x, y) || wrong.length >= 5)
                return
            var c = at(x, y)
            var want = patternAt(x, y)
            if (Math.abs(c.r - want.r) > 0.01 || Math.abs(c.g - want.g) > 0.01 || Math.abs(c.b - want.b) > 0.01
                    || c.a < 0.99)
                wrong.push("(" + x + ", " + y + ") is " + c + ", the picture's " + want)
        }
        for (var r = 0; r < pictureHeight; r += 37) {
            for (var x = 0; x < pictureWidth; ++x) {
                look(x, r)
                look(x, r + 1)
            }
        }
        for (var c = 0; c < pictureWidth; c += 41) {
            for (var y = 0; y < pictureHeight; ++y) {
                look(c, y)
                look(c + 1, y)
            }
        }
        for (var e = 0; e < 4; ++e)
            look([0, pictureWidth - 1][e % 2], [0, pictureHeight - 1][e >> 1])
        compare(wrong, [], "picture pixels changed")

        for (var f = 0; f < frames.length; ++f) {
            var fr = frames[f]
            var midY = Math.round((fr.from.y + fr.to.y) / 2)
            var midX = Math.round((fr.from.x + fr.to.x) / 2)
            var found = [redMiddle(at, true, midY, fr.from.x - 20, fr.from.x + 20),
                         redMiddle(at, true, midY, fr.to.x - 20, fr.to.x + 20),
                         redMiddle(at, false, midX, fr.from.y - 20, fr.from.y + 20),
                         redMiddle(at, false, midX, fr.to.y - 20, fr.to.y + 20)]
            var wanted = [fr.from.x, fr.to.x, fr.from.y, fr.to.y]
            for (var i = 0; i < 4; ++i)
                verify(Math.abs(found[i] - wanted[i]) <= dpr,
                       "frame " + f + ": edges at " + found + ", the pointer at " + wanted)
        }
    }

    function init() {
        appController.clearCalls()
        uiController.clearCalls()
        EditorSettingsManager.updateSettings("frame", { "fillColor": "#FFFFFF", "strokeColor": "#FF0000",
                                                        "opacityValue": 0 })
    }

    function cleanup() {
        mouseMove(testCase, 5, 5)
    }

    function test_handOverIsThePictureWithTheFrameWhereDrawn_data() {
        return [
            { tag: "ratio 1.25", dpr: 1.25, width: 803, height: 611 },
            { tag: "ratio 1.5", dpr: 1.5, width: 777, height: 593 },
            { tag: "ratio 2", dpr: 2, width: 717, height: 523 }
        ]
    }

    function test_handOverIsThePictureWithTheFrameWhereDrawn(data) {
        var editor = openEditor(data.dpr, data.width, data.height)
        var frame = drawFrame(editor, data.dpr, Qt.point(101, 83), Qt.point(497, 301))
        verifyHandOver(handOver(editor), data.dpr, frame)
    }

    function test_arrowRunsFromThePressToTheRelease_data() {
        return [
            { tag: "ratio 1.25", dpr: 1.25, width: 803, height: 611 },
            { tag: "ratio 1.5", dpr: 1.5, width: 777, height: 593 },
            { tag: "ratio 2", dpr: 2, width: 717, height: 523 }
        ]
    }

    // An arrow up and to the right: its red reaches the pointer's press and
    // release points and ends there, within one screen pixel, no spike
    // beyond either end.
    function test_arrowRunsFromThePressToTheRelease(data) {
        var editor = openEditor(data.dpr, data.width, data.height)
        var tool = child(editor, "arrowButton")
        mouseClick(tool, tool.width / 2, tool.height / 2)
        var origin = pictureOrigin(editor)
        var press = Qt.point(Math.round(origin.x + 150 / data.dpr), Math.round(origin.y + 330 / data.dpr))
        var release = Qt.point(Math.round(origin.x + 450 / data.dpr), Math.round(origin.y + 120 / data.dpr))
        mousePress(editor.canvas, press.x, press.y)
        mouseMove(editor.canvas, (press.x + release.x) / 2, (press.y + release.y) / 2, -1, Qt.LeftButton)
        mouseMove(editor.canvas, release.x, release.y, -1, Qt.LeftButton)
        mouseRelease(editor.canvas, release.x, release.y)
        var args = handOver(editor)
        var image = args[0], place = args[6]
        var tail = Qt.point((press.x - origin.x) * data.dpr, (press.y - origin.y) * data.dpr)
        var tip = Qt.point((release.x - origin.x) * data.dpr, (release.y - origin.y) * data.dpr)
        var length = Math.sqrt((tip.x - tail.x) * (tip.x - tail.x) + (tip.y - tail.y) * (tip.y - tail.y))
        var ux = (tip.x - tail.x) / length, uy = (tip.y - tail.y) / length
        // The red nearest the tail and farthest towards the tip, along the
        // arrow's axis and a little beside it.
        var first = NaN, last = NaN
        for (var t = -40; t <= length + 40; t += 0.5) {
            for (var side = -1; side <= 1; ++side) {
                var x = Math.round(tail.x + t * ux - side * uy), y = Math.round(tail.y + t * uy + side * ux)
                if (isRed(appController.imagePixel(image, place.x + x, place.y + y))) {
                    if (isNaN(first))
                        first = t
                    last = t
                }
            }
        }
        verify(first >= -data.dpr - 1 && first <= 8 * data.dpr,
               "the arrow's red begins " + first + " pixels from the press point")
        verify(Math.abs(last - length) <= data.dpr + 1,
               "the arrow's red ends " + (last - length) + " pixels beyond the release point")
    }

    function test_resizesKeepTheFrameOnThePicture_data() {
        return [
            { tag: "ratio 1.25", dpr: 1.25, width: 803, height: 611,
              sizes: [[811, 617], [947, 703], [763, 587], [1001, 659]] },
            { tag: "ratio 1.5", dpr: 1.5, width: 777, height: 593,
              sizes: [[781, 601], [913, 641], [759, 587], [1003, 683]] },
            { tag: "ratio 2", dpr: 2, width: 717, height: 523,
              sizes: [[719, 525], [861, 533], [701, 517], [887, 531]] }
        ]
    }

    // Through several odd sizes and back: the frame stays on the same
    // picture pixels at every step, and the picture handed over at the end
    // has it where it was drawn.
    function test_resizesKeepTheFrameOnThePicture(data) {
        var editor = openEditor(data.dpr, data.width, data.height)
        var frame = drawFrame(editor, data.dpr, Qt.point(101, 83), Qt.point(497, 301))
        var corner = frameCorner(editor, data.dpr)
        for (var round = 0; round < 2; ++round) {
            for (var i = 0; i < data.sizes.length; ++i) {
                resize(editor, data.sizes[i][0], data.sizes[i][1])
                var now = frameCorner(editor, data.dpr)
                verify(Math.abs(now.x - corner.x) < 1e-6 && Math.abs(now.y - corner.y) < 1e-6,
                       "at " + data.sizes[i] + " the frame's corner is at " + now + ", drawn at " + corner)
            }
        }
        resize(editor, data.width, data.height)
        verify(rendering.drawn(editor.contentItem))
        verifyHandOver(handOver(editor), data.dpr, frame)
    }

    function test_undoAndRedoAfterResizesKeepDrawingsOnThePicture_data() {
        return [
            { tag: "ratio 1", dpr: 1, width: 803, height: 611,
              sizes: [[923, 650], [862, 611], [901, 650], [862, 611], [803, 611], [781, 601]] },
            { tag: "ratio 1.5", dpr: 1.5, width: 777, height: 593,
              sizes: [[897, 632], [803, 619], [829, 645], [803, 619], [777, 593], [751, 567]] }
        ]
    }

    // A frame, a wider window (the picture moves, the frame with it), a
    // second frame, steps of the grip out and back, then undo and redo with
    // the window at other sizes again: every frame comes back on the picture
    // pixels it was drawn on, and the picture handed over has both there.
    function test_undoAndRedoAfterResizesKeepDrawingsOnThePicture(data) {
        var editor = openEditor(data.dpr, data.width, data.height)
        var first = drawFrame(editor, data.dpr, Qt.point(61, 53), Qt.point(257, 181))
        var firstCorner = frameCorner(editor, data.dpr, 0)
        resize(editor, data.sizes[0][0], data.sizes[0][1])
        var second = drawFrame(editor, data.dpr, Qt.point(331, 211), Qt.point(541, 361))
        var secondCorner = frameCorner(editor, data.dpr, 1)
        for (var i = 1; i < data.sizes.length; ++i)
            resize(editor, data.sizes[i][0], data.sizes[i][1])
        var atCorner = function (index, corner, when) {
            var now = frameCorner(editor, data.dpr, index)
            verify(Math.abs(now.x - corner.x) < 1e-6 && Math.abs(now.y - corner.y) < 1e-6,
                   when + ": frame " + index + "'s corner is at " + now + " on the picture, drawn at " + corner)
        }

        editor.canvas.undo()
        compare(editor.canvas.editorItems.length, 1)
        atCorner(0, firstCorner, "after the undo")
        resize(editor, data.sizes[0][0] + 17, data.sizes[0][1] + 11)
        atCorner(0, firstCorner, "after the undo and a resize")
        editor.canvas.redo()
        compare(editor.canvas.editorItems.length, 2)
        atCorner(0, firstCorner, "after the redo")
        atCorner(1, secondCorner, "after the redo")

        resize(editor, data.width, data.height)
        verify(rendering.drawn(editor.contentItem))
        verifyHandOver(handOver(editor), data.dpr, [first, second])
    }
}
