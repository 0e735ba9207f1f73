import QtQuick 2.15
import QtQuick.Window 2.15
import ComponentsBase 1.0
import Singletons 1.0

// The one notice of the application, flush in the bottom-right corner of the
// primary screen's available area. It hides itself 5 s after it opened
// unless the pointer rests on it; its buttons hand the click back to the
// controller, which acts on the kind on show.
Window {
    id: bottomMessageDialog
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    width: Dimensions.x(920)
    height: Dimensions.y(450)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    property int msgType: 0
    property int windowRadius: Dimensions.x(20)
    readonly property bool pointerInside: contentHover.hovered || closeButton.mainMouseArea.containsMouse
    property alias hideTimer: hideTimer

    // The layout of each kind; a kind missing here keeps the layout on show.
    readonly property var stateOfKind: ({
        [Enums.MsgLogin]: "MsgLoginState",
        [Enums.MsgInfo]: "MsgInfoState",
        [Enums.MsgWarning]: "MsgWarningState",
        [Enums.MsgCloud]: "MsgCloudState",
        [Enums.MsgStorage]: "MsgStorageState",
        [Enums.MsgClipboard]: "MsgClipboardState",
        [Enums.MsgExtLink]: "MsgExtLinkState",
        [Enums.MsgError]: "MsgErrorState",
        [Enums.MsgExtVideoLink]: "MsgExtVideoLinkState",
        [Enums.MsgStorageWithOpenLocation]: "MsgStorageWithOpenLocationState"
    })

    function openDialog(type, info) {
        console.log("openDialog type: " + type + " info: " + info)
        infoText.text = info === undefined ? "" : info
        msgType = type === undefined ? Enums.MsgInfo : type
        if (type !== undefined && stateOfKind[type] !== undefined)
            contentRect.state = stateOfKind[type]
        x = Dimensions.getAvailableX() + Dimensions.getAvailableWidth() - width
        y = Dimensions.getAvailableY() + Dimensions.getAvailableHeight() - height
        hideTimer.start()
        show()
    }

    // Our own texts carry a little markup (line breaks, bold); the raisers
    // escape what comes from outside, so only marked-up text is parsed.
    function formatOf(text) {
        return /<[A-Za-z\/!]|&(#?[A-Za-z0-9]+);/.test(text) ? Text.StyledText : Text.PlainText
    }

    function updateMask() {
        if (visible && !uiController.dwmIsCompositionEnabled)
            uiController.setDialogMask(bottomMessageDialog, windowRadius)
    }

    function leftClicked() {
        hide()
        appController.bottomPopupLeftClicked(msgType)
    }

    function rightClicked() {
        hide()
        appController.bottomPopupRightClicked(msgType)
    }

    onVisibleChanged: {
        if (!visible)
            hideTimer.stop()
        updateMask()
    }
    onWidthChanged: updateMask()
    onHeightChanged: updateMask()
    onPointerInsideChanged: {
        if (pointerInside)
            hideTimer.stop()
        else if (visible)
            hideTimer.restart()
    }

    Timer {
        id: hideTimer
        interval: 5000
        repeat: false
        running: false
        onTriggered: bottomMessageDialog.hide()
    }

    // One action button: rounded on the left, square on the right.
    component ActionButton: Rectangle {
        id: action
        property alias iconSource: buttonIcon.source
        property alias text: buttonText.text
        property bool otherVisible: true
        signal clicked()

        readonly property bool hasIcon: String(buttonIcon.source) !== ""
        // The width of a button that shares the row; the text is centred in
        // it without reading the button's own width, which follows the text
        // when the button is alone (reading it would make a binding loop).
        readonly property real halfRowWidth: parent.width / 2 - Dimensions.x(60)
        readonly property int textX: hasIcon ? Dimensions.x(120)
                                             : otherVisible ? (halfRowWidth - buttonText.width) / 2 : Dimensions.x(50)

        width: otherVisible ? halfRowWidth : textX + buttonText.width + Dimensions.x(50)
        height: Dimensions.y(100)
        y: parent.height - Dimensions.y(100) - Dimensions.y(50)
        radius: Dimensions.x(10)
        color: area.containsMouse ? "#F4F4F4" : "#EEEEEE"

        Rectangle {
            x: parent.width - width
            width: Dimensions.x(40)
            height: parent.height
            color: action.color
        }

        Image {
            id: buttonIcon
            objectName: "icon"
            x: Dimensions.x(30)
            anchors.verticalCenter: parent.verticalCenter
            height: Dimensions.y(60)
            width: Dimensions.y(60)
            sourceSize.width: Dimensions.y(60)
            sourceSize.height: Dimensions.y(60)
            fillMode: Image.PreserveAspectFit
            smooth: true
            visible: action.hasIcon
        }

        Text {
            id: buttonText
            objectName: "text"
            x: action.textX
            anchors.verticalCenter: parent.verticalCenter
            font: Appearance.fontInter.regular28
            color: "#878787"
        }

        MouseArea {
            id: area
            objectName: "area"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: action.clicked()
        }
    }

    Rectangle {
        id: contentRect
        objectName: "contentRect"
        anchors.fill: parent
        color: "white"
        radius: bottomMessageDialog.windowRadius
        state: "MsgLoginState"

        // Any pointer over the notice keeps it; the buttons still get their
        // own hover and clicks.
        HoverHandler {
            id: contentHover
        }

        Image {
            id: logoImage
            objectName: "logoImage"
            x: Dimensions.x(50)
            y: Dimensions.y(50)
            height: Dimensions.y(100)
            sourceSize.height: Dimensions.y(100)
            fillMode: Image.PreserveAspectFit
            smooth: true
            source: "qrc:/images/BottomMessageDialog/Vellaro-logo.svg"
        }

        Text {
            id: infoText
            objectName: "infoText"
            x: Dimensions.x(50)
            y: Dimensions.y(200)
            width: bottomMessageDialog.width - 2 * Dimensions.x(50)
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            font: Appearance.fontInter.regular32
            color: "#787878"
            textFormat: bottomMessageDialog.formatOf(text)
        }

        ActionButton {
            id: leftButton
            objectName: "leftButton"
            x: Dimensions.x(50)
            otherVisible: rightButton.visible
            onClicked: bottomMessageDialog.leftClicked()
        }

        ActionButton {
            id: rightButton
            objectName: "rightButton"
            x: parent.width / 2 + Dimensions.x(5)
            otherVisible: leftButton.visible
            onClicked: bottomMessageDialog.rightClicked()
        }

        ButtonBase {
            id: closeButton
            objectName: "closeButton"
            width: Dimensions.x(70)
            height: Dimensions.y(70)
            x: parent.width - width - Dimensions.x(30)
            y: logoImage.y + (logoImage.height - height) / 2
            icon.source: "qrc:/images/MessageDialog/cross.svg"
            icon.width: Dimensions.x(32)
            icon.height: Dimensions.y(32)
            icon.sourceSize.width: Dimensions.x(32)
            icon.sourceSize.height: Dimensions.y(32)
            backgroundBaseColor: "transparent"
            backgroundHoverColor: "#F4F6F8"
            background.radius: Dimensions.x(10)
            mainMouseArea.onClicked: bottomMessageDialog.hide()
        }

        Rectangle {
            objectName: "frame"
            anchors.fill: parent
            color: "transparent"
            border.width: 1
            border.color: "#5100A4"
            radius: Dimensions.x(20)
        }

        states: [
            State {
                name: "MsgLoginState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(600) }
                PropertyChanges { target: leftButton; visible: true; text: qsTr("Sign up for free"); iconSource: "" }
                PropertyChanges { target: rightButton; visible: true; text: qsTr("Login"); iconSource: "" }
            },
            State {
                name: "MsgInfoState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(450) }
                PropertyChanges { target: leftButton; visible: false }
                PropertyChanges { target: rightButton; visible: false }
            },
            State {
                name: "MsgWarningState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(450) }
                PropertyChanges { target: leftButton; visible: false }
                PropertyChanges { target: rightButton; visible: false }
            },
            State {
                name: "MsgCloudState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(450) }
                PropertyChanges { target: leftButton; visible: false }
                PropertyChanges { target: rightButton; visible: false }
            },
            State {
                name: "MsgStorageState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(450) }
                PropertyChanges { target: leftButton; visible: false }
                PropertyChanges { target: rightButton; visible: false }
            },
            State {
                name: "MsgClipboardState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(600) }
                PropertyChanges { target: leftButton; visible: true; text: qsTr("Share Image"); iconSource: "" }
                PropertyChanges {
                    target: rightButton; visible: true; text: qsTr("Open Gallery")
                    iconSource: "qrc:/images/BottomMessageDialog/open-gallery.svg"
                }
            },
            State {
                name: "MsgExtLinkState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(600) }
                PropertyChanges {
                    target: leftButton; visible: true; text: qsTr("Open Link")
                    iconSource: "qrc:/images/BottomMessageDialog/open-link.svg"
                }
                PropertyChanges {
                    target: rightButton; visible: true; text: qsTr("Open Gallery")
                    iconSource: "qrc:/images/BottomMessageDialog/open-gallery.svg"
                }
            },
            State {
                name: "MsgErrorState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(450) }
                PropertyChanges { target: leftButton; visible: false }
                PropertyChanges { target: rightButton; visible: false }
            },
            State {
                name: "MsgExtVideoLinkState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(600) }
                PropertyChanges {
                    target: leftButton; visible: true; text: qsTr("Open Link")
                    iconSource: "qrc:/images/BottomMessageDialog/open-link.svg"
                }
                PropertyChanges {
                    target: rightButton; visible: true; text: qsTr("Open Local Player")
                    iconSource: "qrc:/images/BottomMessageDialog/open-gallery.svg"
                }
            },
            State {
                name: "MsgStorageWithOpenLocationState"
                PropertyChanges { target: bottomMessageDialog; height: Dimensions.y(450) }
                PropertyChanges {
                    target: leftButton; visible: true; text: qsTr("Open File Location")
                    iconSource: "qrc:/images/BottomMessageDialog/open-gallery.svg"
                }
                PropertyChanges { target: rightButton; visible: false }
            }
        ]
    }
}
