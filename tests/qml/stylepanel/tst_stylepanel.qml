import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import Singletons 1.0
import "qrc:/qml/Modules/ImageEditorSettingsDialogManager"
import "qrc:/qml/Modules/ImageEditorEngin"
import "qrc:/qml/Modules/HelpToolTip"

// The shared style panel with its real popups, driving frames on a canvas.
TestCase {
    id: testCase
    name: "StylePanel"
    when: windowShown
    visible: true
    width: 800
    height: 600

    property var manager: null
    property var panel: null
    property var canvas: null
    property var tip: null

    Component {
        id: managerComponent
        ImageEditorSettingsDialogManager {}
    }

    Component {
        id: tipComponent
        QtObject {
            property var shown: []
            property int hidden: 0
            function showToolTip(text, x, y, width) { shown.push([text, x, y, width]) }
            function hideToolTip() { hidden += 1 }
        }
    }

    // The tooltip window the editor's panel shows its help in.
    Component {
        id: realTipComponent
        HelpToolTip {}
    }

    // A second editor window with its own canvas, which activates its
    // window when an item of it shows the panel, as the editor does.
    Component {
        id: secondEditorComponent
        Window {
            property alias canvas: otherCanvas
            x: 850
            y: 0
            width: 400
            height: 300
            visible: true
            EditorCanvas {
                id: otherCanvas
                anchors.fill: parent
                settingsPanel: testCase.panel
                editorItemName: "FrameEditorItem.qml"
                onActivateEditorDialog: otherCanvas.Window.window.requestActivate()
            }
        }
    }

    function init() {
        systemPointer.park()
        EditorSettingsManager.updateSettings("frame", { "fillColor": "#FFFFFF", "strokeColor": "#FF0000",
                                                        "opacityValue": 0 })
        EditorSettingsManager.updateSettings("note", { "fontName": "Arial" })
        manager = createTemporaryObject(managerComponent, testCase)
        panel = manager.mainWindow
        verify(panel)
        tip = createTemporaryObject(tipComponent, testCase)
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorEngin/EditorCanvas.qml")
        compare(component.status, Component.Ready, component.errorString())
        canvas = createTemporaryObject(component, testCase, {
            "width": 800, "height": 600, "settingsPanel": panel, "toolTip": tip,
            "editorItemName": "FrameEditorItem.qml"
        })
        canvas.initHistory()
    }

    // Where the test's own window stood before a test moved it.
    property var movedWindow: null

    // The test's window (the editor holding the canvas) to `to`; put back
    // after the test.
    function moveTestWindow(to) {
        var win = testCase.Window.window
        movedWindow = [win.x, win.y]
        win.x = to[0]
        win.y = to[1]
        // Within the frame the platform may add at a screen's edge.
        tryVerify(function () { return Math.abs(win.x - to[0]) <= 2 && Math.abs(win.y - to[1]) <= 2 })
    }

    function cleanup() {
        uiController.dwmIsCompositionEnabled = true
        if (movedWindow) {
            testCase.Window.window.x = movedWindow[0]
            testCase.Window.window.y = movedWindow[1]
            movedWindow = null
        }
        if (panel)
            panel.hide()
    }

    function drawFrame(x1, y1, x2, y2) {
        mousePress(canvas, x1, y1)
        mouseMove(canvas, x2, y2, -1, Qt.LeftButton)
        mouseRelease(canvas, x2, y2)
        mouseMove(canvas, 790, 590)
        return canvas.editorItems[canvas.editorItems.length - 1]
    }

    // The row is laid out when the window is next polished.
    function control(name) {
        if (panel.visible)
            waitForItemPolished(findChild(panel.contentItem, "mainLayout"))
        return findChild(panel.contentItem, name)
    }

    function expandAs(type) {
        panel.show()
        panel.currentElementType = type
    }

    // A frame selected by the pointer, with the panel expanded for it.
    function selectedFrame() {
        var frame = drawFrame(200, 300, 400, 450)
        canvas.hideItemHandlers()
        canvas.mouseHoverPosition(300, 380)
        verify(panel.visible)
        compare(panel.currentItemId, frame.itemId)
        settle()
        mouseMove(control("dotsButton"))
        compare(panel.currentElementType, "frame")
        settle()
        return frame
    }

    // The window takes its new size from the platform a little later.
    function settle() {
        tryCompare(panel, "width", panel.panelWidth)
        tryCompare(panel, "height", panel.panelHeight)
        waitForItemPolished(findChild(panel.contentItem, "mainLayout"))
    }

    function test_managerLinksPanelAndPopups() {
        verify(panel.fontPopupWindow)
        compare(panel.fontColorPopupWindow.colorType, "font")
        compare(panel.fillPopupWindow.colorType, "fill")
        compare(panel.borderColorPopupWindow.colorType, "border")
        compare(panel.fontPopupWindow.mainWindow, panel)
        compare(panel.fontColorPopupWindow.mainWindow, panel)
        compare(panel.fillPopupWindow.mainWindow, panel)
        compare(panel.borderColorPopupWindow.mainWindow, panel)
        compare(manager.fillPopupWindowLoader.item, panel.fillPopupWindow)
        var popups = [panel, panel.fontPopupWindow, panel.fontColorPopupWindow, panel.fillPopupWindow,
                      panel.borderColorPopupWindow]
        for (var i = 0; i < popups.length; ++i) {
            compare(popups[i].visible, false)
            verify(popups[i].flags & Qt.Tool)
            verify(popups[i].flags & Qt.FramelessWindowHint)
            verify(popups[i].flags & Qt.WindowStaysOnTopHint)
            verify(Qt.colorEqual(popups[i].color, "transparent"))
        }
    }

    function test_initialValues() {
        compare(panel.currentItemId, "")
        compare(panel.currentElementType, "")
        compare(panel.fillColorRec, "black")
        compare(panel.borderColorRec, "black")
        compare(panel.fontColor, "black")
        compare(panel.fontName, "Arial")
        compare(panel.fontSize, Dimensions.y(32))
        compare(panel.opacitySliderValue, 0)
        compare(panel.rootSpacing, Dimensions.x(15))
        compare(panel.hideTimer.interval, 700)
        compare(panel.hideTimer.repeat, false)
        compare(panel.hideTimer.running, false)
        compare(panel.maxDialogHeight(), Dimensions.y(111) + 2 * Dimensions.x(15))
    }

    function test_controlsPerType_data() {
        var all = ["fontButton", "fontColorButton", "fontSizeLayout", "fontBoldButton", "fontItalicButton",
                   "fontUnderlineButton", "borderColorButton", "fillColorButton", "opacitySlider", "opacityText"]
        return [
            { tag: "collapsed", type: "", shown: ["dotsButton"] },
            { tag: "arrow", type: "arrow", shown: ["fillColorButton"] },
            { tag: "frame", type: "frame", shown: ["borderColorButton", "fillColorButton", "opacitySlider", "opacityText"] },
            { tag: "text", type: "text", shown: ["fontButton", "fontColorButton", "fontSizeLayout", "fontBoldButton",
                                                 "fontItalicButton", "fontUnderlineButton"] },
            { tag: "note", type: "note", shown: all }
        ].map(function (row) { row.all = all.concat(["dotsButton"]); return row })
    }

    function test_controlsPerType(data) {
        panel.currentElementType = data.type
        for (var i = 0; i < data.all.length; ++i) {
            var name = data.all[i]
            compare(control(name).visible, data.shown.indexOf(name) >= 0, name)
        }
        var expanded = data.type !== ""
        compare(panel.height, expanded ? panel.maxDialogHeight() : Dimensions.y(60) + 2 * panel.rootSpacing)
        compare(panel.width, control("mainLayout").implicitWidth + Dimensions.x(75) + 2 * panel.rootSpacing)
        compare(panel.minimumWidth, panel.width)
        compare(panel.maximumHeight, panel.height)
        verify(Qt.colorEqual(control("panelBackground").color, expanded ? "white" : "transparent"))
    }

    function test_showingCopiesTheFrameStyle() {
        var frame = drawFrame(200, 300, 400, 450)
        frame.fillColor = "#00FF00"
        frame.opacityValue = 40
        canvas.hideItemHandlers()
        canvas.mouseHoverPosition(300, 380)
        verify(panel.visible)
        compare(panel.canvas, canvas)
        compare(panel.currentElementType, "")
        compare(panel.fillColorRec, "#00FF00")
        compare(panel.borderColorRec, "#FF0000")
        compare(panel.opacitySlider.value, 40)
        compare(control("opacityText").text, "40%")
        // Above the frame's top-left corner, where the pointer pressed.
        var anchor = canvas.mapToGlobal(200, 300)
        compare(panel.x, anchor.x - Dimensions.x(50))
        compare(panel.y, anchor.y - panel.maxDialogHeight())
    }

    function test_fillPopupPaintsTheFrame() {
        var frame = selectedFrame()
        var button = control("fillColorButton")
        mouseClick(button)
        var popup = panel.fillPopupWindow
        verify(popup.visible)
        var corner = button.mapToGlobal(0, 0)
        compare(popup.x, corner.x)
        compare(popup.y, corner.y + button.height + panel.rootSpacing)
        compare(popup.width, Dimensions.x(500) + 2 * panel.rootSpacing)

        var length = canvas.__history.length
        mouseClick(findChild(popup.contentItem, "swatch_#FF0000"))
        verify(!popup.visible)
        compare(panel.fillColorRec, "#FF0000")
        compare(frame.fillColor, "#FF0000")
        compare(frame.strokeColor, "#FF0000")
        compare(frame.opacityValue, 0)
        compare(canvas.__history.length, length + 1)
        compare(EditorSettingsManager.getSettingValue("frame", "fillColor"), "#FF0000")

        // The same colour again: the popup closes, nothing is recorded.
        mouseClick(button)
        mouseClick(findChild(popup.contentItem, "swatch_#FF0000"))
        verify(!popup.visible)
        compare(canvas.__history.length, length + 1)

        var next = drawFrame(500, 100, 600, 200)
        compare(next.fillColor, "#FF0000")
    }

    function test_borderPopupChangesOnlyTheBorder() {
        var frame = selectedFrame()
        mouseClick(control("borderColorButton"))
        verify(panel.borderColorPopupWindow.visible)
        mouseClick(findChild(panel.borderColorPopupWindow.contentItem, "swatch_#0000FF"))
        compare(frame.strokeColor, "#0000FF")
        compare(frame.fillColor, "#FFFFFF")
        compare(EditorSettingsManager.getSettingValue("frame", "strokeColor"), "#0000FF")
        EditorSettingsManager.updateSettings("frame", { "strokeColor": "#FF0000" })
    }

    function test_popupsToggleAndExclude() {
        selectedFrame()
        var fill = panel.fillPopupWindow, border = panel.borderColorPopupWindow
        mouseClick(control("fillColorButton"))
        verify(fill.visible)
        mouseClick(control("fillColorButton"))
        verify(!fill.visible)
        mouseClick(control("fillColorButton"))
        mouseClick(control("borderColorButton"))
        verify(!fill.visible)
        verify(border.visible)

        // The slider leaves the popup open; moving the panel closes it.
        panel.opacitySlider.value = 10
        verify(border.visible)
        panel.x += 5
        tryVerify(function () { return !border.visible })

        mouseClick(control("borderColorButton"))
        verify(border.visible)
        panel.fontBold = !panel.fontBold
        verify(!border.visible)

        mouseClick(control("borderColorButton"))
        panel.currentElementType = ""
        verify(!border.visible)
    }

    // While a popup is open the panel's own background hands nothing back.
    function test_popupBlocksHandBack() {
        selectedFrame()
        mouseClick(control("fillColorButton"))
        verify(panel.fillPopupWindow.visible)
        canvas.editorItems[0].showHandlers()
        panel.isMouseEntered = true
        panel.pointerMoved(2, panel.height / 2, true)
        verify(canvas.editorItems[0].isHandlersVisible)
        verify(panel.isMouseEntered)
    }

    // The frame follows the slider value by value while it is dragged, in
    // whole percents; the drag is one step of the history, which an undo
    // takes back whole.
    function test_sliderDragIsOneStep() {
        var frame = selectedFrame()
        var slider = control("opacitySlider")
        var values = []
        var record = function () { values.push(panel.opacitySliderValue) }
        panel.opacitySliderValueChanged.connect(record)
        var length = canvas.__history.length
        var y = slider.height / 2
        mousePress(slider, 1, y)
        for (var x = 1; x <= slider.width / 4; x += 3)
            mouseMove(slider, x, y, -1, Qt.LeftButton)
        mouseRelease(slider, slider.width / 4, y)
        panel.opacitySliderValueChanged.disconnect(record)
        verify(values.length > 3)
        for (var i = 0; i < values.length; ++i)
            verify(Number.isInteger(values[i]), "value " + values[i])
        var last = values[values.length - 1]
        compare(frame.opacityValue, last)
        compare(control("opacityText").text, last + "%")
        compare(canvas.__history.length, length + 1)
        compare(EditorSettingsManager.getSettingValue("frame", "opacityValue"), last)
        canvas.undo()
        compare(canvas.editorItems[0].opacityValue, 0)
        canvas.redo()
        compare(canvas.editorItems[0].opacityValue, last)
    }

    // Undo or redo pressed while the slider is still held ends its drag
    // there, a step of its own: an undo takes it back whole and leaves it to
    // redo, a redo finds nothing to bring back. The rest of the drag changes
    // nothing, on the panel or wherever the pointer goes once it has gone.
    function test_historyKeyWhileTheSliderIsHeld_data() {
        return [
            { tag: "undo", key: StandardKey.Undo },
            { tag: "redo", key: StandardKey.Redo }
        ]
    }

    function test_historyKeyWhileTheSliderIsHeld(data) {
        var frame = selectedFrame()
        var slider = control("opacitySlider")
        var length = canvas.__history.length
        // The editor keeps the keyboard, as the panel takes none.
        var editor = testCase.Window.window
        editor.requestActivate()
        tryVerify(function () { return editor.active && canvas.activeFocus })
        var y = slider.height / 2
        mousePress(slider, 1, y)
        mouseMove(slider, slider.width / 8, y, -1, Qt.LeftButton)
        mouseMove(slider, slider.width / 4, y, -1, Qt.LeftButton)
        var held = frame.opacityValue
        verify(held > 0)
        keySequence(data.key)
        verify(!slider.pressed, "the slider is still held")
        if (panel.visible) {
            mouseMove(slider, slider.width / 2, y, -1, Qt.LeftButton)
            mouseRelease(slider, slider.width / 2, y)
        } else {
            mouseMove(canvas, 300, 380, -1, Qt.LeftButton)
            mouseRelease(canvas, 300, 380)
        }
        compare(canvas.__txnActive, false)
        if (data.tag === "undo") {
            compare(canvas.editorItems[0].opacityValue, 0)
            verify(canvas.canRedo)
            canvas.redo()
        }
        compare(canvas.editorItems[0].opacityValue, held)
        compare(canvas.canRedo, false)
        compare(canvas.__history.length, length + 1)
        canvas.undo()
        compare(canvas.editorItems[0].opacityValue, 0)
    }

    function test_fontSizeButtonsKeepToTheRange() {
        expandAs("note")
        panel.fontSize = Dimensions.y(32)
        mouseClick(control("fontPlusButton"))
        compare(panel.fontSize, Dimensions.y(32) + Dimensions.y(4))
        mouseClick(control("fontMinButton"))
        mouseClick(control("fontMinButton"))
        compare(panel.fontSize, Dimensions.y(32) - Dimensions.y(4))
        panel.fontSize = Dimensions.y(8) + 1
        mouseClick(control("fontMinButton"))
        compare(panel.fontSize, Dimensions.y(8) + 1)
        panel.fontSize = Dimensions.y(400) - 1
        mouseClick(control("fontPlusButton"))
        compare(panel.fontSize, Dimensions.y(400))
    }

    function test_toggles() {
        expandAs("text")
        var bold = control("fontBoldButton")
        mouseClick(bold)
        compare(panel.fontBold, true)
        verify(Qt.colorEqual(bold.color, "#5100a4"))
        verify(Qt.colorEqual(findChild(bold, "letter").color, "white"))
        mouseClick(bold)
        compare(panel.fontBold, false)
        verify(Qt.colorEqual(findChild(bold, "letter").color, "#5100A4"))
        mouseClick(control("fontItalicButton"))
        mouseClick(control("fontUnderlineButton"))
        compare(panel.fontItalic, true)
        compare(panel.fontUnderline, true)
        compare(findChild(control("fontItalicButton"), "letter").font.italic, true)
        compare(findChild(bold, "letter").font.bold, true)
    }

    // The font list has the keyboard while it is open for its letter search;
    // closed by Escape or by a choice, it gives the keyboard back to the
    // editor window of the styled text, where the text still has it.
    function test_fontListGivesTheKeyboardBack_data() {
        return [ { tag: "Escape" }, { tag: "choice" } ]
    }

    function test_fontListGivesTheKeyboardBack(data) {
        canvas.editorItemName = "TextEditorItem.qml"
        mouseClick(canvas, 200, 300)
        var box = canvas.editorItems[canvas.editorItems.length - 1]
        verify(box.isHandlersVisible)
        var editor = canvas.Window.window
        editor.requestActivate()
        tryVerify(function () { return box.textEdit.activeFocus })
        panel.currentElementType = "text"
        settle()
        var popup = panel.fontPopupWindow
        mouseClick(control("fontButton"))
        tryVerify(function () { return popup.active && popup.fontListView.activeFocus })
        if (data.tag === "Escape") {
            keyClick(Qt.Key_Escape)
        } else {
            verify(rendering.drawn(popup.fontListView))
            mouseClick(popup.fontListView.itemAtIndex(0))
        }
        verify(!popup.visible)
        tryVerify(function () { return editor.active })
        verify(box.textEdit.activeFocus)
    }

    // The pointer crossing an item of a second editor while the font list is
    // open moves the panel there and closes the list; the keyboard still
    // goes back to the editor whose text the list was opened for.
    function test_fontListGivesTheKeyboardToItsOwnEditor() {
        // Made without a parent: a window of its own, as an editor is.
        var second = createTemporaryObject(secondEditorComponent, null)
        var other = second.canvas
        other.initHistory()
        verify(rendering.drawn(other))
        mousePress(other, 50, 50)
        mouseMove(other, 150, 150, -1, Qt.LeftButton)
        mouseRelease(other, 150, 150)
        mouseMove(other, 390, 290)
        other.hideItemHandlers()

        canvas.editorItemName = "TextEditorItem.qml"
        mouseClick(canvas, 200, 300)
        var box = canvas.editorItems[canvas.editorItems.length - 1]
        var editor = canvas.Window.window
        editor.requestActivate()
        tryVerify(function () { return editor.active && box.textEdit.activeFocus })
        panel.currentElementType = "text"
        settle()
        var popup = panel.fontPopupWindow
        mouseClick(control("fontButton"))
        tryVerify(function () { return popup.active && popup.fontListView.activeFocus })

        mouseMove(other, 100, 100)
        compare(panel.canvas, other)
        verify(!popup.visible)
        tryVerify(function () { return editor.active }, 2000, "the keyboard went to the second editor")
        // Nothing takes it away again.
        wait(200)
        verify(editor.active)
        verify(!second.active)
        verify(box.textEdit.activeFocus)
    }

    // A click aimed at the dots only unfolds the panel, whether the press
    // itself unfolds it or the pointer did on its way there: the control the
    // bar shows where the dots were neither opens its popup nor changes a
    // style, however often the user clicks. Once the pointer has left that
    // place, the control answers as usual.
    function test_clickOnTheDotsOnlyUnfolds_data() {
        return [
            { tag: "comment bubble, pointer first", tool: "NoteEditorItem.qml", type: "note", hover: true, at: [0.5, 0.5] },
            { tag: "comment bubble, press alone", tool: "NoteEditorItem.qml", type: "note", hover: false, at: [0.5, 0.5] },
            { tag: "text box, pointer first", tool: "TextEditorItem.qml", type: "text", hover: true, at: [0.15, 0.3] },
            { tag: "text box, press alone", tool: "TextEditorItem.qml", type: "text", hover: false, at: [0.9, 0.7] },
            { tag: "frame, pointer first", tool: "FrameEditorItem.qml", type: "frame", hover: true, at: [0.3, 0.5] },
            { tag: "arrow, pointer first", tool: "ArrowEditorItem.qml", type: "arrow", hover: true, at: [0.5, 0.5] }
        ]
    }

    function test_clickOnTheDotsOnlyUnfolds(data) {
        canvas.editorItemName = data.tool
        var item
        if (data.type === "frame" || data.type === "arrow") {
            item = drawFrame(200, 300, 400, 450)
            item.showHandlers()
            item.showSettingsDialog()
        } else {
            mouseClick(canvas, 200, 300)
            item = canvas.editorItems[0]
        }
        verify(panel.visible)
        compare(panel.currentElementType, "")
        settle()
        var content = panel.contentItem
        var dots = control("dotsButton")
        // Laid out for the collapsed panel: in the middle of its height.
        tryVerify(function () {
            return Math.abs(dots.mapToItem(content, 0, dots.height / 2).y - panel.height / 2) < 1
        })
        var at = dots.mapToItem(content, dots.width * data.at[0], dots.height * data.at[1])
        var centre = dots.mapToItem(content, dots.width / 2, dots.height / 2)
        var state = JSON.stringify(item.getState())
        var length = canvas.__history.length
        var styles = function () {
            return JSON.stringify([panel.fontName, panel.fontColor, panel.fontSize, panel.fontBold, panel.fontItalic,
                                   panel.fontUnderline, panel.fillColorRec, panel.borderColorRec,
                                   panel.opacitySliderValue])
        }
        var shown = styles()
        if (data.hover) {
            mouseMove(content, at.x, at.y)
            compare(panel.currentElementType, data.type)
            // The user reads the bar a moment before clicking.
            settle()
            wait(100)
        }
        // The pointer moves on a little between the clicks, as a hand does.
        for (var i = 0; i < 3; ++i) {
            if (i > 0)
                mouseMove(content, at.x + i, at.y)
            mouseClick(content, at.x + i, at.y)
            compare(panel.currentElementType, data.type)
            settle()
            verify(!panel.isPopupVisible(), "click " + (i + 1) + " opened a popup")
            compare(styles(), shown, "click " + (i + 1))
        }
        compare(JSON.stringify(item.getState()), state)
        compare(canvas.__history.length, length)
        // Nor does the control there look as if it would answer.
        var hovered = function () {
            return panel.panelButtons().filter(function (b) { return b.visible && b.hovered }).length
        }
        compare(hovered(), 0, "a control under the pointer shows its hover tint")

        // Off the place and back: the control there opens its popup.
        mouseMove(content, panel.width - panel.rootSpacing - 3, panel.height / 2)
        mouseMove(content, centre.x, centre.y)
        compare(hovered(), 1)
        mouseClick(content, centre.x, centre.y)
        verify(panel.isPopupVisible(), "the control where the dots were does not answer")
        panel.hideAllPopup()
    }

    // A letter toggle is tinted exactly while the pointer is over it, however
    // the panel collapsed, changed type or came back under a still pointer.
    function untintedAwayFromPointer(at) {
        var names = ["fontBoldButton", "fontItalicButton", "fontUnderlineButton"]
        for (var i = 0; i < names.length; ++i) {
            var t = control(names[i])
            if (!t.visible)
                continue
            var p = t.mapFromItem(panel.contentItem, at[0], at[1])
            var over = p.x >= 0 && p.y >= 0 && p.x < t.width && p.y < t.height
            if (!over)
                tryVerify(function () { return Qt.colorEqual(t.color, "white") }, 1000,
                          names[i] + " tinted away from the pointer")
        }
    }

    function test_togglesTintFollowThePointer_data() {
        return [
            { tag: "collapsed under the pointer", then: "" },
            { tag: "changed to a frame", then: "frame" },
            { tag: "hidden", then: "hide" }
        ]
    }

    function test_togglesTintFollowThePointer(data) {
        expandAs("text")
        settle()
        var content = panel.contentItem
        var b = control("fontBoldButton"), it = control("fontItalicButton")
        var pb = b.mapToItem(content, b.width / 2, b.height / 2)
        var pi = it.mapToItem(content, it.width / 2, it.height / 2)
        mouseMove(content, pb.x, pb.y)
        mouseMove(content, pi.x, pi.y)
        verify(Qt.colorEqual(it.color, "#F3E8FF"))
        if (data.then === "hide") {
            panel.hide()
            panel.show()
        } else {
            panel.currentElementType = data.then
        }
        settle()
        // Still, then somewhere off the toggles (on the panel's edge).
        var away = [2, 2]
        mouseMove(content, away[0], away[1])
        panel.currentElementType = "text"
        settle()
        untintedAwayFromPointer(away)
        // The pointer resting where the toggles come back is over neither.
        panel.currentElementType = ""
        settle()
        panel.currentElementType = "text"
        settle()
        untintedAwayFromPointer(away)
    }

    // The pointer unfolds the panel on the dots and at once jumps far off
    // them: onto a control of the bar or off the panel onto the item. No
    // control but the one under the pointer may look hovered or keep a
    // tooltip, for every item type (each puts another control where the
    // dots were).
    function test_quickMoveOffTheDotsLeavesNoTipNorTint_data() {
        return [
            { tag: "comment bubble, onto Bold", tool: "NoteEditorItem.qml", type: "note", onto: "fontBoldButton" },
            { tag: "comment bubble, onto the bubble", tool: "NoteEditorItem.qml", type: "note", onto: "",
              off: [0.5, 0.95] },
            { tag: "text box, onto Underlined", tool: "TextEditorItem.qml", type: "text", onto: "fontUnderlineButton" },
            { tag: "text box, onto the box", tool: "TextEditorItem.qml", type: "text", onto: "", off: [0.5, 0.95] },
            { tag: "frame, onto Fill color", tool: "FrameEditorItem.qml", type: "frame", onto: "fillColorButton" },
            { tag: "frame, onto the frame", tool: "FrameEditorItem.qml", type: "frame", onto: "", off: [0.5, 0.99] },
            { tag: "arrow, onto the arrow", tool: "ArrowEditorItem.qml", type: "arrow", onto: "", off: [0.05, 0.05] },
            // The bar unfolds leftwards from the dots to stay on the screen,
            // and another control comes to lie under the resting pointer.
            { tag: "comment bubble at the screen's right edge, onto the bubble", tool: "NoteEditorItem.qml",
              type: "note", onto: "", off: [0.5, 0.95], win: [1920 - 800, 200], at: [560, 300] }
        ]
    }

    function test_quickMoveOffTheDotsLeavesNoTipNorTint(data) {
        var realTip = createTemporaryObject(realTipComponent, null)
        canvas.toolTip = realTip
        canvas.editorItemName = data.tool
        if (data.win)
            moveTestWindow(data.win)
        var at = data.at ? data.at : [200, 300]
        var item
        if (data.type === "frame" || data.type === "arrow") {
            item = drawFrame(at[0], at[1], at[0] + 200, at[1] + 150)
            item.showHandlers()
            item.showSettingsDialog()
        } else {
            mouseClick(canvas, at[0], at[1])
            item = canvas.editorItems[0]
        }
        verify(panel.visible)
        settle()
        var content = panel.contentItem
        var dots = control("dotsButton")
        tryVerify(function () {
            return Math.abs(dots.mapToItem(content, 0, dots.height / 2).y - panel.height / 2) < 1
        })
        var centre = dots.mapToItem(content, dots.width / 2, dots.height / 2)
        var onDots = dots.mapToGlobal(dots.width / 2, dots.height / 2)
        var folded = panel.x
        // Onto the dots and on a little: the bar unfolds on the way, and
        // may move, under the pointer.
        systemPointer.moveTo(content, centre.x + 8, centre.y - 4)
        systemPointer.moveTo(content, onDots.x - panel.x, onDots.y - panel.y)
        compare(panel.currentElementType, data.type)
        settle()
        // The bar as the pointer finds it, before the jump.
        wait(50)
        var hovered = function () {
            return panel.panelButtons().filter(function (b) { return b.visible && b.hovered })
                                       .map(function (b) { return b.objectName })
        }
        if (data.win) {
            verifyOnScreen(panel, [0, 0, 1920, 1080], "the unfolded panel")
            verify(panel.x < folded, "the panel did not move as it unfolded")
            wait(realTip.showTimer.interval + 300)
            compare(hovered(), [], "hovered under the resting pointer")
            verify(!realTip.visible, "tooltip \"" + realTip.text + "\" under the resting pointer")
        }

        var target = null
        if (data.onto !== "") {
            target = control(data.onto)
            var p = target.mapToItem(content, target.width / 2, target.height / 2)
            verify(Math.abs(p.x - centre.x) >= 30, "a jump of " + Math.abs(p.x - centre.x) + " px")
            systemPointer.moveTo(content, p.x, p.y)
        } else {
            // Off the panel onto the item.
            var onItem = item.mapToItem(canvas, item.width * data.off[0], item.height * data.off[1])
            var g = canvas.mapToGlobal(onItem.x, onItem.y)
            verify(g.x < panel.x || g.y < panel.y || g.x >= panel.x + panel.width || g.y >= panel.y + panel.height,
                   "the point of the item lies off the panel")
            systemPointer.moveTo(canvas, onItem.x, onItem.y)
        }
        // Longer than the tooltip's delay.
        wait(realTip.showTimer.interval + 300)

        if (target) {
            tryVerify(function () { return realTip.visible }, 3000, "no tooltip for " + data.onto)
            compare(realTip.text, target.toolTipText)
            verify(target.hovered, data.onto + " under the pointer does not look hovered")
        } else {
            verify(!realTip.visible, "tooltip \"" + realTip.text + "\" shown after the pointer left the panel")
        }
        var buttons = panel.panelButtons()
        for (var i = 0; i < buttons.length; ++i) {
            if (!buttons[i].visible || buttons[i] === target)
                continue
            verify(!buttons[i].hovered, buttons[i].objectName + " looks hovered after the pointer left it")
            if (!buttons[i].checked)
                verify(Qt.colorEqual(buttons[i].color, "white"), buttons[i].objectName + " keeps its hover tint")
        }
        realTip.hideToolTip()
    }

    // Wherever the editor stands, the panel, folded and unfolded for its
    // item, and every popup it opens lie wholly on the editor's screen, also
    // when the panel grows while open. Screens: A (0,0) 1920x1080 and B
    // (1920,0) 1280x1024 at a ratio of 1.5.
    function test_panelAndPopupsStayOnTheEditorsScreen_data() {
        var a = [0, 0, 1920, 1080], b = [1920, 0, 1280, 1024]
        return [
            { tag: "comment bubble at the right edge", win: [1920 - 800, 200], tool: "NoteEditorItem.qml",
              type: "note", at: [560, 300], screen: a },
            { tag: "comment bubble at the bottom edge", win: [300, 1080 - 600], tool: "NoteEditorItem.qml",
              type: "note", at: [300, 560], screen: a },
            { tag: "text box at the left edge", win: [0, 300], tool: "TextEditorItem.qml", type: "text",
              at: [4, 200], screen: a },
            { tag: "frame at the top edge", win: [300, 0], tool: "FrameEditorItem.qml", type: "frame",
              at: [200, 10], screen: a },
            { tag: "arrow at the right edge", win: [1920 - 800, 200], tool: "ArrowEditorItem.qml", type: "arrow",
              at: [600, 300], screen: a },
            { tag: "comment bubble at the right edge of the scaled screen", win: [3200 - 800, 200],
              tool: "NoteEditorItem.qml", type: "note", at: [560, 300], screen: b }
        ]
    }

    function verifyOnScreen(win, s, what) {
        verify(win.x >= s[0] && win.y >= s[1] && win.x + win.width <= s[0] + s[2] && win.y + win.height <= s[1] + s[3],
               what + " spans " + win.x + "," + win.y + " to " + (win.x + win.width) + "," + (win.y + win.height)
               + " on a screen of " + s.join(","))
    }

    function test_panelAndPopupsStayOnTheEditorsScreen(data) {
        moveTestWindow(data.win)
        var realTip = createTemporaryObject(realTipComponent, null)
        canvas.toolTip = realTip
        canvas.editorItemName = data.tool
        if (data.type === "frame" || data.type === "arrow") {
            var item = drawFrame(data.at[0], data.at[1], data.at[0] + 150, data.at[1] + 120)
            item.showHandlers()
            item.showSettingsDialog()
        } else {
            mouseClick(canvas, data.at[0], data.at[1])
        }
        verify(panel.visible)
        settle()
        verifyOnScreen(panel, data.screen, "the folded panel")

        var dots = control("dotsButton")
        mouseMove(dots, dots.width / 2, dots.height / 2)
        compare(panel.currentElementType, data.type)
        settle()
        verifyOnScreen(panel, data.screen, "the unfolded panel")

        if (data.type === "note") {
            var longest = ""
            var families = Qt.fontFamilies()
            for (var f = 0; f < families.length; ++f) {
                if (families[f].length > longest.length)
                    longest = families[f]
            }
            panel.fontName = longest
            settle()
            verifyOnScreen(panel, data.screen, "the panel grown for the font \"" + longest + "\"")
        }

        // The tooltip of every control, placed as the pointer enters it.
        var tipped = panel.panelButtons().filter(function (b) { return b.visible && b.toolTipText !== "" })
        if (control("opacitySlider").visible)
            tipped.push(control("opacitySlider"))
        for (var t = 0; t < tipped.length; ++t) {
            realTip.hideToolTip()
            mouseMove(tipped[t])
            verify(realTip.showTimer.running, "no tooltip asked for " + tipped[t].objectName)
            verifyOnScreen(realTip, data.screen, "the tooltip of " + tipped[t].objectName)
        }
        realTip.hideToolTip()

        var rows = [["fontButton", panel.fontPopupWindow], ["fontColorButton", panel.fontColorPopupWindow],
                    ["borderColorButton", panel.borderColorPopupWindow], ["fillColorButton", panel.fillPopupWindow]]
        for (var i = 0; i < rows.length; ++i) {
            var button = control(rows[i][0])
            if (!button.visible)
                continue
            mouseClick(button)
            verify(rows[i][1].visible, rows[i][0])
            verifyOnScreen(rows[i][1], data.screen, "the popup of " + rows[i][0])
            panel.hideAllPopup()
        }
    }

    // The item's menu opens inside the editor window; where the window runs
    // past its screen's bottom, above that edge.
    function test_itemMenuStaysOnTheScreen() {
        moveTestWindow([600, 1080 - 300])
        var frame = drawFrame(200, 150, 400, 280)
        mouseClick(canvas, 300, 270, Qt.RightButton)
        var menu = frame.positionItemPopup
        tryVerify(function () { return menu.opened })
        var corner = menu.contentItem.mapToGlobal(0, 0)
        verify(corner.y + menu.height <= 1080, "the menu ends at " + (corner.y + menu.height))
        verify(corner.y >= 0 && corner.x >= 0 && corner.x + menu.width <= 1920)
        menu.close()
    }

    function test_toolTips() {
        selectedFrame()
        var button = control("fillColorButton")
        mouseMove(button)
        var corner = button.mapToGlobal(0, 0)
        compare(tip.shown[tip.shown.length - 1], ["Fill color", corner.x, corner.y, button.width])
        var hidden = tip.hidden
        mouseMove(control("borderColorButton"))
        verify(tip.hidden > hidden)
        compare(tip.shown[tip.shown.length - 1][0], "Border color")
    }

    function test_hidingRecordsAndCollapses() {
        var frame = selectedFrame()
        mouseClick(control("fillColorButton"))
        // A change nobody recorded yet.
        frame.strokeColor = "#123456"
        var length = canvas.__history.length
        panel.hide()
        tryVerify(function () { return !panel.fillPopupWindow.visible })
        tryCompare(panel, "currentElementType", "")
        tryCompare(canvas.__history, "length", length + 1)
    }

    function test_handBackThroughTheEdge() {
        selectedFrame()
        verify(panel.visible)
        var content = panel.contentItem
        mouseMove(content, panel.width / 2, panel.height / 2)
        verify(panel.isMouseEntered)
        verify(!panel.hideTimer.running)
        // Out through the transparent frame, onto empty canvas above the frame.
        mouseMove(content, panel.width / 2, 2)
        verify(!panel.isMouseEntered)
        verify(!canvas.editorItems[0].isHandlersVisible)
        verify(panel.hideTimer.running)
        tryCompare(panel, "visible", false, 3000)
    }

    // Without composition the panel and its popups are cut to what they
    // paint: the dots button while collapsed, the white bar while expanded,
    // the white body of a popup; with composition they stay whole.
    function test_shapesWithoutComposition_data() {
        return [
            { tag: "without composition", composited: false },
            { tag: "with composition", composited: true }
        ]
    }

    function test_shapesWithoutComposition(data) {
        uiController.dwmIsCompositionEnabled = data.composited
        uiController.clearCalls()
        var frame = drawFrame(200, 300, 400, 450)
        canvas.hideItemHandlers()
        canvas.mouseHoverPosition(300, 380)
        settle()
        var dots = control("dotsButton")
        var corner = dots.mapToItem(panel.contentItem, 0, 0)
        var shapes = function () {
            return uiController.calls.filter(function (c) { return c === "setToolTipMask" }).length
        }
        if (data.composited) {
            tryVerify(function () {
                var c = uiController.lastArgs("clearDialogMask")
                return c && c[0] === panel
            }, 2000, "composited: whole")
            compare(shapes(), 0)
        }
        // The last shape asked for the panel is the rectangle r (in window coordinates).
        var cutTo = function (r) {
            var a = uiController.lastArgs("setToolTipMask")
            return !data.composited && a.length > 0 && a[0] === panel
                   && [a[1].x, a[1].y, a[1].width, a[1].height].join() === [r.x, r.y, r.width, r.height].join()
        }
        if (!data.composited) {
            // Where the row has placed the dots button, not where it stood before.
            tryVerify(function () {
                var c = dots.mapToItem(panel.contentItem, 0, 0)
                return cutTo(Qt.rect(c.x, c.y, dots.width, dots.height))
            }, 2000, "collapsed: cut to the dots button")
        }

        mouseMove(dots)
        compare(panel.currentElementType, "frame")
        settle()
        var m = panel.rootSpacing
        if (!data.composited) {
            tryVerify(function () { return cutTo(Qt.rect(m, m, panel.width - 2 * m, panel.height - 2 * m)) },
                      2000, "expanded: cut to the bar")
        }
        var popups = [panel.fontPopupWindow, panel.fontColorPopupWindow]
        for (var i = 0; i < popups.length; ++i) {
            uiController.clearCalls()
            popups[i].show()
            if (data.composited) {
                tryVerify(function () {
                    var c = uiController.lastArgs("clearDialogMask")
                    return c && c[0] === popups[i]
                }, 2000, "popup whole")
            } else {
                tryVerify(function () {
                    var c = uiController.lastArgs("setToolTipMask")
                    return c && c[0] === popups[i]
                }, 2000, "popup shaped")
                var a = uiController.lastArgs("setToolTipMask")
                compare(a[0], popups[i])
                compare([a[1].x, a[1].y, a[1].width, a[1].height],
                        [m, m, popups[i].width - 2 * m, popups[i].height - 2 * m])
            }
            popups[i].hide()
        }

        // Composition going away later shapes the shown panel at once.
        if (data.composited) {
            uiController.clearCalls()
            uiController.dwmIsCompositionEnabled = false
            compare(uiController.lastArgs("setToolTipMask")[0], panel)
        }
    }

    // Cut to its bar, the panel has no transparent edge to leave through:
    // leaving the window is that edge, and hands the pointer back.
    function test_shapedPanelHandsBackOnLeaving() {
        uiController.dwmIsCompositionEnabled = false
        selectedFrame()
        var content = panel.contentItem
        mouseMove(content, panel.width / 2, panel.height / 2)
        verify(panel.isMouseEntered)
        // Straight off the bar: the last the window sees is the pointer beyond it.
        mouseMove(content, panel.width / 2, -3)
        tryVerify(function () { return !panel.isMouseEntered })
        verify(!canvas.editorItems[0].isHandlersVisible)
        verify(panel.hideTimer.running)
    }

    function test_handBackComesBackInTime() {
        selectedFrame()
        var content = panel.contentItem
        mouseMove(content, panel.width / 2, panel.height / 2)
        mouseMove(content, panel.width / 2, 2)
        verify(panel.hideTimer.running)
        mouseMove(content, panel.width / 2, panel.height / 2)
        verify(!panel.hideTimer.running)
        wait(900)
        verify(panel.visible)
    }

    function test_frozenSelectionHandsNothingBack() {
        var frame = selectedFrame()
        canvas.isFixedComponent = true
        frame.showHandlers()
        panel.pointerMoved(panel.width / 2, panel.height / 2, false)
        verify(panel.isMouseEntered)
        panel.pointerMoved(panel.width / 2, 2, false)
        verify(frame.isHandlersVisible)
        verify(!panel.hideTimer.running)
        verify(panel.visible)
    }

    function test_closedEditorClosesThePanel() {
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorEngin/EditorCanvas.qml")
        var other = component.createObject(testCase, { "width": 100, "height": 100, "settingsPanel": panel })
        panel.canvas = other
        panel.show()
        verify(panel.visible)
        other.destroy()
        tryCompare(panel, "canvas", null)
        compare(panel.visible, false)
    }

    // After undo every item is new: the panel's item id names none of them.
    function test_staleItemStaysCollapsed() {
        var frame = selectedFrame()
        panel.fillColorRec = "#00FF00"
        canvas.undo()
        panel.currentItemId = frame.itemId
        panel.show()
        panel.currentElementType = ""
        mouseMove(control("dotsButton"))
        mouseMove(canvas, 790, 590)
        compare(panel.currentElementType, "")
    }

    // Once its item is gone the panel serves no one: a value chosen then
    // reaches no item, nor the defaults of the item's type, nor the history.
    function test_changeWithDeletedSelectionChangesNothing() {
        var frame = selectedFrame()
        frame.showHandlers()
        canvas.removeSelectedItem()
        compare(canvas.editorItems.length, 0)
        var length = canvas.__history.length
        panel.fillColorRec = "#0000FF"
        panel.opacitySlider.value = 77
        compare(EditorSettingsManager.getSettingValue("frame", "fillColor"), "#FFFFFF")
        compare(EditorSettingsManager.getSettingValue("frame", "opacityValue"), 0)
        compare(canvas.__history.length, length)
    }

    function test_secondCanvasTakesThePanel() {
        var first = selectedFrame()
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorEngin/EditorCanvas.qml")
        var other = createTemporaryObject(component, testCase, {
            "x": 0, "y": 0, "width": 800, "height": 250, "settingsPanel": panel,
            "editorItemName": "FrameEditorItem.qml"
        })
        other.initHistory()
        mousePress(other, 20, 20)
        mouseMove(other, 120, 120, -1, Qt.LeftButton)
        mouseRelease(other, 120, 120)
        var second = other.editorItems[0]
        second.showSettingsDialog()
        compare(panel.canvas, other)
        panel.fillColorRec = "#00FFFF"
        compare(second.fillColor, "#00FFFF")
        compare(first.fillColor, "#FFFFFF")
    }

    // Popups open under their buttons, on either screen; where the screen
    // ends below a button its popup opens above it, and where it ends
    // beside it the popup moves along the edge, wholly on the panel's
    // screen and still reaching the button's column.
    function test_popupPlacementOnTwoScreens_data() {
        var a = [0, 0, 1920, 1080], b = [1920, 0, 1280, 1024]
        return [
            { tag: "A top-left", x: 0, y: 0, screen: a, room: true },
            { tag: "A right edge", x: 1920 - 490, y: 500, screen: a, room: false },
            { tag: "A bottom edge", x: 300, y: 1080 - 60, screen: a, room: false },
            { tag: "B left", x: 1920, y: 100, screen: b, room: true },
            { tag: "B bottom-right", x: 3200 - 490, y: 1024 - 60, screen: b, room: false }
        ]
    }

    function test_popupPlacementOnTwoScreens(data) {
        expandAs("note")
        panel.x = data.x
        panel.y = data.y
        panel.show()
        tryVerify(function () { return panel.x === data.x && panel.y === data.y })
        var rows = [["fontButton", panel.fontPopupWindow, -Dimensions.x(15)],
                    ["fontColorButton", panel.fontColorPopupWindow, 0],
                    ["borderColorButton", panel.borderColorPopupWindow, 0],
                    ["fillColorButton", panel.fillPopupWindow, 0]]
        var moved = 0
        for (var i = 0; i < rows.length; ++i) {
            var button = control(rows[i][0]), popup = rows[i][1]
            panel.togglePopup(popup, button, rows[i][2])
            verify(popup.visible)
            var corner = button.mapToGlobal(0, 0)
            var under = Qt.point(corner.x + rows[i][2], corner.y + button.height + panel.rootSpacing)
            verifyOnScreen(popup, data.screen, "the popup of " + rows[i][0])
            if (popup.x === under.x && popup.y === under.y)
                continue
            moved += 1
            verify(!data.room, rows[i][0] + " moved although the screen has room under it")
            verify(popup.y === under.y || popup.y + popup.height === corner.y - panel.rootSpacing,
                   rows[i][0] + ": neither under nor above its button")
            verify(popup.x <= corner.x && popup.x + popup.width >= corner.x + button.width,
                   rows[i][0] + ": no longer across its button")
        }
        verify(data.room || moved > 0)
        panel.hideAllPopup()
    }

    function test_frameAnchorOnTheSecondScreen() {
        var win = testCase.Window.window
        var oldX = win.x, oldY = win.y
        win.x = 2000
        win.y = 100
        tryCompare(win, "x", 2000)
        var frame = selectedFrame()
        var anchor = canvas.mapToGlobal(200, 300)
        verify(anchor.x >= 2000)
        compare(panel.x, anchor.x - Dimensions.x(50))
        compare(panel.y, anchor.y - panel.maxDialogHeight())
        win.x = oldX
        win.y = oldY
    }
}
