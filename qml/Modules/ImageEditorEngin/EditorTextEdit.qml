import QtQuick 2.15

// The text editor of a text-bearing item (text box, comment bubble): lives on
// the canvas, is shown and focused while its item is selected, records the
// typing as one history step once the item is deselected (or sooner, when
// another step begins), and draws the text into the canvas while it is hidden.
TextEdit {
    id: edit

    property var owner: null

    objectName: "noteTextEdit"
    visible: owner !== null && owner.isHandlersVisible
    textFormat: TextEdit.PlainText
    selectByMouse: true
    color: owner ? owner.fontColor : "black"
    font.family: owner ? owner.fontName : ""
    font.pointSize: owner ? owner.fontSize : 12
    font.bold: owner ? owner.fontBold : false
    font.italic: owner ? owner.fontItalic : false
    font.underline: owner ? owner.fontUnderline : false

    // The 2D context's font for the item's style.
    function canvasFont() {
        var family = owner.canvas ? owner.canvas.drawableFontFamily(edit.font) : owner.fontName
        return (owner.fontBold ? "bold" : "") + " " + (owner.fontItalic ? "italic" : "") + " "
                + owner.fontSize + "pt \"" + family + "\""
    }

    // The caret where the user pressed, in canvas coordinates: at the
    // character there, or at the end of the text when the press lies below
    // its last line.
    function placeCaretAt(canvasX, canvasY) {
        if (!owner || !owner.canvas)
            return
        var p = mapFromItem(owner.canvas, canvasX, canvasY)
        cursorPosition = p.y >= contentHeight ? length : positionAt(p.x, p.y)
    }

    // The lines the editor shows its text in, as it has laid them out: each
    // with the white space it ends in; every paragraph takes at least one.
    function shownLines() {
        var lines = []
        var line = ""
        var lineY = null
        for (var i = 0; i < text.length; ++i) {
            var character = text.charAt(i)
            if (character === "\n") {
                lines.push(line)
                line = ""
                lineY = null
                continue
            }
            var y = positionToRectangle(i).y
            if (lineY !== null && y !== lineY) {
                lines.push(line)
                line = ""
            }
            lineY = y
            line += character
        }
        lines.push(line)
        return lines
    }

    // Draws the text as the editor shows it, line for line: the canvas's
    // own wrapping measures in whole pixels and could break a line a
    // character apart from the editor, and then reach past the item.
    function paintText(ctx) {
        ctx.textBaseline = "top"
        ctx.fillStyle = owner.fontColor
        ctx.font = canvasFont()
        var lines = Math.max(1, lineCount)
        owner.canvas.drawLines(ctx, shownLines(), x, y, contentHeight / lines, owner.fontUnderline)
    }

    onTextChanged: {
        if (!owner)
            return
        // A text brought back by undo or redo is typed on at its end, as it
        // was left, until a click puts the caret elsewhere.
        if (owner._isApplying)
            cursorPosition = length
        if (!owner._isApplying && !owner._textDirty) {
            owner._textDirty = true
            if (owner.canvas)
                owner.canvas.updateHistoryFlags()
        }
        if (owner.canvas)
            owner.canvas.requestPaint()
    }

    onVisibleChanged: {
        if (!owner)
            return
        if (visible) {
            forceActiveFocus()
            return
        }
        if (owner.canvas)
            owner.canvas.requestPaint()
        // The keyboard the text held goes back to the canvas. Let go, it
        // would land on the window itself, which answers no key: Escape and
        // Delete would do nothing until the next click on the canvas.
        if (focus && owner.canvas)
            owner.canvas.forceActiveFocus()
        focus = false
        if (owner.canvas)
            owner.canvas.recordTyping()
    }

    Keys.onPressed: function (event) {
        if (owner && owner.canvas) {
            var redoKey = event.matches(StandardKey.Redo)
                    || (event.key === Qt.Key_Y && event.modifiers === Qt.ControlModifier)
            // Undo and redo work on the canvas's history here too, not on
            // the typing alone.
            if (event.matches(StandardKey.Undo) || redoKey) {
                if (redoKey)
                    owner.canvas.redo()
                else
                    owner.canvas.undo()
                event.accepted = true
                return
            }
        }
        if (event.key === Qt.Key_Delete && edit.text === "" && owner && owner.canvas) {
            owner.canvas.removeSelectedItem()
            event.accepted = true
        }
    }

    // While the panel is unfolded a click on the text folds it instead.
    MouseArea {
        anchors.fill: parent
        enabled: !!edit.owner && !!edit.owner.panel && edit.owner.panel.currentElementType !== ""
        hoverEnabled: true
        cursorShape: Qt.IBeamCursor
        onEntered: {
            if (edit.owner.canvas)
                edit.owner.canvas.cursor = Qt.IBeamCursor
        }
        onClicked: edit.owner.panel.currentElementType = ""
    }
}
