import QtQuick 2.15
import Singletons 1.0

// What both tooltip windows draw: a black rounded body with white text and a
// pointer towards the item, on the side that faces it. Its window sizes it:
// a hidden window's content item has no size yet.
Item {
    id: content

    // True when the tooltip stands above the item: the pointer hangs below the body.
    property bool isTopPos: true
    // Left edge of the pointer square inside the body: centred, moved by
    // pointerOffset where the window could not be centred on the item.
    property real pointerOffset: 0
    property real pointerX: (body.width - pointer.width) / 2 + pointerOffset
    property alias text: toolTipText.text
    readonly property real textWidth: toolTipText.implicitWidth
    readonly property real textHeight: toolTipText.implicitHeight

    // Without composition the window is cut to the body and its pointer, so
    // the corners and the strip beside the pointer do not show black.
    function updateMask(window) {
        if (uiController.dwmIsCompositionEnabled) {
            uiController.clearDialogMask(window)
            return
        }
        uiController.setToolTipMask(window, Qt.rect(body.x, body.y, body.width, body.height), body.radius,
                                    Qt.rect(body.x + pointer.x, body.y + pointer.y, pointer.width, pointer.height))
    }

    Rectangle {
        id: body
        objectName: "toolTipBody"
        anchors.fill: parent
        anchors.topMargin: content.isTopPos ? 0 : Dimensions.y(30)
        anchors.bottomMargin: content.isTopPos ? Dimensions.y(30) : 0
        color: "black"
        radius: Dimensions.x(10)

        Rectangle {
            id: pointer
            objectName: "toolTipPointer"
            width: Dimensions.x(40)
            height: Dimensions.x(40)
            x: content.pointerX
            y: content.isTopPos ? body.height - height + Dimensions.y(20) : -Dimensions.y(20)
            rotation: 45
            color: "black"
        }

        Text {
            id: toolTipText
            objectName: "toolTipText"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.topMargin: Dimensions.y(15)
            anchors.leftMargin: Dimensions.x(15)
            font: Appearance.fontInter.regular30
            color: "white"
            // Tooltips may carry names from outside (devices, files): never markup.
            textFormat: Text.PlainText
        }
    }
}
