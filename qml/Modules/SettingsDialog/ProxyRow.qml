import QtQuick 2.15
import QtQuick.Layouts 1.15
import ComponentsBase 1.0
import Singletons 1.0
import Common 1.0

// The "Use a Proxy Server" row: Test Proxy, the cog that shows the panel, and
// the switch that puts the proxy into use. A proxy can be switched on only
// after a successful test of exactly the stored values.
RowLayout {
    id: proxyRow

    // The settings window: holds isProxyTestInProgress.
    property var dialog
    // The panel the cog shows and hides.
    property var panel

    readonly property bool verified: settingsManager.proxyVerificationStatus === Common.ProxyVerificationStatus.Verified

    spacing: 0

    Text {
        objectName: "proxyTitle"
        text: qsTr("Use a Proxy Server")
        font: Appearance.fontInter.regular30
        color: "#1c1c1c"
    }

    ButtonBase {
        objectName: "proxyInfoButton"
        Layout.leftMargin: Dimensions.x(14)
        Layout.preferredWidth: Dimensions.x(32)
        Layout.preferredHeight: Dimensions.y(32)
        icon.width: Dimensions.x(32)
        icon.height: Dimensions.y(32)
        icon.source: "qrc:/images/SettingsDialog/information.svg"
        toolTipTimeout: 60000
        toolTip: qsTr("You may need to use this setting if you`re on a\nrestricted network. Your network administrator\nshould be able to help")
    }

    Item { Layout.fillWidth: true }

    ButtonBase {
        id: testProxyButton
        objectName: "testProxyButton"
        Layout.rightMargin: Dimensions.x(14)
        Layout.preferredWidth: Dimensions.x(165)
        Layout.preferredHeight: Dimensions.y(45)
        visible: settingsManager.server !== "" && settingsManager.port !== "" && !proxyRow.verified
        enabled: !proxyRow.dialog.isProxyTestInProgress
        backgroundBaseColor: "white"
        backgroundHoverColor: enabled ? "#F3E8FF" : "white"
        background.radius: Dimensions.x(5)
        background.border.width: Dimensions.x(3)
        background.border.color: enabled ? "#5100A3" : "#d7d7d7"

        Text {
            objectName: "testProxyText"
            anchors.centerIn: parent
            visible: !proxyRow.dialog.isProxyTestInProgress
            text: qsTr("Test Proxy")
            font: Appearance.fontInter.regular26
            color: "#666666"
        }

        DotsBusyRec {
            objectName: "testProxyBusy"
            anchors.centerIn: parent
            width: Dimensions.x(50)
            height: Dimensions.y(45)
            visible: proxyRow.dialog.isProxyTestInProgress
            pointXMinDiameter: Dimensions.x(6)
            pointXMaxDiameter: Dimensions.x(10)
            pointYMinDiameter: Dimensions.y(6)
            pointYMaxDiameter: Dimensions.y(10)
            pointsColor: "#5100A3"
        }

        mainMouseArea.onClicked: {
            proxyRow.dialog.isProxyTestInProgress = true
            appController.testProxyConnection()
        }
    }

    ButtonBase {
        id: proxySettingsButton
        objectName: "proxySettingsButton"
        Layout.preferredWidth: Dimensions.x(35)
        Layout.preferredHeight: Dimensions.y(35)
        icon.width: Dimensions.x(35)
        icon.height: Dimensions.y(35)
        icon.source: "qrc:/images/tray/Vellaro-Extra-Assets_0003_Font-Awesome-cog.png"
        toolTipTimeout: 60000
        // The click answers the question the tip asks; left up, the tip would
        // cover the rows below (the mouse highlight switch) for a minute.
        // It comes back once the pointer has left the button.
        property bool tipDismissed: false
        toolTip: tipDismissed ? "" : qsTr("Configure proxy settings")
        mainMouseArea.onClicked: {
            tipDismissed = true
            proxyRow.panel.shown = !proxyRow.panel.shown
        }
        mainMouseArea.onContainsMouseChanged: {
            if (!mainMouseArea.containsMouse)
                tipDismissed = false
        }
    }

    CustomCheckBox {
        id: useProxyServerCheckBox
        objectName: "useProxyServerCheckBox"
        // The track and the knob's overhang at both ends.
        Layout.preferredWidth: Dimensions.x(75) + 2 * Dimensions.x(7)
        Layout.preferredHeight: Dimensions.y(45)
        enabled: proxyRow.verified
        checked: settingsManager.enableProxy
        onCheckedChanged: settingsManager.enableProxy = checked
        // A click sets `checked` itself, which would end the binding: put it
        // back so the switch keeps following the setting (an edit turns the
        // proxy off behind it).
        onToggled: checked = Qt.binding(function () { return settingsManager.enableProxy })
    }
}
