import QtQuick 2.15

// The drawing surface of one editor window: holds the annotation items back to
// front, paints them, hit-tests the pointer against them and keeps an undo
// history of whole-canvas snapshots.
Canvas {
    id: mainCanvas

    property var editorItems: []
    property string editorItemName: ""
    property int itemWidth: Dimensions.x(100)
    property int itemHeight: Dimensions.y(100)
    property bool isFixedComponent: false
    property var cursor: Qt.CrossCursor
    property var createItemCursor: Qt.CrossCursor

    // The shared style panel and the help tooltip live on the application's
    // root object; a test may hand in its own.
    property var settingsPanel: typeof imageEditorSettingsDialog !== "undefined" ? imageEditorSettingsDialog : null
    property var toolTip: typeof helpToolTip !== "undefined" ? helpToolTip : null

    property var __history: []
    property int __historyIndex: -1
    property int __historyLimit: 50
    property bool canUndo: false
    property bool canRedo: false
    property bool __isRestoring: false
    property bool __txnActive: false
    property int __txnStartHistoryIndex: -1
    property bool __txnRecorded: false
    // The item the pointer is drawing out, from the press to the release.
    property var __drawnItem: null

    signal wheel(int wheelX, int wheelY)
    signal activateEditorDialog()

    focus: true

    readonly property var __componentForType: ({
        "note": "NoteEditorItem.qml",
        "text": "TextEditorItem.qml",
        "frame": "FrameEditorItem.qml",
        "arrow": "ArrowEditorItem.qml"
    })

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        ctx.clearRect(0, 0, width, height)
        for (var i = 0; i < editorItems.length; ++i)
            editorItems[i].repaint(ctx)
    }

    // ---- items -------------------------------------------------------------

    function __createItem(componentName, properties) {
        var component = Qt.createComponent(componentName)
        if (component.status !== Component.Ready)
            return null
        return component.createObject(mainCanvas, properties)
    }

    function loadEditorItem(posX, posY, editorItemName, itemWidth, itemHeight) {
        var item = __createItem(editorItemName, {
            "x": posX, "y": posY,
            "width": itemWidth === undefined ? Dimensions.x(100) : itemWidth,
            "height": itemHeight === undefined ? Dimensions.y(100) : itemHeight
        })
        if (!item)
            return null
        editorItems.push(item)
        updateZ()
        hideAllSettingsDialogs(-1)
        item.showHandlers()
        return item
    }

    function selectedIndex() {
        for (var i = 0; i < editorItems.length; ++i) {
            if (editorItems[i].isHandlersVisible)
                return i
        }
        return -1
    }

    function removeItemOnce(index) {
        if (index < 0 || index >= editorItems.length)
            return
        if (!__isRestoring)
            recordTyping()
        var item = editorItems.splice(index, 1)[0]
        // An item drawn out still is drawn no further.
        if (item === __drawnItem)
            __drawnItem = null
        item.detach()
        item.destroy()
        requestPaint()
        if (!__isRestoring)
            pushHistory()
    }

    function removeSelectedItem() {
        var index = selectedIndex()
        if (index < 0)
            return
        removeItemOnce(index)
        requestPaint()
    }

    function removeAllItems() {
        while (editorItems.length > 0)
            removeItemOnce(editorItems.length - 1)
    }

    // Send to back: the selected item is painted first.
    function topSelected() {
        var index = selectedIndex()
        if (index < 0)
            return
        recordTyping()
        var item = editorItems.splice(index, 1)[0]
        editorItems.unshift(item)
        updateZ()
        requestPaint()
        pushHistory()
    }

    // Bring to front: the selected item is painted last.
    function bottomSelected() {
        var index = selectedIndex()
        if (index < 0)
            return
        recordTyping()
        var item = editorItems.splice(index, 1)[0]
        editorItems.push(item)
        updateZ()
        requestPaint()
        pushHistory()
    }

    function updateZ() {
        for (var i = 0; i < editorItems.length; ++i)
            editorItems[i].z = i
    }

    function maxZ() {
        return editorItems.length
    }

    function hideItemHandlers() {
        for (var i = 0; i < editorItems.length; ++i)
            editorItems[i].hideHandlers()
        updateZ()
    }

    function hideAllSettingsDialogs(index) {
        for (var i = 0; i < editorItems.length; ++i) {
            if (i !== index)
                editorItems[i].hideSettingsDialog()
        }
    }

    // A button is held on the canvas, an item's body or one of its handles:
    // a gesture is under way. Qt Quick goes on reporting the pointer to the
    // items it passes as hovering meanwhile, which must change nothing.
    function pointerHeld() {
        if (canvasMouseArea.pressed)
            return true
        for (var i = 0; i < editorItems.length; ++i) {
            var item = editorItems[i]
            if (item.avalaibleMouseArea.pressed)
                return true
            for (var h = 0; h < item.handles.length; ++h) {
                if (item.handles[h].dragging)
                    return true
            }
        }
        return false
    }

    // The shown handle at a canvas point, if any.
    function shownHandleAt(px, py) {
        for (var i = editorItems.length - 1; i >= 0; --i) {
            var handle = editorItems[i].isHandlersVisible ? editorItems[i].handleAt(px, py) : null
            if (handle)
                return handle
        }
        return null
    }

    function mouseHoverPosition(mouseX, mouseY) {
        if (isFixedComponent || pointerHeld())
            return
        // On a handle of the selected item the pointer is on that item,
        // though half of the handle lies beyond its outline.
        var onHandle = shownHandleAt(mouseX, mouseY)
        if (onHandle) {
            onHandle.owner.updateEditorPanelPosition()
            return
        }
        for (var i = editorItems.length - 1; i >= 0; --i) {
            var item = editorItems[i]
            if (!pointInPolygon([mouseX, mouseY], item.points))
                continue
            if (!item.isHandlersVisible) {
                item.showHandlers()
                hideAllSettingsDialogs(i)
                item.showSettingsDialog()
            } else {
                item.updateEditorPanelPosition()
            }
            return
        }
        hideItemHandlers()
    }

    // Even-odd crossing test; anything that is not a number is never inside.
    function pointInPolygon(point, vs) {
        if (!point || !vs)
            return false
        var x = Number(point[0]), y = Number(point[1])
        if (isNaN(x) || isNaN(y))
            return false
        var inside = false
        for (var i = 0, j = vs.length - 1; i < vs.length; j = i++) {
            var xi = Number(vs[i][0]), yi = Number(vs[i][1])
            var xj = Number(vs[j][0]), yj = Number(vs[j][1])
            if (isNaN(xi) || isNaN(yi) || isNaN(xj) || isNaN(yj))
                return false
            var intersect = ((yi > y) !== (yj > y)) && (x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            if (intersect)
                inside = !inside
        }
        return inside
    }

    function editorPositionChanged() {
        for (var i = 0; i < editorItems.length; ++i)
            editorItems[i].updateEditorPanelPosition()
    }

    // The picture moved by -delta under the items (the window re-centred it):
    // the items move with it, and so does every step of the history, so that
    // a step taken back puts its drawings on the picture pixels they were
    // drawn on, whatever the window's size meanwhile.
    function updateItemHandlersXPos(delta) {
        for (var i = 0; i < editorItems.length; ++i)
            editorItems[i].updateHandlerX(delta)
        __moveHistory(delta, 0)
        requestPaint()
    }

    function updateItemHandlersYPos(delta) {
        for (var i = 0; i < editorItems.length; ++i)
            editorItems[i].updateHandlerY(delta)
        __moveHistory(0, delta)
        requestPaint()
    }

    // With the item's height the tooltip can go below an item at the screen's top.
    function showHelpToolTip(text, posX, posY, itemWidth, itemHeight) {
        if (toolTip)
            toolTip.showToolTip(text, posX, posY, itemWidth, itemHeight)
    }

    function hideHelpToolTip() {
        if (toolTip)
            toolTip.hideToolTip()
    }

    // Draws text wrapped to maxWidth with the caller's fill style, font and
    // baseline; every paragraph takes at least one line.
    function wrapText(context, text, x, y, maxWidth, line_height, isUnderline) {
        drawLines(context, wrapLines(context, text, maxWidth), x, y, line_height, isUnderline)
    }

    // Draws lines of text one below the other, as wrapText does.
    function drawLines(context, lines, x, y, line_height, isUnderline) {
        for (var i = 0; i < lines.length; ++i) {
            context.fillText(lines[i], x, y)
            if (isUnderline) {
                var lineWidth = context.measureText(lines[i]).width
                context.fillRect(x, y + line_height - line_height / 15 - Dimensions.x(1),
                                 lineWidth, line_height / 15)
            }
            y += line_height
        }
    }

    // The lines wrapText draws. The context measures in whole pixels while
    // the text editors lay text out in fractions of one; the line's width is
    // rounded up the same way, so a line that fits the editor fits here too.
    function wrapLines(context, text, maxWidth) {
        maxWidth = Math.ceil(maxWidth - 0.001)
        var lines = []
        var paragraphs = String(text).split("\n")
        for (var p = 0; p < paragraphs.length; ++p) {
            var tokens = paragraphs[p].match(/^\s+|\S+\s*/g) || []
            var pieces = []
            for (var t = 0; t < tokens.length; ++t) {
                var piece = ""
                var chars = Array.from(tokens[t])
                for (var c = 0; c < chars.length; ++c) {
                    var candidate = piece + chars[c]
                    if (Math.ceil(maxWidth - context.measureText(candidate).width) < 0) {
                        pieces.push(piece)
                        piece = chars[c]
                    } else {
                        piece = candidate
                    }
                }
                pieces.push(piece)
            }
            var line = ""
            for (var k = 0; k < pieces.length; ++k) {
                var next = line + pieces[k]
                var measured = context.measureText(next.replace(/\s+$/, "")).width
                if (Math.round(maxWidth - measured) < 0 && k > 0) {
                    lines.push(line)
                    line = pieces[k]
                } else {
                    line = next
                }
            }
            lines.push(line)
        }
        return lines
    }

    // The family a text editor with this font shows its text in, for the 2D
    // context. The context takes a family only by a name the font database
    // holds as such and drops any other (keeping its previous font): neither
    // a name the system maps to another family (Arial to its metric twin), nor
    // a generic one (Sans Serif, Monospace), nor one it does not know at all.
    // The family is asked for in the editor's style and size, since the
    // mapping may differ for bold or italic.
    function drawableFontFamily(font) {
        fontProbe.font = font
        return fontProbe.fontInfo.family
    }

    // A text item reports the family it resolved only once it lays out some
    // text; without text it names the default family, whatever it was given.
    Text {
        id: fontProbe
        visible: false
        text: "x"
    }

    // ---- history -----------------------------------------------------------

    function __serializeItems() {
        var states = []
        for (var i = 0; i < editorItems.length; ++i)
            states.push(editorItems[i].getState())
        return states
    }

    // Every handle of every step moves by -dX, -dY, with the very sums that
    // move the items' handles (updateHandlerX/Y): the step the canvas shows
    // stays equal to the items, to the last bit.
    function __moveHistory(dX, dY) {
        // A handle's coordinate in a state: "p1x", "p01y", ...
        var handleKey = /^p[0-9]+([xy])$/
        for (var h = 0; h < __history.length; ++h) {
            var states = __history[h]
            for (var s = 0; s < states.length; ++s) {
                var state = states[s]
                for (var key in state) {
                    var axis = handleKey.exec(key)
                    if (!axis)
                        continue
                    if (axis[1] === "x")
                        state[key] -= dX
                    else
                        state[key] -= dY
                }
            }
        }
    }

    function __sameSnapshot(a, b) {
        try {
            return JSON.stringify(a) === JSON.stringify(b)
        } catch (e) {
            return false
        }
    }

    // A restored item that has not taken its state yet would be recorded with
    // its creation defaults; such a snapshot is never taken.
    function __itemsSettled() {
        if (__isRestoring)
            return false
        for (var i = 0; i < editorItems.length; ++i) {
            if (!editorItems[i].isStateApplied)
                return false
        }
        return true
    }

    function pushHistory() {
        if (!__itemsSettled())
            return
        var snapshot = __serializeItems()
        if (__history.length > 0 && __historyIndex >= 0
                && __sameSnapshot(snapshot, __history[__historyIndex])) {
            updateHistoryFlags()
            return
        }
        if (__txnActive && __txnRecorded) {
            __history[__historyIndex] = snapshot
        } else {
            __history.splice(__historyIndex + 1)
            __history.push(snapshot)
            while (__history.length > __historyLimit)
                __history.shift()
            __historyIndex = __history.length - 1
            if (__txnActive)
                __txnRecorded = true
        }
        updateHistoryFlags()
    }

    // Text typed into a text box or a bubble reaches the history as a step of
    // its own, before any other step begins or one is restored. Left pending,
    // the next step would take it in (one undo of a new item would also empty
    // the box typed in before it), and a restore would drop it for good.
    function recordTyping() {
        var typed = false
        for (var i = 0; i < editorItems.length; ++i) {
            if (editorItems[i]._textDirty === true) {
                editorItems[i]._textDirty = false
                typed = true
            }
        }
        if (typed)
            pushHistory()
    }

    function __typingPending() {
        for (var i = 0; i < editorItems.length; ++i) {
            if (editorItems[i]._textDirty === true)
                return true
        }
        return false
    }

    // A gesture that changes an item step by step as the pointer goes (a
    // drag of the opacity slider) is one step of the history: typing before
    // it stays a step of its own, and every change of the gesture folds
    // into one snapshot.
    function beginHistoryGesture() {
        recordTyping()
        beginHistoryTransaction()
    }

    function endHistoryGesture() {
        pushHistory()
        endHistoryTransaction()
    }

    function beginHistoryTransaction() {
        if (__txnActive)
            return
        __txnActive = true
        __txnRecorded = false
        __txnStartHistoryIndex = __historyIndex
    }

    // An undo or redo while a gesture is still held (drawing an item out,
    // moving one by its body, dragging a handle or the panel's opacity
    // slider) ends that gesture first, as it stands: it is a step of its own,
    // which an undo takes back whole. The rest of the gesture changes
    // nothing: the pointer's moves reach no item the history brought back,
    // and its release records no step over the ones left to redo.
    function __endHeldGesture() {
        var held = false
        if (__drawnItem) {
            __drawnItem.moveStop()
            __drawnItem = null
            held = true
        }
        for (var i = 0; i < editorItems.length; ++i) {
            if (editorItems[i].endHeldGesture())
                held = true
        }
        var panel = settingsPanel
        if (panel && panel.canvas === mainCanvas && typeof panel.endHeldGesture === "function")
            panel.endHeldGesture()
        if (held || __txnActive)
            pushHistory()
        endHistoryTransaction()
    }

    function endHistoryTransaction() {
        if (!__txnActive)
            return
        __txnActive = false
        __txnRecorded = false
        __txnStartHistoryIndex = -1
    }

    function undo() {
        __endHeldGesture()
        recordTyping()
        if (!canUndo)
            return
        __historyIndex -= 1
        __restoreItems(__history[__historyIndex])
        hideItemHandlers()
        hideAllSettingsDialogs(-1)
        updateHistoryFlags()
    }

    function redo() {
        __endHeldGesture()
        recordTyping()
        if (!canRedo)
            return
        __historyIndex += 1
        __restoreItems(__history[__historyIndex])
        hideItemHandlers()
        hideAllSettingsDialogs(-1)
        updateHistoryFlags()
    }

    function initHistory() {
        __history = []
        __historyIndex = -1
        updateHistoryFlags()
        pushHistory()
    }

    // Pending typing is a change already: it can be undone, and it ends the
    // redo tail as soon as it is recorded.
    function updateHistoryFlags() {
        var typing = __historyIndex >= 0 && __typingPending()
        canUndo = __historyIndex > 0 || typing
        canRedo = !typing && __history.length > 0 && __historyIndex < __history.length - 1
    }

    // Every restored item takes its state while it is created, so the
    // snapshot at the history index always matches what the canvas shows.
    function __restoreItems(states) {
        __isRestoring = true
        __drawnItem = null
        for (var i = editorItems.length - 1; i >= 0; --i) {
            editorItems[i].detach()
            editorItems[i].destroy()
        }
        editorItems = []
        for (var s = 0; s < states.length; ++s) {
            var state = states[s]
            var name = __componentForType.hasOwnProperty(state.type)
                    ? __componentForType[state.type]
                    : (editorItemName !== "" ? editorItemName : "NoteEditorItem.qml")
            // A copy: the history's own state moves on with the picture.
            var item = __createItem(name, { "initialState": Object.assign({}, state) })
            if (item)
                editorItems.push(item)
        }
        updateZ()
        requestPaint()
        __isRestoring = false
    }

    // ---- keys and pointer --------------------------------------------------

    // The colour popups leave the keyboard with the editor: Escape closes
    // one open for this canvas's item first, as it closes the font list,
    // and the item stays selected with its text cursor.
    function closeStylePopup() {
        var panel = settingsPanel
        if (!panel || panel.canvas !== mainCanvas || !panel.isPopupVisible())
            return false
        panel.hideAllPopup()
        return true
    }

    // An item's open right-click menu is the first thing Escape closes,
    // whatever has the keyboard; the item stays selected.
    function closeItemMenu() {
        for (var i = 0; i < editorItems.length; ++i) {
            var menu = editorItems[i].positionItemPopup
            if (menu && menu.visible) {
                menu.close()
                return true
            }
        }
        return false
    }

    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
            hideAllSettingsDialogs(-1)
            removeSelectedItem()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            event.accepted = true
            if (closeItemMenu() || closeStylePopup())
                return
            hideItemHandlers()
            hideAllSettingsDialogs(-1)
            isFixedComponent = false
        }
    }

    Shortcut {
        sequences: [StandardKey.Undo]
        onActivated: mainCanvas.undo()
    }

    // X11's standard redo is Ctrl+Shift+Z; the tool tip also promises Ctrl+Y.
    // Where the desktop's redo is Ctrl+Y as well, the two are ambiguous and
    // one of them gets the key.
    Shortcut {
        sequences: [StandardKey.Redo]
        onActivated: mainCanvas.redo()
        onActivatedAmbiguously: mainCanvas.redo()
    }

    Shortcut {
        sequence: "Ctrl+Y"
        onActivated: mainCanvas.redo()
        onActivatedAmbiguously: mainCanvas.redo()
    }

    MouseArea {
        id: canvasMouseArea
        objectName: "canvasMouseArea"
        anchors.fill: parent
        z: -1
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: mainCanvas.cursor

        onPressed: function (mouse) {
            if (mouse.button !== Qt.LeftButton)
                return
            mainCanvas.recordTyping()
            mainCanvas.forceActiveFocus()
            mainCanvas.beginHistoryTransaction()
            mainCanvas.isFixedComponent = false
            var item = mainCanvas.loadEditorItem(mouse.x, mouse.y, mainCanvas.editorItemName,
                                                 mainCanvas.itemWidth, mainCanvas.itemHeight)
            mainCanvas.__drawnItem = item
            if (item)
                item.moveStart(item.handleCorner(mouse.x), item.handleCorner(mouse.y))
        }

        onPositionChanged: function (mouse) {
            mainCanvas.cursor = mainCanvas.createItemCursor
            var item = mainCanvas.__drawnItem
            if (item && mouse.buttons === Qt.LeftButton) {
                // Drawn out no further than the canvas: beyond it nothing
                // could be scrolled to or handed over.
                var x = Math.max(0, Math.min(mouse.x, mainCanvas.width))
                var y = Math.max(0, Math.min(mouse.y, mainCanvas.height))
                item.move(item.handleCorner(x), item.handleCorner(y))
            }
        }

        onReleased: function (mouse) {
            if (mouse.button !== Qt.LeftButton)
                return
            var item = mainCanvas.__drawnItem
            mainCanvas.__drawnItem = null
            if (item) {
                item.moveStop()
                mainCanvas.pushHistory()
            }
            mainCanvas.endHistoryTransaction()
        }

        onClicked: function (mouse) {
            if (mouse.button === Qt.RightButton) {
                mainCanvas.isFixedComponent = false
                mainCanvas.hideItemHandlers()
            }
        }

        onWheel: function (wheel) {
            if (wheel.modifiers & Qt.ShiftModifier)
                mainCanvas.wheel(wheel.angleDelta.y, 0)
            else
                mainCanvas.wheel(wheel.angleDelta.x, wheel.angleDelta.y)
        }
    }

    Component.onCompleted: forceActiveFocus()
}
