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
    readonly property bool dragging: dragHandler.active

    signal dragStarted()
    signal dragMoved()
    signal dragFinished()

    width: owner ? owner.resizePointSize : 0
    height: width
    color: "#5100a4"
    visible: owner !== null && owner.isHandlersVisible && shownWhenSelected

    onXChanged: if (dragHandler.active) handle.dragMoved()
    onYChanged: if (dragHandler.active) handle.dragMoved()

    DragHandler {
        id: dragHandler
        target: handle
        dragThreshold: handle.dragThreshold
        onActiveChanged: active ? handle.dragStarted() : handle.dragFinished()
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
