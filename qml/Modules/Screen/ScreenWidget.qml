import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Layouts 1.15

// Content of a full-screen area selection overlay. The overlay owns the mouse
// and the selection; it writes the rectangles below and listens to the four
// signals. This file runs in the overlay's own engine: no context objects and
// no design units, every number is a plain pixel of the overlay.
Item {
    id: root

    property alias selectRectangleX: selectRectangle.x
    property alias selectRectangleY: selectRectangle.y
    property alias selectRectangleWidth: selectRectangle.width
    property alias selectRectangleHeight: selectRectangle.height

    property alias actionMenuRectangleX: actionMenuRectangle.x
    property alias actionMenuRectangleY: actionMenuRectangle.y
    property alias actionMenuRectangleWidth: actionMenuRectangle.width
    property alias actionMenuRectangleHeight: actionMenuRectangle.height

    property alias actionMenuVisible: actionMenu.visible

    // The size of what a capture of the selection holds, in the picture's
    // own pixels, which the overlay writes after the rectangles; on an
    // unscaled screen as many as the selection has.
    property int selectPixelWidth: selectRectangle.width
    property int selectPixelHeight: selectRectangle.height

    signal runScreen()
    signal runRec()
    signal reload()
    signal closeClicked()

    // A button of the action menu: a framed square with a centred icon.
    component MenuButton: Item {
        id: button

        property string iconSource
        property string toolTipText
        readonly property bool hovered: mouseArea.containsMouse

        signal clicked()
        signal entered()
        signal exited()

        Layout.preferredWidth: 42
        Layout.preferredHeight: 42

        Rectangle {
            objectName: "buttonBackground"
            anchors.fill: parent
            radius: 6
            border.width: 1
            border.color: "#d7d7d7"
            color: button.hovered ? "#F3E8FF" : "transparent"
        }

        Image {
            anchors.centerIn: parent
            width: 24
            height: 24
            sourceSize.width: 24
            sourceSize.height: 24
            fillMode: Image.PreserveAspectFit
            smooth: true
            source: button.iconSource
        }

        MouseArea {
            id: mouseArea
            anchors.fill: parent
            hoverEnabled: true
            onEntered: button.entered()
            onExited: button.exited()
            onClicked: button.clicked()
        }
    }

    QtObject {
        id: selectRectangle
        property int x: 0
        property int y: 0
        property int width: 0
        property int height: 0
    }

    QtObject {
        id: actionMenuRectangle
        property int x: 0
        property int y: 0
        property int width: 0
        property int height: 0
    }

    // The button whose tooltip is requested or shown. Hover may reach the next
    // button before it leaves the previous one: a late leave must not cancel
    // the newer request.
    QtObject {
        id: hover
        property Item button: null
    }

    function enterButton(button) {
        if (hover.button !== null && hover.button !== button)
            helpToolTipByScreen.hideToolTip()
        hover.button = button
        var topLeft = button.mapToGlobal(0, 0)
        helpToolTipByScreen.showToolTip(button.toolTipText, topLeft.x + button.width / 2, topLeft.y,
                                        button.width, button.height)
    }

    function leaveButton(button) {
        if (hover.button !== button)
            return
        hover.button = null
        helpToolTipByScreen.hideToolTip()
    }

    Rectangle {
        id: helpBox
        objectName: "helpBox"
        anchors.centerIn: parent
        width: helpText.implicitWidth + 50
        height: helpText.implicitHeight + 50
        radius: 15
        color: "#5511a7"
        focus: false
        opacity: selectRectangle.width === 0 && selectRectangle.height === 0 ? 0.9 : 0

        Behavior on opacity {
            NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
        }

        Text {
            id: helpText
            objectName: "helpText"
            anchors.centerIn: parent
            color: "#ffffff"
            font.pointSize: 15
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: "Left Click & Drag to take a screenshot or video recording\n(Press ESC to cancel)"
        }
    }

    Item {
        id: actionMenu
        objectName: "actionMenu"
        x: actionMenuRectangle.x
        y: actionMenuRectangle.y
        width: actionMenuRectangle.width
        height: actionMenuRectangle.height
        visible: false

        // The menu's buttons vanish with it; a tooltip left behind would float
        // over the desktop once the overlay has closed.
        onVisibleChanged: {
            if (!visible) {
                hover.button = null
                helpToolTipByScreen.hideToolTip()
            }
        }

        Rectangle {
            id: menuBackground
            objectName: "menuBackground"
            anchors.fill: parent
            color: "#ffffff"
            radius: 6
            opacity: visible ? 1 : 0

            Behavior on opacity {
                NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
            }

            RowLayout {
                id: buttonRow
                objectName: "buttonRow"
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 142
                spacing: 7

                MenuButton {
                    id: cameraButton
                    objectName: "cameraButton"
                    iconSource: "qrc:/images/ScreenDialog/camera.svg"
                    toolTipText: "Take a screenshot"
                    onEntered: root.enterButton(cameraButton)
                    onExited: root.leaveButton(cameraButton)
                    onClicked: root.runScreen()
                }

                MenuButton {
                    id: videocameraButton
                    objectName: "videocameraButton"
                    iconSource: "qrc:/images/ScreenDialog/video-camera.svg"
                    toolTipText: "Start video recording"
                    onEntered: root.enterButton(videocameraButton)
                    onExited: root.leaveButton(videocameraButton)
                    onClicked: root.runRec()
                }

                MenuButton {
                    id: reloadButton
                    objectName: "reloadButton"
                    iconSource: "qrc:/images/ScreenDialog/reload-arrow.svg"
                    toolTipText: "Select new capture area"
                    onEntered: root.enterButton(reloadButton)
                    onExited: root.leaveButton(reloadButton)
                    onClicked: root.reload()
                }

                MenuButton {
                    id: closeButton
                    objectName: "closeButton"
                    iconSource: "qrc:/images/ScreenDialog/cross.svg"
                    toolTipText: "Cancel"
                    onEntered: root.enterButton(closeButton)
                    onExited: root.leaveButton(closeButton)
                    onClicked: root.closeClicked()
                }
            }

            Text {
                id: sizeLabel
                objectName: "sizeLabel"
                anchors.left: buttonRow.right
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                font.pointSize: 19
                color: "black"
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: "%1x%2".arg(root.selectPixelWidth).arg(root.selectPixelHeight)
            }
        }
    }

    // The overlay's own tooltip: the application's shared tooltip windows
    // live in another engine.
    Window {
        id: helpToolTipByScreen
        objectName: "helpToolTipByScreen"

        property alias text: toolTipText.text
        property alias showTimer: showTimer

        flags: Qt.ToolTip | Qt.FramelessWindowHint
        color: "transparent"
        visible: false
        width: toolTipText.implicitWidth + 15
        height: toolTipText.implicitHeight + 30

        function showToolTip(text, posX, posY, itemWidth, itemHeight) {
            toolTipText.text = text
            x = posX - width / 2
            y = posY - height + 5
            showTimer.start()
        }

        function hideToolTip() {
            showTimer.stop()
            hide()
        }

        Rectangle {
            id: toolTipBody
            objectName: "toolTipBody"
            // Sized from the window: a hidden window's content item has no size yet.
            width: helpToolTipByScreen.width
            height: helpToolTipByScreen.height - 15
            color: "black"
            radius: 5

            Rectangle {
                objectName: "toolTipPointer"
                width: 20
                height: 20
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height - 10
                rotation: 54
                color: "black"
            }

            Text {
                id: toolTipText
                objectName: "toolTipText"
                x: 7
                y: 7
                color: "white"
                textFormat: Text.PlainText
            }
        }

        Timer {
            id: showTimer
            interval: 500
            repeat: false
            running: false
            onTriggered: {
                helpToolTipByScreen.show()
                helpToolTipByScreen.raise()
            }
        }
    }
}
