import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import ComponentsBase 1.0
import Singletons 1.0
import Common 1.0
import ViewModel 1.0

// The control bar of a recording: stop, microphone (a click opens the volume
// popup, a double click mutes), system sound, webcam, and the elapsed time,
// replaced by busy dots while the controller is busy.
Window {
    id: videoRecordingMenu
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    width: mainLayout.implicitWidth
    height: Dimensions.y(170)
    minimumWidth: width
    minimumHeight: Dimensions.y(170)
    maximumHeight: Dimensions.y(170)

    property int windowRadius: Dimensions.x(20)
    property var helpToolTip
    property var vm
    property var micSliderPopup

    readonly property string iconFolder: "qrc:/images/VideoRecordingDialog/"
    readonly property int popupValue: micSliderPopup ? micSliderPopup.sliderValue : 0
    readonly property bool hasMics: appController.micsModel.length > 0
    readonly property bool hasWebcams: uiController.webcamsModel.length > 0
    readonly property bool webcamOn: !settingsManager.muteCamera && uiController.currentWebcam >= 0

    readonly property string micIcon: !hasMics ? "mic-disabled.svg"
                                               : (popupValue === 0 || settingsManager.muteAudio)
                                                 ? "mic-inactive.svg" : "mic.svg"
    readonly property string volumeIcon: !appController.hasPlaybackAudioDevices ? "volume-disabled.svg"
                                         : settingsManager.systemSounds ? "volume-inactive.svg"
                                                                        : "volume.svg"
    readonly property string webcamIcon: !hasWebcams ? "webcam-disabled.svg"
                                         : webcamOn ? "webcam.svg" : "webcam-inactive.svg"

    Behavior on width {
        NumberAnimation {
            duration: 50
            easing.type: Easing.InOutQuad
        }
    }

    function hideAllPopup() {
        if (micSliderPopup)
            micSliderPopup.hide()
    }

    // The tooltip opens on the side of the bar away from the recorded area.
    function showHelpToolTip(text, posX, posY, itemWidth, itemHeight) {
        if (!helpToolTip)
            return
        if (vm && vm.side === VideoViewModel.BOTTOM)
            helpToolTip.showToolTipBottom(text, posX, posY, itemWidth, itemHeight)
        else
            helpToolTip.showToolTip(text, posX, posY, itemWidth)
    }

    function hideHelpToolTip() {
        if (helpToolTip)
            helpToolTip.hideToolTip()
    }

    function stopToolTip() {
        return "Stop recording (" + appController.keySequence + ")"
    }

    function micToolTip() {
        if (!hasMics)
            return "No Microphone detected"
        return "Single click to control the\nmicrophone input volume\n\nDouble click to mute/unmute\nthe microphone"
    }

    function volumeToolTip() {
        if (!appController.hasPlaybackAudioDevices)
            return "No Playback Device detected"
        return settingsManager.systemSounds ? "Start System Audio recording" : "Stop System Audio recording"
    }

    function webcamToolTip() {
        if (!hasWebcams)
            return "No Webcam detected"
        return settingsManager.muteCamera ? "Start Webcam recording" : "Stop Webcam recording"
    }

    function dblClick() {
        hideAllPopup()
        appController.toggleMike()
    }

    // Opens the popup at the button's left edge, on the side towards the
    // recorded area, or closes it when open.
    function singleClick() {
        if (!micSliderPopup)
            return
        if (micSliderPopup.visible) {
            hideAllPopup()
            return
        }
        hideAllPopup()
        var topLeft = micButton.mapToGlobal(0, 0)
        micSliderPopup.x = topLeft.x
        if (vm && vm.side === VideoViewModel.TOP)
            micSliderPopup.y = topLeft.y + micButton.height
        else
            micSliderPopup.y = topLeft.y - micSliderPopup.height
        micSliderPopup.show()
    }

    function updateMask() {
        if (visible && !uiController.dwmIsCompositionEnabled)
            uiController.setDialogMask(videoRecordingMenu, windowRadius)
    }

    // A tooltip of the bar goes with it.
    onVisibleChanged: {
        if (!visible)
            hideHelpToolTip()
        updateMask()
    }
    onWidthChanged: updateMask()
    onHeightChanged: updateMask()

    // One button of the bar. The hover handler sits on the slot, not on the
    // button, so a disabled button still explains itself.
    component BarButton: Item {
        id: slot

        property alias button: button
        property alias icon: icon
        property alias background: background
        property int iconHeight
        property string iconName
        property string toolTipText

        signal clicked()

        Layout.preferredWidth: Dimensions.x(125)
        Layout.preferredHeight: Dimensions.y(125)

        Button {
            id: button
            anchors.fill: parent
            hoverEnabled: true
            topPadding: 0
            bottomPadding: 0
            text: ""
            onClicked: slot.clicked()

            background: Rectangle {
                id: background
                color: button.hovered ? "#F3E8FF" : "white"
                radius: Dimensions.x(10)
                border.color: "#EAEAEA"
                border.width: Dimensions.x(5)
            }

            contentItem: Item {
                Image {
                    id: icon
                    objectName: "icon"
                    anchors.centerIn: parent
                    height: slot.iconHeight
                    width: height
                    sourceSize.height: height
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    source: videoRecordingMenu.iconFolder + slot.iconName
                }
            }
        }

        HoverHandler {
            id: hover
            onHoveredChanged: {
                if (hovered) {
                    var topLeft = slot.mapToGlobal(0, 0)
                    videoRecordingMenu.showHelpToolTip(slot.toolTipText, topLeft.x, topLeft.y,
                                                       slot.width, slot.height)
                } else {
                    videoRecordingMenu.hideHelpToolTip()
                }
            }
        }
    }

    // The icon filling with green from the bottom in proportion to a level
    // (0 to 100), never below 6 %.
    component LevelMeter: Item {
        id: meter

        property Item icon
        property int level: 0
        property string greenSource
        property string plainSource

        anchors.centerIn: icon
        width: icon.width
        height: icon.height
        z: 10

        Item {
            objectName: "levelClip"
            anchors.bottom: parent.bottom
            width: meter.icon.width
            height: meter.icon.height * Math.max(0.06, Math.min(1.0, Math.max(0.0, meter.level / 100)))
            clip: true

            Image {
                objectName: "levelImage"
                anchors.bottom: parent.bottom
                width: meter.icon.width
                height: meter.icon.height
                sourceSize.height: height
                fillMode: Image.PreserveAspectFit
                smooth: true
                opacity: 0.85
                source: meter.greenSource
                onStatusChanged: {
                    if (status === Image.Error)
                        source = meter.plainSource
                }
            }
        }
    }

    Rectangle {
        id: body
        anchors.fill: parent
        color: "white"
        radius: Dimensions.x(20)

        RowLayout {
            id: mainLayout
            objectName: "mainLayout"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            BarButton {
                id: stopButton
                objectName: "stopButton"
                Layout.leftMargin: Dimensions.x(50)
                iconHeight: Dimensions.y(55)
                iconName: "stop-record.svg"
                toolTipText: videoRecordingMenu.stopToolTip()
                onClicked: {
                    videoRecordingMenu.hideAllPopup()
                    appController.toggleRecordingSkin()
                }
            }

            BarButton {
                id: micButton
                objectName: "micButton"
                Layout.leftMargin: Dimensions.x(24)
                iconHeight: Dimensions.y(75)
                iconName: videoRecordingMenu.micIcon
                toolTipText: videoRecordingMenu.micToolTip()
                button.enabled: videoRecordingMenu.hasMics

                // The volume, as a level rising from the bottom of the button.
                Rectangle {
                    objectName: "volumeFill"
                    parent: micButton.background
                    visible: videoRecordingMenu.hasMics
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: parent.height * videoRecordingMenu.popupValue / 299
                    color: "#D4D6FD"
                    radius: Dimensions.x(10)
                }

                LevelMeter {
                    objectName: "micLevelMeter"
                    parent: micButton.icon.parent
                    icon: micButton.icon
                    visible: !settingsManager.muteAudio
                    level: appController.micLevel
                    greenSource: videoRecordingMenu.iconFolder + "mic-green.svg"
                    plainSource: videoRecordingMenu.iconFolder + "mic.svg"
                }

                // Tells a single click from a double click: a single click
                // acts when no second click came within 300 ms.
                MouseArea {
                    objectName: "micClickArea"
                    parent: micButton.button
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton
                    onClicked: {
                        if (clickTimer.running) {
                            clickTimer.stop()
                            videoRecordingMenu.dblClick()
                        } else {
                            clickTimer.restart()
                        }
                    }
                }

                Timer {
                    id: clickTimer
                    objectName: "clickTimer"
                    interval: 300
                    repeat: false
                    onTriggered: videoRecordingMenu.singleClick()
                }
            }

            BarButton {
                id: volumeOffButton
                objectName: "volumeOffButton"
                Layout.leftMargin: Dimensions.x(24)
                iconHeight: Dimensions.y(70)
                iconName: videoRecordingMenu.volumeIcon
                toolTipText: videoRecordingMenu.volumeToolTip()
                onClicked: {
                    videoRecordingMenu.hideAllPopup()
                    appController.toggleSys()
                }

                LevelMeter {
                    objectName: "sysLevelMeter"
                    parent: volumeOffButton.icon.parent
                    icon: volumeOffButton.icon
                    visible: !settingsManager.systemSounds
                    level: appController.sysLevel
                    greenSource: videoRecordingMenu.iconFolder + "volume-green.svg"
                    plainSource: videoRecordingMenu.iconFolder + "volume.svg"
                }
            }

            BarButton {
                id: webcamButton
                objectName: "webcamButton"
                Layout.leftMargin: Dimensions.x(24)
                iconHeight: Dimensions.y(70)
                iconName: videoRecordingMenu.webcamIcon
                toolTipText: videoRecordingMenu.webcamToolTip()
                button.enabled: uiController.currentWebcam >= 0 && videoRecordingMenu.hasWebcams
                onClicked: {
                    appController.toggleCamera()
                    videoRecordingMenu.hideAllPopup()
                }
            }

            // The bar grows only when the time text crosses a whole step.
            Item {
                id: timeArea
                objectName: "timeArea"
                Layout.leftMargin: Dimensions.x(50)
                Layout.rightMargin: Dimensions.x(50)
                Layout.preferredWidth: Math.max(Math.ceil(timerText.width / Dimensions.x(100)) * Dimensions.x(100),
                                                dotsBusyRec.width)
                Layout.preferredHeight: Dimensions.y(50)

                Text {
                    id: timerText
                    objectName: "timerText"
                    anchors.centerIn: parent
                    text: uiController.recTime
                    font: Appearance.fontInter.regular60
                    color: "#000000"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    visible: appController.videoState === Common.Recording
                }

                DotsBusyRec {
                    id: dotsBusyRec
                    objectName: "dotsBusyRec"
                    anchors.centerIn: parent
                    width: Dimensions.x(100)
                    height: Dimensions.y(50)
                    pointXMinDiameter: Dimensions.x(16)
                    pointXMaxDiameter: Dimensions.x(24)
                    pointYMinDiameter: Dimensions.y(16)
                    pointYMaxDiameter: Dimensions.y(24)
                    pointsColor: "black"
                    visible: appController.videoState === Common.Busy
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: Dimensions.x(20)
        border.width: 1
        border.color: "#5100A4"
    }
}
