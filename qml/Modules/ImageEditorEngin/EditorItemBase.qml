import QtQuick 2.15
import Singletons 1.0

// What every annotation item shares: identity, selection, handles, hit
// testing, body drag, hover, the right-click menu, the style panel link and
// the history state. A kind of item sets its type, its style and state keys
// and its handles, and provides placeHandles(), updatePoints(), repaint(ctx, whole),
// the creation gesture and, where it differs, panelAnchor() and coupleHandles().
Item {
    id: item

    // "arrow", "frame", "note" or "text".
    property string itemType: ""
    // Settings the style panel edits on this kind, in the panel's terms.
    property var styleKeys: []
    // Style keys of the state, in the order the state lists them.
    property var stateKeys: []
    // The handles as [state prefix, handle], in state order.
    property var stateHandles: []
    readonly property var handles: {
        var list = []
        for (var i = 0; i < stateHandles.length; ++i)
            list.push(stateHandles[i][1])
        return list
    }
    // The handle the body drag moves; the others follow it by dX, dY.
    property var bodyDragHandle: handles.length > 0 ? handles[0] : null
    // Further children that live on the canvas beside the handles and are
    // raised with the item (a text editor).
    property var canvasParts: []
    // The panel sits this much lower against the anchor (the text box).
    property int panelYOffset: 0
    // Half the width of the line the outline is drawn with.
    property real outlineMargin: 0
    property bool clickTakesCanvasFocus: true
    // Whether the drawing runs through the handles' centres, which the
    // pointer then gives; the text box's box runs through their corners.
    property bool handlesCentredOnPointer: true

    property string itemId: __newItemId()
    property var canvas: parent
    property var points: []
    property bool isHandlersVisible: false
    property var initialState: null
    property int resizePointSize: Dimensions.y(20)
    // False from a restore's creation until its state is applied: the canvas
    // takes no snapshot in between.
    property bool isStateApplied: initialState === null

    readonly property var panel: canvas ? canvas.settingsPanel : null
    property alias avalaibleMouseArea: bodyArea
    property alias positionItemPopup: contextMenu

    property var __connectedPanel: null
    property var __panelHandlers: []

    // Panel property and change signal of each style setting.
    readonly property var __panelFields: ({
        "fillColor": ["fillColorRec", "fillColorRecChanged"],
        "strokeColor": ["borderColorRec", "borderColorRecChanged"],
        "opacityValue": ["opacitySliderValue", "opacitySliderValueChanged"],
        "fontColor": ["fontColor", "fontColorChanged"],
        "fontName": ["fontName", "fontNameChanged"],
        "fontBold": ["fontBold", "fontBoldChanged"],
        "fontItalic": ["fontItalic", "fontItalicChanged"],
        "fontUnderline": ["fontUnderline", "fontUnderlineChanged"],
        "fontSize": ["fontSize", "fontSizeChanged"]
    })

    function __newItemId() {
        var id = ""
        while (id === "")
            id = Math.random().toString(36).substr(2, 9)
        return id
    }

    // ---- overridable by each kind ----------------------------------------

    function placeHandles() {
        for (var i = 0; i < handles.length; ++i) {
            handles[i].x = x
            handles[i].y = y
        }
    }
    function coupleHandles(handle) {}
    // After a handle's drag step has been coupled and the outline rebuilt.
    function handleDragged(handle) {}
    function updatePoints() { finishPoints() }
    // Draws the item into a 2D context: as the editor shows it, or `whole`,
    // as it is when not selected (text included, no selection marks), which
    // is how it is handed over.
    function repaint(ctx, whole) {}
    function moveStart(posX, posY) {}
    function move(posX, posY) {}
    function moveStop() {}
    function panelAnchor() {
        return bodyDragHandle ? Qt.point(bodyDragHandle.x, bodyDragHandle.y) : Qt.point(x, y)
    }
    // A value from the panel, before it is set on the item.
    function acceptStyleValue(key, value) { return value }

    // ---- shared protocol ---------------------------------------------------

    function pointToCenter(val) {
        return val + resizePointSize / 2
    }

    // The creation gesture puts the centre of a handle where the pointer is:
    // the handle's corner, its coordinate, lies half a handle before it.
    function handleCorner(pointerVal) {
        return handlesCentredOnPointer ? pointerVal - resizePointSize / 2 : pointerVal
    }

    function createOpacityFillColor(color, opacity) {
        var alpha = Math.floor(255 - (100 - opacity) * 255 / 100)
        var hex = alpha.toString(16).toUpperCase()
        if (hex.length < 2)
            hex = "0" + hex
        return "#" + hex + String(color).substring(1)
    }

    // The points the drawing runs through; the arrow leaves out those it
    // only hit-tests with.
    function drawnPoints() {
        return points
    }

    // What the item draws, as a box in canvas coordinates, or null while it
    // draws nothing.
    function drawnBounds() {
        var drawn = drawnPoints()
        var box = null
        for (var i = 0; i < drawn.length; ++i) {
            var px = drawn[i][0], py = drawn[i][1]
            if (isNaN(px) || isNaN(py))
                continue
            if (!box) {
                box = { "left": px, "top": py, "right": px, "bottom": py }
                continue
            }
            box.left = Math.min(box.left, px)
            box.top = Math.min(box.top, py)
            box.right = Math.max(box.right, px)
            box.bottom = Math.max(box.bottom, py)
        }
        if (box) {
            box.left -= outlineMargin
            box.top -= outlineMargin
            box.right += outlineMargin
            box.bottom += outlineMargin
        }
        return box
    }

    // How far the item may move along one axis and stay on the canvas, from
    // `low` to `high` of what it draws within `size`: never further out than
    // it already lies.
    function __moveRange(low, high, size) {
        return { "min": Math.min(0, -low), "max": Math.max(0, size - high) }
    }

    // The shown handle at a canvas point, if any.
    function handleAt(px, py) {
        for (var i = 0; i < handles.length; ++i) {
            var h = handles[i]
            if (h.visible && px >= h.x && px <= h.x + h.width && py >= h.y && py <= h.y + h.height)
                return h
        }
        return null
    }

    function containsCanvasPoint(px, py) {
        return canvas ? canvas.pointInPolygon([px, py], points) : false
    }

    // The end of every updatePoints(): box, panel place, repaint.
    function finishPoints() {
        updateGeometryForMouseAreaRect()
        if (canvas)
            canvas.requestPaint()
    }

    function updateGeometryForMouseAreaRect() {
        if (points.length > 0) {
            var minX = points[0][0], maxX = minX, minY = points[0][1], maxY = minY
            for (var i = 1; i < points.length; ++i) {
                minX = Math.min(minX, points[i][0])
                maxX = Math.max(maxX, points[i][0])
                minY = Math.min(minY, points[i][1])
                maxY = Math.max(maxY, points[i][1])
            }
            x = minX
            y = minY
            width = maxX - minX
            height = maxY - minY
        }
        updateEditorPanelPosition()
    }

    // Only the item the panel belongs to places it.
    function updateEditorPanelPosition() {
        if (!panel || !canvas || panel.currentItemId !== itemId)
            return
        var anchor = panelAnchor()
        var global = canvas.mapToGlobal(anchor.x, anchor.y)
        // The panel keeps itself on the editor's screen, near this corner.
        panel.placeAt(global.x - Dimensions.x(50), global.y - panel.maxDialogHeight() + panelYOffset)
    }

    function updateHandlerX(delta) {
        for (var i = 0; i < handles.length; ++i)
            handles[i].x -= delta
        updatePoints()
    }

    function updateHandlerY(delta) {
        for (var i = 0; i < handles.length; ++i)
            handles[i].y -= delta
        updatePoints()
    }

    function showHandlers() {
        if (canvas)
            canvas.hideItemHandlers()
        var top = canvas ? canvas.maxZ() : 0
        z = top
        for (var i = 0; i < handles.length; ++i)
            handles[i].z = top
        for (var p = 0; p < canvasParts.length; ++p)
            canvasParts[p].z = top
        isHandlersVisible = true
    }

    function hideHandlers() {
        isHandlersVisible = false
        if (panel)
            panel.hideTimer.start()
    }

    function __panelValue(key) {
        if (key === "opacityValue")
            return panel.opacitySlider.value
        return panel[__panelFields[key][0]]
    }

    function __setPanelValue(key, value) {
        if (key === "opacityValue")
            panel.opacitySlider.value = value
        else
            panel[__panelFields[key][0]] = value
    }

    function showSettingsDialog() {
        if (!panel)
            return
        panel.currentItemId = itemId
        panel.canvas = canvas
        panel.hideTimer.stop()
        panel.currentElementType = ""
        for (var i = 0; i < styleKeys.length; ++i)
            __setPanelValue(styleKeys[i], item[styleKeys[i]])
        if (canvas)
            canvas.activateEditorDialog()
        panel.show()
        updatePoints()
    }

    // The keyboard goes to the item the user works on: to its text while it
    // shows one, else to the canvas, where Escape deselects and Delete
    // removes. Whatever had it before (a tool button, a text that let it
    // go) would otherwise keep it from them.
    function takeKeyboard() {
        var text = canvasParts.length > 0 ? canvasParts[0] : null
        if (text && text.visible)
            text.forceActiveFocus()
        else if (canvas)
            canvas.forceActiveFocus()
    }

    function hideSettingsDialog() {
        if (!panel)
            return
        panel.hideTimer.stop()
        panel.hide()
    }

    function getState() {
        var state = { "type": itemType }
        for (var i = 0; i < stateKeys.length; ++i)
            state[stateKeys[i]] = item[stateKeys[i]]
        for (var h = 0; h < stateHandles.length; ++h) {
            state[stateHandles[h][0] + "x"] = stateHandles[h][1].x
            state[stateHandles[h][0] + "y"] = stateHandles[h][1].y
        }
        return state
    }

    function applyState(state) {
        applyStateValues(state)
        updatePoints()
        if (canvas)
            canvas.requestPaint()
        isStateApplied = true
    }

    // Copies the state's style keys, in state order, then its handles.
    function applyStateValues(state) {
        if (state) {
            for (var i = 0; i < stateKeys.length; ++i) {
                if (state.hasOwnProperty(stateKeys[i]))
                    item[stateKeys[i]] = state[stateKeys[i]]
            }
            for (var h = 0; h < stateHandles.length; ++h) {
                var prefix = stateHandles[h][0], handle = stateHandles[h][1]
                if (state.hasOwnProperty(prefix + "x"))
                    handle.x = state[prefix + "x"]
                if (state.hasOwnProperty(prefix + "y"))
                    handle.y = state[prefix + "y"]
            }
        }
    }

    function __onStyleChanged(key) {
        if (!panel || panel.currentItemId !== itemId)
            return
        var value = acceptStyleValue(key, __panelValue(key))
        if (value === item[key])
            return
        if (canvas)
            canvas.recordTyping()
        var change = {}
        change[key] = value
        EditorSettingsManager.updateSettings(itemType, change)
        item[key] = value
        if (canvas) {
            canvas.requestPaint()
            canvas.pushHistory()
        }
    }

    function __onDotsHovered() {
        if (panel && panel.currentItemId === itemId)
            panel.currentElementType = itemType
    }

    function __connectPanel() {
        if (!panel)
            return
        __connectedPanel = panel
        var handlers = []
        for (var i = 0; i < styleKeys.length; ++i) {
            var key = styleKeys[i]
            var handler = (function (k) { return function () { item.__onStyleChanged(k) } })(key)
            panel[__panelFields[key][1]].connect(handler)
            handlers.push([__panelFields[key][1], handler])
        }
        var dots = function () { item.__onDotsHovered() }
        panel.dotsMouseArea.hoveredChanged.connect(dots)
        handlers.push(["", dots])
        __panelHandlers = handlers
    }

    function __disconnectPanel() {
        var p = __connectedPanel
        if (!p)
            return
        for (var i = 0; i < __panelHandlers.length; ++i) {
            var entry = __panelHandlers[i]
            if (entry[0] === "")
                p.dotsMouseArea.hoveredChanged.disconnect(entry[1])
            else
                p[entry[0]].disconnect(entry[1])
        }
        __panelHandlers = []
        __connectedPanel = null
    }

    // Called by the canvas as it takes the item out: the destruction comes
    // later, and until then the item must not answer the panel.
    function detach() {
        __disconnectPanel()
        isHandlersVisible = false
        // The panel shown for this item would otherwise stay up for nothing.
        if (panel && panel.currentItemId === itemId) {
            panel.hideTimer.stop()
            panel.hide()
        }
    }

    // Ends a gesture of the pointer still held on the item (a move by its
    // body, a drag of a handle) where it stands: the rest of it moves
    // nothing. True if one was held.
    function endHeldGesture() {
        var held = false
        if (bodyArea.pressed && bodyArea.drag.target) {
            bodyArea.drag.target = null
            held = true
        }
        for (var i = 0; i < handles.length; ++i) {
            if (handles[i].endDrag())
                held = true
        }
        return held
    }

    function __onHandleDrag(handle, finished) {
        coupleHandles(handle)
        updatePoints()
        handleDragged(handle)
        if (finished && canvas)
            canvas.pushHistory()
    }

    Component.onCompleted: {
        for (var i = 0; i < styleKeys.length; ++i) {
            var value = EditorSettingsManager.getSettingValue(itemType, styleKeys[i])
            if (value !== null)
                item[styleKeys[i]] = value
        }
        for (var h = 0; h < handles.length; ++h) {
            var handle = handles[h]
            handle.parent = canvas
            handle.dragStarted.connect((function (hd) { return function () {
                if (item.canvas)
                    item.canvas.recordTyping()
                item.__onHandleDrag(hd, false)
            } })(handle))
            handle.dragMoved.connect((function (hd) { return function () { item.__onHandleDrag(hd, false) } })(handle))
            handle.dragFinished.connect((function (hd) { return function () { item.__onHandleDrag(hd, true) } })(handle))
        }
        for (var c = 0; c < canvasParts.length; ++c)
            canvasParts[c].parent = canvas
        // Made where the pointer was pressed: the handles are placed from
        // their corner there.
        if (initialState === null) {
            x = handleCorner(x)
            y = handleCorner(y)
        }
        placeHandles()
        updatePoints()
        __connectPanel()
        if (initialState !== null)
            applyState(initialState)
    }

    Component.onDestruction: __disconnectPanel()

    // Body: the item's box grown on every side; takes only what falls inside
    // the outline and lets every other press through to what lies below.
    MouseArea {
        id: bodyArea

        property real startX: 0
        property real startY: 0
        property real dX: 0
        property real dY: 0

        x: -Dimensions.x(50)
        y: -Dimensions.x(50)
        width: item.width + 2 * Dimensions.x(50)
        height: item.height + 2 * Dimensions.x(50)
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: item.canvas ? item.canvas.cursor : Qt.ArrowCursor
        drag.target: item.bodyDragHandle
        // The item follows the pointer from the press, not from where a drag is recognised.
        drag.smoothed: false

        function canvasPoint(mouse) {
            return mapToItem(item.canvas, mouse.x, mouse.y)
        }

        function hoverAt(mx, my) {
            if (!item.canvas || item.canvas.pointerHeld())
                return
            var p = mapToItem(item.canvas, mx, my)
            item.canvas.mouseHoverPosition(p.x, p.y)
            // A handle shows its own cursor.
            if (item.canvas.shownHandleAt(p.x, p.y))
                return
            item.canvas.cursor = item.containsCanvasPoint(p.x, p.y) ? Qt.OpenHandCursor
                                                                   : item.canvas.createItemCursor
        }

        // Arriving on the body is a hover move as well.
        onEntered: {
            if (!pressed)
                hoverAt(mouseX, mouseY)
        }

        onPositionChanged: function (mouse) {
            if (!item.canvas)
                return
            if (!pressed) {
                hoverAt(mouse.x, mouse.y)
                return
            }
            if (!(mouse.buttons & Qt.LeftButton) || !item.bodyDragHandle)
                return
            item.canvas.cursor = Qt.ClosedHandCursor
            dX = item.bodyDragHandle.x - startX
            dY = item.bodyDragHandle.y - startY
            item.updatePoints()
            dX = 0
            dY = 0
            startX = item.bodyDragHandle.x
            startY = item.bodyDragHandle.y
        }

        onPressed: function (mouse) {
            var p = canvasPoint(mouse)
            if (!item.containsCanvasPoint(p.x, p.y)) {
                mouse.accepted = false
                return
            }
            startX = item.bodyDragHandle ? item.bodyDragHandle.x : 0
            startY = item.bodyDragHandle ? item.bodyDragHandle.y : 0
            // The item stays on the canvas, where it can be scrolled to and
            // where the picture handed over holds it.
            var bounds = item.drawnBounds()
            var across = bounds ? item.__moveRange(bounds.left, bounds.right, item.canvas.width) : null
            var down = bounds ? item.__moveRange(bounds.top, bounds.bottom, item.canvas.height) : null
            drag.minimumX = across ? startX + across.min : -Infinity
            drag.maximumX = across ? startX + across.max : Infinity
            drag.minimumY = down ? startY + down.min : -Infinity
            drag.maximumY = down ? startY + down.max : Infinity
            // Only the left button drags.
            drag.target = mouse.button === Qt.LeftButton ? item.bodyDragHandle : null
            if (mouse.button === Qt.LeftButton) {
                item.canvas.recordTyping()
                item.canvas.hideAllSettingsDialogs(-1)
                item.showHandlers()
                item.showSettingsDialog()
                item.takeKeyboard()
                // Typing goes where the text was pressed.
                var text = item.canvasParts.length > 0 ? item.canvasParts[0] : null
                if (text && typeof text.placeCaretAt === "function")
                    text.placeCaretAt(p.x, p.y)
            }
        }

        onReleased: {
            drag.target = Qt.binding(function () { return item.bodyDragHandle })
            if (!item.canvas)
                return
            item.canvas.cursor = Qt.OpenHandCursor
            item.canvas.pushHistory()
        }

        onClicked: function (mouse) {
            var p = canvasPoint(mouse)
            if (!item.containsCanvasPoint(p.x, p.y)) {
                mouse.accepted = false
                return
            }
            item.canvas.isFixedComponent = true
            if (item.clickTakesCanvasFocus)
                item.canvas.forceActiveFocus()
            if (mouse.button === Qt.RightButton) {
                contextMenu.x = mouse.x
                contextMenu.y = mouse.y
                // Selected first: the text editor that selecting shows takes
                // the keyboard, and the menu must have it for Escape.
                item.showHandlers()
                contextMenu.open()
            }
        }
    }

    ContextMenuPopup {
        id: contextMenu
        // The keyboard goes back to where it was: the text of a selected text
        // box or bubble, else the canvas.
        onClosed: item.takeKeyboard()
    }

    Connections {
        target: contextMenu.deleteButton.mainMouseArea
        function onClicked() {
            var canvas = item.canvas
            contextMenu.close()
            canvas.removeSelectedItem()
            // The text that had the keyboard went with the item.
            canvas.forceActiveFocus()
        }
    }

    Connections {
        target: contextMenu.frontButton.mainMouseArea
        function onClicked() {
            contextMenu.close()
            item.canvas.bottomSelected()
        }
    }

    Connections {
        target: contextMenu.backButton.mainMouseArea
        function onClicked() {
            contextMenu.close()
            item.canvas.topSelected()
        }
    }
}
