import QtQuick 2.15
import QtQuick.Window 2.15
import ComponentsBase 1.0
import Singletons 1.0

// The one yes/no question window. The asker sets the root's `callback`, then
// calls openDialog(); only YES runs it, NO and the close button just hide.
// Questions carry file names, so both texts are shown as plain text.
Window {
    id: messageDialog
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    width: Dimensions.x(1170)
    height: Dimensions.y(550)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    property int windowRadius: Dimensions.x(20)
    readonly property int headerHeight: Dimensions.y(110)

    signal yesButtonClicked()

    function openDialog(caption, info) {
        captionText.text = caption === undefined ? "" : caption
        infoText.text = info === undefined ? "" : info
        show()
        raise()
    }

    function updateDialogMask() {
        if (visible && !uiController.dwmIsCompositionEnabled)
            uiController.setDialogMask(messageDialog, windowRadius)
    }

    onVisibleChanged: updateDialogMask()
    onWidthChanged: updateDialogMask()
    onHeightChanged: updateDialogMask()

    // Placed once, where the settings window opens; later questions show
    // wherever the user left it.
    Component.onCompleted: {
        x = (Dimensions.getAvailableWidth() - width) / 2
        y = (Dimensions.getAvailableHeight() - Dimensions.y(1750)) / 2
    }

    // One answer button: a band whose outer bottom corner alone is rounded.
    component AnswerButton: Rectangle {
        id: answer
        property string label
        property color baseColor
        property color hoverColor
        property color labelColor
        property bool stripOnRight
        signal clicked()

        width: parent.width / 2
        height: Dimensions.y(140)
        anchors.bottom: parent.bottom
        radius: Dimensions.x(30)
        color: area.containsMouse ? hoverColor : baseColor

        Rectangle {
            width: Dimensions.x(40)
            height: parent.height
            x: answer.stripOnRight ? parent.width - width : 0
            color: answer.color
        }

        Text {
            objectName: "label"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: (Dimensions.y(110) - height) / 2
            text: answer.label
            font: Appearance.fontInter.regularBold28
            color: answer.labelColor
        }

        MouseArea {
            id: area
            objectName: "area"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: answer.clicked()
        }
    }

    Rectangle {
        id: contentRect
        objectName: "contentRect"
        anchors.fill: parent
        color: "white"
        radius: messageDialog.windowRadius

        Rectangle {
            id: header
            objectName: "header"
            width: parent.width
            height: messageDialog.headerHeight
            color: "white"
            radius: messageDialog.windowRadius

            Image {
                id: logo
                objectName: "logo"
                x: Dimensions.x(50)
                anchors.verticalCenter: parent.verticalCenter
                height: Dimensions.y(40)
                sourceSize.height: Dimensions.y(40)
                fillMode: Image.PreserveAspectFit
                smooth: true
                source: "qrc:/images/MessageDialog/vellaro-circle.svg"
            }

            MouseArea {
                id: dragArea
                objectName: "dragArea"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                property point offset

                onPressed: function (mouse) {
                    var p = mapToGlobal(mouse.x, mouse.y)
                    offset = Qt.point(messageDialog.x - p.x, messageDialog.y - p.y)
                }
                onPositionChanged: function (mouse) {
                    if (!pressed)
                        return
                    var p = mapToGlobal(mouse.x, mouse.y)
                    messageDialog.x = p.x + offset.x
                    messageDialog.y = p.y + offset.y
                }
            }

            Text {
                id: captionText
                objectName: "captionText"
                anchors.verticalCenter: parent.verticalCenter
                x: Dimensions.x(110)
                width: parent.width - 2 * Dimensions.x(110)
                font: Appearance.fontInter.regularBold30
                color: "#323232"
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
            }

            ButtonBase {
                id: closeButton
                objectName: "closeButton"
                width: Dimensions.x(70)
                height: Dimensions.y(70)
                anchors.right: parent.right
                anchors.rightMargin: Dimensions.x(15)
                anchors.verticalCenter: parent.verticalCenter
                icon.source: "qrc:/images/MessageDialog/cross.svg"
                icon.width: Dimensions.x(32)
                icon.height: Dimensions.y(32)
                icon.sourceSize.width: Dimensions.x(32)
                icon.sourceSize.height: Dimensions.y(32)
                backgroundBaseColor: "transparent"
                backgroundHoverColor: noButton.color
                background.radius: Dimensions.x(10)
                mainMouseArea.onClicked: messageDialog.hide()
            }
        }

        AnswerButton {
            id: noButton
            objectName: "noButton"
            x: 0
            label: qsTr("NO")
            baseColor: "#F4F6F8"
            hoverColor: "#E3ECF4"
            labelColor: "#323232"
            stripOnRight: true
            onClicked: messageDialog.hide()
        }

        AnswerButton {
            id: yesButton
            objectName: "yesButton"
            x: parent.width - width
            label: qsTr("YES")
            baseColor: "#5014A1"
            hoverColor: "#765B9E"
            labelColor: "white"
            stripOnRight: false
            onClicked: {
                messageDialog.yesButtonClicked()
                messageDialog.hide()
            }
        }

        Rectangle {
            id: body
            objectName: "body"
            y: messageDialog.headerHeight
            width: parent.width
            height: messageDialog.height - 2 * messageDialog.headerHeight
            color: "white"

            // Presses here never reach the buttons' upper strips beneath.
            MouseArea {
                anchors.fill: parent
            }

            Rectangle {
                id: questionCircle
                objectName: "questionCircle"
                x: Dimensions.x(60)
                anchors.verticalCenter: parent.verticalCenter
                width: Dimensions.y(210)
                height: width
                radius: width / 2
                color: "#F4F6F8"

                Image {
                    objectName: "questionImage"
                    anchors.centerIn: parent
                    width: Dimensions.y(100)
                    height: Dimensions.y(100)
                    sourceSize.width: Dimensions.y(100)
                    sourceSize.height: Dimensions.y(100)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    source: "qrc:/images/MessageDialog/question.png"
                }
            }

            Text {
                id: infoText
                objectName: "infoText"
                anchors.verticalCenter: parent.verticalCenter
                x: Dimensions.x(310)
                width: parent.width - x - Dimensions.x(50)
                font: Appearance.fontInter.regular32
                color: "#323232"
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                textFormat: Text.PlainText
            }
        }

        Rectangle {
            id: headerLine
            objectName: "headerLine"
            y: Dimensions.y(100)
            width: parent.width
            height: Dimensions.y(6)
            color: "#EFEFEF"
        }
    }
}
