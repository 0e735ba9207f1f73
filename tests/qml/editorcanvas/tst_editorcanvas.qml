import QtQuick 2.15
import QtTest 1.15
import Singletons 1.0

// The annotation canvas: creation gesture, history, hit testing, stacking,
// keys and its shared helpers.
TestCase {
    id: testCase
    name: "EditorCanvas"
    when: windowShown
    visible: true
    width: 800
    height: 600

    property var canvas: null
    property var panel: null

    Component {
        id: panelComponent
        FakeStylePanel {}
    }

    function init() {
        EditorSettingsManager.updateSettings("frame", { "fillColor": "#FFFFFF", "strokeColor": "#FF0000",
                                                        "opacityValue": 0 })
        // A row that changes the text colour leaves it as the next default.
        EditorSettingsManager.updateSettings("text", { "fontColor": "#FF0000" })
        EditorSettingsManager.updateSettings("note", { "fontColor": "#FF0000" })
        panel = createTemporaryObject(panelComponent, testCase)
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorEngin/EditorCanvas.qml")
        compare(component.status, Component.Ready, component.errorString())
        canvas = createTemporaryObject(component, testCase, {
            "width": 800, "height": 600, "settingsPanel": panel,
            "editorItemName": "FrameEditorItem.qml"
        })
        verify(canvas)
        canvas.initHistory()
        panel.canvas = canvas
    }

    // Drawn with the handles' corners at (x1, y1) and (x2, y2): the pointer
    // goes where their centres are.
    function drawFrame(x1, y1, x2, y2) {
        var half = Dimensions.y(20) / 2
        mousePress(canvas, x1 + half, y1 + half)
        mouseMove(canvas, x2 + half, y2 + half, -1, Qt.LeftButton)
        mouseRelease(canvas, x2 + half, y2 + half)
        return canvas.editorItems[canvas.editorItems.length - 1]
    }

    function snapshotText() {
        return JSON.stringify(canvas.__serializeItems())
    }

    function historyText(index) {
        return JSON.stringify(canvas.__history[index])
    }

    function test_freshCanvasHasOneEmptySnapshot() {
        compare(canvas.__history.length, 1)
        compare(canvas.__historyIndex, 0)
        compare(historyText(0), "[]")
        compare(canvas.canUndo, false)
        compare(canvas.canRedo, false)
        compare(canvas.__historyLimit, 50)
        compare(canvas.itemWidth, Dimensions.x(100))
        compare(canvas.itemHeight, Dimensions.y(100))
        verify(canvas.activeFocus)
    }

    function test_gestureIsOneStepAndUndoRedoRestore() {
        var frame = drawFrame(100, 100, 200, 160)
        compare(canvas.editorItems.length, 1)
        compare(canvas.__history.length, 2)
        compare(canvas.__historyIndex, 1)
        compare(canvas.canUndo, true)
        var before = snapshotText()
        var oldId = frame.itemId

        canvas.undo()
        compare(canvas.editorItems.length, 0)
        compare(canvas.canUndo, false)
        compare(canvas.canRedo, true)

        canvas.redo()
        compare(canvas.editorItems.length, 1)
        var restored = canvas.editorItems[0]
        verify(restored.itemId !== oldId)
        compare(restored.isHandlersVisible, false)
        compare(snapshotText(), before)
        compare(historyText(canvas.__historyIndex), before)
        compare(canvas.canRedo, false)
    }

    function test_pushWithoutChangeKeepsHistory() {
        drawFrame(100, 100, 200, 160)
        var length = canvas.__history.length
        canvas.pushHistory()
        canvas.pushHistory()
        compare(canvas.__history.length, length)
        compare(canvas.__historyIndex, length - 1)
    }

    function test_historyKeepsFifty() {
        var frame = drawFrame(100, 100, 200, 160)
        frame.showSettingsDialog()
        for (var i = 1; i <= 60; ++i)
            panel.opacitySlider.value = i
        compare(frame.opacityValue, 60)
        compare(canvas.__history.length, 50)
        compare(canvas.__historyIndex, 49)
        // The oldest change is gone: 49 undos reach opacity 11, no further.
        for (var u = 0; u < 60; ++u)
            canvas.undo()
        compare(canvas.__historyIndex, 0)
        compare(canvas.editorItems[0].opacityValue, 11)
    }

    // The panel hides while the new item is created; that push and the
    // release's push fold into one step, even on a full history.
    function test_gestureOnFullHistoryAddsOneStep() {
        var frame = drawFrame(100, 100, 200, 160)
        frame.showSettingsDialog()
        for (var i = 1; i <= 60; ++i)
            panel.opacitySlider.value = i
        compare(canvas.__history.length, 50)
        verify(panel.shown)
        var before = snapshotText()
        drawFrame(300, 300, 400, 380)
        verify(!panel.shown)
        compare(canvas.__history.length, 50)
        compare(canvas.__historyIndex, 49)
        compare(historyText(48), before)
        compare(historyText(49), snapshotText())
        canvas.undo()
        compare(canvas.editorItems.length, 1)
    }

    function test_newChangeDropsRedoTail() {
        drawFrame(100, 100, 200, 160)
        drawFrame(300, 300, 400, 380)
        canvas.undo()
        compare(canvas.canRedo, true)
        drawFrame(500, 100, 600, 160)
        compare(canvas.canRedo, false)
        compare(canvas.__history.length, 3)
        canvas.redo()
        compare(canvas.__historyIndex, 2)
    }

    function test_undoAfterStyleChange() {
        var frame = drawFrame(100, 100, 200, 160)
        frame.showSettingsDialog()
        panel.borderColorRec = "#0000FF"
        compare(frame.strokeColor, "#0000FF")
        compare(canvas.__history.length, 3)
        canvas.undo()
        compare(canvas.editorItems[0].strokeColor, "#FF0000")
        canvas.redo()
        compare(canvas.editorItems[0].strokeColor, "#0000FF")
    }

    // Undo hides the panel, which records a snapshot at once: it must see the
    // restored items, never their creation defaults, or the redo tail is lost.
    function test_restoreRaceKeepsRedoTail() {
        drawFrame(100, 100, 200, 160)
        var second = drawFrame(300, 300, 400, 380)
        second.showSettingsDialog()
        panel.fillColorRec = "#00FF00"
        var changed = snapshotText()
        var length = canvas.__history.length

        panel.show()
        canvas.undo()
        verify(!panel.shown)
        canvas.pushHistory()
        compare(canvas.__history.length, length)
        compare(canvas.canRedo, true)
        compare(historyText(canvas.__historyIndex), snapshotText())
        compare(canvas.editorItems[1].fillColor, "#FFFFFF")
        compare(canvas.editorItems[1].getState().p2x, 300 + 100)

        canvas.redo()
        compare(snapshotText(), changed)
        compare(historyText(canvas.__historyIndex), changed)
    }

    function test_restoredItemsTakeStateAtCreation() {
        drawFrame(100, 100, 200, 160)
        var state = canvas.__serializeItems()
        canvas.__restoreItems(state)
        compare(canvas.editorItems[0].isStateApplied, true)
        compare(JSON.stringify(canvas.__serializeItems()), JSON.stringify(state))
    }

    function test_unknownTypeRestoresAsCurrentTool() {
        canvas.__restoreItems([{ "type": "cloud", "fillColor": "#000000", "p1x": 10, "p1y": 10 }])
        compare(canvas.editorItems.length, 1)
        compare(canvas.editorItems[0].itemType, "frame")
        compare(canvas.editorItems[0].fillColor, "#000000")
    }

    function test_stackingMoves() {
        // Drawn from their far corners, so no press lands inside an earlier one.
        var a = drawFrame(100, 100, 300, 300)
        var b = drawFrame(350, 350, 150, 150)
        var c = drawFrame(400, 400, 200, 200)
        canvas.hideItemHandlers()
        compare(canvas.maxZ(), 3)
        compare([a.z, b.z, c.z], [0, 1, 2])

        b.showHandlers()
        compare(b.z, 3)
        var length = canvas.__history.length
        canvas.bottomSelected()
        compare(canvas.editorItems, [a, c, b])
        compare([a.z, c.z, b.z], [0, 1, 2])
        compare(canvas.__history.length, length + 1)

        canvas.topSelected()
        compare(canvas.editorItems, [b, a, c])
        compare(canvas.__history.length, length + 2)

        // Already at the back: no change, no step.
        canvas.topSelected()
        compare(canvas.editorItems, [b, a, c])
        compare(canvas.__history.length, length + 2)

        canvas.undo()
        canvas.undo()
        compare(canvas.editorItems.map(function (i) { return i.getState().p1x }), [100, 350, 400])
    }

    function test_removeAllItems() {
        drawFrame(100, 100, 150, 150)
        drawFrame(200, 200, 250, 250)
        drawFrame(300, 300, 350, 350)
        var length = canvas.__history.length
        canvas.removeAllItems()
        compare(canvas.editorItems.length, 0)
        compare(canvas.__history.length, length + 3)
    }

    function test_removeItemOnceOutOfRange() {
        drawFrame(100, 100, 150, 150)
        var length = canvas.__history.length
        canvas.removeItemOnce(5)
        canvas.removeItemOnce(-1)
        compare(canvas.editorItems.length, 1)
        compare(canvas.__history.length, length)
    }

    function test_hoverSelectsFrontAndSendToBack() {
        var back = drawFrame(100, 100, 300, 300)
        var front = drawFrame(400, 400, 200, 200)
        canvas.hideItemHandlers()
        canvas.isFixedComponent = false

        mouseMove(canvas, 250, 250)
        verify(front.isHandlersVisible)
        verify(!back.isHandlersVisible)
        compare(panel.currentItemId, front.itemId)
        verify(panel.shown)

        // A right click freezes the selection and opens the item's menu.
        mouseClick(canvas, 250, 250, Qt.RightButton)
        verify(canvas.isFixedComponent)
        verify(front.positionItemPopup.opened)
        compare(front.positionItemPopup.x, front.avalaibleMouseArea.mapFromItem(canvas, 250, 250).x)
        mouseClick(front.positionItemPopup.backButton)
        verify(!front.positionItemPopup.visible)
        compare(canvas.editorItems, [front, back])

        // Still frozen: hovering changes nothing.
        mouseMove(canvas, 260, 260)
        verify(front.isHandlersVisible)

        canvas.forceActiveFocus()
        keyClick(Qt.Key_Escape)
        verify(!canvas.isFixedComponent)
        verify(!front.isHandlersVisible)
        mouseMove(canvas, 250, 250)
        verify(back.isHandlersVisible)
        verify(!front.isHandlersVisible)
    }

    function test_contextMenuRows() {
        var frame = drawFrame(100, 100, 300, 300)
        var other = drawFrame(400, 100, 600, 300)
        canvas.hideItemHandlers()

        mouseClick(canvas, 200, 200, Qt.RightButton)
        var menu = frame.positionItemPopup
        verify(menu.opened)
        verify(canvas.isFixedComponent)
        verify(frame.isHandlersVisible)
        // Placed in the item at the pointer as the body area measures it.
        var corner = menu.parent.mapToItem(canvas, menu.x, menu.y)
        compare(corner.x, 200 + Dimensions.x(50))
        compare(corner.y, 200 + Dimensions.x(50))
        compare(menu.width, Dimensions.x(450))
        compare(menu.height, Dimensions.y(350))
        compare(menu.modal, true)
        compare(menu.dim, false)
        compare(menu.deleteButton.text.text, "Delete")
        compare(menu.frontButton.text.text, "Bring to Front")
        compare(menu.backButton.text.text, "Send to Back")
        mouseClick(menu.frontButton)
        compare(canvas.editorItems, [other, frame])

        canvas.forceActiveFocus()
        keyClick(Qt.Key_Escape)
        mouseClick(canvas, 200, 200, Qt.RightButton)
        verify(menu.opened)
        keyClick(Qt.Key_Escape)
        verify(!menu.visible)

        mouseClick(canvas, 200, 200, Qt.RightButton)
        var length = canvas.__history.length
        mouseClick(menu.deleteButton)
        compare(canvas.editorItems, [other])
        compare(canvas.__history.length, length + 1)
    }

    // Escape closes an item's open menu first, whatever the item; the item
    // stays selected and the keyboard goes back where it was: the text of a
    // text box or bubble (typing goes on there), else the canvas. The next
    // Escape deselects.
    function test_escapeClosesEveryItemsMenu_data() {
        return [
            { tag: "comment bubble", tool: "NoteEditorItem.qml", from: [100, 100], at: [110, 175], text: true },
            { tag: "text box", tool: "TextEditorItem.qml", from: [100, 100], at: [104, 104], text: true },
            { tag: "frame", tool: "FrameEditorItem.qml", from: [100, 100], to: [300, 300], at: [200, 200] },
            { tag: "arrow", tool: "ArrowEditorItem.qml", from: [100, 100], to: [300, 300], at: [200, 200] }
        ]
    }

    function test_escapeClosesEveryItemsMenu(data) {
        canvas.editorItemName = data.tool
        var item = data.to ? drawFrame(data.from[0], data.from[1], data.to[0], data.to[1]) : null
        if (!item) {
            mouseClick(canvas, data.from[0], data.from[1])
            item = canvas.editorItems[0]
            tryVerify(function () { return item.textEdit.activeFocus })
            typeText("ab")
        }
        mouseClick(canvas, data.at[0], data.at[1], Qt.RightButton)
        var menu = item.positionItemPopup
        verify(menu.opened)
        keyClick(Qt.Key_Escape)
        verify(!menu.visible, "the menu is still open")
        verify(item.isHandlersVisible)
        verify(canvas.isFixedComponent)
        if (data.text) {
            verify(item.textEdit.activeFocus)
            typeText("c")
            compare(item.text, "abc")
        } else {
            verify(canvas.activeFocus)
        }
        keyClick(Qt.Key_Escape)
        verify(!item.isHandlersVisible)
        verify(!canvas.isFixedComponent)
    }

    // The menu lies right of and below the pointer where it fits; near the
    // window's right or bottom edge it moves left or up just far enough.
    function test_contextMenuStaysInsideTheWindow_data() {
        return [
            { tag: "in the middle", frame: [100, 100, 300, 300], at: [200, 200] },
            { tag: "near the right edge", frame: [600, 100, 790, 300], at: [780, 200] },
            { tag: "near the bottom edge", frame: [100, 400, 300, 590], at: [200, 580] },
            { tag: "in the bottom right corner", frame: [600, 400, 790, 590], at: [780, 580] }
        ]
    }

    function test_contextMenuStaysInsideTheWindow(data) {
        var frame = drawFrame(data.frame[0], data.frame[1], data.frame[2], data.frame[3])
        canvas.hideItemHandlers()
        mouseClick(canvas, data.at[0], data.at[1], Qt.RightButton)
        var menu = frame.positionItemPopup
        verify(menu.opened)
        var window = menu.contentItem.Window.window
        var corner = menu.contentItem.mapToItem(null, 0, 0)
        var wanted = canvas.mapToItem(null, data.at[0] + Dimensions.x(50), data.at[1] + Dimensions.x(50))
        compare(corner.x, Math.min(wanted.x, window.width - Dimensions.x(450)))
        compare(corner.y, Math.min(wanted.y, window.height - Dimensions.y(350)))
        compare(menu.contentItem.width, Dimensions.x(450))
        compare(menu.contentItem.height, Dimensions.y(350))
        menu.close()
    }

    function test_nothingSelectedChangesNothing() {
        drawFrame(100, 100, 200, 200)
        mouseMove(canvas, 700, 550)
        canvas.hideItemHandlers()
        var length = canvas.__history.length
        var text = snapshotText()
        canvas.forceActiveFocus()
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_Backspace)
        canvas.topSelected()
        canvas.bottomSelected()
        canvas.removeSelectedItem()
        compare(snapshotText(), text)
        compare(canvas.__history.length, length)
    }

    function test_deleteAndBackspaceRemoveSelected() {
        var a = drawFrame(100, 100, 200, 200)
        var b = drawFrame(300, 300, 400, 400)
        canvas.forceActiveFocus()
        keyClick(Qt.Key_Delete)
        compare(canvas.editorItems, [a])
        a.showHandlers()
        keyClick(Qt.Key_Backspace)
        compare(canvas.editorItems.length, 0)
        canvas.undo()
        compare(canvas.editorItems.length, 1)
    }

    // Escape closes a style popup open for this canvas's item first and
    // keeps the item selected; the next Escape deselects. A popup open for
    // another editor's item is not this canvas's to close.
    function test_escapeClosesAStylePopupFirst() {
        var frame = drawFrame(100, 100, 200, 200)
        // Off the frame: a pointer resting on it selects it again once
        // Escape has deselected it.
        mouseMove(canvas, 700, 550)
        frame.showHandlers()
        canvas.isFixedComponent = true
        panel.popupOpen = true
        canvas.forceActiveFocus()
        keyClick(Qt.Key_Escape)
        verify(!panel.popupOpen)
        verify(frame.isHandlersVisible)
        verify(canvas.isFixedComponent)
        keyClick(Qt.Key_Escape)
        verify(!frame.isHandlersVisible)
        verify(!canvas.isFixedComponent)

        frame.showHandlers()
        panel.canvas = testCase
        panel.popupOpen = true
        keyClick(Qt.Key_Escape)
        verify(panel.popupOpen)
        verify(!frame.isHandlersVisible)
    }

    function test_rightClickOnEmptyCanvas() {
        var frame = drawFrame(100, 100, 200, 200)
        canvas.isFixedComponent = true
        var length = canvas.__history.length
        mouseClick(canvas, 600, 500, Qt.RightButton)
        compare(canvas.editorItems.length, 1)
        compare(canvas.isFixedComponent, false)
        compare(frame.isHandlersVisible, false)
        compare(canvas.__history.length, length)
    }

    function test_undoRedoShortcuts() {
        drawFrame(100, 100, 200, 200)
        canvas.forceActiveFocus()
        keySequence(StandardKey.Undo)
        compare(canvas.editorItems.length, 0)
        keySequence(StandardKey.Redo)
        compare(canvas.editorItems.length, 1)
        canvas.undo()
        keyClick(Qt.Key_Y, Qt.ControlModifier)
        compare(canvas.editorItems.length, 1)
    }

    // A key of the history pressed while a gesture is still held: the
    // gesture ends there first, as it stands, a step of its own. An undo
    // takes it back whole and leaves it to redo; a redo finds nothing left
    // to bring back. The pointer's later moves and its release change
    // nothing, whichever item they pass. Delete takes the item being drawn
    // away, and the rest of the drawing changes nothing either.
    function test_historyKeyWhileAGestureIsHeld_data() {
        return [
            { tag: "drawing a frame, undo", gesture: "draw", key: "undo" },
            { tag: "drawing a frame, redo", gesture: "draw", key: "redo" },
            { tag: "drawing a text box, undo typed into its text", gesture: "draw", key: "undo",
              tool: "TextEditorItem.qml" },
            { tag: "drawing a frame, Delete", gesture: "draw", key: "delete" },
            { tag: "moving a frame by its body, undo", gesture: "body", key: "undo" },
            { tag: "moving a frame by its body, Ctrl+Y", gesture: "body", key: "ctrl+y" },
            { tag: "resizing a frame by a handle, undo", gesture: "handle", key: "undo" },
            { tag: "resizing a frame by a handle, redo", gesture: "handle", key: "redo" }
        ]
    }

    function test_historyKeyWhileAGestureIsHeld(data) {
        drawFrame(100, 100, 200, 160)
        drawFrame(300, 300, 400, 380)
        drawFrame(500, 100, 600, 160)
        // The third frame waits to be redone.
        canvas.undo()
        var before = snapshotText()
        var frame = canvas.editorItems[1]
        var half = Dimensions.y(20) / 2
        var path
        if (data.gesture === "draw") {
            if (data.tool)
                canvas.editorItemName = data.tool
            path = [[620, 420], [650, 450], [680, 470], [420, 400], [360, 350]]
        } else if (data.gesture === "body") {
            path = [[350, 340], [370, 350], [390, 360], [150, 140], [120, 110]]
        } else {
            frame.showHandlers()
            var corner = [400 + half, 380 + half]
            path = [corner, [corner[0] + 20, corner[1] + 15], [corner[0] + 40, corner[1] + 30],
                    [160, 140], [120, 110]]
        }
        mousePress(canvas, path[0][0], path[0][1])
        mouseMove(canvas, path[1][0], path[1][1], -1, Qt.LeftButton)
        mouseMove(canvas, path[2][0], path[2][1], -1, Qt.LeftButton)
        var held = snapshotText()
        verify(held !== before, "the gesture changed nothing")
        if (data.key === "undo")
            keySequence(StandardKey.Undo)
        else if (data.key === "redo")
            keySequence(StandardKey.Redo)
        else if (data.key === "ctrl+y")
            keyClick(Qt.Key_Y, Qt.ControlModifier)
        else
            keyClick(Qt.Key_Delete)
        var atKey = snapshotText()
        // On over the other frames, then released.
        mouseMove(canvas, path[3][0], path[3][1], -1, Qt.LeftButton)
        mouseMove(canvas, path[4][0], path[4][1], -1, Qt.LeftButton)
        mouseRelease(canvas, path[4][0], path[4][1])
        compare(snapshotText(), atKey, "the pointer changed the canvas after the key")
        compare(canvas.__txnActive, false)
        compare(historyText(canvas.__historyIndex), snapshotText())
        if (data.key === "undo") {
            compare(snapshotText(), before)
            verify(canvas.canRedo, "nothing to redo")
            canvas.redo()
            compare(snapshotText(), held)
            compare(canvas.canRedo, false)
        } else if (data.key === "delete") {
            compare(snapshotText(), before)
            verify(canvas.canRedo, "the frame that waited to be redone is lost")
            return
        }
        compare(snapshotText(), held)
        compare(canvas.canRedo, false)
        canvas.undo()
        compare(snapshotText(), before)
    }

    // Another control of the window, which takes the keyboard when clicked.
    Rectangle {
        id: otherControl
        x: 790
        width: 10
        height: 10
        activeFocusOnTab: true
    }

    // Escape deselects a frame, whatever had the keyboard before: a text box
    // or a bubble that let it go as it was deselected, taken back or
    // removed, or another control of the window, which keeps it until the
    // user moves the frame by its body or resizes it by a handle.
    function test_escapeDeselectsWhateverHadTheKeyboard_data() {
        return [
            { tag: "text typed into a box, Escape; then a body drag", tool: "TextEditorItem.qml", typed: "abc",
              leave: "escape", gesture: "body" },
            { tag: "empty text box, Escape; then a body drag", tool: "TextEditorItem.qml", typed: "",
              leave: "escape", gesture: "body" },
            { tag: "text typed into a bubble, Escape; then a handle drag", tool: "NoteEditorItem.qml", typed: "abc",
              leave: "escape", gesture: "handle" },
            { tag: "text typed into a box, undone; then a body drag", tool: "TextEditorItem.qml", typed: "abc",
              leave: "undo", gesture: "body" },
            { tag: "empty text box deleted; then a body drag", tool: "TextEditorItem.qml", typed: "",
              leave: "delete", gesture: "body" },
            { tag: "another control; then a body drag", leave: "control", gesture: "body" },
            { tag: "another control; then a handle drag", leave: "control", gesture: "handle" }
        ]
    }

    function test_escapeDeselectsWhateverHadTheKeyboard(data) {
        drawFrame(100, 100, 250, 200)
        keyClick(Qt.Key_Escape)
        if (data.tool) {
            canvas.editorItemName = data.tool
            mouseClick(canvas, 450, 300)
            var text = canvas.editorItems[1].textEdit
            tryVerify(function () { return text.activeFocus })
            typeText(data.typed)
            if (data.leave === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.leave === "undo")
                keySequence(StandardKey.Undo)
            else
                keyClick(Qt.Key_Delete)
        } else {
            otherControl.forceActiveFocus()
        }
        var frame = canvas.editorItems[0]
        verify(!frame.isHandlersVisible)
        if (data.tool) {
            // The text gave the keyboard back to the canvas: Escape
            // deselects a frame selected meanwhile.
            frame.showHandlers()
            keyClick(Qt.Key_Escape)
            verify(!frame.isHandlersVisible, "the text let the keyboard go elsewhere")
        }
        var half = Dimensions.y(20) / 2
        if (data.gesture === "body") {
            mousePress(canvas, 175, 150)
            mouseMove(canvas, 195, 165, -1, Qt.LeftButton)
            mouseMove(canvas, 215, 180, -1, Qt.LeftButton)
            mouseRelease(canvas, 215, 180)
            compare(frame.getState().p1x, 140)
        } else {
            // Selected by the pointer, then its far corner dragged out.
            mouseMove(canvas, 175, 150)
            verify(frame.isHandlersVisible)
            mousePress(canvas, 250 + half, 200 + half)
            mouseMove(canvas, 270 + half, 215 + half, -1, Qt.LeftButton)
            mouseMove(canvas, 290 + half, 230 + half, -1, Qt.LeftButton)
            mouseRelease(canvas, 290 + half, 230 + half)
            compare(frame.getState().p2x, 290)
        }
        verify(frame.isHandlersVisible)
        verify(panel.shown)
        keyClick(Qt.Key_Escape)
        verify(!frame.isHandlersVisible, "Escape left the frame selected")
        verify(!panel.shown, "Escape left the style panel shown")
        compare(canvas.isFixedComponent, false)
    }

    // The shared panel never outlives the item it was shown for: an undo or
    // redo that leaves no item behind, or a removal, hides it.
    function test_panelGoesWithItsItem_data() {
        return [
            { tag: "undo to an empty canvas", steps: ["select", "undo"] },
            { tag: "redo to an empty canvas", steps: ["delete", "undo", "select", "redo"] },
            { tag: "item removed by index", steps: ["select", "remove"] }
        ]
    }

    function test_panelGoesWithItsItem(data) {
        drawFrame(100, 100, 200, 160)
        for (var i = 0; i < data.steps.length; ++i) {
            var step = data.steps[i]
            if (step === "select") {
                canvas.hideItemHandlers()
                canvas.mouseHoverPosition(150, 130)
                verify(panel.shown)
            } else if (step === "delete") {
                canvas.editorItems[0].showHandlers()
                canvas.removeSelectedItem()
            } else if (step === "remove") {
                canvas.removeItemOnce(0)
            } else {
                canvas[step]()
            }
        }
        compare(canvas.editorItems.length, 0)
        compare(panel.shown, false)
        compare(panel.hideTimer.running, false)
    }

    // Ctrl+Z and Ctrl+Y typed into a text box or a bubble step through the
    // canvas's history, the typing included.
    function test_undoRedoKeysInsideTheText_data() {
        return [
            { tag: "text box", tool: "TextEditorItem.qml" },
            { tag: "comment bubble", tool: "NoteEditorItem.qml" }
        ]
    }

    function test_undoRedoKeysInsideTheText(data) {
        canvas.editorItemName = data.tool
        drawFrame(300, 300, 300, 300)
        var edit = canvas.editorItems[0].textEdit
        tryVerify(function () { return edit.activeFocus })
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        compare(edit.text, "ab")

        keySequence(StandardKey.Undo)
        compare(canvas.editorItems.length, 1)
        compare(canvas.editorItems[0].text, "")
        compare(canvas.canRedo, true)
        keySequence(StandardKey.Undo)
        compare(canvas.editorItems.length, 0)

        keyClick(Qt.Key_Y, Qt.ControlModifier)
        compare(canvas.editorItems.length, 1)
        keySequence(StandardKey.Redo)
        compare(canvas.editorItems[0].text, "ab")
        compare(canvas.canRedo, false)
    }

    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i))
    }

    // The item whose first handle lies where the typed one's did: restored
    // items are new objects.
    function itemAt(p1) {
        for (var i = 0; i < canvas.editorItems.length; ++i) {
            var s = canvas.editorItems[i].getState()
            if (s.p1x === p1[0] && s.p1y === p1[1])
                return canvas.editorItems[i]
        }
        return null
    }

    // Text typed into a text box or a bubble is a step of its own whatever
    // the user does next: one undo takes back that next step and leaves the
    // text, a second takes back the typing and keeps the item, and redo
    // brings both back.
    function test_typingIsAStepOfItsOwn_data() {
        return [
            { tag: "text box, then a text box", tool: "TextEditorItem.qml", next: "TextEditorItem.qml" },
            { tag: "text box, then a bubble", tool: "TextEditorItem.qml", next: "NoteEditorItem.qml" },
            { tag: "bubble, then a frame", tool: "NoteEditorItem.qml", next: "FrameEditorItem.qml" },
            { tag: "bubble, then a text box", tool: "NoteEditorItem.qml", next: "TextEditorItem.qml" },
            { tag: "text box, then its colour", tool: "TextEditorItem.qml", next: "colour" },
            { tag: "bubble, then its colour", tool: "NoteEditorItem.qml", next: "colour" },
            { tag: "text box, then sent to back", tool: "TextEditorItem.qml", next: "back" },
            { tag: "bubble, then deleted", tool: "NoteEditorItem.qml", next: "delete" },
            { tag: "text box, then deleted from its menu", tool: "TextEditorItem.qml", next: "menu delete" }
        ]
    }

    function test_typingIsAStepOfItsOwn(data) {
        drawFrame(700, 500, 780, 580)
        canvas.editorItemName = data.tool
        mouseClick(canvas, 100, 100)
        var typed = canvas.editorItems[1]
        tryVerify(function () { return typed.textEdit.activeFocus })
        typeText("abc typed")
        var p1 = [typed.getState().p1x, typed.getState().p1y]
        var typedState = JSON.stringify(typed.getState())

        if (data.next === "colour") {
            panel.fontColor = "#0000FF"
            compare(typed.fontColor, "#0000FF")
        } else if (data.next === "back") {
            canvas.topSelected()
            compare(canvas.editorItems[0], typed)
        } else if (data.next === "delete") {
            canvas.removeSelectedItem()
        } else if (data.next === "menu delete") {
            typed.positionItemPopup.open()
            mouseClick(typed.positionItemPopup.deleteButton.mainMouseArea)
        } else {
            canvas.editorItemName = data.next
            mousePress(canvas, 400, 350)
            mouseMove(canvas, 500, 420, -1, Qt.LeftButton)
            mouseRelease(canvas, 500, 420)
            compare(canvas.editorItems.length, 3)
        }
        var after = snapshotText()

        canvas.undo()
        var back = itemAt(p1)
        verify(back, "the typed item is back")
        compare(JSON.stringify(back.getState()), typedState)
        compare(canvas.editorItems.length, 2)
        compare(canvas.editorItems[0].getState().type, "frame")

        canvas.undo()
        compare(canvas.editorItems.length, 2)
        compare(itemAt(p1).text, "")

        canvas.redo()
        compare(JSON.stringify(itemAt(p1).getState()), typedState)
        canvas.redo()
        compare(snapshotText(), after)
        compare(canvas.canRedo, false)
    }

    // The tool column's buttons call undo and redo straight away, with the
    // text still being typed: undo takes back the typing and keeps the item,
    // redo brings the typing back.
    function test_undoButtonWhileTyping_data() {
        return [
            { tag: "text box", tool: "TextEditorItem.qml" },
            { tag: "comment bubble", tool: "NoteEditorItem.qml" }
        ]
    }

    function test_undoButtonWhileTyping(data) {
        canvas.editorItemName = data.tool
        mouseClick(canvas, 300, 300)
        var edit = canvas.editorItems[0].textEdit
        tryVerify(function () { return edit.activeFocus })
        typeText("abc typed")
        var typedState = JSON.stringify(canvas.editorItems[0].getState())
        verify(edit.visible)

        canvas.undo()
        compare(canvas.editorItems.length, 1)
        compare(canvas.editorItems[0].text, "")
        verify(canvas.canRedo)
        canvas.redo()
        compare(canvas.editorItems.length, 1)
        compare(JSON.stringify(canvas.editorItems[0].getState()), typedState)
        compare(canvas.canRedo, false)

        // All the way back and forth again: nothing typed is lost.
        canvas.undo()
        canvas.undo()
        compare(canvas.editorItems.length, 0)
        canvas.redo()
        canvas.redo()
        compare(JSON.stringify(canvas.editorItems[0].getState()), typedState)
    }

    // Typing after an undo is a new change: the redo it would drop is no
    // longer offered, and redo keeps what was typed.
    function test_typingAfterUndoEndsTheRedoTail() {
        canvas.editorItemName = "TextEditorItem.qml"
        mouseClick(canvas, 100, 100)
        canvas.editorItemName = "FrameEditorItem.qml"
        drawFrame(400, 350, 500, 420)
        canvas.undo()
        verify(canvas.canRedo)
        // A click on the restored box selects it for typing.
        mouseClick(canvas, 110, 110)
        var box = canvas.editorItems[0]
        tryVerify(function () { return box.textEdit.activeFocus })
        typeText("later")
        compare(canvas.canRedo, false)
        verify(canvas.canUndo)
        canvas.redo()
        compare(canvas.editorItems.length, 1)
        compare(canvas.editorItems[0].text, "later")
        canvas.undo()
        compare(canvas.editorItems[0].text, "")
    }

    // After an undo or a redo the text box or bubble is a new item: the
    // pointer comes onto it (which selects it), a click puts the caret where
    // it was, at the end when it was below the text, and typing goes there;
    // without a click typing goes on at the end.
    function test_typingAfterUndoGoesWhereClicked_data() {
        return [
            { tag: "text box, below the text, after an undo", tool: "TextEditorItem.qml", step: "undo",
              at: "below", want: "abcdex" },
            { tag: "text box, below the text, after a redo", tool: "TextEditorItem.qml", step: "redo",
              at: "below", want: "abcdex" },
            { tag: "text box, in the text, after an undo", tool: "TextEditorItem.qml", step: "undo",
              at: 2, want: "abxcde" },
            { tag: "bubble, below the text, after an undo", tool: "NoteEditorItem.qml", step: "undo",
              at: "below", want: "abcdex" },
            { tag: "bubble, below the text, after a redo", tool: "NoteEditorItem.qml", step: "redo",
              at: "below", want: "abcdex" },
            { tag: "bubble, right of the text, after an undo", tool: "NoteEditorItem.qml", step: "undo",
              at: "right", want: "abcdex" },
            { tag: "bubble, in the text, after a redo", tool: "NoteEditorItem.qml", step: "redo",
              at: 3, want: "abcxde" },
            { tag: "text box, only pointed at, after an undo", tool: "TextEditorItem.qml", step: "undo",
              at: "hover", want: "abcdex" },
            { tag: "bubble, only pointed at, after a redo", tool: "NoteEditorItem.qml", step: "redo",
              at: "hover", want: "abcdex" }
        ]
    }

    function test_typingAfterUndoGoesWhereClicked(data) {
        canvas.editorItemName = data.tool
        mouseClick(canvas, 100, 100)
        var typed = canvas.editorItems[0]
        tryVerify(function () { return typed.textEdit.activeFocus })
        typeText("abcde")
        canvas.editorItemName = "FrameEditorItem.qml"
        drawFrame(500, 420, 600, 500)
        if (data.step === "undo") {
            canvas.undo()
        } else {
            canvas.undo()
            canvas.undo()
            canvas.redo()
        }
        compare(canvas.editorItems.length, 1)
        var item = canvas.editorItems[0]
        verify(item !== typed)
        compare(item.text, "abcde")
        var edit = item.textEdit
        var spot
        if (data.at === "below" || data.at === "hover") {
            spot = Qt.point(edit.x + 4, edit.y + edit.contentHeight + item.textEditBorder / 2)
        } else if (data.at === "right") {
            var end = edit.positionToRectangle(edit.length)
            spot = Qt.point(edit.x + end.x + 30, edit.y + end.y + end.height / 2)
        } else {
            var r = edit.positionToRectangle(data.at)
            spot = Qt.point(edit.x + r.x, edit.y + r.y + r.height / 2)
        }
        if (data.at === "hover") {
            // Selected by the pointer alone, the text takes the keyboard.
            var inside = edit.positionToRectangle(1)
            mouseMove(canvas, edit.x + inside.x, edit.y + inside.y + inside.height / 2)
        } else {
            mouseMove(canvas, spot.x - 2, spot.y)
            mouseClick(canvas, spot.x, spot.y)
        }
        tryVerify(function () { return edit.activeFocus })
        keyClick(Qt.Key_X)
        compare(item.text, data.want)
    }

    // The box of the red pixels of the canvas as drawn now, or null.
    function redBox() {
        var shot = rendering.pixels(canvas)
        var px = new Uint8Array(shot.data)
        var box = null
        for (var y = 0; y < shot.height; ++y) {
            for (var x = 0; x < shot.width; ++x) {
                var i = (y * shot.width + x) * 4
                if (!(px[i + 3] > 127 && px[i] > 153 && px[i + 1] < 102 && px[i + 2] < 102))
                    continue
                if (!box)
                    box = { "left": x, "top": y, "right": x, "bottom": y }
                box.left = Math.min(box.left, x)
                box.top = Math.min(box.top, y)
                box.right = Math.max(box.right, x)
                box.bottom = Math.max(box.bottom, y)
            }
        }
        return box
    }

    function test_itemsStayOnTheCanvas_data() {
        return [
            { tag: "frame, body past the right edge", tool: "FrameEditorItem.qml", to: [1400, 260] },
            { tag: "frame, body past the top left corner", tool: "FrameEditorItem.qml", to: [-500, -400] },
            { tag: "bubble, body past the bottom edge", tool: "NoteEditorItem.qml", to: [340, 1200] },
            { tag: "arrow, body past the left edge", tool: "ArrowEditorItem.qml", to: [-900, 270] },
            { tag: "frame, corner past the bottom right", tool: "FrameEditorItem.qml", handle: "point2",
              to: [1500, 1100] },
            { tag: "frame, drawn out past the right edge", tool: "FrameEditorItem.qml", drawTo: [1300, 420],
              to: [1300, 420] }
        ]
    }

    // However far the pointer goes beyond the canvas, an item dragged or
    // drawn out stays whole on it, against the edge it was taken to: the
    // editor shows all of it, and so does the picture handed over, which is
    // drawn on a canvas of the same size.
    function test_itemsStayOnTheCanvas(data) {
        canvas.editorItemName = data.tool
        canvas.itemWidth = Dimensions.x(480)
        canvas.itemHeight = Dimensions.y(200)
        var item
        if (data.drawTo) {
            mousePress(canvas, 600, 300)
            mouseMove(canvas, 700, 360, -1, Qt.LeftButton)
            mouseMove(canvas, data.drawTo[0], data.drawTo[1], -1, Qt.LeftButton)
            mouseRelease(canvas, data.drawTo[0], data.drawTo[1])
            item = canvas.editorItems[0]
        } else {
            mousePress(canvas, 300, 250)
            mouseMove(canvas, 350, 290, -1, Qt.LeftButton)
            mouseMove(canvas, 400, 300, -1, Qt.LeftButton)
            mouseRelease(canvas, 400, 300)
            item = canvas.editorItems[0]
            keyClick(Qt.Key_Escape)
            canvas.hideItemHandlers()
        }
        verify(rendering.drawn(canvas))
        var before = redBox()
        verify(before, "the item is drawn")
        // The middle of the frame, of the arrow, of the bubble's body.
        var state = item.getState(), half = item.resizePointSize / 2
        var grabbed = [(state.p1x + state.p2x) / 2 + half, (state.p1y + state.p2y) / 2 + half]

        if (data.handle) {
            mouseMove(canvas, 350, 280)
            var h = item.handles.filter(function (x) { return x.objectName === data.handle })[0]
            verify(h.visible)
            var cx = h.x + h.width / 2, cy = h.y + h.height / 2
            mousePress(canvas, cx, cy)
            mouseMove(canvas, cx + 20, cy + 20, -1, Qt.LeftButton)
            mouseMove(canvas, data.to[0], data.to[1], -1, Qt.LeftButton)
            mouseRelease(canvas, data.to[0], data.to[1])
            compare([h.x + h.width / 2, h.y + h.height / 2], [canvas.width, canvas.height])
        } else if (!data.drawTo) {
            mouseMove(canvas, grabbed[0] - 5, grabbed[1])
            mousePress(canvas, grabbed[0], grabbed[1])
            mouseMove(canvas, grabbed[0] + 20, grabbed[1] + 20, -1, Qt.LeftButton)
            mouseMove(canvas, data.to[0], data.to[1], -1, Qt.LeftButton)
            mouseRelease(canvas, data.to[0], data.to[1])
        }
        canvas.hideItemHandlers()
        verify(rendering.drawn(canvas))
        var after = redBox()
        verify(after, "nothing of the item is left on the canvas")
        // Against the edge it was taken to.
        var atEdge = []
        if (data.to[0] > canvas.width)
            atEdge.push(after.right >= canvas.width - 3)
        if (data.to[0] < 0)
            atEdge.push(after.left <= 2)
        if (data.to[1] > canvas.height)
            atEdge.push(after.bottom >= canvas.height - 3)
        if (data.to[1] < 0)
            atEdge.push(after.top <= 2)
        compare(atEdge.indexOf(false), -1, "the item's red reaches " + JSON.stringify(after))
        if (data.tool === "NoteEditorItem.qml") {
            // The body whole: its bottom border line lies on the canvas.
            var bottom = item.getState().p2y + half + Dimensions.x(6) / 2
            verify(bottom <= canvas.height, "the body's bottom border reaches " + bottom)
        } else if (!data.handle && !data.drawTo) {
            // Moved whole: the same size as before.
            verify(Math.abs((after.right - after.left) - (before.right - before.left)) <= 1, "width changed")
            verify(Math.abs((after.bottom - after.top) - (before.bottom - before.top)) <= 1, "height changed")
        }
        if (data.drawTo)
            compare(item.getState().p2x + item.resizePointSize / 2, canvas.width)
    }

    // How the canvas draws an item's text now: the font its context takes
    // (as the context reports it back), the colour and the underlines.
    function drawnLook(item) {
        var real = canvas.getContext("2d")
        var look = { "underlines": 0 }
        var recorder = {
            set font(v) { real.font = v },
            get font() { return real.font },
            textBaseline: "top",
            fillStyle: "",
            measureText: function (t) { return real.measureText(t) },
            fillText: function (t) { look.font = String(real.font); look.fill = String(recorder.fillStyle) },
            fillRect: function () { look.underlines += 1 }
        }
        real.font = "7px \"DejaVu Sans Mono\""
        item.textEdit.paintText(recorder)
        return JSON.stringify(look)
    }

    function styleKey(item) {
        return JSON.stringify([item.text, item.fontName, item.fontColor, item.fontBold, item.fontItalic,
                               item.fontSize, item.fontUnderline])
    }

    function test_restoredStepsDrawInTheirOwnStyle_data() {
        return [
            { tag: "text box", tool: "TextEditorItem.qml" },
            { tag: "comment bubble", tool: "NoteEditorItem.qml" }
        ]
    }

    // A font, typing, a colour, typing, bold, another font, italic, a
    // size, an underline, typing: every step that undo or redo brings back
    // draws its text as it was drawn when that step was made, in the font,
    // size, colour and underline the context takes. The looks are kept by
    // step, not by the restored item's own style, which a faulty restore
    // would have changed as well.
    function test_restoredStepsDrawInTheirOwnStyle(data) {
        canvas.editorItemName = data.tool
        tryVerify(function () { return canvas.available })
        mouseClick(canvas, 150, 150)
        var item = canvas.editorItems[0]
        tryVerify(function () { return item.textEdit.activeFocus })
        var looks = {}
        var made = {}
        // Typing becomes a step as the next change begins; here at once.
        var note = function () {
            canvas.recordTyping()
            looks[canvas.__historyIndex] = drawnLook(item)
            made[canvas.__historyIndex] = styleKey(item)
        }
        note()
        var changes = [{ "fontName": "DejaVu Serif" }, "abc", { "fontColor": "#0000FF" }, "def",
                       { "fontBold": true }, { "fontName": "DejaVu Sans Mono" }, { "fontItalic": true },
                       { "fontSize": Dimensions.y(32) + Dimensions.y(4) }, { "fontUnderline": true }, "ghi"]
        for (var c = 0; c < changes.length; ++c) {
            if (typeof changes[c] === "string") {
                typeText(changes[c])
            } else {
                var key = Object.keys(changes[c])[0]
                panel[key] = changes[c][key]
                compare(item[key], changes[c][key])
            }
            note()
        }
        compare(Object.keys(looks).length, changes.length + 1)
        var checked = 0
        var wrong = []
        var check = function (when) {
            var step = canvas.__historyIndex
            verify(looks[step] !== undefined, when + ": a step never made: " + step)
            var restored = canvas.editorItems[0]
            var drawn = drawnLook(restored)
            if (drawn !== looks[step])
                wrong.push(when + " to step " + step + " " + made[step] + ": drawn " + drawn + " as "
                           + styleKey(restored) + ", made " + looks[step])
            ++checked
        }
        while (canvas.canUndo && canvas.editorItems.length > 0) {
            canvas.undo()
            if (canvas.editorItems.length > 0)
                check("undo")
        }
        while (canvas.canRedo) {
            canvas.redo()
            check("redo")
        }
        compare(wrong, [])
        verify(checked >= 2 * changes.length, checked + " steps checked")
    }

    // The face a text item lays out with this font: family and style.
    Text {
        id: faceProbe
        visible: false
    }

    function faceOf(font, text) {
        faceProbe.font = font
        faceProbe.text = text
        return faceProbe.fontInfo.family + " / " + faceProbe.fontInfo.styleName
    }

    // The lines the editor lays its text out in, by the height of each
    // character; every paragraph takes at least one line.
    function editorLines(edit) {
        var lines = []
        var paragraphs = edit.text.split("\n")
        var offset = 0
        for (var p = 0; p < paragraphs.length; ++p) {
            var line = "", lineY = null
            for (var c = 0; c < paragraphs[p].length; ++c) {
                var y = edit.positionToRectangle(offset + c).y
                if (lineY !== null && y !== lineY) {
                    lines.push(line)
                    line = ""
                }
                lineY = y
                line += paragraphs[p].charAt(c)
            }
            lines.push(line)
            offset += paragraphs[p].length + 1
        }
        return lines
    }

    function trimEnd(text) {
        return text.replace(/\s+$/, "")
    }

    // Every name the style panel offers, and the default first: the names
    // the system maps to a family of another name (Arial to its metric
    // twin), one it does not know at all, and every installed family.
    function offeredFontNames() {
        var names = ["Arial", "Times New Roman", "Courier New", "Helvetica", "Vellaro No Such Face"]
        var families = Qt.fontFamilies()
        for (var f = 0; f < families.length; ++f) {
            if (families[f] !== "" && names.indexOf(families[f]) < 0)
                names.push(families[f])
        }
        return names
    }

    // Whatever font the style panel offers, the text the canvas draws once
    // the item is deselected is the editor's: the same face (family and
    // style), the same lines, each as wide as the editor shows it. It is
    // what the picture is copied and saved with.
    function test_drawnTextIsTheEditorsText_data() {
        var tools = [
            { tool: "TextEditorItem.qml", kind: "text box", text: "Some text" },
            { tool: "NoteEditorItem.qml", kind: "comment bubble",
              text: "Hello bubble\nsecond line, then a few words more that wrap" },
            { tool: "NoteEditorItem.qml", kind: "comment bubble with a long word",
              text: "Short words wrap fine here and Supercalifragilisticexpialidocious_and_more end" }
        ]
        var names = offeredFontNames()
        var rows = []
        for (var n = 0; n < names.length; ++n) {
            for (var t = 0; t < tools.length; ++t) {
                rows.push({ tag: tools[t].kind + ": " + names[n] + (n === 0 ? " (default)" : ""),
                            tool: tools[t].tool, text: tools[t].text,
                            fontName: names[n], isDefault: n === 0 })
            }
        }
        return rows
    }

    function test_drawnTextIsTheEditorsText(data) {
        canvas.editorItemName = data.tool
        canvas.itemWidth = Dimensions.x(480)
        canvas.itemHeight = Dimensions.y(200)
        drawFrame(100, 100, 100, 100)
        var item = canvas.editorItems[0]
        var edit = item.textEdit
        if (data.isDefault)
            compare(item.fontName, data.fontName, "the default font")
        edit.text = data.text
        tryVerify(function () { return canvas.available })
        var real = canvas.getContext("2d")
        verify(real)
        // The canvas's own context, recording the lines it is asked to draw.
        var recorder = {
            lines: [],
            set font(v) { real.font = v },
            get font() { return real.font },
            textBaseline: "top",
            fillStyle: "",
            measureText: function (t) { return real.measureText(t) },
            fillText: function (t) { recorder.lines.push(t) },
            fillRect: function () {}
        }
        var styles = [[false, false], [true, false], [false, true], [true, true]]
        var wrong = []
        for (var st = 0; st < styles.length; ++st) {
            item.fontName = data.fontName
            item.fontBold = styles[st][0]
            item.fontItalic = styles[st][1]
            var style = (styles[st][0] ? " bold" : "") + (styles[st][1] ? " italic" : "")
            // A font string the context refuses leaves this one in place.
            real.font = "7px \"DejaVu Sans Mono\""
            recorder.lines = []
            edit.paintText(recorder)

            // The context's font: "family,pointSize,pixelSize,styleHint,weight,style,..."
            var drawn = String(real.font).split(",")
            var drawnFont = Qt.font({ family: drawn[0], weight: Number(drawn[4]), italic: drawn[5] === "1" })
            if (Number(drawn[1]) > 0)
                drawnFont.pointSize = Number(drawn[1])
            else
                drawnFont.pixelSize = Number(drawn[2])
            var shownFace = faceOf(edit.font, edit.text)
            var drawnFace = faceOf(drawnFont, edit.text)
            if (Number(drawn[1]) !== item.fontSize || drawnFace !== shownFace)
                wrong.push(style + ": drawn in " + drawnFace + " (" + real.font + "), shown in " + shownFace)

            var shownLines = editorLines(edit)
            var drawnLines = recorder.lines.map(trimEnd)
            if (JSON.stringify(drawnLines) !== JSON.stringify(shownLines.map(trimEnd))) {
                wrong.push(style + ": drawn lines " + JSON.stringify(recorder.lines) + ", shown "
                           + JSON.stringify(shownLines))
                continue
            }
            for (var l = 0; l < shownLines.length; ++l) {
                // The context measures in whole pixels.
                shownMetrics.font = edit.font
                var shownWidth = shownMetrics.advanceWidth(trimEnd(shownLines[l]))
                var drawnWidth = real.measureText(drawnLines[l]).width
                if (Math.abs(drawnWidth - shownWidth) > 1)
                    wrong.push(style + ": line \"" + drawnLines[l] + "\" drawn " + drawnWidth
                               + " px wide, shown " + shownWidth.toFixed(2) + " px")
            }
        }
        compare(wrong, [])
    }

    FontMetrics {
        id: shownMetrics
    }

    function test_wheel() {
        var spy = createTemporaryQmlObject("import QtQuick 2.15; import QtTest 1.15; SignalSpy { signalName: 'wheel' }",
                                           testCase)
        spy.target = canvas
        mouseWheel(canvas, 400, 300, 0, -120)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], 0)
        compare(spy.signalArguments[0][1], -120)
        mouseWheel(canvas, 400, 300, 0, -120, Qt.NoButton, Qt.ShiftModifier)
        compare(spy.count, 2)
        compare(spy.signalArguments[1][0], -120)
        compare(spy.signalArguments[1][1], 0)
    }

    function test_pointInPolygon_data() {
        var square = [[0, 0], [10, 0], [10, 10], [0, 10]]
        var closed = [[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]]
        var ell = [[0, 0], [10, 0], [10, 4], [4, 4], [4, 10], [0, 10]]
        return [
            { tag: "square inside", point: [5, 5], poly: square, inside: true },
            { tag: "square outside", point: [15, 5], poly: square, inside: false },
            { tag: "square above", point: [5, -1], poly: square, inside: false },
            { tag: "closed inside", point: [9.9, 9.9], poly: closed, inside: true },
            { tag: "closed outside", point: [10.1, 5], poly: closed, inside: false },
            { tag: "L arm", point: [8, 2], poly: ell, inside: true },
            { tag: "L notch", point: [8, 8], poly: ell, inside: false },
            { tag: "L leg", point: [2, 8], poly: ell, inside: true },
            { tag: "NaN point", point: [NaN, 5], poly: square, inside: false },
            { tag: "NaN outline", point: [5, 5], poly: [[0, 0], [NaN, 0], [10, 10], [0, 10]], inside: false },
            { tag: "empty outline", point: [5, 5], poly: [], inside: false },
            { tag: "degenerate outline", point: [5, 5], poly: [[5, 5], [5, 5], [5, 5], [5, 5], [5, 5]], inside: false }
        ]
    }

    function test_pointInPolygon(data) {
        compare(canvas.pointInPolygon(data.point, data.poly), data.inside)
    }

    function test_createOpacityFillColor_data() {
        return [
            { tag: "transparent", color: "#FFFFFF", opacity: 0, result: "#00FFFFFF" },
            { tag: "opaque", color: "#FF0000", opacity: 100, result: "#FFFF0000" },
            { tag: "ninety", color: "#FFFFFF", opacity: 90, result: "#E5FFFFFF" },
            { tag: "half", color: "#123456", opacity: 50, result: "#7F123456" },
            { tag: "one", color: "#000000", opacity: 1, result: "#02000000" }
        ]
    }

    function test_createOpacityFillColor(data) {
        var frame = drawFrame(100, 100, 200, 200)
        compare(frame.createOpacityFillColor(data.color, data.opacity), data.result)
    }

    // A context that measures 10 pixels per character and records its calls.
    function fakeContext() {
        return {
            calls: [],
            measureText: function (t) { return { width: t.length * 10 } },
            fillText: function (t, x, y) { this.calls.push(["text", t, x, y]) },
            fillRect: function (x, y, w, h) { this.calls.push(["rect", x, y, w, h]) }
        }
    }

    function drawnLines(ctx) {
        return ctx.calls.filter(function (c) { return c[0] === "text" }).map(function (c) { return c[1] })
    }

    function test_wrapText_data() {
        return [
            { tag: "fits", text: "ab cd", width: 100, lines: ["ab cd"] },
            { tag: "word wrap", text: "aaa bbb ccc", width: 70, lines: ["aaa bbb ", "ccc"] },
            { tag: "long word breaks", text: "abcdefghij", width: 40, lines: ["abcd", "efgh", "ij"] },
            { tag: "paragraphs", text: "a\n\nb", width: 100, lines: ["a", "", "b"] },
            { tag: "empty", text: "", width: 100, lines: [""] },
            { tag: "leading blanks", text: "  ab", width: 100, lines: ["  ab"] },
            { tag: "trailing blank fits", text: "abcd efgh", width: 40, lines: ["abcd ", "efgh"] }
        ]
    }

    function test_wrapText(data) {
        var ctx = fakeContext()
        canvas.wrapText(ctx, data.text, 5, 7, data.width, 20, false)
        compare(drawnLines(ctx), data.lines)
        var ys = ctx.calls.map(function (c) { return c[3] })
        for (var i = 0; i < ys.length; ++i)
            compare(ys[i], 7 + 20 * i)
    }

    function test_wrapTextUnderline() {
        var ctx = fakeContext()
        canvas.wrapText(ctx, "ab \ncd", 5, 7, 100, 30, true)
        compare(ctx.calls.length, 4)
        compare(ctx.calls[1], ["rect", 5, 7 + 30 - 2 - Dimensions.x(1), 30, 2])
        compare(ctx.calls[3], ["rect", 5, 37 + 30 - 2 - Dimensions.x(1), 20, 2])
    }

    function test_helpToolTipPassesThrough() {
        var tip = createTemporaryQmlObject(
            "import QtQuick 2.15; QtObject { property var shown: null; property int hidden: 0;" +
            " function showToolTip(t, x, y, w) { shown = [t, x, y, w] } function hideToolTip() { hidden += 1 } }",
            testCase)
        canvas.toolTip = tip
        canvas.showHelpToolTip("Fill color", 10, 20, 30)
        compare(tip.shown, ["Fill color", 10, 20, 30])
        canvas.hideHelpToolTip()
        compare(tip.hidden, 1)
    }

    function test_settingsManager() {
        compare(EditorSettingsManager.getSettingValue("text", "fillColor"), null)
        compare(EditorSettingsManager.getSettingValue("cloud", "fillColor"), null)
        compare(EditorSettingsManager.getAvailableSettings("cloud"), [])
        compare(EditorSettingsManager.getAvailableSettings("frame"), ["fillColor", "strokeColor", "opacityValue"])
        EditorSettingsManager.updateSettings("arrow", { "fillColor": "#00FF00", "fontSize": 99 })
        compare(EditorSettingsManager.getSettingValue("arrow", "fillColor"), "#00FF00")
        compare(EditorSettingsManager.getSettingValue("arrow", "fontSize"), null)
        EditorSettingsManager.updateSettings("arrow", { "fillColor": "#FF0000" })
    }

    function test_failedComponentCreatesNothing() {
        canvas.editorItemName = "MissingEditorItem.qml"
        // Quietly: the canvas writes no log line.
        failOnWarning(new RegExp(".*"))
        mousePress(canvas, 100, 100)
        mouseMove(canvas, 150, 150, -1, Qt.LeftButton)
        mouseRelease(canvas, 150, 150)
        compare(canvas.editorItems.length, 0)
        compare(canvas.__history.length, 1)
        compare(canvas.__txnActive, false)
    }
}
