import QtQuick 2.15
import QtQuick.Layouts 1.15
import ComponentsBase 1.0
import Singletons 1.0
import Common 1.0

// The proxy fields, over the window's content below the proxy row. Every
// edit is stored at once and withdraws the verification, which takes the
// proxy out of use until the new values pass a test.
RowLayout {
    id: proxyLayout

    // The settings window: holds isProxyTestInProgress.
    property var dialog
    // Toggled by the cog button; hidden in every new run.
    property bool shown: false

    visible: shown
    // Fades in when shown; hiding takes it away at once (it is invisible
    // while the opacity falls).
    opacity: shown ? 1 : 0
    spacing: Dimensions.x(14)

    Behavior on opacity {
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }

    function onSettingsChanged() {
        settingsManager.proxyVerificationStatus = Common.ProxyVerificationStatus.Untested
        settingsManager.enableProxy = false
        proxyLayout.dialog.isProxyTestInProgress = false
    }

    // A text field that stores each change that differs from its setting
    // (a binding refreshing the field writes nothing).
    component ProxyField: ColumnLayout {
        id: field
        property string label
        property string value
        property bool masked: false
        property alias input: box.textInput
        signal edited(string text)

        spacing: Dimensions.y(21)

        Text {
            text: field.label
            font: Appearance.fontInter.regular30
            color: "#1c1c1c"
        }

        CustomTextInput {
            id: box
            Layout.fillWidth: true
            Layout.preferredHeight: Dimensions.y(65)
            textInput.text: field.value
            textInput.echoMode: field.masked ? TextInput.Password : TextInput.Normal
        }

        Connections {
            target: box.textInput
            function onTextChanged() {
                if (box.textInput.text !== field.value)
                    field.edited(box.textInput.text)
            }
        }
    }

    ProxyField {
        id: serverField
        objectName: "proxyServerField"
        // Fixed: a column whose field fills it would otherwise take a share
        // of the free width.
        Layout.fillWidth: false
        Layout.preferredWidth: Dimensions.x(210)
        label: qsTr("Proxy Server")
        value: settingsManager.server
        onEdited: function (text) {
            settingsManager.server = text
            proxyLayout.onSettingsChanged()
        }
    }

    ColumnLayout {
        Layout.fillWidth: false
        Layout.preferredWidth: Dimensions.x(180)
        spacing: Dimensions.y(21)

        Text {
            text: qsTr("Type")
            font: Appearance.fontInter.regular30
            color: "#1c1c1c"
        }

        CustomComboBox {
            id: proxyTypeComboBox
            objectName: "proxyTypeComboBox"
            Layout.fillWidth: true
            Layout.preferredHeight: Dimensions.y(65)
            font: Appearance.fontInter.regular28
            model: uiController.proxysModel
            currentIndex: settingsManager.currentProxy
            onActivated: function (index) {
                // The choice ends the binding; it follows the setting again.
                currentIndex = Qt.binding(function () { return settingsManager.currentProxy })
                if (index === settingsManager.currentProxy)
                    return
                settingsManager.currentProxy = index
                proxyLayout.onSettingsChanged()
            }
        }
    }

    ProxyField {
        id: portField
        objectName: "proxyPortField"
        Layout.fillWidth: false
        Layout.preferredWidth: Dimensions.x(99)
        label: qsTr("Port")
        value: settingsManager.port
        onEdited: function (text) {
            settingsManager.port = text
            proxyLayout.onSettingsChanged()
        }
    }

    ProxyField {
        id: nameField
        objectName: "proxyNameField"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: qsTr("User Name")
        value: settingsManager.name
        onEdited: function (text) {
            settingsManager.name = text
            proxyLayout.onSettingsChanged()
        }
    }

    ProxyField {
        id: passwordField
        objectName: "proxyPasswordField"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        label: qsTr("Password")
        value: settingsManager.pas
        masked: true
        onEdited: function (text) {
            settingsManager.pas = text
            proxyLayout.onSettingsChanged()
        }
    }
}
