import QtQuick 2.15

// The text box tool: free text in one font, colour and size. While selected
// the user types into an editor on the canvas; otherwise the canvas draws
// the text itself.
EditorItemBase {
    id: textItem

    property string fontColor: "#FF0000"
    property string fontName: "Arial"
    property int fontSize: Dimensions.y(32)
    property bool fontBold: false
    property bool fontItalic: false
    property bool fontUnderline: false
    property string strokeColor: "#FF0000"
    property int textEditBorder: Dimensions.x(40)
    property alias text: noteTextEdit.text
    property alias textEdit: noteTextEdit
    property bool _textDirty: false
    property bool _isApplying: false

    itemType: "text"
    styleKeys: ["fontColor", "fontName", "fontBold", "fontItalic", "fontUnderline", "fontSize"]
    stateKeys: ["text", "fontColor", "fontName", "fontBold", "fontItalic", "fontUnderline", "fontSize"]
    stateHandles: [["p1", point1], ["p2", point2]]
    canvasParts: [noteTextEdit]
    resizePointSize: Dimensions.x(20.0)
    panelYOffset: Dimensions.y(10)
    outlineMargin: Dimensions.x(3) / 2
    clickTakesCanvasFocus: false
    handlesCentredOnPointer: false

    // The box's corners; the box is moved by its body and sized by its text.
    EditorHandle { id: point1; objectName: "point1"; owner: textItem; shownWhenSelected: false }
    EditorHandle { id: point2; objectName: "point2"; owner: textItem; shownWhenSelected: false }

    // Sizes below one point are no font; the panel keeps to the same range.
    function acceptStyleValue(key, value) {
        if (key === "fontSize")
            return Math.round(Math.max(Dimensions.y(8), Math.min(Dimensions.y(400), value)))
        return value
    }

    function placeHandles() {
        var left = x, top = y, right = x + width, bottom = y + height
        point1.x = left
        point1.y = top
        point2.x = right
        point2.y = bottom
    }

    function updatePoints() {
        var dX = avalaibleMouseArea.dX, dY = avalaibleMouseArea.dY
        if (dX !== 0 || dY !== 0) {
            point2.x += dX
            point2.y += dY
        }
        points = [[point1.x, point1.y], [point1.x, point2.y], [point2.x, point2.y],
                  [point2.x, point1.y], [point1.x, point1.y]]
        finishPoints()
    }

    function panelAnchor() {
        return Qt.point(point1.x, point1.y)
    }

    function moveStart(posX, posY) {
        canvas.isFixedComponent = true
        showSettingsDialog()
    }

    function moveStop() {
        canvas.activateEditorDialog()
    }

    function applyState(state) {
        isHandlersVisible = false
        noteTextEdit.focus = false
        _isApplying = true
        applyStateValues(state)
        updatePoints()
        _isApplying = false
        _textDirty = false
        if (canvas)
            canvas.requestPaint()
        isStateApplied = true
    }

    function canvasFont() {
        return noteTextEdit.canvasFont()
    }

    function repaint(ctx, whole) {
        var selected = isHandlersVisible && !whole
        ctx.save()
        if (selected) {
            ctx.beginPath()
            ctx.strokeStyle = strokeColor
            ctx.setLineDash([Dimensions.x(12), Dimensions.x(6)])
            ctx.lineWidth = Dimensions.x(3)
            ctx.moveTo(points[0][0], points[0][1])
            for (var i = 1; i < points.length; ++i)
                ctx.lineTo(points[i][0], points[i][1])
            ctx.stroke()
        }
        ctx.restore()
        // While selected, the editor shows the text.
        if (selected)
            return
        noteTextEdit.paintText(ctx)
    }

    EditorTextEdit {
        id: noteTextEdit
        owner: textItem
        x: point1.x + textItem.textEditBorder
        y: point1.y + textItem.textEditBorder
        width: point2.x - point1.x - 2 * textItem.textEditBorder
        wrapMode: TextEdit.NoWrap

        // The box grows and shrinks with the text; an empty text keeps its size.
        function fitToText() {
            if (text === "")
                return
            point2.x = point1.x + implicitWidth + 2 * textItem.textEditBorder
            point2.y = point1.y + implicitHeight + 2 * textItem.textEditBorder
            textItem.updatePoints()
        }
        onImplicitHeightChanged: fitToText()
        onImplicitWidthChanged: fitToText()
        onTextChanged: fitToText()
    }
}
