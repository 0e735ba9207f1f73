import QtQuick 2.15
import QtQuick.Window 2.15

// The player window's title bar, action bar with the editable title, and
// outline; the page lies between the two bars. Also the buttons' tooltip and
// the full-screen notice, each a window of its own.
Item {
    id: mainWindow
    width: 1110
    height: 610

    property string fileName: ""
    property bool dwmIsCompositionEnabled: false
    property int windowRadius: dwmIsCompositionEnabled ? 10 : 0
    property int bottomMenuHeight: bottomMenuRect.height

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

    Rectangle {
        id: contentRect
        anchors.fill: parent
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

        Rectangle {
            id: barLine
            anchors.bottom: bottomMenuRect.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 2
            color: "#B2B2B2"
        }

        Item {
            id: bottomMenuRect
            objectName: "bottomMenuRect"
            property bool isDoubleLine: contentRect.width < textEdit.implicitWidth + buttonsLayout.implicitWidth + 35
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: isDoubleLine ? 98 : 49

            Row {
                id: buttonsLayout
                anchors.top: parent.top
                anchors.left: parent.left
                height: 48
                spacing: 0

                ActionButton {
                    id: copyShareableLinkButton
                    objectName: "copyShareableLinkButton"
                    width: 54 + leftMargin
                    leftMargin: 10
                    iconSource: "qrc:/images/ImageEditorDialog/link.svg"
                    iconSize: 26
                    toolTipText: "Copy shareable link to clipboard"
                    onActivated: mainWindow.shareVideoPlayerClicked()
                }
                Separator {}
                ActionButton {
                    id: saveToYourComputerButton
                    objectName: "saveToYourComputerButton"
                    iconSource: "qrc:/images/ImageEditorDialog/download.svg"
                    toolTipText: "Save to your computer"
                    onActivated: mainWindow.saveVideoPlayerFileClicked()
                }
                Separator {}
                ActionButton {
                    id: deleteButton
                    objectName: "deleteButton"
                    iconSource: "qrc:/images/ImageEditorDialog/delete.svg"
                    toolTipText: "Delete this video"
                    onActivated: mainWindow.deleteVideoPlayerClicked()
                }
                Separator {}
            }

            MouseArea {
                id: textEditMouseArea
                anchors.left: bottomMenuRect.isDoubleLine ? parent.left : buttonsLayout.right
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 49
                hoverEnabled: true
                onClicked: textEdit.forceActiveFocus()

                Rectangle {
                    visible: bottomMenuRect.isDoubleLine
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    height: 2
                    color: "#B999DB"
                }

                TextEdit {
                    id: textEdit
                    objectName: "textEdit"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 25
                    anchors.rightMargin: 25
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: TextEdit.PlainText
                    clip: true
                    horizontalAlignment: TextEdit.AlignRight
                    selectByMouse: true
                    color: "black"
                    font.pointSize: 10
                    // Only the user's edits are renames. Showing the title is
                    // not: the editor may give back a title it was handed in
                    // another form (no-break spaces as spaces, line
                    // separators as line breaks), which would be stored as a
                    // rename the user never made.
                    property bool showingTitle: false
                    function showTitle() {
                        showingTitle = true
                        text = mainWindow.fileName
                        showingTitle = false
                    }
                    Component.onCompleted: showTitle()
                    Connections {
                        target: mainWindow
                        function onFileNameChanged() { textEdit.showTitle() }
                    }
                    onTextChanged: if (!showingTitle) mainWindow.videoNameChanged(text)
                }

                Canvas {
                    id: underlineCanvas
                    anchors.top: textEdit.bottom
                    anchors.right: parent.right
                    anchors.rightMargin: 25
                    height: 5
                    width: Math.min(textEdit.width, textEdit.implicitWidth)
                    visible: textEdit.activeFocus || textEditMouseArea.containsMouse
                    onWidthChanged: requestPaint()
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.clearRect(0, 0, width, height)
                        ctx.strokeStyle = "black"
                        ctx.lineWidth = 3
                        ctx.setLineDash([2, 2])
                        ctx.beginPath()
                        ctx.moveTo(0, height - 1.5)
                        ctx.lineTo(width, height - 1.5)
                        ctx.stroke()
                    }
                }
            }
        }
    }

    Rectangle {
        id: outline
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: "#5100A4"
        radius: mainWindow.windowRadius
    }

    // An action button: hovered fill, tooltip, its action, then the window closes.
    component ActionButton: Item {
        id: button
        property string iconSource
        property int iconSize: 22
        property int leftMargin: 0
        property string toolTipText
        signal activated()
        width: 57
        height: 49

        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: button.leftMargin
            color: buttonArea.containsMouse ? "#F3E8FF" : "transparent"
        }
        Image {
            x: button.leftMargin + (button.width - button.leftMargin - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            width: button.iconSize
            height: button.iconSize
            sourceSize.width: button.iconSize
            sourceSize.height: button.iconSize
            source: button.iconSource
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            anchors.leftMargin: button.leftMargin
            hoverEnabled: true
            propagateComposedEvents: true
            onEntered: {
                var p = button.mapToGlobal(button.leftMargin, 0)
                helpToolTipByScreen.owner = button
                helpToolTipByScreen.showToolTip(button.toolTipText, p.x + (button.width - button.leftMargin) / 2,
                                                p.y, button.width, button.height)
            }
            // Sliding to the next button, its entry comes before this exit:
            // the tip is then the next button's and stays.
            onExited: {
                if (helpToolTipByScreen.owner === button)
                    helpToolTipByScreen.hideToolTip()
            }
            onClicked: {
                helpToolTipByScreen.hideToolTip()
                button.activated()
                mainWindow.closeClicked()
            }
        }
    }

    component Separator: Rectangle {
        width: 2
        height: 48
        color: "#B999DB"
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
            y = p.y + (mainWindow.height - height) / 2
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
