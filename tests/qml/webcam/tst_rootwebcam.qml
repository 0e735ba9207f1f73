import QtQuick 2.15
import QtTest 1.15
import Common 1.0

// The composition root with the webcam: switching the camera on while the
// recording frame shows opens the window, switching it off removes it 200 ms
// later, and switches in between end as the last one asked.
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

    // Switched within the 200 ms the old window takes to go: the last switch
    // wins, and there is never more than one window.
    function test_quickSwitchesEndAsTheLastOne_data() {
        return [
            { tag: "off, on", switches: [true, false], shown: true },
            { tag: "off, on, off", switches: [true, false, true], shown: false },
            { tag: "off, on, off, on", switches: [true, false, true, false], shown: true },
        ]
    }

    function test_quickSwitchesEndAsTheLastOne(data) {
        showFrame()
        settingsManager.muteCamera = false
        var first = root.webCamDialog
        verify(first)
        for (var i = 0; i < data.switches.length; ++i) {
            settingsManager.muteCamera = data.switches[i]
            wait(30)
        }
        // Past the old window's 200 ms.
        wait(400)
        if (data.shown) {
            verify(root.webCamDialog !== null)
            verify(root.webCamDialog !== first)
            verify(root.webCamDialog.visible)
        } else {
            verify(root.webCamDialog === null)
        }
        // The old window is gone, not left behind next to the new one.
        verify(first === null || !first.visible)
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
