import QtQuick 2.15

// The player window's action bar, below the page: share, save and delete,
// the editable title, and the lower part of the window's frame. The title
// bar's root (`player`) is the root the window talks to: the bar shows its
// `fileName`, emits its signals, keeps its `bottomMenuHeight` and shows the
// buttons' tips in its tooltip.
Item {
    id: actionBar
    width: 1110
    height: 49

    property QtObject player: null
    readonly property int windowRadius: player ? player.windowRadius : 0
    // 49, or 98 when the title and the buttons do not fit on one line.
    readonly property int menuHeight: bottomMenuRect.height
    // The title bar's tooltip window.
    readonly property var toolTip: player ? player.helpToolTip : null

    Binding {
        target: actionBar.player
        when: actionBar.player !== null
        property: "bottomMenuHeight"
        value: actionBar.menuHeight
    }

    // The window's frame, drawn at the window's size; this view shows its
    // bottom.
    Rectangle {
        id: contentRect
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: actionBar.player ? Math.max(actionBar.player.windowHeight, actionBar.height) : actionBar.height
        color: "white"
        radius: actionBar.windowRadius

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
                    onActivated: actionBar.player.shareVideoPlayerClicked()
                }
                Separator {}
                ActionButton {
                    id: saveToYourComputerButton
                    objectName: "saveToYourComputerButton"
                    iconSource: "qrc:/images/ImageEditorDialog/download.svg"
                    toolTipText: "Save to your computer"
                    onActivated: actionBar.player.saveVideoPlayerFileClicked()
                }
                Separator {}
                ActionButton {
                    id: deleteButton
                    objectName: "deleteButton"
                    iconSource: "qrc:/images/ImageEditorDialog/delete.svg"
                    toolTipText: "Delete this video"
                    onActivated: actionBar.player.deleteVideoPlayerClicked()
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
                        text = actionBar.player ? actionBar.player.fileName : ""
                        showingTitle = false
                    }
                    Component.onCompleted: showTitle()
                    Connections {
                        target: actionBar
                        function onPlayerChanged() { textEdit.showTitle() }
                    }
                    Connections {
                        target: actionBar.player
                        ignoreUnknownSignals: true
                        function onFileNameChanged() { textEdit.showTitle() }
                    }
                    onTextChanged: if (!showingTitle && actionBar.player) actionBar.player.videoNameChanged(text)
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
        anchors.fill: contentRect
        color: "transparent"
        border.width: 1
        border.color: "#5100A4"
        radius: actionBar.windowRadius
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
                var tip = actionBar.toolTip
                if (!tip)
                    return
                var p = button.mapToGlobal(button.leftMargin, 0)
                tip.owner = button
                tip.showToolTip(button.toolTipText, p.x + (button.width - button.leftMargin) / 2, p.y,
                                button.width, button.height)
            }
            // Sliding to the next button, its entry comes before this exit:
            // the tip is then the next button's and stays.
            onExited: {
                var tip = actionBar.toolTip
                if (tip && tip.owner === button)
                    tip.hideToolTip()
            }
            onClicked: {
                if (!actionBar.player)
                    return
                actionBar.toolTip.hideToolTip()
                button.activated()
                actionBar.player.closeClicked()
            }
        }
    }

    component Separator: Rectangle {
        width: 2
        height: 48
        color: "#B999DB"
    }
}
