import QtQuick 2.15
import QtTest 1.15
import Common 1.0

// The composition root with the webcam: switching the camera on while the
// recording frame shows opens the window, switching it off removes it 200 ms
// later, and no second window is made over one that is still going.
TestCase {
    id: testCase
    name: "RootWebCam"
    when: windowShown
    visible: true

    property var root: null

    function initTestCase() {
        settingsManager.preset("mute_camera", true)
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = component.createObject(testCase)
        verify(root)
    }

    function cleanupTestCase() {
        if (root)
            root.destroy()
    }

    function cleanup() {
        settingsManager.muteCamera = true
        tryVerify(function () { return root.webCamDialog === null })
        root.videoRecordingDialog.hide()
    }

    function showFrame() {
        uiController.showVideoRecordingDialogSignal(200, 150, 800, 600, 0)
        verify(root.videoRecordingDialog.visible)
    }

    function test_cameraFollowsTheSwitch() {
        // No frame: no window.
        settingsManager.muteCamera = false
        verify(root.webCamDialog === null)
        settingsManager.muteCamera = true
        showFrame()
        settingsManager.muteCamera = false
        verify(root.webCamDialog !== null)
        verify(root.webCamDialog.visible)
        var frame = root.videoRecordingDialog
        verify(root.webCamDialog.x >= frame.x && root.webCamDialog.x + root.webCamDialog.width <= frame.x + frame.width)
        settingsManager.muteCamera = true
        // Hidden at once, destroyed 200 ms later.
        verify(root.webCamDialog === null || !root.webCamDialog.visible)
        tryVerify(function () { return root.webCamDialog === null }, 2000)
    }

    // Switched on again while the old window waits to go: refused, and the
    // old one still goes.
    function test_recreationGuard() {
        showFrame()
        settingsManager.muteCamera = false
        var first = root.webCamDialog
        verify(first)
        settingsManager.muteCamera = true
        ignoreWarning("WebCamDialog already exists")
        settingsManager.muteCamera = false
        compare(root.webCamDialog, first)
        tryVerify(function () { return root.webCamDialog === null }, 2000)
    }

    // The menu's switch-off button removes the window and asks the
    // controller to switch the camera off.
    function test_menuSwitchOff() {
        showFrame()
        settingsManager.muteCamera = false
        verify(root.webCamDialog)
        appController.clearCalls()
        root.webCamMenu.closeWebcam()
        tryVerify(function () { return root.webCamDialog === null }, 2000)
        compare(appController.callCount("toggleCamera"), 1)
    }
}
