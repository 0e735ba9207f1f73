import QtQuick 2.15
import Singletons 1.0

// The comment bubble: a rounded body with wrapped text and a tail whose tip
// points at a spot of the picture. The tail leaves the side of the body that
// faces the tip and disappears while the tip lies inside the body.
EditorItemBase {
    id: note

    property string fillColor: "#ffffff"
    property string strokeColor: "#FF0000"
    property int opacityValue: 0
    property string fontColor: "#FF0000"
    property string fontName: "Arial"
    property int fontSize: Dimensions.y(32)
    property bool fontBold: false
    property bool fontItalic: false
    property bool fontUnderline: false
    // 1 top, 2 left, 3 right, 4 none (tip inside the body), 5 bottom; 0 before the first outline.
    property int lastSide: 0
    property bool _inner: false
    property bool isFirstMove: true
    property int baseY: Dimensions.y(50)
    property int textEditBorder: Dimensions.x(40)
    property alias text: noteTextEdit.text
    property alias textEdit: noteTextEdit
    property bool _textDirty: false
    property bool _isApplying: false
    // The base points slide along a horizontal edge (top, bottom) or a vertical
    // one. Their handles follow the pointer freely and the outline puts them
    // back on their edge line at every step, so a slanted drag still slides them.
    property bool baseSlidesHorizontally: true

    itemType: "note"
    styleKeys: ["fillColor", "strokeColor", "opacityValue", "fontColor", "fontName", "fontBold", "fontItalic",
                "fontUnderline", "fontSize"]
    stateKeys: ["text", "fillColor", "strokeColor", "fontColor", "fontName", "fontBold", "fontItalic",
                "fontUnderline", "fontSize", "opacityValue", "lastSide"]
    stateHandles: [["p0", point0], ["p01", point01], ["p02", point02], ["p1", point1], ["p2", point2],
                   ["p3", point3], ["p4", point4]]
    bodyDragHandle: point1
    canvasParts: [noteTextEdit]
    resizePointSize: Dimensions.x(20.0)
    outlineMargin: Dimensions.x(6) / 2
    clickTakesCanvasFocus: false

    EditorHandle { id: point0; objectName: "point0"; owner: note; hoverCursor: Qt.SizeAllCursor }
    EditorHandle {
        id: point01
        objectName: "point01"
        owner: note
        shownWhenSelected: !note._inner
        hoverCursor: note.baseSlidesHorizontally ? Qt.SizeHorCursor : Qt.SizeVerCursor
    }
    EditorHandle {
        id: point02
        objectName: "point02"
        owner: note
        shownWhenSelected: !note._inner
        hoverCursor: note.baseSlidesHorizontally ? Qt.SizeHorCursor : Qt.SizeVerCursor
    }
    EditorHandle { id: point1; objectName: "point1"; owner: note }
    EditorHandle { id: point2; objectName: "point2"; owner: note; dragThreshold: Qt.styleHints.startDragDistance }
    EditorHandle { id: point3; objectName: "point3"; owner: note }
    EditorHandle { id: point4; objectName: "point4"; owner: note }

    function acceptStyleValue(key, value) {
        if (key === "fontSize")
            return Math.round(Math.max(Dimensions.y(8), Math.min(Dimensions.y(400), value)))
        return value
    }

    function defaultBodySize() {
        var w = EditorSettingsManager.getSettingValue("note", "widthValue")
        var h = EditorSettingsManager.getSettingValue("note", "heightValue")
        return Qt.size(w === null ? Dimensions.x(480) : w, h === null ? Dimensions.y(200) : h)
    }

    // The bubble spans the default size from the tip down, so its body hangs
    // baseY below the tip and is baseY less high. The size is the current
    // default, which the tool hands the canvas: read here, it is also the
    // size of a body resized since the tool was chosen.
    function placeHandles() {
        var size = defaultBodySize()
        var left = x, top = y, right = x + size.width, bottom = y + size.height
        point0.x = left
        point0.y = top
        point1.x = left
        point1.y = top + baseY
        point2.x = right
        point2.y = bottom
        keepOnCanvas(top)
    }

    // A new bubble lies wholly on the canvas, so that it shows whole and the
    // picture handed over holds it whole. The body keeps its size: near the
    // left or right edge it moves in along that edge; where it would reach
    // below the bottom edge it turns above the pointer (`pointerY`), as far
    // above it as it would have hung below, so the tail leaves its bottom
    // edge. The tip stays at its spot, inside the canvas.
    function keepOnCanvas(pointerY) {
        if (!canvas || canvas.width <= 0 || canvas.height <= 0)
            return
        var maxX = canvas.width - resizePointSize, maxY = canvas.height - resizePointSize
        var w = point2.x - point1.x, h = point2.y - point1.y
        var inside = function (v, low, high) { return Math.max(low, Math.min(v, high)) }
        point0.x = inside(point0.x, 0, maxX)
        point0.y = inside(point0.y, 0, maxY)
        var left = inside(point1.x, 0, maxX - w)
        var top = point1.y
        if (top + h > maxY)
            top = pointerY - (top - pointerY) - h
        top = inside(top, 0, maxY - h)
        point1.x = left
        point1.y = top
        point2.x = left + w
        point2.y = top + h
    }

    function tailSide() {
        if (point0.y <= point1.y)
            return 1
        if (point0.y <= point2.y) {
            if (point0.x <= point1.x)
                return 2
            if (point0.x >= point2.x)
                return 3
            if (point0.x <= point2.x)
                return 4
        }
        return 5
    }

    // The base points at the thirds of the side that faces the tip.
    function seatBasePoints(side) {
        var w = point2.x - point1.x, h = point2.y - point1.y
        if (side === 1 || side === 5) {
            var edgeY = side === 1 ? point1.y : point2.y
            point01.x = point1.x + w / 3
            point01.y = edgeY
            point02.x = point1.x + 2 * w / 3
            point02.y = edgeY
            baseSlidesHorizontally = true
        } else if (side === 2 || side === 3) {
            var edgeX = side === 2 ? point1.x : point2.x
            point01.x = edgeX
            point01.y = point1.y + h / 3
            point02.x = edgeX
            point02.y = point1.y + 2 * h / 3
            baseSlidesHorizontally = false
        } else {
            point01.x = point0.x
            point01.y = point0.y
            point02.x = point0.x
            point02.y = point0.y
        }
    }

    function updatePoints() {
        var dX = avalaibleMouseArea.dX, dY = avalaibleMouseArea.dY
        // The body moves as a whole before the side is judged. The creation
        // drag has already placed it (move()); a body drag moves the far corner.
        if (!isFirstMove) {
            point2.x += dX
            point2.y += dY
        }
        var side = tailSide()
        if (side !== lastSide) {
            seatBasePoints(side)
        } else {
            // The base points keep to the edge they are on.
            if (side === 1 || side === 5) {
                var edgeY = side === 1 ? point1.y : point2.y
                point01.x += dX
                point01.y = edgeY
                point02.x += dX
                point02.y = edgeY
            } else if (side === 2 || side === 3) {
                var edgeX = side === 2 ? point1.x : point2.x
                point01.x = edgeX
                point01.y += dY
                point02.x = edgeX
                point02.y += dY
            } else {
                seatBasePoints(4)
            }
        }
        _inner = side === 4
        lastSide = side

        var c = function (v) { return v + resizePointSize / 2 }
        var TL = [c(point1.x), c(point1.y)], TR = [c(point2.x), c(point1.y)]
        var BL = [c(point1.x), c(point2.y)], BR = [c(point2.x), c(point2.y)]
        var T = [c(point0.x), c(point0.y)], B1 = [c(point01.x), c(point01.y)], B2 = [c(point02.x), c(point02.y)]
        if (side === 1)
            points = [T, B1, TL, BL, BR, TR, B2, T]
        else if (side === 2)
            points = [T, B2, BL, BR, TR, TL, B1, T]
        else if (side === 3)
            points = [T, B1, TR, TL, BL, BR, B2, T]
        else if (side === 4)
            points = [TL, BL, BR, TR, TL]
        else
            points = [T, B2, BR, TR, TL, BL, B1, T]

        point3.x = point2.x
        point3.y = point1.y
        point4.x = point1.x
        point4.y = point2.y
        finishPoints()
    }

    function updateGeometryForMouseAreaRect() {
        var left = Math.min(point0.x, point1.x, point2.x), right = Math.max(point0.x, point1.x, point2.x)
        var top = Math.min(point0.y, point1.y, point2.y), bottom = Math.max(point0.y, point1.y, point2.y)
        x = left
        y = top
        width = right - left
        height = bottom - top
        updateEditorPanelPosition()
    }

    function panelAnchor() {
        return Qt.point(point1.x, point1.y)
    }

    function coupleHandles(handle) {
        if (handle === point3) {
            point1.y = point3.y
            point2.x = point3.x
        } else if (handle === point4) {
            point1.x = point4.x
            point2.y = point4.y
        }
    }

    // A resized body sets the size of the next bubble.
    function handleDragged(handle) {
        if (handle === point1 || handle === point2 || handle === point3 || handle === point4)
            updatePropertyBodyRect()
    }

    function updatePropertyBodyRect() {
        EditorSettingsManager.updateSettings("note", {
            "widthValue": Math.abs(point2.x - point1.x),
            "heightValue": Math.abs(point2.y - point1.y)
        })
    }

    function moveStart(posX, posY) {
        avalaibleMouseArea.startX = posX
        avalaibleMouseArea.startY = posY
        canvas.isFixedComponent = true
        showSettingsDialog()
    }

    // The creation drag carries the body at the default size, its top-left
    // corner baseY below the pointer; the tip stays at the press point.
    function move(posX, posY) {
        var size = defaultBodySize()
        var fromX = point1.x, fromY = point1.y
        point1.x = posX
        point1.y = posY + baseY
        point2.x = point1.x + size.width
        point2.y = point1.y + size.height
        keepOnCanvas(posY)
        // The base points go with the body, however far it went.
        avalaibleMouseArea.dX = point1.x - fromX
        avalaibleMouseArea.dY = point1.y - fromY
        updatePoints()
        avalaibleMouseArea.dX = 0
        avalaibleMouseArea.dY = 0
        avalaibleMouseArea.startX = posX
        avalaibleMouseArea.startY = posY
    }

    function moveStop() {
        isFirstMove = false
        canvas.activateEditorDialog()
        canvas.pushHistory()
    }

    function applyState(state) {
        _isApplying = true
        applyStateValues(state)
        isFirstMove = false
        updatePoints()
        _isApplying = false
        _textDirty = false
        if (canvas)
            canvas.requestPaint()
        isStateApplied = true
    }

    function repaint(ctx, whole) {
        var r = Dimensions.x(30)
        var c = function (v) { return v + resizePointSize / 2 }
        var TL = [c(point1.x), c(point1.y)], TR = [c(point2.x), c(point1.y)]
        var BL = [c(point1.x), c(point2.y)], BR = [c(point2.x), c(point2.y)]
        var T = [c(point0.x), c(point0.y)], B1 = [c(point01.x), c(point01.y)], B2 = [c(point02.x), c(point02.y)]
        var arcs = {
            "TL": function () { ctx.arc(TL[0] + r, TL[1] + r, r, 3 * Math.PI / 2, Math.PI, true) },
            "BL": function () { ctx.arc(BL[0] + r, BL[1] - r, r, Math.PI, Math.PI / 2, true) },
            "BR": function () { ctx.arc(BR[0] - r, BR[1] - r, r, Math.PI / 2, 0, true) },
            "TR": function () { ctx.arc(TR[0] - r, TR[1] + r, r, 0, 3 * Math.PI / 2, true) }
        }
        var path = {
            1: [B1, ["TL", "BL", "BR", "TR"], B2],
            2: [B2, ["BL", "BR", "TR", "TL"], B1],
            3: [B1, ["TR", "TL", "BL", "BR"], B2],
            5: [B2, ["BR", "TR", "TL", "BL"], B1]
        }
        ctx.save()
        ctx.beginPath()
        ctx.fillStyle = createOpacityFillColor(fillColor, opacityValue)
        ctx.strokeStyle = strokeColor
        ctx.lineWidth = Dimensions.x(6)
        ctx.lineJoin = "round"
        if (lastSide === 4) {
            ctx.moveTo(TL[0] + r, TL[1])
            arcs.TL(); arcs.BL(); arcs.BR(); arcs.TR()
            ctx.lineTo(TL[0] + r, TL[1])
        } else if (path[lastSide] !== undefined) {
            var steps = path[lastSide]
            ctx.moveTo(T[0], T[1])
            ctx.lineTo(steps[0][0], steps[0][1])
            for (var i = 0; i < steps[1].length; ++i)
                arcs[steps[1][i]]()
            ctx.lineTo(steps[2][0], steps[2][1])
            ctx.lineTo(T[0], T[1])
        }
        ctx.fill()
        ctx.stroke()
        ctx.restore()
        // While selected, the editor shows the text.
        if (whole || !isHandlersVisible)
            noteTextEdit.paintText(ctx)
    }

    EditorTextEdit {
        id: noteTextEdit
        owner: note
        x: point1.x + note.textEditBorder
        y: point1.y + note.textEditBorder
        width: point2.x - point1.x - 2 * note.textEditBorder
        // At word boundaries, and inside a word too long for a line.
        wrapMode: TextEdit.Wrap

        onContentWidthChanged: if (note.canvas) note.canvas.requestPaint()
        onContentHeightChanged: if (note.canvas) note.canvas.requestPaint()
        // The body grows to fit the text; it never shrinks by itself.
        onImplicitHeightChanged: {
            if (text === "" || point2.y >= point1.y + implicitHeight + note.textEditBorder)
                return
            point2.y = point1.y + implicitHeight + 2 * note.textEditBorder
            note.updatePoints()
        }
    }
}
