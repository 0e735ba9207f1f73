import QtQuick 2.15
import QtQuick.Shapes 1.15
import ComponentsBase 1.0
import Singletons 1.0
import Common 1.0
import ViewModel 1.0

// The content of the floating panel: the expanded layer of buttons and the
// collapsed strip (time, record dot, logo), cross-fading. Every button is
// also a handle to drag the panel: presses, moves and releases go to the
// window, and a button acts only when the window has not moved since the
// press. Uses the window's view model `vm` and the root's
// `helpToolTipByScreen`.
Item {
    id: flyingMenu

    // Set by the window: it moved since the last press, so no click counts.
    property bool isDragged: false

    signal mousePressed(int x, int y)
    signal mouseReleased()
    signal mouseXChanged(int x)
    signal mouseYChanged(int y)
    // The screenshot or record button asks for an area selection
    // (Common.SCREENSHOT or Common.VIDERECORDING); the window starts it.
    signal captureRequested(int runState)

    readonly property string iconFolder: "qrc:/images/FlyingDialog/"
    readonly property bool horizontal: vm.orientation === FlyingViewModel.HORIZONTAL
    readonly property bool expanded: state === "expandState"
    // Prepared or running.
    readonly property bool recording: appController.videoState !== Common.Idle
    readonly property bool running: appController.videoState === Common.Recording
    readonly property bool busy: appController.videoState === Common.Busy
    readonly property bool hasMics: appController.micsModel.length > 0
    readonly property bool hasWebcams: uiController.webcamsModel.length > 0

    function localX(val) {
        return Dimensions.x(val) * 0.5
    }

    function localY(val) {
        return Dimensions.y(val) * 0.5
    }

    function showHelpToolTip(text, posX, posY, itemWidth, itemHeight) {
        helpToolTipByScreen.showToolTip(text, posX, posY, itemWidth, itemHeight)
    }

    function hideHelpToolTip() {
        helpToolTipByScreen.hideToolTip()
    }

    width: horizontal ? (expanded ? (recording ? localX(1160) : localX(610))
                                  : (recording ? localX(540) : localX(470)))
                      : (expanded ? localX(110) : localX(95))
    height: horizontal ? (expanded ? localY(110) : localY(95))
                       : (expanded ? (recording ? localY(1100) : localY(610))
                                   : (recording ? localY(480) : localY(450)))

    state: "expandState"
    states: [
        State {
            name: "expandState"
            PropertyChanges { target: unpinLayout; opacity: 1 }
            PropertyChanges { target: pinLayout; opacity: 0 }
        },
        State {
            name: "collapseState"
            PropertyChanges { target: unpinLayout; opacity: 0 }
            PropertyChanges { target: pinLayout; opacity: 1 }
        }
    ]
    onStateChanged: {
        unpinLayout.animationDuration = state === "expandState" ? Math.floor(vm.sizeAnimationDuration / 3)
                                                                 : vm.sizeAnimationDuration * 3
    }

    // One button of the menu: dark, lighter while hovered. The tooltip takes
    // the text as it is when the pointer enters and keeps it while shown.
    component MenuButton: ButtonBase {
        id: button

        property string toolTipText
        property bool growsOnHover: false
        // The pointer's place on the screen at the last press or move.
        property point lastPointer

        signal activated()

        width: flyingMenu.localX(110)
        height: flyingMenu.localY(110)
        backgroundBaseColor: "#1C1C1C"
        backgroundHoverColor: "#3F3F3F"
        background.radius: flyingMenu.localX(0)
        icon.width: growsOnHover && mainMouseArea.containsMouse ? flyingMenu.localX(98) : flyingMenu.localX(95)
        icon.height: growsOnHover && mainMouseArea.containsMouse ? flyingMenu.localY(98) : flyingMenu.localY(95)

        mainMouseArea.enabled: button.enabled
        mainMouseArea.onEntered: {
            if (mainMouseArea.pressed)
                return
            var topLeft = button.mapToGlobal(0, 0)
            flyingMenu.showHelpToolTip(button.toolTipText, topLeft.x, topLeft.y, button.width, button.height)
        }
        mainMouseArea.onExited: flyingMenu.hideHelpToolTip()
        mainMouseArea.onPressed: function (mouse) {
            flyingMenu.hideHelpToolTip()
            flyingMenu.mousePressed(mouse.x, mouse.y)
            button.lastPointer = mainMouseArea.mapToGlobal(mouse.x, mouse.y)
            flyingMenu.mouseXChanged(mouse.x)
            flyingMenu.mouseYChanged(mouse.y)
        }
        // Whether the pointer moved is read on the screen: the panel moves
        // under it, so its place in the button can stay the same while it
        // moves.
        mainMouseArea.onPositionChanged: function (mouse) {
            if (!mainMouseArea.pressed)
                return
            var pointer = mainMouseArea.mapToGlobal(mouse.x, mouse.y)
            if (pointer.x !== button.lastPointer.x)
                flyingMenu.mouseXChanged(mouse.x)
            if (pointer.y !== button.lastPointer.y)
                flyingMenu.mouseYChanged(mouse.y)
            button.lastPointer = pointer
        }
        mainMouseArea.onReleased: flyingMenu.mouseReleased()
        mainMouseArea.onClicked: {
            if (!flyingMenu.isDragged)
                button.activated()
        }
    }

    // A green copy of the icon, cut from the top so that its lower part of
    // `fraction` of the height shows.
    component LevelMeter: Item {
        id: meter

        property Item icon
        property real fraction: 0
        property string greenSource
        property string fallbackSource

        anchors.centerIn: icon
        width: icon.width
        height: icon.height
        z: 10

        Item {
            objectName: "levelClip"
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: meter.icon.width
            height: meter.icon.height * meter.fraction
            clip: true

            Image {
                objectName: "levelImage"
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: meter.icon.width
                height: meter.icon.height
                sourceSize.height: height
                fillMode: Image.PreserveAspectFit
                smooth: true
                source: meter.greenSource
                onStatusChanged: {
                    if (status === Image.Error)
                        source = meter.fallbackSource
                }
            }
        }
    }

    component Spacer: Item {
        property int size: 0
        width: flyingMenu.localX(size)
        height: flyingMenu.localY(size)
    }

    Flow {
        id: unpinLayout
        objectName: "unpinLayout"

        property int animationDuration: 0
        readonly property real m: Math.min(width, height)

        width: flyingMenu.width
        height: flyingMenu.height
        spacing: 0

        Behavior on opacity {
            NumberAnimation {
                duration: unpinLayout.animationDuration
                easing.type: Easing.InOutQuad
            }
        }

        Spacer { size: 85 }

        MenuButton {
            id: photoButton
            objectName: "photoButton"
            icon.source: flyingMenu.iconFolder + "camera.svg"
            toolTipText: "Take a screenshot"
            onActivated: flyingMenu.captureRequested(Common.SCREENSHOT)
        }

        Spacer { size: 25 }

        MenuButton {
            id: videoButton
            objectName: "videoButton"
            enabled: !flyingMenu.busy
            icon.source: flyingMenu.busy ? ""
                         : flyingMenu.running ? (mainMouseArea.containsMouse ? flyingMenu.iconFolder + "recording.svg" : "")
                         : flyingMenu.iconFolder + "record.svg"
            toolTipText: flyingMenu.running ? "Stop recording (Alt+S)" : "Start recording"
            onActivated: {
                if (flyingMenu.running)
                    appController.toggleRecordingSkin()
                else
                    flyingMenu.captureRequested(Common.VIDERECORDING)
            }

            PlayRecImage {
                objectName: "videoRecImage"
                anchors.centerIn: parent
                width: flyingMenu.localX(90)
                height: flyingMenu.localY(90)
                isRecording: flyingMenu.running
                visible: flyingMenu.running && !videoButton.mainMouseArea.containsMouse
            }

            DotsBusyRec {
                objectName: "videoBusyDots"
                anchors.centerIn: parent
                width: flyingMenu.localX(90)
                height: flyingMenu.localY(90)
                visible: flyingMenu.busy
            }
        }

        Spacer { size: 5; visible: unpinTime.visible }

        Text {
            id: unpinTime
            objectName: "unpinTime"
            visible: flyingMenu.running
            width: unpinLayout.m
            height: flyingMenu.horizontal ? unpinLayout.m : unpinLayout.m / 2
            text: uiController.shortRecTime
            color: "white"
            font: Appearance.fontInter.regular18
            // A few pixels high: drawn from the font's own hinted outlines,
            // which stay sharp and grey at this size, rather than scaled
            // from a distance field, which blurs and fringes in colour.
            renderType: Text.NativeRendering
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Spacer { size: 25; visible: micButton.visible }

        MenuButton {
            id: micButton
            objectName: "micButton"
            visible: flyingMenu.recording
            enabled: flyingMenu.running && flyingMenu.hasMics
            growsOnHover: true
            icon.source: flyingMenu.iconFolder + (!flyingMenu.hasMics ? "mic-disabled.svg"
                                                  : settingsManager.muteAudio ? "mic-inactive.svg" : "mic.svg")
            toolTipText: settingsManager.muteAudio ? "Start Microphone recording" : "Stop Microphone recording"
            onActivated: appController.toggleMike()

            LevelMeter {
                objectName: "micLevelMeter"
                icon: micButton.icon
                visible: !settingsManager.muteAudio && micButton.visible && flyingMenu.hasMics
                fraction: Math.min(1, Math.max(0, appController.micLevel / 100))
                greenSource: flyingMenu.iconFolder + "mic-green.svg"
                fallbackSource: micButton.icon.source
            }
        }

        Spacer { size: 25; visible: soundButton.visible }

        MenuButton {
            id: soundButton
            objectName: "soundButton"
            visible: flyingMenu.recording
            enabled: flyingMenu.running
            growsOnHover: true
            icon.source: flyingMenu.iconFolder + (!appController.hasPlaybackAudioDevices ? "volume-disabled.svg"
                                                  : settingsManager.systemSounds ? "volume-inactive.svg" : "volume.svg")
            toolTipText: !appController.hasPlaybackAudioDevices ? "No Playback Device detected"
                         : settingsManager.systemSounds ? "Start System Audio recording"
                                                        : "Stop System Audio recording"
            onActivated: appController.toggleSys()

            LevelMeter {
                objectName: "sysLevelMeter"
                icon: soundButton.icon
                visible: !settingsManager.systemSounds
                fraction: Math.max(0.06, Math.min(1, Math.max(0, appController.sysLevel / 100)))
                greenSource: flyingMenu.iconFolder + "volume-green.svg"
                fallbackSource: soundButton.icon.source
            }
        }

        Spacer { size: 25; visible: vebcamButton.visible }

        MenuButton {
            id: vebcamButton
            objectName: "vebcamButton"
            visible: flyingMenu.recording
            enabled: flyingMenu.running && uiController.currentWebcam >= 0 && flyingMenu.hasWebcams
            growsOnHover: true
            icon.source: flyingMenu.iconFolder + (!flyingMenu.hasWebcams ? "webcam-disabled.svg"
                                                  : (!settingsManager.muteCamera && uiController.currentWebcam >= 0)
                                                    ? "webcam.svg" : "webcam-inactive.svg")
            toolTipText: settingsManager.muteCamera ? "Start Webcam recording" : "Stop Webcam recording"
            onActivated: appController.toggleCamera()
        }

        Spacer { size: 25; visible: dotsVLineShape.visible || dotsHLineShape.visible }

        Shape {
            id: dotsVLineShape
            objectName: "dotsVLineShape"
            visible: flyingMenu.recording && !flyingMenu.horizontal
            width: unpinLayout.width + flyingMenu.localX(5)
            height: flyingMenu.localY(10)
            ShapePath {
                strokeColor: "white"
                strokeWidth: flyingMenu.localX(5)
                strokeStyle: ShapePath.DashLine
                dashPattern: [1, 2]
                fillColor: "transparent"
                startX: 0
                startY: 0
                PathLine { x: dotsVLineShape.width; y: 0 }
            }
        }

        Shape {
            id: dotsHLineShape
            objectName: "dotsHLineShape"
            visible: flyingMenu.recording && flyingMenu.horizontal
            width: flyingMenu.localX(10)
            height: unpinLayout.height + flyingMenu.localY(5)
            ShapePath {
                strokeColor: "white"
                strokeWidth: flyingMenu.localX(5)
                strokeStyle: ShapePath.DashLine
                dashPattern: [1, 2]
                fillColor: "transparent"
                startX: 0
                startY: 0
                PathLine { x: 0; y: dotsHLineShape.height }
            }
        }

        Spacer { size: 25 }

        MenuButton {
            id: galleryButton
            objectName: "galleryButton"
            icon.source: flyingMenu.iconFolder + "gallery.svg"
            toolTipText: "View all screen captures"
            onActivated: appController.showGalleryWeb()
        }

        Spacer { size: 25 }

        MenuButton {
            id: settingsButton
            objectName: "settingsButton"
            icon.source: flyingMenu.iconFolder + "setting.svg"
            toolTipText: "Settings"
            onActivated: uiController.showSettingsSignal()
        }
    }

    Item {
        id: pinLayout
        objectName: "pinLayout"
        anchors.fill: parent

        Behavior on opacity {
            NumberAnimation {
                duration: vm.sizeAnimationDuration
                easing.type: Easing.InOutQuad
            }
        }

        Text {
            id: pinTime
            objectName: "pinTime"
            visible: flyingMenu.running
            x: flyingMenu.horizontal ? flyingMenu.localX(15) : 0
            y: flyingMenu.horizontal ? 0 : flyingMenu.localY(15)
            width: unpinLayout.m
            height: flyingMenu.horizontal ? unpinLayout.m : unpinLayout.m / 2
            text: uiController.shortRecTime
            color: "white"
            font: Appearance.fontInter.regular15
            // A few pixels high: drawn from the font's own hinted outlines,
            // which stay sharp and grey at this size, rather than scaled
            // from a distance field, which blurs and fringes in colour.
            renderType: Text.NativeRendering
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        PlayRecImage {
            id: recImage
            objectName: "recImage"
            width: flyingMenu.localY(55)
            height: flyingMenu.localY(55)
            x: flyingMenu.horizontal ? (flyingMenu.running ? flyingMenu.localX(120) : flyingMenu.localX(15))
                                     : (pinLayout.width - width) / 2
            y: flyingMenu.horizontal ? (pinLayout.height - height) / 2
                                     : (flyingMenu.running ? flyingMenu.localY(60) : flyingMenu.localY(15))
            isRecording: flyingMenu.running
        }

        Image {
            id: logo
            objectName: "logo"
            width: flyingMenu.horizontal ? flyingMenu.localX(350) : flyingMenu.localX(90)
            height: flyingMenu.horizontal ? flyingMenu.localY(90) : flyingMenu.localY(350)
            x: flyingMenu.horizontal ? (flyingMenu.running ? flyingMenu.localX(190) : flyingMenu.localX(100))
                                     : (pinLayout.width - width) / 2
            y: flyingMenu.horizontal ? (pinLayout.height - height) / 2
                                     : (flyingMenu.running ? flyingMenu.localY(130) : flyingMenu.localY(100))
            sourceSize.height: height
            fillMode: Image.PreserveAspectFit
            smooth: true
            source: flyingMenu.horizontal ? "qrc:/images/FlyingDialog/logo-white-horizontal.svg"
                                          : "qrc:/images/FlyingDialog/logo-white.svg"
        }
    }
}
