import QtQuick 2.15

// One reshaping handle of an editor item: a purple square that lives on the
// canvas (its x and y are canvas coordinates) and reports its drags to its item.
Rectangle {
    id: handle

    property var owner: null
    // The text box keeps its handles hidden.
    property bool shownWhenSelected: true
    property var hoverCursor: Qt.SizeFDiagCursor
    property int dragThreshold: 0
    // From the press on the handle, before its drag begins, to the release.
    readonly property bool dragging: dragHandler.active || pressed
    property bool pressed: false
    // The drag was ended while the button was still held: the handle stays
    // where it is and reports nothing more until the button is released.
    property bool __ended: false

    signal dragStarted()
    signal dragMoved()
    signal dragFinished()

    width: owner ? owner.resizePointSize : 0
    height: width
    color: "#5100a4"
    visible: owner !== null && owner.isHandlersVisible && shownWhenSelected

    onXChanged: if (dragHandler.active && !__ended) handle.dragMoved()
    onYChanged: if (dragHandler.active && !__ended) handle.dragMoved()

    // Ends a drag still held where it stands. True if there was one.
    function endDrag() {
        if (!dragging)
            return false
        __ended = true
        dragHandler.target = null
        return true
    }

    DragHandler {
        id: dragHandler
        target: handle
        dragThreshold: handle.dragThreshold
        // The handle's centre stays on the canvas.
        xAxis.minimum: -handle.width / 2
        xAxis.maximum: handle.parent ? handle.parent.width - handle.width / 2 : Infinity
        yAxis.minimum: -handle.height / 2
        yAxis.maximum: handle.parent ? handle.parent.height - handle.height / 2 : Infinity
        onActiveChanged: {
            if (handle.__ended)
                return
            if (active)
                handle.dragStarted()
            else
                handle.dragFinished()
        }
        // Held from the press, which the handler only watches until the
        // pointer moves, to whichever way the grab ends.
        onGrabChanged: function (transition, point) {
            var held = transition === PointerDevice.GrabPassive || transition === PointerDevice.GrabExclusive
            if (held && !handle.pressed && handle.owner)
                handle.owner.takeKeyboard()
            handle.pressed = held
            if (!held && !active) {
                handle.__ended = false
                target = handle
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        cursorShape: handle.owner && handle.owner.canvas ? handle.owner.canvas.cursor : Qt.ArrowCursor
        onEntered: {
            if (handle.owner && handle.owner.canvas)
                handle.owner.canvas.cursor = handle.hoverCursor
        }
    }
}
