import QtQuick 2.15
import QtQuick.Window 2.15
import QtMultimedia
import RoundVideoOutput 1.0
import ViewModel 1.0
import "WebCamGeometry.js" as Geometry

// The live webcam picture floating over the recorded area, so it becomes
// part of the recording. It stays inside the recording frame; dragging moves
// it, the wheel resizes it, a double click toggles the full frame, and its
// place, size and mode are stored for the next time.
Window {
    id: webCamDialog
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.ToolTip | Qt.NoDropShadowWindowHint
    color: "transparent"

    property int frameX: 0
    property int frameY: 0
    property int frameWidth: 1
    property int frameHeight: 1
    property int previousX: 0
    property int previousY: 0
    property bool isInsideCircle: false
    // Asked to run; it only runs on a chosen camera that Qt lists.
    property bool cameraWanted: false
    property var vm
    property var webCamMenu

    readonly property var frame: ({ x: frameX, y: frameY, width: frameWidth, height: frameHeight })
    readonly property bool cameraAvailable: uiController.currentWebcam >= 0
                                            && uiController.currentWebcam < mediaDevices.videoInputs.length
    property alias camera: camera
    property alias menuButton: menuButton

    function rect() {
        return { x: x, y: y, width: width, height: height }
    }

    function setRect(r) {
        width = r.width
        height = r.height
        x = r.x
        y = r.y
    }

    // The square of the stored percentage at the stored place.
    function storedRect(percent) {
        return Geometry.openedRect(frame, percent,
                                   settingsManager.readSettingInt("camera_corner_x"),
                                   settingsManager.readSettingInt("camera_corner_y"),
                                   settingsManager.readSettingDouble("camera_relative_pos_x"),
                                   settingsManager.readSettingDouble("camera_relative_pos_y"))
    }

    function startWebCamDialog(fX, fY, fWidth, fHeight) {
        frameX = fX
        frameY = fY
        frameWidth = fWidth
        frameHeight = fHeight
        vm.size = settingsManager.readSettingInt("camera_fullframe")
        if (settingsManager.readSettingInt("camera_fullframe") !== Geometry.FULL)
            setRect(storedRect(uiController.camera_size_percentage()))
        else
            setRect(frame)
        show()
        updateX(0)
        updateY(0)
    }

    function stopWebCamDialog() {
        fullStore()
        cameraWanted = false
        camera.stop()
        hide()
    }

    function updateX(dx) {
        x = Geometry.clampAxis(x, width, dx, frameX, frameWidth)
    }

    function updateY(dy) {
        y = Geometry.clampAxis(y, height, dy, frameY, frameHeight)
    }

    function setCameraSizePercentage() {
        settingsManager.writeSetting("camera_size_percentage", Geometry.sizePercentage(rect(), frame))
    }
    function setCameraFullframe() {
        settingsManager.writeSetting("camera_fullframe", vm.size)
    }
    function setCameraRelativePosX() {
        settingsManager.writeSetting("camera_relative_pos_x", Geometry.relativePos(x, frameX, frameWidth))
    }
    function setCameraRelativePosY() {
        settingsManager.writeSetting("camera_relative_pos_y", Geometry.relativePos(y, frameY, frameHeight))
    }
    function setCameraCornerX() {
        settingsManager.writeSetting("camera_corner_x", Geometry.cornerOf(x, width, frameX, frameWidth))
    }
    function setCameraCornerY() {
        settingsManager.writeSetting("camera_corner_y", Geometry.cornerOf(y, height, frameY, frameHeight))
    }

    function fullStore() {
        setCameraSizePercentage()
        setCameraFullframe()
        positionStore()
    }

    function positionStore() {
        setCameraRelativePosX()
        setCameraCornerX()
        setCameraRelativePosY()
        setCameraCornerY()
    }

    function updateMenuPos() {
        if (vm && webCamMenu)
            vm.updateMenuPos(x, y, width, height, webCamMenu.width, webCamMenu.height, menuButton.height)
    }

    // Preset sizes that do not fit fall back to the largest square at the
    // frame's top-left corner.
    function applyPreset(mode, side) {
        if (Geometry.presetTooBig(mode, side, frame)) {
            vm.size = Geometry.CUSTOM
            var s = Math.min(frameWidth, frameHeight)
            setRect({ x: frameX, y: frameY, width: s, height: s })
            return
        }
        var r = { width: side, height: side }
        r.x = Geometry.storedAxis(settingsManager.readSettingInt("camera_corner_x"),
                                  settingsManager.readSettingDouble("camera_relative_pos_x"), side, frameX, frameWidth)
        r.y = Geometry.storedAxis(settingsManager.readSettingInt("camera_corner_y"),
                                  settingsManager.readSettingDouble("camera_relative_pos_y"), side, frameY, frameHeight)
        setRect(r)
        updateX(0)
        updateY(0)
    }

    function applySize() {
        switch (vm.size) {
        case Geometry.SMALL:
            applyPreset(Geometry.SMALL, Dimensions.x(410))
            break
        case Geometry.LARGE:
            applyPreset(Geometry.LARGE, Dimensions.x(600))
            break
        case Geometry.FULL:
            setRect(frame)
            break
        default:
            break
        }
        fullStore()
    }

    function wheelBy(d) {
        var result = Geometry.wheel(vm.size, rect(), d, frame, Dimensions.x(80))
        if (result.mode !== vm.size) {
            vm.size = result.mode
            setCameraFullframe()
        }
        if (result.mode !== Geometry.FULL)
            setRect(result.rect)
        updateX(0)
        updateY(0)
        setCameraSizePercentage()
        positionStore()
    }

    function updateMask() {
        if (!visible || uiController.dwmIsCompositionEnabled)
            return
        // The disk, or the whole picture in the full frame.
        uiController.setDialogMask(webCamDialog, vm && vm.size === Geometry.FULL ? 0 : Math.floor(width / 2))
    }

    onXChanged: updateMenuPos()
    onYChanged: updateMenuPos()
    onWidthChanged: {
        updateX(0)
        updateMenuPos()
        updateMask()
    }
    onHeightChanged: {
        updateY(0)
        updateMenuPos()
        updateMask()
    }
    onVisibleChanged: updateMask()

    Connections {
        target: webCamDialog.vm
        function onSizeChanged() {
            webCamDialog.applySize()
            webCamDialog.updateMask()
        }
    }

    MediaDevices {
        id: mediaDevices
    }

    CaptureSession {
        id: captureSession
        camera: Camera {
            id: camera
            active: webCamDialog.cameraWanted && webCamDialog.cameraAvailable
            onErrorOccurred: function (error, errorString) {
                console.log("Camera onErrorOccurred: " + error)
            }
            onCameraDeviceChanged: console.log("Camera onCameraDeviceChanged")
            onActiveChanged: console.log("Camera onActiveChanged")
        }
        videoOutput: videoOutput.videoSink
    }

    Binding {
        target: camera
        property: "cameraDevice"
        when: webCamDialog.cameraAvailable
        value: webCamDialog.cameraAvailable ? mediaDevices.videoInputs[uiController.currentWebcam] : undefined
    }

    Rectangle {
        id: picture
        objectName: "picture"
        width: webCamDialog.width
        height: width
        radius: width / 2
        color: camera.active ? "transparent" : "gray"

        // The video fills the square, cropped; a disk of it, or the whole
        // square in the full frame.
        RoundVideoOutput {
            id: videoOutput
            objectName: "videoOutput"
            anchors.fill: parent
            round: !(webCamDialog.vm && webCamDialog.vm.size === Geometry.FULL)
            mirrored: webCamDialog.vm ? webCamDialog.vm.mirrorWebcam : false
        }

        Component.onCompleted: {
            console.log("Component.onCompleted camera.cameraDevice " + camera.cameraDevice)
            if (mediaDevices.videoInputs.length > 0) {
                console.log("Launching the camera...")
                webCamDialog.cameraWanted = true
            } else {
                console.log("Camera is unavailable")
            }
        }
    }

    MouseArea {
        id: mouseArea
        objectName: "mouseArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor

        onPositionChanged: function (mouse) {
            webCamDialog.isInsideCircle = Geometry.insideCircle(webCamDialog.vm.size, mouse.x, mouse.y,
                                                                webCamDialog.width, webCamDialog.height)
        }
        onExited: {
            webCamDialog.isInsideCircle = false
            if (!pressed && !menuButtonArea.containsMouse && webCamDialog.webCamMenu)
                webCamDialog.webCamMenu.hideMenu()
        }
        onPressed: function (mouse) {
            webCamDialog.previousX = mouse.x
            webCamDialog.previousY = mouse.y
            if (webCamDialog.webCamMenu)
                webCamDialog.webCamMenu.forceHideMenu()
        }
        onMouseXChanged: {
            if (!pressed)
                return
            webCamDialog.updateX(mouseX - webCamDialog.previousX)
            if (webCamDialog.webCamMenu)
                webCamDialog.webCamMenu.forceHideMenu()
        }
        onMouseYChanged: {
            if (!pressed)
                return
            webCamDialog.updateY(mouseY - webCamDialog.previousY)
            if (webCamDialog.webCamMenu)
                webCamDialog.webCamMenu.forceHideMenu()
        }
        onReleased: webCamDialog.positionStore()
        onDoubleClicked: {
            if (!webCamDialog.isInsideCircle)
                return
            webCamDialog.vm.size = webCamDialog.vm.size === Geometry.FULL ? Geometry.SMALL : Geometry.FULL
            if (webCamDialog.webCamMenu)
                webCamDialog.webCamMenu.forceHideMenu()
        }
        onWheel: function (wheel) {
            webCamDialog.wheelBy(wheel.angleDelta.y / 10)
        }
    }

    Rectangle {
        id: menuButton
        objectName: "menuButton"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        width: Dimensions.x(80)
        height: Dimensions.y(45)
        radius: Dimensions.x(10)
        color: "#5100a4"
        visible: webCamDialog.isInsideCircle || menuButtonArea.containsMouse

        Image {
            anchors.centerIn: parent
            height: Dimensions.y(6)
            sourceSize.height: Dimensions.y(6)
            fillMode: Image.PreserveAspectFit
            source: "qrc:/images/ImageEditorDialog/dots@4x.png"
        }

        MouseArea {
            id: menuButtonArea
            anchors.fill: parent
            hoverEnabled: true
            onEntered: {
                if (webCamDialog.webCamMenu)
                    webCamDialog.webCamMenu.showMenu()
            }
            onExited: {
                if (webCamDialog.webCamMenu)
                    webCamDialog.webCamMenu.hideMenu()
            }
        }
    }
}
