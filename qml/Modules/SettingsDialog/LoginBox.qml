import QtQuick 2.15
import QtQuick.Controls 2.15
import ComponentsBase 1.0
import Singletons 1.0
import "AccountMessage.js" as AccountMessage

// The account band at the top of the settings window: not signed in, signed
// in (with the service's account message as rows) or offline, and the menu
// button in the top-right corner. It only shows the account state and
// forwards clicks to the controller.
Rectangle {
    id: root

    property alias menuPopup: menu
    property int maxHeight: Dimensions.y(360)
    // The row texts of the current account message.
    property var messageRows: []
    // The state last shown: the first state, set while the box is made, is
    // applied once, whether or not a change was announced for it.
    property string shownState: ""

    function hideMenu() {
        menu.close()
    }

    function updateXmlQML() {
        console.log("Login info: updateXmlQML")
        messageRows = AccountMessage.rowTexts(uiController.xmlMessage)
    }

    function applyState() {
        if (state === "")
            return
        shownState = state
        console.log("Login state: " + state)
        updateXmlQML()
    }

    color: "#F4F6F8"
    height: state === "loginState" ? loginItem.height
          : state === "offlineState" ? Dimensions.y(400)
          : Dimensions.y(560)

    states: [
        State { name: "noLoginState" },
        State { name: "loginState" },
        State { name: "offlineState" }
    ]

    onStateChanged: applyState()
    Component.onCompleted: {
        if (shownState !== state)
            applyState()
    }

    Connections {
        target: uiController
        function onXmlMessageChanged() { root.updateXmlQML() }
    }

    // A text button of the panels.
    component PanelButton: ButtonBase {
        id: button
        property alias text: label.text
        property alias textColor: label.color
        signal clicked()

        height: Dimensions.y(75)
        background.radius: Dimensions.x(6)
        mainMouseArea.onClicked: button.clicked()

        Text {
            id: label
            objectName: "label"
            anchors.centerIn: parent
            font: Appearance.fontInter.regular26
        }
    }

    Item {
        id: noLoginItem
        objectName: "noLoginItem"
        anchors.fill: parent
        visible: root.state === "noLoginState"

        Text {
            objectName: "noLoginTitle"
            x: Dimensions.x(55)
            y: Dimensions.y(55)
            text: qsTr("YOU ARE NOT LOGGED IN.")
            font: Appearance.fontInter.regularBold35
            color: "black"
        }

        PanelButton {
            id: registerButton
            objectName: "registerButton"
            x: Dimensions.x(55)
            y: root.height - Dimensions.y(75) - Dimensions.y(45)
            width: Dimensions.x(450)
            backgroundBaseColor: "#683DE3"
            backgroundHoverColor: "#9585E2"
            text: qsTr("Register For Free")
            textColor: "white"
            onClicked: appController.signUp()
        }

        PanelButton {
            id: signInButton
            objectName: "signInButton"
            x: Dimensions.x(55) + Dimensions.x(450) + Dimensions.x(55)
            y: registerButton.y
            width: Dimensions.x(450)
            background.border.width: Dimensions.x(3)
            background.border.color: "#E0E0E0"
            backgroundBaseColor: "white"
            text: qsTr("Sign In")
            textColor: "#5F6060"
            onClicked: appController.logIn()
        }
    }

    Item {
        id: loginItem
        objectName: "loginItem"
        width: root.width
        height: Dimensions.y(150) + contentArea.height
        visible: root.state === "loginState"

        Text {
            id: loggedInLabel
            objectName: "loggedInLabel"
            x: Dimensions.x(80)
            y: Dimensions.y(70)
            text: qsTr("LOGGED IN AS:")
            font: Appearance.fontInter.regular30
            color: "#5100a4"
        }

        Text {
            objectName: "loginName"
            anchors.left: loggedInLabel.right
            anchors.leftMargin: Dimensions.x(10)
            anchors.verticalCenter: loggedInLabel.verticalCenter
            width: Math.max(0, root.width - x - Dimensions.x(55) - Dimensions.x(55) - Dimensions.x(10))
            elide: Text.ElideRight
            text: settingsManager.login
            textFormat: Text.PlainText
            font: Appearance.fontInter.medium30
            color: "#5100a4"
        }

        // The account message's rows, scrolled when they need more than
        // maxHeight.
        Flickable {
            id: contentArea
            objectName: "contentArea"
            y: Dimensions.y(150)
            width: root.width
            height: Math.min(rowsColumn.height, root.maxHeight)
            contentWidth: width
            contentHeight: rowsColumn.height
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: contentArea.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            Column {
                id: rowsColumn
                objectName: "rowsColumn"
                x: Dimensions.x(80)
                spacing: Dimensions.y(20)
                // No rows: no height, not even the trailing spacing.
                height: rowsRepeater.count > 0 ? implicitHeight + Dimensions.y(40) : 0

                Repeater {
                    id: rowsRepeater
                    objectName: "rowsRepeater"
                    model: root.messageRows
                    delegate: CheckSignDelegate {
                        caption: modelData
                    }
                }
            }
        }
    }

    Item {
        id: offlineItem
        objectName: "offlineItem"
        width: root.width
        height: Dimensions.y(400)
        visible: root.state === "offlineState"

        Image {
            objectName: "offlineImage"
            x: Dimensions.x(70)
            y: Dimensions.y(70)
            width: Dimensions.x(140)
            height: Dimensions.y(140)
            sourceSize.width: Dimensions.x(140)
            sourceSize.height: Dimensions.y(140)
            fillMode: Image.PreserveAspectFit
            smooth: true
            source: "qrc:/images/SettingsDialog/offline.svg"
        }

        Text {
            objectName: "offlineTitle"
            x: Dimensions.x(260)
            y: Dimensions.y(70)
            text: qsTr("VELLARO IS CURRENTLY OFFLINE")
            font: Appearance.fontInter.medium30
            color: "#5100a4"
        }

        Text {
            objectName: "offlineText"
            x: Dimensions.x(260)
            y: Dimensions.y(150)
            text: qsTr("Please check your internet connection and\ntry to reconnect.")
            font: Appearance.fontInter.regular26
            color: "#797A7A"
        }

        PanelButton {
            objectName: "refreshButton"
            x: Dimensions.x(260)
            y: Dimensions.y(270)
            width: Dimensions.x(270)
            backgroundBaseColor: "#683DE3"
            backgroundHoverColor: "#9585E2"
            text: qsTr("Refresh")
            textColor: "white"
            onClicked: appController.refreshOffline()
        }
    }

    Image {
        id: menuButton
        objectName: "menuButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: Dimensions.y(85)
        anchors.rightMargin: Dimensions.y(55)
        width: Dimensions.x(55)
        height: Dimensions.y(55)
        sourceSize.width: Dimensions.x(55)
        sourceSize.height: Dimensions.y(55)
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: menu.visible ? "qrc:/images/SettingsDialog/open-menu.svg"
                             : "qrc:/images/SettingsDialog/closed-menu.svg"

        MouseArea {
            objectName: "menuButtonArea"
            anchors.fill: parent
            onClicked: {
                if (menu.visible) {
                    menu.close()
                    return
                }
                menu.x = -menu.width + 2 * menu.borderMargin + menuButton.width
                menu.y = menuButton.height
                menu.open()
            }
        }

        MenuPopup {
            id: menu
            objectName: "menuPopup"
            width: Dimensions.x(480)
            state: root.state
        }
    }
}
