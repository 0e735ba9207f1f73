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

    // The type and port columns keep their design widths where their texts
    // fit and grow just enough where they would not (the longest type name,
    // a five-digit port); the user name and password share what is left.
    readonly property string widestPort: "65535"
    readonly property int typeColumnWidth: {
        const names = uiController.proxysModel
        let widest = 0
        for (let i = 0; i < names.length; ++i)
            widest = Math.max(widest, Math.ceil(typeMetrics.advanceWidth(names[i])))
        const text = proxyTypeComboBox.contentItem
        const needed = widest + 1 + text.leftPadding + text.rightPadding
                + proxyTypeComboBox.leftPadding + proxyTypeComboBox.rightPadding
        return Math.max(Dimensions.x(180), needed)
    }
    readonly property int portColumnWidth: {
        // The text, the cursor after it, and the field's inner margins.
        const needed = Math.ceil(portMetrics.advanceWidth(widestPort)) + 2 + 2 * Dimensions.x(10)
        return Math.max(Dimensions.x(99), needed)
    }

    FontMetrics {
        id: typeMetrics
        font: proxyTypeComboBox.font
    }

    FontMetrics {
        id: portMetrics
        font: portField.input.font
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
        Layout.preferredWidth: proxyLayout.typeColumnWidth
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
        Layout.preferredWidth: proxyLayout.portColumnWidth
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
