import QtQuick 2.15
import QtQuick.Controls 2.15

// The account menu under the account box's menu button. The entries shown
// follow the box's state; every entry closes the menu before it acts.
Popup {
    id: root

    property string state: "noLoginState"
    property int borderMargin: Dimensions.x(1)
    property int menuRadius: Dimensions.x(15)
    // The corner radius of the settings window the menu opens over.
    property int windowRadius: Dimensions.x(20)

    readonly property bool signedIn: state === "loginState"

    width: Dimensions.x(450)
    height: entries.height + 2 * menuRadius + 2 * borderMargin
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    topPadding: 0
    bottomPadding: 0
    leftPadding: 0
    rightPadding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0

    // Closes the menu, then runs the entry's action.
    function choose(action) {
        close()
        action()
    }

    background: Rectangle {
        objectName: "menuFrame"
        color: "transparent"
        border.width: 1
        border.color: "#5100A4"
        radius: root.windowRadius
    }

    contentItem: Item {
        Rectangle {
            id: inner
            objectName: "menuInner"
            anchors.fill: parent
            anchors.margins: root.borderMargin
            color: "white"
            radius: root.menuRadius

            Column {
                id: entries
                objectName: "menuEntries"
                y: root.menuRadius
                width: parent.width
                spacing: 0

                SettingsMenuDelegate {
                    objectName: "contactUs"
                    width: parent.width
                    caption: qsTr("Contact Us")
                    image: "qrc:/images/SettingsDialog/home.svg"
                    mainMouseArea.onClicked: root.choose(function () {
                        Qt.openUrlExternally(uiController.contactPageUrl())
                    })
                }
                SettingsMenuDelegate {
                    objectName: "refreshAccount"
                    width: parent.width
                    visible: root.signedIn
                    caption: qsTr("Refresh Account Info")
                    image: "qrc:/images/SettingsDialog/Reload arrow.svg"
                    mainMouseArea.onClicked: root.choose(function () { appController.refreshAccount() })
                }
                SettingsMenuDelegate {
                    objectName: "signupFree"
                    width: parent.width
                    visible: !root.signedIn
                    caption: qsTr("Sign up for free")
                    image: "qrc:/images/SettingsDialog/signup-free.svg"
                    mainMouseArea.onClicked: root.choose(function () { appController.signUp() })
                }
                SettingsMenuDelegate {
                    objectName: "login"
                    width: parent.width
                    visible: !root.signedIn
                    caption: qsTr("Login")
                    image: "qrc:/images/SettingsDialog/login.svg"
                    mainMouseArea.onClicked: root.choose(function () { appController.logIn() })
                }
                SettingsMenuDelegate {
                    objectName: "logout"
                    width: parent.width
                    visible: root.signedIn
                    caption: qsTr("Log Out")
                    image: "qrc:/images/SettingsDialog/logout-menu.svg"
                    mainMouseArea.onClicked: root.choose(function () { appController.logOut() })
                }
                SettingsMenuDelegate {
                    objectName: "quit"
                    width: parent.width
                    caption: qsTr("Quit Vellaro")
                    image: "qrc:/images/SettingsDialog/quit.svg"
                    mainMouseArea.onClicked: root.choose(function () { appController.quit() })
                }
            }
        }
    }
}
