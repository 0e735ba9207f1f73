import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Layouts 1.15
import ComponentsBase 1.0
import Singletons 1.0
import Common 1.0

// The settings window. It keeps almost no state of its own: every control
// shows a property of the settings store or a controller, and every change is
// a write to the store or a call of a controller slot. Created once by the
// composition root and hidden rather than destroyed.
Window {
    id: settingsDialog
    objectName: "settingsDialog"

    property int windowRadius: Dimensions.x(20)
    // True from a click on Test Proxy until the test's result is stored, or
    // until a proxy setting is edited.
    property bool isProxyTestInProgress: false

    readonly property int headerHeight: Dimensions.y(110)

    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    width: Dimensions.x(1170)
    height: ruleHeight()
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    // The height the window has for the current panel state.
    function ruleHeight() {
        return (proxyLayout.shown ? Dimensions.y(1500) : Dimensions.y(1320)) + loginRect.height
    }

    Behavior on height {
        enabled: !dragArea.containsMouse
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }

    function openDialog() {
        show()
        raise()
        // Asked again while already open (behind an editor, say): the
        // keyboard comes along, as when it first opens.
        requestActivate()
        webcamComboBox.currentIndex = uiController.currentWebcam
        microphoneComboBox.currentIndex = appController.currentMic
    }

    function updateDialogMask() {
        if (!uiController.dwmIsCompositionEnabled)
            uiController.setDialogMask(settingsDialog, windowRadius)
    }

    function getUpdateAppStatus(id) {
        switch (id) {
        case Enums.UpdateAppStatus.NoNewVersion:
            return qsTr("No New Version")
        case Enums.UpdateAppStatus.UpdateAborted3:
        case Enums.UpdateAppStatus.UpdateAborted2:
            return qsTr("Update Aborted")
        case Enums.UpdateAppStatus.UpdateFailed:
            return qsTr("Update Failed")
        case Enums.UpdateAppStatus.UpdateApp:
            return qsTr("Update App")
        case Enums.UpdateAppStatus.Checking:
            return qsTr("Checking...")
        case Enums.UpdateAppStatus.Downloading:
            return qsTr("Downloading...")
        case Enums.UpdateAppStatus.Installing:
            return qsTr("Installing...")
        case Enums.UpdateAppStatus.NewVersionAvaliable:
            return qsTr("New Version Avaliable")
        default:
            return qsTr("Update App")
        }
    }

    // A click on a feature switch: signed out it only asks for a sign-in;
    // switching off first marks the feature as turned off by hand, so an
    // account refresh does not turn it on again.
    function toggleFeature(property, manualOffKey) {
        if (!settingsManager.is_authenticated_user) {
            appController.logIn()
            return
        }
        var current = settingsManager[property]
        if (current)
            settingsManager.writeSetting(manualOffKey, true)
        settingsManager[property] = !current
    }

    onVisibleChanged: {
        if (visible) {
            updateDialogMask()
            appController.startMicMonitor()
            appController.updateMikeList()
        } else {
            appController.stopMicMonitor()
        }
    }
    onWidthChanged: if (visible) updateDialogMask()
    onHeightChanged: if (visible) updateDialogMask()

    onActiveChanged: {
        if (active)
            appController.updateMikeList()
        else
            loginRect.hideMenu()
    }

    // A new screen may have another scale factor: take the rule's size anew.
    onScreenChanged: {
        width = Dimensions.x(1170)
        height = Qt.binding(ruleHeight)
    }

    Component.onCompleted: {
        x = (Dimensions.getAvailableWidth() - width) / 2
        y = (Dimensions.getAvailableHeight() - Dimensions.y(1750)) / 2
        Qt.callLater(appController.updateMikeList)
    }

    // The idle meter comes back once a recording has ended.
    Timer {
        id: micMonitorResumeTimer
        objectName: "micMonitorResumeTimer"
        interval: 300
        repeat: false
        onTriggered: appController.startMicMonitor()
    }

    Connections {
        target: appController
        function onVideoStateChanged(state) {
            if (state === Common.Idle && !settingsManager.muteAudio && settingsDialog.visible)
                micMonitorResumeTimer.restart()
        }
    }

    Connections {
        target: settingsManager
        function onProxyVerificationStatusChanged(status) {
            if (settingsDialog.isProxyTestInProgress
                    && (status === Common.ProxyVerificationStatus.Verified
                        || status === Common.ProxyVerificationStatus.Failed))
                settingsDialog.isProxyTestInProgress = false
        }
    }

    // The title of a row with its information button.
    component RowTitle: RowLayout {
        property alias text: title.text
        property alias info: infoButton.toolTip
        spacing: 0

        Text {
            id: title
            font: Appearance.fontInter.regular30
            color: "#1c1c1c"
        }

        ButtonBase {
            id: infoButton
            objectName: "infoButton"
            Layout.leftMargin: Dimensions.x(14)
            Layout.preferredWidth: Dimensions.x(32)
            Layout.preferredHeight: Dimensions.y(32)
            icon.width: Dimensions.x(32)
            icon.height: Dimensions.y(32)
            icon.source: "qrc:/images/SettingsDialog/information.svg"
            toolTipTimeout: 60000
        }
    }

    // The square buttons at both ends of a device row.
    component DeviceButton: ButtonBase {
        Layout.preferredWidth: Dimensions.x(90)
        Layout.preferredHeight: Dimensions.y(90)
        icon.width: Dimensions.x(50)
        icon.height: Dimensions.y(50)
        icon.sourceSize.width: Dimensions.x(50)
        icon.sourceSize.height: Dimensions.y(50)
        background.border.color: "#EFEFEF"
        background.border.width: Dimensions.x(3)
        background.radius: Dimensions.x(6)
    }

    // A green copy of the icon that rises from the bottom with the level.
    component LevelMeter: Item {
        property alias source: greenIcon.source
        property real fraction: 0
        anchors.centerIn: parent
        width: Dimensions.x(50)
        height: Dimensions.y(50)

        Item {
            objectName: "meterStrip"
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * parent.fraction
            clip: true

            Image {
                id: greenIcon
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: Dimensions.x(50)
                height: Dimensions.y(50)
                sourceSize.width: width
                sourceSize.height: height
                fillMode: Image.PreserveAspectFit
            }
        }
    }

    // A feature switch that only shows its setting: the covering area takes
    // every click, so the switch never toggles itself.
    component FeatureSwitch: Item {
        id: featureSwitch
        property alias checked: box.checked
        signal clicked()
        // The track and the knob's overhang at both ends.
        Layout.preferredWidth: Dimensions.x(75) + 2 * Dimensions.x(7)
        Layout.preferredHeight: Dimensions.y(45)

        CustomCheckBox {
            id: box
            anchors.fill: parent
        }

        MouseArea {
            objectName: "switchArea"
            anchors.fill: parent
            onClicked: featureSwitch.clicked()
        }
    }

    Rectangle {
        id: contentRect
        objectName: "contentRect"
        anchors.fill: parent
        color: "white"
        radius: settingsDialog.windowRadius
    }

    Rectangle {
        id: header
        objectName: "header"
        width: parent.width
        height: settingsDialog.headerHeight
        color: "#5100A4"
        radius: settingsDialog.windowRadius

        Item {
            id: headerStrip
            width: parent.width
            height: Dimensions.y(90)

            Image {
                objectName: "logo"
                x: Dimensions.x(45)
                anchors.verticalCenter: parent.verticalCenter
                height: Dimensions.y(55)
                sourceSize.height: Dimensions.y(55)
                fillMode: Image.PreserveAspectFit
                smooth: true
                source: "qrc:/images/ImageEditorDialog/logo-white.svg"
            }

            MouseArea {
                id: dragArea
                objectName: "dragArea"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                hoverEnabled: true
                property point offset

                onPressed: function (mouse) {
                    var p = mapToGlobal(mouse.x, mouse.y)
                    offset = Qt.point(settingsDialog.x - p.x, settingsDialog.y - p.y)
                }
                onPositionChanged: function (mouse) {
                    if (!pressed)
                        return
                    var p = mapToGlobal(mouse.x, mouse.y)
                    settingsDialog.x = p.x + offset.x
                    settingsDialog.y = p.y + offset.y
                }
            }

            ButtonBase {
                id: closeButton
                objectName: "closeButton"
                anchors.right: parent.right
                anchors.rightMargin: Dimensions.x(15)
                anchors.verticalCenter: parent.verticalCenter
                width: Dimensions.x(70)
                height: Dimensions.y(70)
                icon.width: Dimensions.x(35)
                icon.height: Dimensions.y(35)
                icon.sourceSize.width: Dimensions.x(35)
                icon.sourceSize.height: Dimensions.y(35)
                icon.source: "qrc:/images/SettingsDialog/cross.svg"
                backgroundBaseColor: "transparent"
                backgroundHoverColor: "white"
                background.opacity: 0.2
                mainMouseArea.onClicked: settingsDialog.hide()
            }
        }
    }

    ColumnLayout {
        id: mainLayout
        objectName: "mainLayout"
        anchors.top: header.bottom
        anchors.topMargin: -Dimensions.y(20)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Dimensions.y(30)
        anchors.left: parent.left
        anchors.leftMargin: Dimensions.x(85)
        anchors.right: parent.right
        anchors.rightMargin: Dimensions.x(85)
        spacing: 0

        // 1: the account box, across the whole window.
        LoginBox {
            id: loginRect
            objectName: "loginRect"
            Layout.fillWidth: true
            Layout.leftMargin: -Dimensions.x(85)
            Layout.rightMargin: -Dimensions.x(85)
            Layout.preferredHeight: height
            state: uiController.loginState === 0 ? "loginState"
                 : uiController.loginState === 1 ? "noLoginState" : "offlineState"
        }

        // 2: webcam.
        RowLayout {
            objectName: "webcamRow"
            Layout.topMargin: Dimensions.y(80)
            Layout.fillWidth: true
            spacing: Dimensions.x(10)

            DeviceButton {
                id: webcamButton
                objectName: "webcamButton"
                readonly property bool noDevice: uiController.webcamsModel.length === 0
                toolTipPointPosition: Dimensions.y(125)
                icon.source: noDevice ? "qrc:/images/SettingsDialog/webcam-disabled.svg"
                           : !settingsManager.muteCamera && uiController.currentWebcam >= 0
                             ? "qrc:/images/SettingsDialog/webcam-active.svg"
                             : "qrc:/images/SettingsDialog/webcam-deactive.svg"
                toolTip: noDevice ? qsTr("No Webcam detected")
                         : qsTr("Click to enable/disable\n the webcam by default.\nYou can change this\nsetting while recording.")
                mainMouseArea.onClicked: {
                    if (uiController.currentWebcam >= 0 && !noDevice)
                        appController.toggleCamera()
                }
            }

            CustomComboBox {
                id: webcamComboBox
                objectName: "webcamComboBox"
                Layout.fillWidth: true
                Layout.preferredHeight: Dimensions.y(90)
                model: uiController.webcamsModel
                currentIndex: -1
                enabled: !settingsManager.muteCamera
                displayText: count === 0 ? qsTr("No webcam found")
                           : uiController.currentWebcam < 0 ? qsTr("Select Webcam") : currentText
                onActivated: function (index) {
                    uiController.setCurrentWebcam(index)
                    settingsManager.writeSetting("cameradev", displayText)
                }
            }

            DeviceButton {
                objectName: "webcamRefreshButton"
                icon.source: "qrc:/images/SettingsDialog/Reload arrow.svg"
                toolTip: qsTr("Refresh device list")
                mainMouseArea.onClicked: appController.updateCameraListAndCurrentCameraIndex()
            }
        }

        // 3: microphone.
        RowLayout {
            objectName: "microphoneRow"
            Layout.topMargin: Dimensions.y(17)
            Layout.fillWidth: true
            spacing: Dimensions.x(10)

            DeviceButton {
                id: micButton
                objectName: "micButton"
                readonly property bool noDevice: appController.micsModel.length === 0
                enabled: !noDevice
                toolTipPointPosition: Dimensions.y(125)
                icon.source: noDevice ? "qrc:/images/SettingsDialog/mic-disabled.svg"
                           : settingsManager.muteAudio ? "qrc:/images/SettingsDialog/mic-deactive.svg"
                           : "qrc:/images/SettingsDialog/mic-active.svg"
                toolTip: noDevice ? qsTr("No Microphone detected")
                         : qsTr("Click to enable/disable\nmicrophone sound by default.\nYou can change this setting\nwhile recording.")
                mainMouseArea.onClicked: appController.toggleMike()

                LevelMeter {
                    id: micMeter
                    objectName: "micMeter"
                    visible: !settingsManager.muteAudio
                    source: "qrc:/images/SettingsDialog/mic-active-green.svg"
                    fraction: Math.max(0, Math.min(1, appController.micLevel / 100))
                }
            }

            CustomComboBox {
                id: microphoneComboBox
                objectName: "microphoneComboBox"
                Layout.fillWidth: true
                Layout.preferredHeight: Dimensions.y(90)
                model: appController.micsModel
                currentIndex: -1
                enabled: !settingsManager.muteAudio
                displayText: count === 0 ? qsTr("No Microphone detected")
                           : currentText === "" ? qsTr("Microphone") : currentText
                onActivated: function (index) {
                    settingsManager.writeSetting("audiodev", displayText)
                    appController.currentMic = index
                }
            }

            DeviceButton {
                objectName: "micRefreshButton"
                icon.source: "qrc:/images/SettingsDialog/Reload arrow.svg"
                toolTip: qsTr("Refresh device list")
                mainMouseArea.onClicked: appController.updateMikeList()
            }
        }

        // 4: system sound.
        RowLayout {
            objectName: "systemSoundRow"
            Layout.topMargin: Dimensions.y(17)
            Layout.fillWidth: true
            spacing: Dimensions.x(10)

            DeviceButton {
                id: sysButton
                objectName: "sysButton"
                readonly property bool noDevice: !appController.hasPlaybackAudioDevices
                toolTipPointPosition: Dimensions.y(125)
                // The setting is true while system sound is off.
                icon.source: noDevice ? "qrc:/images/SettingsDialog/volume-disabled.svg"
                           : settingsManager.systemSounds ? "qrc:/images/SettingsDialog/volume-deactive.svg"
                           : "qrc:/images/SettingsDialog/volume-active.svg"
                toolTip: noDevice ? qsTr("No Playback Device detected")
                         : qsTr("Click to enable/disable\nsystem audio by default.\nYou can change this setting\nwhile recording.")
                mainMouseArea.onClicked: appController.toggleSys()

                LevelMeter {
                    id: sysMeter
                    objectName: "sysMeter"
                    visible: !settingsManager.systemSounds
                    source: "qrc:/images/SettingsDialog/volume-active-green.svg"
                    fraction: Math.max(0.06, Math.min(1, appController.sysLevel / 100))
                }
            }

            Rectangle {
                objectName: "systemSoundLabelBox"
                Layout.fillWidth: true
                Layout.preferredHeight: Dimensions.y(90)
                color: "#F4F6F8"
                border.color: "#EFEFEF"
                border.width: Dimensions.x(3)
                radius: Dimensions.x(6)

                Text {
                    objectName: "systemSoundLabel"
                    x: Dimensions.x(20)
                    width: parent.width - Dimensions.x(40)
                    anchors.verticalCenter: parent.verticalCenter
                    font: Appearance.fontInter.regular30
                    color: "#1c1c1c"
                    elide: Text.ElideRight
                    opacity: settingsManager.systemSounds ? 0.5 : 1
                    text: appController.hasPlaybackAudioDevices ? qsTr("System sound") : qsTr("No Playback Device detected")
                }
            }

            DeviceButton {
                objectName: "sysRefreshButton"
                icon.source: "qrc:/images/SettingsDialog/Reload arrow.svg"
                toolTip: qsTr("Refresh device list")
                mainMouseArea.onClicked: {
                    appController.refreshPlaybackDevices()
                    appController.updateMikeList()
                }
            }
        }

        // 5: recording quality.
        RowLayout {
            objectName: "qualityRow"
            Layout.topMargin: Dimensions.y(65)
            Layout.fillWidth: true
            spacing: 0

            RowTitle {
                text: qsTr("Recording Quality")
                info: qsTr("Select video recording resolution.")
            }

            Item { Layout.fillWidth: true }

            Repeater {
                model: [
                    { name: "sdButton", text: "SD", value: Common.RECORDING_QUALITY_SD,
                      tip: qsTr("Output video resolution\nis limited to 1080x800") },
                    { name: "hdButton", text: "HD", value: Common.RECORDING_QUALITY_HD,
                      tip: qsTr("Output video resolution\nis limited to 1920x1080") },
                    { name: "fourKButton", text: "4K", value: Common.RECORDING_QUALITY_4K,
                      tip: qsTr("Record in UHD\nwithout any limits") }
                ]

                ImageTextTabButton {
                    objectName: modelData.name
                    Layout.leftMargin: Dimensions.x(15)
                    Layout.preferredWidth: Dimensions.x(65)
                    Layout.preferredHeight: Dimensions.y(55)
                    text: modelData.text
                    textOnly: true
                    textfont: Appearance.fontInter.regular28
                    backgroudRadius: Dimensions.x(5)
                    checkable: false
                    // Follows the stored quality; a click only asks the controller.
                    checked: settingsManager.quality === modelData.value
                    toolTip: modelData.tip
                    visible: modelData.value !== Common.RECORDING_QUALITY_4K || uiController.quality4KVisible
                    onClicked: {
                        if (modelData.value === Common.RECORDING_QUALITY_SD)
                            appController.buttonClickedSD()
                        else if (modelData.value === Common.RECORDING_QUALITY_HD)
                            appController.buttonClickedHD()
                        else
                            appController.buttonClicked4K()
                    }
                }
            }
        }

        // 6: instant share.
        RowLayout {
            objectName: "instantShareRow"
            Layout.topMargin: Dimensions.y(60)
            Layout.fillWidth: true
            spacing: 0

            RowTitle {
                text: qsTr("Instant Share Link")
                info: qsTr("When enabled your screenshots and recordings\nare uploaded in real time and you get a private\nshareable link instantly. If you don`t plan to share\nyour content with others, you can disable this\noption. You can still get shareable links on demand\nbut it may take a while due to uploading.")
            }

            Item { Layout.fillWidth: true }

            FeatureSwitch {
                id: autoUploadCheckBox
                objectName: "autoUploadCheckBox"
                checked: settingsManager.auto_upload
                onClicked: settingsDialog.toggleFeature("auto_upload", "instant_share_disabled_manually")
            }
        }

        // 7: mouse highlight.
        RowLayout {
            objectName: "mouseHighlightRow"
            Layout.topMargin: Dimensions.y(60)
            Layout.fillWidth: true
            spacing: 0

            RowTitle {
                text: qsTr("Highlight Mouse Cursor")
                info: qsTr("When enabled your mouse cursor movements will be\nhighlighted by yellow semi-transparent\nfilled circle. Each click will be visualized\nby enlarging circle.")
            }

            Item { Layout.fillWidth: true }

            FeatureSwitch {
                id: mouseHighlightCheckBox
                objectName: "mouseHighlightCheckBox"
                checked: settingsManager.mouse_highlight
                onClicked: settingsDialog.toggleFeature("mouse_highlight", "mouse_highlight_disabled_manually")
            }
        }

        // 8: proxy.
        ProxyRow {
            id: proxyRow
            objectName: "proxyRow"
            Layout.topMargin: Dimensions.y(60)
            Layout.fillWidth: true
            dialog: settingsDialog
            panel: proxyLayout
        }

        // 9: takes the rest, and the panel's room while it is shown.
        Item {
            objectName: "filler"
            Layout.fillHeight: true
        }

        // 10: shortcut title.
        RowLayout {
            objectName: "shortcutTitleRow"
            Layout.topMargin: Dimensions.y(60)
            Layout.fillWidth: true
            spacing: 0

            RowTitle {
                text: qsTr("Shortcut Start/Stop Capture")
                info: qsTr("Press these keys together to launch Vellaro.\nTo set a new shortcut, click in the box below and\nhold down the desired keys.")
            }

            Item { Layout.fillWidth: true }
        }

        // 11: the shortcut field.
        ShortcutField {
            id: shortcutField
            objectName: "shortcutField"
            Layout.topMargin: Dimensions.y(25)
            Layout.fillWidth: true
            Layout.preferredHeight: height
            shortcutText: appController.keySequence
            onShortcutChanged: function (newShortcut) { appController.setKeySequence(newShortcut) }
            onResetToDefault: appController.resetShortcutToDefault()
            onEditingStarted: appController.keySequenceEditingStarted()
            onEditingFinished: appController.keySequenceEditingFinished()
        }

        // 12: update and report.
        RowLayout {
            objectName: "updateRow"
            Layout.topMargin: Dimensions.y(60)
            Layout.fillWidth: true
            spacing: 0

            ButtonBase {
                id: updateButton
                objectName: "updateButton"
                readonly property int status: uiController.updateAppStatus
                readonly property bool busy: status === Enums.UpdateAppStatus.Checking
                                             || status === Enums.UpdateAppStatus.Downloading
                                             || status === Enums.UpdateAppStatus.Installing
                Layout.preferredWidth: statusText.implicitWidth + Dimensions.x(50)
                Layout.preferredHeight: Dimensions.y(70)
                background.radius: Dimensions.x(6)
                backgroundBaseColor: "#5100a4"
                backgroundHoverColor: "#683de3"
                toolTip: busy ? qsTr("Cancel update") : ""
                mainMouseArea.onClicked: appController.forceInstallUpdate()

                Text {
                    id: statusText
                    objectName: "statusText"
                    anchors.centerIn: parent
                    font: Appearance.fontInter.regular26
                    color: "white"
                    text: settingsDialog.getUpdateAppStatus(uiController.updateAppStatus)
                }
            }

            Item { Layout.fillWidth: true }

            ButtonBase {
                id: reportBugButton
                objectName: "reportBugButton"
                Layout.preferredWidth: Dimensions.x(250)
                Layout.preferredHeight: Dimensions.y(70)
                backgroundBaseColor: "white"
                background.border.color: "#1c1c1c"
                background.border.width: Dimensions.x(3)
                background.radius: Dimensions.x(6)
                mainMouseArea.onClicked: {
                    messageDialog.callback = function () { appController.sendLogsFvUpdater() }
                    messageDialog.openDialog(qsTr("Sending debug logs"),
                                             qsTr("Are you sure you want to send debug logs to Vellaro`s support team?"))
                }

                Image {
                    x: Dimensions.x(25)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Dimensions.x(25)
                    height: Dimensions.y(25)
                    sourceSize.width: width
                    sourceSize.height: height
                    source: "qrc:/images/SettingsDialog/report-bug"
                }

                Text {
                    x: Dimensions.x(65)
                    width: parent.width - Dimensions.x(65) - Dimensions.x(25)
                    anchors.verticalCenter: parent.verticalCenter
                    font: Appearance.fontInter.regular26
                    color: "#1c1c1c"
                    text: qsTr("REPORT BUG")
                }
            }
        }

        // 13: version.
        RowLayout {
            objectName: "versionRow"
            Layout.topMargin: Dimensions.y(20)
            Layout.fillWidth: true
            spacing: Dimensions.x(3)

            Text {
                font: Appearance.fontInter.regular26
                color: "#1c1c1c"
                text: qsTr("Current Version: ")
            }

            Text {
                objectName: "versionText"
                font: Appearance.fontInter.regular26
                color: "#1c1c1c"
                textFormat: Text.AutoText
                text: uiController.version
                onLinkActivated: function (link) { Qt.openUrlExternally(link) }
            }

            Item { Layout.fillWidth: true }
        }
    }

    ProxyPanel {
        id: proxyLayout
        objectName: "proxyLayout"
        y: settingsDialog.headerHeight + Dimensions.y(865) + loginRect.height
        x: Dimensions.x(85)
        width: parent.width - 2 * Dimensions.x(85)
        dialog: settingsDialog
    }

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: "#5100A4"
        radius: settingsDialog.windowRadius
    }
}
