import QtQuick 2.15
import QtQuick.Window 2.15

// The player window's title bar, above the page; the root the window talks
// to. The action bar below the page is a view of its own
// (VideoPlayerActionBar.qml), which shows its title from `fileName`, emits
// its signals on this root and shows its tips in this root's tooltip. Also
// the buttons' tooltip and the full-screen notice, each a window of its own.
Item {
    id: mainWindow
    width: 1110
    height: 610

    property string fileName: ""
    property bool dwmIsCompositionEnabled: false
    property int windowRadius: dwmIsCompositionEnabled ? 10 : 0
    // Kept by the action bar: 49, or 98 when it folds into two lines.
    property int bottomMenuHeight: 49
    // The whole window's height, set by the window: the bar shows only the
    // top of the window's frame, and the notice is centred over the window.
    property int windowHeight: 0
    readonly property int frameHeight: Math.max(windowHeight, height)
    // The action bar's tips are shown here.
    property alias helpToolTip: helpToolTipByScreen

    signal closeClicked()
    signal shareVideoPlayerClicked()
    signal saveVideoPlayerFileClicked()
    signal deleteVideoPlayerClicked()
    signal videoNameChanged(string text)
    signal escClicked()
    signal headerPressed(int mouseX, int mouseY)
    signal headerMouseXChanged(int mouseX)
    signal headerMouseYChanged(int mouseY)

    function showFullScreenNotification() {
        fullScreenNotification.showFullScreenNotification()
    }
    function hideFullScreenNotification() {
        fullScreenNotification.hideFullScreenNotification()
    }

    Component.onDestruction: helpToolTipByScreen.hideToolTip()

    // The window's frame, drawn at the window's size; this view shows its top.
    Rectangle {
        id: contentRect
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: mainWindow.frameHeight
        color: "white"
        radius: mainWindow.windowRadius

        Rectangle {
            id: headerRect
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 45
            color: "#5100A4"
            radius: mainWindow.windowRadius

            Item {
                id: titleRow
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                height: 37

                Image {
                    id: logoImage
                    anchors.left: parent.left
                    anchors.leftMargin: 19
                    anchors.verticalCenter: parent.verticalCenter
                    height: 22
                    source: "qrc:/images/ImageEditorDialog/logo-white.svg"
                    sourceSize.height: 22
                    fillMode: Image.PreserveAspectFit
                }

                Text {
                    anchors.left: logoImage.right
                    anchors.right: closeButton.left
                    anchors.rightMargin: 14
                    height: parent.height
                    text: qsTr("Video Player")
                    font.pixelSize: 18
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                MouseArea {
                    anchors.fill: parent
                    onPressed: function(mouse) { mainWindow.headerPressed(mouse.x, mouse.y) }
                    onMouseXChanged: mainWindow.headerMouseXChanged(mouseX)
                    onMouseYChanged: mainWindow.headerMouseYChanged(mouseY)
                }

                Item {
                    id: closeButton
                    objectName: "closeButton"
                    width: 28
                    height: 28
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter

                    Rectangle {
                        anchors.fill: parent
                        opacity: 0.2
                        color: closeArea.containsMouse ? "white" : "transparent"
                    }
                    Image {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        source: "qrc:/images/SettingsDialog/cross.svg"
                        smooth: true
                    }
                    MouseArea {
                        id: closeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: mainWindow.closeClicked()
                    }
                }
            }
        }
    }

    Rectangle {
        id: outline
        anchors.fill: contentRect
        color: "transparent"
        border.width: 1
        border.color: "#5100A4"
        radius: mainWindow.windowRadius
    }

    Window {
        id: helpToolTipByScreen
        objectName: "helpToolTipByScreen"
        flags: Qt.ToolTip | Qt.FramelessWindowHint
        color: "transparent"
        visible: false
        width: toolTipText.implicitWidth + 15
        height: toolTipText.implicitHeight + 30

        // The button the tip was last asked for.
        property Item owner: null

        function showToolTip(text, posX, posY, itemWidth, itemHeight) {
            toolTipText.text = text
            x = posX - width / 2
            y = posY - height + 5
            // Sliding across the buttons the tip stays shown with a new text:
            // its window has the new size as soon as it is asked for, and its
            // shape must too. The size's change signals wait for the window
            // system and would leave the old shape on the new size until then.
            if (visible)
                updateMask()
            showTimer.start()
        }
        function hideToolTip() {
            owner = null
            showTimer.stop()
            hide()
        }
        // Without a compositing manager the transparent window is drawn
        // opaque: it is cut to its body and pointer instead.
        function updateMask() {
            if (typeof uiController === "undefined" || !uiController)
                return
            if (mainWindow.dwmIsCompositionEnabled) {
                uiController.clearDialogMask(helpToolTipByScreen)
                return
            }
            // From the window's own size: the items' anchors may not have
            // followed a new size yet when it is announced.
            var bodyHeight = height - 15
            uiController.setToolTipMask(helpToolTipByScreen, Qt.rect(0, 0, width, bodyHeight), toolTipBody.radius,
                                        Qt.rect(width / 2 - 10, bodyHeight - 10, 20, 20))
        }
        // The window system's word on the size, which may come late and
        // out of turn: the shape follows what the window has then.
        onWidthChanged: if (visible) updateMask()
        onHeightChanged: if (visible) updateMask()

        Timer {
            id: showTimer
            interval: 500
            repeat: false
            onTriggered: {
                helpToolTipByScreen.updateMask()
                helpToolTipByScreen.show()
                helpToolTipByScreen.raise()
            }
        }
        Rectangle {
            id: toolTipBody
            objectName: "toolTipBody"
            anchors.fill: parent
            anchors.bottomMargin: 15
            color: "black"
            radius: 5
        }
        Rectangle {
            id: toolTipPointer
            objectName: "toolTipPointer"
            width: 20
            height: 20
            color: "black"
            rotation: 54
            anchors.horizontalCenter: parent.horizontalCenter
            y: toolTipBody.height - 10
        }
        Text {
            id: toolTipText
            objectName: "toolTipText"
            x: 7
            y: 7
            color: "white"
        }
    }

    Window {
        id: fullScreenNotification
        objectName: "fullScreenNotification"
        flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
        color: "transparent"
        visible: false
        width: notifRect.width
        height: notifRect.height

        // Without a compositing manager the transparent window is drawn
        // opaque: its corners would show black, and a fading box would only
        // darken to black. The window is then cut to its rounded box and
        // stays drawn whole until it goes.
        readonly property bool composited: typeof uiController !== "undefined" && uiController
                                           ? uiController.dwmIsCompositionEnabled
                                           : mainWindow.dwmIsCompositionEnabled
        // The box's opacity while it fades (drawn only with composition).
        property real fadeLevel: 1.0

        function showFullScreenNotification() {
            var p = mainWindow.mapToGlobal(0, 0)
            x = p.x + (mainWindow.width - width) / 2
            y = p.y + (mainWindow.frameHeight - height) / 2
            fadeLevel = 1.0
            // Shaped before it shows, so its first frame has its corners.
            updateMask()
            show()
            hideTimer.restart()
        }
        function hideFullScreenNotification() {
            hideTimer.stop()
            fadeOut.stop()
            hide()
        }
        function updateMask() {
            if (typeof uiController === "undefined" || !uiController)
                return
            if (composited)
                uiController.clearDialogMask(fullScreenNotification)
            else
                uiController.setDialogMask(fullScreenNotification, notifRect.radius)
        }
        onWidthChanged: if (visible) updateMask()
        onHeightChanged: if (visible) updateMask()
        onCompositedChanged: if (visible) updateMask()

        Shortcut {
            sequence: StandardKey.Cancel
            onActivated: mainWindow.escClicked()
        }
        Timer {
            id: hideTimer
            objectName: "hideTimer"
            interval: 3000
            repeat: false
            onTriggered: fadeOut.start()
        }
        SequentialAnimation {
            id: fadeOut
            NumberAnimation {
                target: fullScreenNotification
                property: "fadeLevel"
                from: 1.0
                to: 0.0
                duration: 2000
                easing.type: Easing.Linear
            }
            ScriptAction {
                script: {
                    fullScreenNotification.hide()
                    fullScreenNotification.fadeLevel = 1.0
                }
            }
        }
        Rectangle {
            id: notifRect
            objectName: "notifRect"
            width: notifText.implicitWidth + 200
            height: notifText.implicitHeight + 200
            opacity: fullScreenNotification.composited ? fullScreenNotification.fadeLevel : 1.0
            color: "black"
            border.width: 2
            border.color: "white"
            radius: 6

            Text {
                id: notifText
                anchors.centerIn: parent
                text: qsTr("You are now in full screen mode. Press ESC to quit!")
                font.pixelSize: 24
                color: "white"
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
