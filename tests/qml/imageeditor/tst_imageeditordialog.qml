import QtQuick 2.15
import QtTest 1.15
import QtQuick.Window 2.15
import Singletons 1.0

// The editor window with its tool column and action bar against the harness
// fakes: sizing and placing, the picture, the tools, undo and redo, the
// hand-over of the annotated picture, deletion after the question, closing,
// folding of the bar, the grip and the mask.
TestCase {
    id: testCase
    name: "ImageEditorDialog"
    when: windowShown
    visible: true
    width: 400
    height: 300

    property int pictureCount: 0

    // The question window of the composition root, as far as the editor uses it.
    Component {
        id: questionComponent
        QtObject {
            property var callback: null
            property bool visible: false
            property string caption: ""
            property string info: ""
            property int withdrawn: 0
            function openDialog(c, i) { caption = c; info = i; visible = true }
            function answerYes() { visible = false; if (callback) callback() }
            function withdraw(action) {
                if (!action || callback !== action)
                    return
                callback = null
                visible = false
                withdrawn += 1
            }
        }
    }

    // A picture of known colours: red left half, blue right half, a green
    // square in the top left corner.
    Component {
        id: patternComponent
        Item {
            Rectangle { width: parent.width / 2; height: parent.height; color: "#FF0000" }
            Rectangle { x: parent.width / 2; width: parent.width / 2; height: parent.height; color: "#0000FF" }
            Rectangle { width: 10; height: 10; color: "#00FF00" }
        }
    }

    // Writes a pattern picture of w x h pixels and makes it the work file.
    function writePicture(w, h) {
        var pattern = createTemporaryObject(patternComponent, testCase, { "width": w, "height": h })
        var path = scratchDir + "/picture_" + (++pictureCount) + ".png"
        var saved = false
        verify(pattern.grabToImage(function (result) { saved = result.saveToFile(path) }, Qt.size(w, h)))
        tryVerify(function () { return saved }, 5000)
        uiController.setReturn("getImagePath", path)
        return path
    }

    function openEditor(w, h, dpr, name, fileId, question) {
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorDialog/ImageEditorDialog.qml")
        compare(component.status, Component.Ready, component.errorString())
        var editor = createTemporaryObject(component, testCase, {
            "dialogId": 7, "questionDialog": question === undefined ? null : question
        })
        verify(editor)
        editor.showImageEditorDialog(w, h, name === undefined ? "shot" : name, fileId === undefined ? 0 : fileId,
                                     dpr === undefined ? 1 : dpr)
        tryVerify(function () { return editor.visible && editor.contentItem.width > 0 })
        verify(rendering.drawn(editor.contentItem))
        return editor
    }

    function child(editor, name) {
        var item = findChild(editor.contentItem, name)
        verify(item, name)
        return item
    }

    function clickOn(item) {
        mouseClick(item, item.width / 2, item.height / 2)
    }

    function init() {
        appController.clearCalls()
        uiController.clearCalls()
        uiController.dwmIsCompositionEnabled = false
        EditorSettingsManager.updateSettings("frame", { "fillColor": "#FFFFFF", "strokeColor": "#FF0000",
                                                        "opacityValue": 0 })
    }

    function cleanup() {
        mouseMove(testCase, 5, 5)
    }

    // ---- size and place -------------------------------------------------

    function test_sizeFollowsThePicture_data() {
        // minWidth 452 x minHeight 480 px; 85 % of 1920 x 1080 is 1632 x 918;
        // frames add 104 px across and 134 px down (one-row bar).
        return [
            { tag: "small picture opens at the minimum", w: 300, h: 200, dpr: 1, width: 452, height: 480 },
            { tag: "small picture on a ratio-2 screen", w: 600, h: 400, dpr: 2, width: 452, height: 480 },
            { tag: "middle picture", w: 1000, h: 500, dpr: 1, width: 1104, height: 634 },
            { tag: "large picture is capped", w: 3000, h: 2000, dpr: 1, width: 1632, height: 918 },
            { tag: "ratio 2 halves the picture", w: 2000, h: 1200, dpr: 2, width: 1104, height: 734 },
            { tag: "fractions dropped", w: 1001, h: 701, dpr: 1.5, width: 771, height: 601 }
        ]
    }

    function test_sizeFollowsThePicture(data) {
        writePicture(data.w, data.h)
        var editor = openEditor(data.w, data.h, data.dpr)
        compare(editor.width, data.width)
        compare(editor.height, data.height)
        compare(editor.x, Math.trunc((Dimensions.getAvailableWidth() - data.width) / 2))
        compare(editor.y, Math.trunc((Dimensions.getAvailableHeight() - data.height) / 2))
        // One picture pixel per device pixel: the picture is shown at its size over the ratio.
        var picture = child(editor, "backgroundImage")
        tryCompare(picture, "status", Image.Ready)
        fuzzyCompare(picture.width * picture.scale, data.w / data.dpr, 1e-9)
        fuzzyCompare(picture.height * picture.scale, data.h / data.dpr, 1e-9)
    }

    function test_smallPictureIsCentredAndNotStretched() {
        writePicture(300, 200)
        var editor = openEditor(300, 200, 1)
        var holder = child(editor, "imageEditorRect")
        var flick = child(editor, "flickable")
        compare(holder.width, flick.width)
        compare(holder.height, flick.height)
        var picture = child(editor, "backgroundImage")
        compare(picture.x, Math.floor((holder.width - 300) / 2))
        compare(picture.y, Math.floor((holder.height - 200) / 2))
        var shot = grabImage(editor.contentItem)
        var corner = holder.mapToItem(editor.contentItem, picture.x, picture.y)
        // The green corner sits at the picture's top left, red and blue at its size.
        compare(shot.pixel(corner.x + 2, corner.y + 2), Qt.rgba(0, 1, 0, 1))
        compare(shot.pixel(corner.x + 20, corner.y + 100), Qt.rgba(1, 0, 0, 1))
        compare(shot.pixel(corner.x + 299, corner.y + 199), Qt.rgba(0, 0, 1, 1))
        // White around it.
        compare(shot.pixel(corner.x - 3, corner.y + 100), Qt.rgba(1, 1, 1, 1))
        compare(shot.pixel(corner.x + 303, corner.y + 100), Qt.rgba(1, 1, 1, 1))
        compare(shot.pixel(corner.x + 100, corner.y + 203), Qt.rgba(1, 1, 1, 1))
    }

    function test_largePictureScrollsWithTheWheel() {
        writePicture(3000, 2000)
        var editor = openEditor(3000, 2000, 1)
        var hbar = child(editor, "hbar")
        var vbar = child(editor, "vbar")
        verify(hbar.visible && vbar.visible)
        var canvas = editor.canvas
        compare(vbar.position, 0)
        canvas.wheel(0, -120)
        verify(vbar.position > 0)
        verify(editor.vm.isEdited)
        for (var i = 0; i < 20; ++i)
            canvas.wheel(0, -120)
        compare(vbar.position + vbar.size, 1)
        // Shift with the wheel reaches the canvas as a sideways turn.
        canvas.wheel(-120, 0)
        verify(hbar.position > 0)
        canvas.wheel(120, 0)
        compare(hbar.position, 0)
    }

    function test_openingFillsTheViewModelAndTheTools() {
        writePicture(400, 300)
        var editor = openEditor(400, 300, 1, "Screenshot 1", 42)
        compare(editor.vm.filename, "Screenshot 1")
        compare(editor.vm.file_id, 42)
        verify(!editor.vm.isEdited)
        compare(child(editor, "textInput").text, "Screenshot 1")
        verify(child(editor, "noteButton").checked)
        for (var name of ["rectButton", "arrowButton", "textboxButton"])
            verify(!child(editor, name).checked, name)
        compare(editor.canvas.editorItemName, "NoteEditorItem.qml")
        var undo = child(editor, "undoButton")
        var redo = child(editor, "redoButton")
        verify(!undo.enabled && !redo.enabled)
        verify(String(undo.icon.source).endsWith("undo-disabled.svg"))
        verify(String(redo.icon.source).endsWith("redo-disabled.svg"))
        // A press on the canvas makes a comment bubble.
        mouseClick(editor.canvas, 100, 100)
        compare(editor.canvas.editorItems.length, 1)
        compare(editor.canvas.editorItems[0].getState().type, "note")
    }

    function test_missingPictureLeavesAnEmptyUsableWindow() {
        uiController.setReturn("getImagePath", applicationDirPath + "/no such picture.png")
        var editor = openEditor(800, 600, 1)
        compare(editor.width, 904)
        var holder = child(editor, "imageEditorRect")
        compare(holder.width, child(editor, "flickable").width)
        mouseClick(editor.canvas, 50, 50)
        compare(editor.canvas.editorItems.length, 1)
    }

    // ---- tools, undo and redo ---------------------------------------------

    function test_toolChoosesWhatAPressCreates_data() {
        return [
            { tag: "rectangle", button: "rectButton", w: Dimensions.x(100), h: Dimensions.y(100),
              cursor: Qt.CrossCursor, item: "FrameEditorItem.qml", type: "frame" },
            { tag: "arrow", button: "arrowButton", w: Dimensions.x(100), h: Dimensions.y(100),
              cursor: Qt.CrossCursor, item: "ArrowEditorItem.qml", type: "arrow" },
            { tag: "text box", button: "textboxButton", w: Dimensions.x(150), h: Dimensions.y(150),
              cursor: Qt.IBeamCursor, item: "TextEditorItem.qml", type: "text" },
            { tag: "comment bubble", button: "noteButton",
              w: EditorSettingsManager.getSettingValue("note", "widthValue"),
              h: EditorSettingsManager.getSettingValue("note", "heightValue"),
              cursor: Qt.CrossCursor, item: "NoteEditorItem.qml", type: "note" }
        ]
    }

    function test_toolChoosesWhatAPressCreates(data) {
        writePicture(800, 700)
        var editor = openEditor(800, 700, 1)
        var buttons = ["noteButton", "rectButton", "arrowButton", "textboxButton"]
        // Start from another tool, so the click below really changes it.
        clickOn(child(editor, data.button === "rectButton" ? "arrowButton" : "rectButton"))
        editor.vm.isEdited = false
        var button = child(editor, data.button)
        clickOn(button)
        verify(editor.vm.isEdited, "choosing a tool marks the picture as edited")
        for (var i = 0; i < buttons.length; ++i)
            compare(child(editor, buttons[i]).checked, buttons[i] === data.button, buttons[i])
        verify(String(button.icon.source).indexOf("-checked") > 0)
        compare(editor.canvas.itemWidth, data.w)
        compare(editor.canvas.itemHeight, data.h)
        compare(editor.canvas.createItemCursor, data.cursor)
        compare(editor.canvas.editorItemName, data.item)
        // A click on the checked tool keeps it.
        clickOn(button)
        verify(button.checked)
        // Each press on an empty place makes another item of the kind.
        mouseClick(editor.canvas, 60, 60)
        mouseClick(editor.canvas, 400, 400)
        compare(editor.canvas.editorItems.length, 2)
        for (var k = 0; k < 2; ++k)
            compare(editor.canvas.editorItems[k].getState().type, data.type)
    }

    function test_undoAndRedoButtonsFollowTheHistory() {
        writePicture(800, 700)
        var editor = openEditor(800, 700, 1)
        clickOn(child(editor, "rectButton"))
        var canvas = editor.canvas
        mousePress(canvas, 50, 50)
        mouseMove(canvas, 150, 150, -1, Qt.LeftButton)
        mouseRelease(canvas, 150, 150)
        compare(canvas.editorItems.length, 1)
        var undo = child(editor, "undoButton")
        var redo = child(editor, "redoButton")
        verify(undo.enabled && !redo.enabled)
        verify(String(undo.icon.source).endsWith("undo-enabled.svg"))
        clickOn(undo)
        compare(canvas.editorItems.length, 0)
        verify(!undo.enabled && redo.enabled)
        verify(String(redo.icon.source).endsWith("redo-enabled.svg"))
        verify(!undo.checked && !redo.checked, "the history buttons are no toggles")
        clickOn(redo)
        compare(canvas.editorItems.length, 1)
        verify(undo.enabled && !redo.enabled)
    }

    function test_historyShortcutsActAnywhereInTheWindow_data() {
        return [
            { tag: "Ctrl+Y", key: Qt.Key_Y, modifiers: Qt.ControlModifier },
            { tag: "Ctrl+Shift+Z", key: Qt.Key_Z, modifiers: Qt.ControlModifier | Qt.ShiftModifier }
        ]
    }

    function test_historyShortcutsActAnywhereInTheWindow(data) {
        writePicture(800, 700)
        var editor = openEditor(800, 700, 1)
        clickOn(child(editor, "rectButton"))
        mouseClick(editor.canvas, 80, 80)
        compare(editor.canvas.editorItems.length, 1)
        editor.requestActivate()
        tryVerify(function () { return editor.active })
        // The focus away from the canvas, on the tool column: the keys
        // still reach the history.
        var input = child(editor, "textInput")
        clickOn(child(editor, "arrowButton"))
        verify(!editor.canvas.activeFocus)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(editor.canvas.editorItems.length, 0)
        keyClick(data.key, data.modifiers)
        compare(editor.canvas.editorItems.length, 1)
        compare(input.text, "shot")
    }

    // The user's way through the window: a frame drawn and left with
    // Escape, the text tool chosen, a box placed, typed in or not, and left
    // with Escape, the frame moved by its body: Escape deselects it.
    function test_escapeDeselectsAfterATextBox_data() {
        return [
            { tag: "typed in", typed: "abc" },
            { tag: "left empty", typed: "" }
        ]
    }

    function test_escapeDeselectsAfterATextBox(data) {
        writePicture(800, 700)
        var editor = openEditor(800, 700, 1)
        editor.requestActivate()
        tryVerify(function () { return editor.active })
        var canvas = editor.canvas
        clickOn(child(editor, "rectButton"))
        mousePress(canvas, 100, 100)
        mouseMove(canvas, 200, 180, -1, Qt.LeftButton)
        mouseRelease(canvas, 200, 180)
        var frame = canvas.editorItems[0]
        mouseMove(canvas, 600, 600)
        keyClick(Qt.Key_Escape)
        verify(!frame.isHandlersVisible)

        clickOn(child(editor, "textboxButton"))
        mouseClick(canvas, 400, 400)
        var box = canvas.editorItems[1]
        tryVerify(function () { return box.textEdit.activeFocus })
        for (var i = 0; i < data.typed.length; ++i)
            keyClick(data.typed.charAt(i))
        keyClick(Qt.Key_Escape)
        verify(!box.isHandlersVisible)

        mousePress(canvas, 150, 140)
        mouseMove(canvas, 170, 150, -1, Qt.LeftButton)
        mouseMove(canvas, 190, 160, -1, Qt.LeftButton)
        mouseRelease(canvas, 190, 160)
        compare(frame.getState().p1x, 100 - Dimensions.y(20) / 2 + 40)
        verify(frame.isHandlersVisible)
        keyClick(Qt.Key_Escape)
        verify(!frame.isHandlersVisible, "Escape left the frame selected")
    }

    // ---- share, copy and save ---------------------------------------------

    function test_handOverGivesTheAnnotatedPicture_data() {
        return [
            { tag: "share", button: "shareButton", slot: "shareClicked", dpr: 1 },
            { tag: "copy", button: "copyButton", slot: "copyToClipboardClicked", dpr: 1 },
            { tag: "save", button: "saveButton", slot: "saveFileClicked", dpr: 1 },
            { tag: "copy at ratio 2", button: "copyButton", slot: "copyToClipboardClicked", dpr: 2 },
            { tag: "share at ratio 1.5", button: "shareButton", slot: "shareClicked", dpr: 1.5 }
        ]
    }

    function test_handOverGivesTheAnnotatedPicture(data) {
        writePicture(600, 400)
        var editor = openEditor(600, 400, data.dpr, "before", 5)
        clickOn(child(editor, "rectButton"))
        var holder = child(editor, "imageEditorRect")
        // The picture's shown corner, centred on a whole picture pixel.
        var left = Math.floor((holder.width - 600 / data.dpr) / 2 * data.dpr) / data.dpr
        var top = Math.floor((holder.height - 400 / data.dpr) / 2 * data.dpr) / data.dpr
        // A red frame on the blue half, its handles showing; positions in picture pixels.
        var px = function (x) { return left + x / data.dpr }
        var py = function (y) { return top + y / data.dpr }
        mousePress(editor.canvas, px(400), py(60))
        mouseMove(editor.canvas, px(480), py(130), -1, Qt.LeftButton)
        mouseMove(editor.canvas, px(550), py(200), -1, Qt.LeftButton)
        mouseRelease(editor.canvas, px(550), py(200))
        verify(editor.canvas.editorItems[0].isHandlersVisible)
        editor.vm.filename = "after"
        // Two quick clicks hand over once.
        var button = child(editor, data.button)
        clickOn(button)
        clickOn(button)
        verify(!editor.canvas.editorItems[0].isHandlersVisible, "handles are hidden at once")
        tryCompare(appController, "calls", [data.slot], 3000)
        wait(700)
        compare(appController.calls, [data.slot])
        var args = appController.lastArgs(data.slot)
        compare(args.length, 7)
        compare(args.slice(1, 6), [7, true, 5, "after", data.dpr])
        verify(editor.visible, "the window waits for the controller to close it")

        // The holder in picture pixels and where the picture lies in it: the
        // picture's own size, the frame's red line on it.
        var image = args[0]
        var size = appController.imageSize(image)
        compare(size.width, Math.round(holder.width * data.dpr))
        compare(size.height, Math.round(holder.height * data.dpr))
        var place = args[6]
        var at = function (x, y) { return appController.imagePixel(image, place.x + x, place.y + y) }
        compare(at(2, 2), Qt.rgba(0, 1, 0, 1))
        compare(at(40, 300), Qt.rgba(1, 0, 0, 1))
        compare(at(590, 390), Qt.rgba(0, 0, 1, 1))
        compare(at(475, 130), Qt.rgba(0, 0, 1, 1))
        // Its corner pixels are its own, not blurred into what lies around it.
        compare(at(0, 0), Qt.rgba(0, 1, 0, 1))
        compare(at(0, 399), Qt.rgba(1, 0, 0, 1))
        compare(at(599, 0), Qt.rgba(0, 0, 1, 1))
        compare(at(599, 399), Qt.rgba(0, 0, 1, 1))
        compare([place.x, place.y, place.width, place.height],
                [Math.round(left * data.dpr), Math.round(top * data.dpr), 600, 400])
        // Around the picture the grab is transparent.
        compare(at(-4, 100).a, 0)
        compare(at(20, -4).a, 0)
        var red = 0
        for (var d = -6; d <= 6; ++d) {
            var c = at(475, 60 + d)
            if (c.r > 0.8 && c.g < 0.3 && c.b < 0.3)
                ++red
        }
        verify(red > 0, "the frame's top edge is in the picture handed over")
    }

    function test_handOverKeepsWhatIsDrawnBeyondThePicture_data() {
        return [
            { tag: "ratio 1", dpr: 1 },
            { tag: "ratio 1.5", dpr: 1.5 }
        ]
    }

    // A frame from the picture's bottom right part out into the room around
    // it: the grab holds its line beyond the picture, and is fully
    // transparent wherever else nothing is drawn.
    function test_handOverKeepsWhatIsDrawnBeyondThePicture(data) {
        writePicture(600, 400)
        var editor = openEditor(600, 400, data.dpr, "shot", 0)
        clickOn(child(editor, "rectButton"))
        var holder = child(editor, "imageEditorRect")
        var left = Math.floor((holder.width - 600 / data.dpr) / 2 * data.dpr) / data.dpr
        var top = Math.floor((holder.height - 400 / data.dpr) / 2 * data.dpr) / data.dpr
        // The room right of and below the picture, in picture pixels.
        var roomRight = Math.floor((holder.width - left) * data.dpr) - 600
        var roomBelow = Math.floor((holder.height - top) * data.dpr) - 400
        verify(roomRight >= 20 && roomBelow >= 20, "room " + roomRight + " x " + roomBelow)
        var px = function (x) { return left + x / data.dpr }
        var py = function (y) { return top + y / data.dpr }
        var frameRight = 600 + Math.floor(roomRight / 2)
        var frameBottom = 400 + Math.floor(roomBelow / 2)
        mousePress(editor.canvas, px(480), py(300))
        mouseMove(editor.canvas, px(550), py(350), -1, Qt.LeftButton)
        mouseMove(editor.canvas, px(frameRight), py(frameBottom), -1, Qt.LeftButton)
        mouseRelease(editor.canvas, px(frameRight), py(frameBottom))
        compare(editor.canvas.editorItems.length, 1)
        // The pointer goes to the button, away from the frame, as a hand's would.
        var copy = child(editor, "copyButton")
        mouseMove(copy, copy.width / 2, copy.height / 2)
        clickOn(copy)
        tryCompare(appController, "calls", ["copyToClipboardClicked"], 3000)

        var args = appController.lastArgs("copyToClipboardClicked")
        var image = args[0]
        var place = args[6]
        compare([place.width, place.height], [600, 400])
        var at = function (x, y) { return appController.imagePixel(image, place.x + x, place.y + y) }
        compare(at(0, 0), Qt.rgba(0, 1, 0, 1))
        compare(at(599, 399), Qt.rgba(0, 0, 1, 1))
        // Beside and below the picture: the frame's red, or nothing.
        var stray = []
        var frameLine = 0
        var look = function (x, y) {
            var c = at(x, y)
            if (c.a === 1 && c.r > 0.8 && c.g < 0.2 && c.b < 0.2)
                ++frameLine
            else if (c.a !== 0 && !(c.r > 0.8 && c.g < 0.3 && c.b < 0.3) && stray.length < 5)
                stray.push(x + "," + y + ": " + c)
        }
        for (var y = 0; y < 400 + roomBelow; ++y)
            for (var x = 600; x < 600 + roomRight; ++x)
                look(x, y)
        for (y = 400; y < 400 + roomBelow; ++y)
            for (x = 0; x < 600; ++x)
                look(x, y)
        compare(stray, [], "pixels beyond the picture that nobody drew")
        verify(frameLine > 2 * (frameRight - 600 + frameBottom - 400),
               "the frame's line beyond the picture: " + frameLine + " pixels")
        // Inside the frame, beyond the picture: nothing (its fill is clear).
        compare(at(600 + 4, 370).a, 0)
        compare(at(520, 400 + 4).a, 0)
    }

    // The action bar's copy button, clicked with the pointer come from the
    // picture, as a hand's would; the picture handed over and where the
    // picture lies in it.
    function copyPicture(editor) {
        appController.clearCalls()
        clickOn(child(editor, "copyButton"))
        tryCompare(appController, "calls", ["copyToClipboardClicked"], 5000)
        var args = appController.lastArgs("copyToClipboardClicked")
        return { "image": args[0], "place": args[6] }
    }

    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i))
    }

    function isMagenta(c) {
        return c.a > 0.5 && c.r > 0.55 && c.b > 0.55 && c.g < 0.45
    }

    // The item's pixels as its window draws them now (or a picture's, from
    // rendering.imagePixels()), as (x, y) -> colour (null beyond them), read
    // from one buffer: a grabImage().pixel()
    // call for each of the many pixels a check reads takes minutes on a
    // slow machine.
    function drawnPixels(item) {
        return pixelsOf(rendering.pixels(item))
    }

    function pixelsOf(shot) {
        var px = new Uint8Array(shot.data)
        return function (x, y) {
            if (x < 0 || y < 0 || x >= shot.width || y >= shot.height)
                return null
            var i = (y * shot.width + x) * 4
            return { "r": px[i] / 255, "g": px[i + 1] / 255, "b": px[i + 2] / 255, "a": px[i + 3] / 255 }
        }
    }

    // Where the text colour shows within a box of `at` (x, y) -> colour:
    // how many pixels inside `inner`, and the first few outside it.
    function textPixels(at, box, inner) {
        var found = { "inside": 0, "outside": [] }
        for (var y = box.y; y < box.y + box.height; ++y) {
            for (var x = box.x; x < box.x + box.width; ++x) {
                var c = at(x, y)
                if (!c || !isMagenta(c))
                    continue
                if (x >= inner.x && x < inner.x + inner.width && y >= inner.y && y < inner.y + inner.height)
                    found.inside += 1
                else if (found.outside.length < 5)
                    found.outside.push(x + "," + y)
            }
        }
        return found
    }

    function test_longWordStaysInsideItsBubble_data() {
        return [
            { tag: "ratio 1", dpr: 1 },
            { tag: "ratio 1.5", dpr: 1.5 }
        ]
    }

    // A word too long for a line of the bubble breaks inside the bubble:
    // while it is typed, once the bubble is deselected, and in the picture
    // handed over, no letter lies beyond the bubble's body.
    function test_longWordStaysInsideItsBubble(data) {
        EditorSettingsManager.updateSettings("note", {
            "fillColor": "#FFFFFF", "strokeColor": "#FF0000", "opacityValue": 100, "fontColor": "#FF00FF",
            "fontName": "DejaVu Sans", "fontBold": false, "fontItalic": false, "fontUnderline": false,
            "fontSize": Dimensions.y(32), "widthValue": Dimensions.x(480), "heightValue": Dimensions.y(200)
        })
        writePicture(600, 400)
        var editor = openEditor(600, 400, data.dpr)
        var picture = child(editor, "backgroundImage").mapToItem(editor.canvas, 0, 0)
        clickOn(child(editor, "noteButton"))
        mouseClick(editor.canvas, picture.x + 40, picture.y + 30)
        var note = editor.canvas.editorItems[0]
        tryVerify(function () { return note.textEdit.activeFocus })
        typeText("Short words wrap fine here and Supercalifragilisticexpialidocious_and_more end")
        var half = note.resizePointSize / 2
        var handles = note.getState()
        // The body between its border lines, in canvas units.
        var border = Dimensions.x(6) / 2
        var body = Qt.rect(handles.p1x + half + border, handles.p1y + half + border,
                           handles.p2x - handles.p1x - 2 * border, handles.p2y - handles.p1y - 2 * border)
        var around = Qt.rect(body.x - 60, body.y - 60, body.width + 300, body.height + 120)
        var check = function (when, at, scale) {
            var inner = Qt.rect(Math.ceil(body.x * scale), Math.ceil(body.y * scale),
                                Math.floor(body.width * scale), Math.floor(body.height * scale))
            var box = Qt.rect(Math.floor(around.x * scale), Math.floor(around.y * scale),
                              Math.ceil(around.width * scale), Math.ceil(around.height * scale))
            var found = textPixels(at, box, inner)
            verify(found.inside > 100, when + ": the text shows in the bubble (" + found.inside + " pixels)")
            compare(found.outside, [], when + ": letters beyond the bubble")
        }

        verify(rendering.drawn(editor.contentItem))
        check("while typed", drawnPixels(editor.canvas), 1)

        keyClick(Qt.Key_Escape)
        verify(!note.isHandlersVisible)
        verify(rendering.drawn(editor.contentItem))
        check("deselected", drawnPixels(editor.canvas), 1)

        var copied = copyPicture(editor)
        check("handed over", pixelsOf(rendering.imagePixels(copied.image)), data.dpr)
    }

    function test_selectedTextIsHandedOverWhole_data() {
        return [
            { tag: "text box", tool: "textboxButton", type: "text" },
            { tag: "comment bubble", tool: "noteButton", type: "note" }
        ]
    }

    // The pointer comes onto a text box or a bubble between the click on
    // Copy and the hand-over, which selects it: its text is handed over all
    // the same, and none of the marks of its selection.
    function test_selectedTextIsHandedOverWhole(data) {
        var style = { "fontColor": "#FF00FF", "fontName": "DejaVu Sans", "fontSize": Dimensions.y(32) }
        EditorSettingsManager.updateSettings(data.type, style)
        writePicture(600, 400)
        var editor = openEditor(600, 400, 1)
        var picture = child(editor, "backgroundImage").mapToItem(editor.canvas, 0, 0)
        clickOn(child(editor, data.tool))
        // On the blue half, where the red of an outline would show.
        mouseClick(editor.canvas, picture.x + 330, picture.y + 40)
        var item = editor.canvas.editorItems[0]
        tryVerify(function () { return item.textEdit.activeFocus })
        typeText("Hello there")
        keyClick(Qt.Key_Escape)
        verify(!item.isHandlersVisible)
        verify(rendering.drawn(editor.contentItem))
        var box = item.textEdit.mapToItem(editor.canvas, 0, 0, item.textEdit.width, item.textEdit.height)
        var inBox = function (at) {
            return textPixels(at, Qt.rect(Math.floor(box.x), Math.floor(box.y), Math.ceil(box.width),
                                          Math.ceil(box.height)), box).inside
        }
        var shown = grabImage(editor.contentItem)
        var canvasAt = editor.canvas.mapToItem(editor.contentItem, 0, 0)
        var drawnText = inBox(function (x, y) { return shown.pixel(canvasAt.x + x, canvasAt.y + y) })
        verify(drawnText > 50, "the deselected text is drawn: " + drawnText + " pixels")

        appController.clearCalls()
        clickOn(child(editor, "copyButton"))
        verify(!item.isHandlersVisible)
        mouseMove(editor.canvas, box.x + 10, box.y + box.height / 2)
        verify(item.isHandlersVisible, "the pointer selected the item")
        tryCompare(appController, "calls", ["copyToClipboardClicked"], 5000)
        var copied = appController.lastArgs("copyToClipboardClicked")[0]
        var handedText = inBox(function (x, y) { return appController.imagePixel(copied, x, y) })
        verify(Math.abs(handedText - drawnText) <= drawnText / 10,
               "the text handed over: " + handedText + " pixels, drawn: " + drawnText)
        if (data.type === "text") {
            // No dashed outline of the selection around the box.
            var red = 0
            var outline = item.points
            for (var x = outline[0][0] + 4; x < outline[2][0] - 4; ++x) {
                var c = appController.imagePixel(copied, x, Math.round(outline[0][1]))
                if (c.r > 0.8 && c.g < 0.3 && c.b < 0.3)
                    ++red
            }
            compare(red, 0, "the selection's outline is handed over")
        }
    }

    // What paints the drawings of a hand-over and never finishes, or gives
    // what cannot be read.
    Component {
        id: stuckPainterComponent
        Item {
            property real drawScale: 1
            signal drawn(string drawings)
        }
    }

    Component {
        id: unreadablePainterComponent
        Item {
            property real drawScale: 1
            signal drawn(string drawings)
            Component.onCompleted: Qt.callLater(function () { drawn("data:,") })
        }
    }

    function test_handOverThatCannotFinishSaysSo_data() {
        return [
            { tag: "copy, never painted", button: "copyButton", slot: "copyToClipboardClicked",
              painter: stuckPainterComponent, text: "The picture could not be copied. Please try again." },
            { tag: "save, never painted", button: "saveButton", slot: "saveFileClicked",
              painter: stuckPainterComponent, text: "The picture could not be saved. Please try again." },
            { tag: "share, unreadable", button: "shareButton", slot: "shareClicked",
              painter: unreadablePainterComponent, text: "The picture could not be shared. Please try again." }
        ]
    }

    // A hand-over whose drawings are not painted in time, or cannot be
    // read, hands nothing over, tells the user, and leaves the actions
    // working: the next click hands the picture over.
    function test_handOverThatCannotFinishSaysSo(data) {
        writePicture(400, 300)
        var editor = openEditor(400, 300, 1)
        var painter = editor.handOverPainter
        editor.handOverTimeLimit = 300
        editor.handOverPainter = data.painter
        ignoreWarning(new RegExp("ImageEditorDialog: " + data.slot + " handed nothing over: .+"))
        clickOn(child(editor, data.button))
        tryCompare(appController, "calls", ["showPopup"], 5000)
        compare(appController.lastArgs("showPopup").slice(0, 2), [3, data.text])
        wait(400)
        compare(appController.calls, ["showPopup"])

        editor.handOverPainter = painter
        editor.handOverTimeLimit = 5000
        appController.clearCalls()
        clickOn(child(editor, data.button))
        tryCompare(appController, "calls", [data.slot], 5000)
    }

    // ---- delete and close -------------------------------------------------

    function test_deleteAsksAndYesDeletesWithTheValuesOfThatMoment() {
        writePicture(400, 300)
        var question = createTemporaryObject(questionComponent, testCase)
        var editor = openEditor(400, 300, 1, "holiday", 12, question)
        clickOn(child(editor, "deleteButton"))
        compare(question.caption, "Warning")
        compare(question.info, "You are about to delete holiday, are you sure?")
        verify(question.visible)
        compare(appController.callCount("deleteFile"), 0)
        editor.vm.filename = "renamed"
        question.answerYes()
        compare(appController.callCount("deleteFile"), 1)
        compare(appController.lastArgs("deleteFile"), [7, 12, "renamed"])
    }

    function test_noLeavesTheEditorAsItWas() {
        writePicture(400, 300)
        var question = createTemporaryObject(questionComponent, testCase)
        var editor = openEditor(400, 300, 1, "holiday", 0, question)
        clickOn(child(editor, "rectButton"))
        mouseClick(editor.canvas, 60, 60)
        clickOn(child(editor, "deleteButton"))
        question.visible = false // "NO" only hides the question
        compare(appController.callCount("deleteFile"), 0)
        verify(editor.visible)
        compare(editor.canvas.editorItems.length, 1)
    }

    function test_closingWithdrawsItsOpenQuestion() {
        writePicture(400, 300)
        var question = createTemporaryObject(questionComponent, testCase)
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorDialog/ImageEditorDialog.qml")
        var editor = component.createObject(testCase, { "dialogId": 3, "questionDialog": question })
        editor.showImageEditorDialog(400, 300, "gone", 4, 1)
        tryVerify(function () { return editor.visible })
        editor.askToDelete()
        verify(question.visible)
        editor.destroy()
        tryVerify(function () { return question.withdrawn === 1 })
        verify(!question.visible)
        compare(question.callback, null)
        // Another asker's question is left alone.
        var other = function () {}
        question.callback = other
        var second = component.createObject(testCase, { "dialogId": 4, "questionDialog": question })
        second.destroy()
        wait(0)
        compare(question.callback, other)
    }

    // The pointer rests on an action, its tooltip shows, the action closes
    // the window: the tooltip closes while the window is taken down, which
    // must not ask the window, gone by then, for its shape.
    function test_goingWithATooltipShownLogsNothing() {
        failOnWarning(/.+/)
        writePicture(400, 300)
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorDialog/ImageEditorDialog.qml")
        var editor = component.createObject(testCase, { "dialogId": 5 })
        editor.showImageEditorDialog(400, 300, "tip", 0, 1)
        tryVerify(function () { return editor.visible && editor.contentItem.width > 0 })
        var copy = child(editor, "copyButton")
        mouseMove(copy, copy.width / 2, copy.height / 2)
        tryVerify(function () {
            return editor.toolTips.some(function (tip) { return tip.opened && tip.text === "Copy image to clipboard" })
        }, 3000)
        // The shape update the tooltip's showing asked for runs before the
        // count: what is counted is only what comes after the window goes.
        wait(0)
        var masks = uiController.callCount("setImgEditorDialogMask")
        editor.destroy()
        wait(100)
        compare(uiController.callCount("setImgEditorDialogMask"), masks)
    }

    function test_closeButtonAsksTheRootToCloseThisWindow() {
        writePicture(400, 300)
        var editor = openEditor(400, 300, 1)
        var closed = []
        var onHide = function (id) { closed.push(id) }
        appController.hideImageEditorDialogSignal.connect(onHide)
        clickOn(child(editor, "closeButton"))
        appController.hideImageEditorDialogSignal.disconnect(onHide)
        compare(closed, [7])
        verify(editor.visible, "only the root destroys the window")
    }

    // ---- the name and the bar ---------------------------------------------

    function test_editingTheNameMarksTheEdit() {
        writePicture(400, 300)
        var editor = openEditor(400, 300, 1, "name")
        var input = child(editor, "textInput")
        mouseClick(child(editor, "textEditMouseArea"), 10, 10)
        tryVerify(function () { return input.activeFocus })
        verify(child(editor, "underlineCanvas").visible)
        input.cursorPosition = input.text.length
        keyClick(Qt.Key_X)
        compare(editor.vm.filename, "namex")
        verify(editor.vm.isEdited)
    }

    // A name longer than its room stays in its place beside the buttons,
    // shortened at its end, never cut at its start; editing shows it whole,
    // and a wider window shows it whole as well.
    function test_longNameIsElidedInItsPlace() {
        writePicture(300, 200)
        var editor = openEditor(300, 200, 1, "short")
        var bar = child(editor, "bottomMenuRect")
        compare(bar.height, Dimensions.y(123))
        var area = child(editor, "textEditMouseArea")
        var buttons = child(editor, "buttonsLayout")
        var name = child(editor, "nameText")
        var input = child(editor, "textInput")
        verify(!name.truncated)
        var heightBefore = editor.height
        var longName = "a rather long name for a screenshot that does not fit beside the buttons"
        editor.vm.filename = longName
        compare(bar.height, Dimensions.y(123))
        compare(editor.height, heightBefore)
        compare(area.x, buttons.x + buttons.width)
        compare(area.y, 0)
        tryVerify(function () { return name.truncated })
        verify(name.visible)
        compare(input.opacity, 0)
        verify(name.contentWidth <= input.width, name.contentWidth + " > " + input.width)
        input.forceActiveFocus()
        verify(!name.visible)
        compare(input.opacity, 1)
        compare(input.text, longName)
        editor.canvas.forceActiveFocus()
        verify(name.visible)
        editor.width = 1600
        tryVerify(function () { return !name.truncated })
        compare(bar.height, Dimensions.y(123))
    }

    // ---- grip, mask ---------------------------------------------------------

    // The grip follows the pointer down to the smallest size, which it
    // reaches; back at the press point the window has the size it started
    // with, the opening size included.
    function test_gripStopsAtTheMinimumAndFollowsBack() {
        writePicture(1000, 800)
        var editor = openEditor(1000, 800, 1)
        var grip = child(editor, "resizeItem")
        var root = editor.contentItem
        var startWidth = editor.width
        var startHeight = editor.height
        // The pointer in window coordinates, which the resizing leaves in place.
        var p = grip.mapToItem(root, grip.width / 2, grip.height / 2)
        mousePress(root, p.x, p.y)
        mouseMove(root, p.x + 50, p.y + 30, -1, Qt.LeftButton)
        tryCompare(editor, "width", startWidth + 50)
        tryCompare(editor, "height", startHeight + 30)
        // Far inward in large steps: each axis stops at its minimum.
        for (var step = 1; step <= 8; ++step)
            mouseMove(root, p.x + 50 - step * 150, p.y + 30 - step * 150, -1, Qt.LeftButton)
        tryCompare(editor, "width", editor.minWidth)
        tryCompare(editor, "height", editor.minHeight)
        // A little back outward: the pointer is still inside the smallest
        // size, so nothing changes.
        mouseMove(root, p.x + 50 - 8 * 150 + 10, p.y + 30 - 8 * 150 + 10, -1, Qt.LeftButton)
        wait(50)
        compare(editor.width, editor.minWidth)
        compare(editor.height, editor.minHeight)
        // Back at the press point: the size it started with.
        mouseMove(root, p.x, p.y, -1, Qt.LeftButton)
        mouseRelease(root, p.x, p.y)
        tryCompare(editor, "width", startWidth)
        tryCompare(editor, "height", startHeight)
    }

    // A window that opened at its smallest size is dragged larger and back.
    function test_gripBackReachesTheOpeningSize() {
        writePicture(300, 200)
        var editor = openEditor(300, 200, 1)
        compare([editor.width, editor.height], [editor.minWidth, editor.minHeight])
        var grip = child(editor, "resizeItem")
        var root = editor.contentItem
        var p = grip.mapToItem(root, grip.width / 2, grip.height / 2)
        mousePress(root, p.x, p.y)
        mouseMove(root, p.x + 70, p.y + 45, -1, Qt.LeftButton)
        mouseRelease(root, p.x + 70, p.y + 45)
        tryCompare(editor, "width", editor.minWidth + 70)
        tryCompare(editor, "height", editor.minHeight + 45)
        var q = grip.mapToItem(root, grip.width / 2, grip.height / 2)
        mousePress(root, q.x, q.y)
        for (var step = 1; step <= 5; ++step)
            mouseMove(root, q.x - step * 14, q.y - step * 9, -1, Qt.LeftButton)
        mouseRelease(root, q.x - 70, q.y - 45)
        tryCompare(editor, "width", editor.minWidth)
        tryCompare(editor, "height", editor.minHeight)
    }

    function test_anotherMonitorRecomputesTheSize() {
        writePicture(1000, 500)
        var editor = openEditor(1000, 500, 1)
        compare(editor.width, 1104)
        editor.width = 1300
        tryCompare(editor, "width", 1300)
        var screens = Qt.application.screens
        verify(screens.length > 1)
        editor.screen = screens[0].name === editor.screen.name ? screens[1] : screens[0]
        tryCompare(editor, "width", 1104)
        compare(editor.height, 634)
    }

    function test_annotationsStayOnThePictureWhenTheWindowWidens() {
        writePicture(300, 200)
        var editor = openEditor(300, 200, 1)
        clickOn(child(editor, "rectButton"))
        var picture = child(editor, "backgroundImage")
        mousePress(editor.canvas, picture.x + 20, picture.y + 20)
        mouseMove(editor.canvas, picture.x + 80, picture.y + 60, -1, Qt.LeftButton)
        mouseRelease(editor.canvas, picture.x + 80, picture.y + 60)
        var item = editor.canvas.editorItems[0]
        var before = item.getState()
        var pictureXBefore = picture.x
        var widthBefore = editor.width
        editor.width = widthBefore + 200
        tryCompare(picture, "x", pictureXBefore + 100)
        var after = item.getState()
        verify(JSON.stringify(after) !== JSON.stringify(before), "the item moved with the picture")
        // Back to the old width: the state is the old one again.
        editor.width = widthBefore
        tryCompare(picture, "x", pictureXBefore)
        compare(JSON.stringify(item.getState()), JSON.stringify(before))
    }

    function test_maskOnlyWithoutComposition_data() {
        return [
            { tag: "composition off", composition: false, masks: 1 },
            { tag: "composition on", composition: true, masks: 0 }
        ]
    }

    function test_maskOnlyWithoutComposition(data) {
        writePicture(400, 300)
        uiController.dwmIsCompositionEnabled = data.composition
        uiController.clearCalls()
        var editor = openEditor(400, 300, 1)
        compare(uiController.callCount("setImgEditorDialogMask") > 0, data.masks > 0)
        if (!data.composition) {
            var args = uiController.lastArgs("setImgEditorDialogMask")
            compare(args[0], editor)
            compare(args.slice(1), [Dimensions.x(20), 0, Dimensions.y(160), Dimensions.x(140), Dimensions.y(660)])
            // Resizing recuts the shape.
            var before = uiController.callCount("setImgEditorDialogMask")
            editor.width = editor.width + 10
            tryVerify(function () { return uiController.callCount("setImgEditorDialogMask") > before })
        }
        // Composition switched on later drops the shape.
        uiController.dwmIsCompositionEnabled = true
        if (!data.composition)
            compare(uiController.lastArgs("clearDialogMask")[0], editor)
    }
}
