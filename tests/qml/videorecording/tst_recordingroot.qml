import QtQuick 2.15
import QtTest 1.15
import Common 1.0
import ViewModel 1.0

// The recording windows as the composition root creates and wires them: the
// frame and the bar shown for a chosen area, the volume popup tied to the
// controller's microphone level, and everything gone when the recording ends.
TestCase {
    id: testCase
    name: "RecordingRoot"
    when: windowShown
    visible: true

    property var root: null

    function init() {
        appController.clearCalls()
        appController.clearReturns()
        uiController.clearCalls()
        appController.videoState = Common.Busy
        appController.micsModel = ["Built-in microphone"]
        uiController.webcamsModel = []
        uiController.currentWebcam = -1
        settingsManager.preset("mute_camera", true)
        appController.setReturn("getMikeLevel", 239)
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = createTemporaryObject(component, testCase)
        verify(root)
    }

    function cleanup() {
        if (root) {
            appController.videoState = Common.Idle
            root.flyingMenuDialog.hide()
        }
    }

    function test_areaShowsFrameAndBar_data() {
        return [
            // Room below the area: the bar goes below the area as chosen.
            { tag: "below", area: [100, 50, 301, 201], side: VideoViewModel.BOTTOM, bar: [100, 251] },
            // No room below: above the area.
            { tag: "above", area: [300, 700, 400, 380], side: VideoViewModel.TOP, bar: [300, 700 - Dimensions.y(170)] },
            // Full height: no bar at all.
            { tag: "full height", area: [0, 0, 800, 1080], side: VideoViewModel.INSIDE, bar: null },
            // Too close to the right edge: flush with the screen's right edge.
            { tag: "right edge", area: [1800, 100, 100, 100], side: VideoViewModel.BOTTOM, bar: ["right", 200] },
        ]
    }

    function test_areaShowsFrameAndBar(data) {
        var a = data.area
        uiController.showVideoRecordingDialogSignal(a[0], a[1], a[2], a[3], 0)
        var frame = root.videoRecordingDialog
        var bar = root.videoRecordingMenu
        compare(frame.visible, true)
        compare([frame.x, frame.y], [a[0] - 4, a[1] - 4])
        compare(frame.width, a[2] - a[2] % 2 + 8)
        compare(appController.callCount("toggleRecordingSkin"), 1)
        compare(uiController.lastArgs("setSelectedRectangle"), [a[0], a[1], a[2] - a[2] % 2, a[3] - a[3] % 2, 0])
        compare(root.videoViewModel.side, data.side)
        compare(bar.visible, data.bar !== null)
        if (data.bar === null)
            return
        if (data.bar[0] === "right")
            compare(bar.x, 1920 - bar.width)
        else
            compare(bar.x, data.bar[0])
        compare(bar.y, data.bar[1])
    }

    function test_endOfRecordingHidesEverything() {
        uiController.showVideoRecordingDialogSignal(100, 50, 301, 201, 0)
        var frame = root.videoRecordingDialog
        var bar = root.videoRecordingMenu
        var popup = root.micSliderPopup
        appController.videoState = Common.Recording
        bar.singleClick()
        compare(popup.visible, true)
        appController.videoState = Common.Busy
        verify(frame.visible && bar.visible && popup.visible)
        appController.videoState = Common.Idle
        compare(frame.visible, false)
        compare(bar.visible, false)
        compare(popup.visible, false)

        // The next recording shows them again, the frame at its new place.
        appController.clearCalls()
        appController.videoState = Common.Busy
        uiController.showVideoRecordingDialogSignal(400, 300, 200, 100, 0)
        compare(frame.visible, true)
        compare(bar.visible, true)
        compare([frame.x, frame.y], [396, 296])
        compare(appController.callCount("toggleRecordingSkin"), 1)
    }

    function test_popupFollowsTheStoredLevel() {
        var popup = root.micSliderPopup
        compare(popup.sliderValue, 239)
        compare(popup.width, Dimensions.x(125))
        compare(popup.height, Dimensions.y(420))
        // Re-read each time it opens.
        appController.clearCalls()
        appController.setReturn("getMikeLevel", 120)
        root.videoRecordingMenu.singleClick()
        compare(popup.visible, true)
        // The window tells of its visibility from the event loop.
        tryCompare(popup, "sliderValue", 120)
        compare(appController.lastArgs("setMikeLevel"), [120])
        popup.hide()
        appController.setReturn("getMikeLevel", 7)
        tryCompare(popup, "visible", false)
        wait(50)
        popup.show()
        tryCompare(popup, "sliderValue", 7)
        compare(appController.lastArgs("setMikeLevel"), [7])

        // A drag hands every step over at once.
        appController.clearCalls()
        var handle = findChild(popup.contentItem, "sliderHandle")
        var centre = handle.mapToItem(popup.contentItem, handle.width / 2, handle.height / 2)
        mouseDrag(popup.contentItem, centre.x, centre.y, 0, -400, Qt.LeftButton, Qt.NoModifier, 20)
        compare(popup.sliderValue, 299)
        verify(appController.callCount("setMikeLevel") >= 1)
        compare(appController.lastArgs("setMikeLevel"), [299])
        // And the bar's icon and fill follow the value.
        var mic = findChild(root.videoRecordingMenu.contentItem, "micButton")
        var fill = findChild(root.videoRecordingMenu.contentItem, "volumeFill")
        compare(fill.visible, true)
        compare(fill.height, mic.background.height)
        popup.sliderValue = 0
        compare(String(findChild(mic, "icon").source).split("/").pop(), "mic-inactive.svg")
        compare(fill.height, 0)
    }

    function test_barWidthChangePlacesAgainstTheFrame() {
        uiController.showVideoRecordingDialogSignal(100, 50, 301, 201, 0)
        var bar = root.videoRecordingMenu
        compare([bar.x, bar.y], [100, 251])
        appController.videoState = Common.Recording
        uiController.recTime = "1:02:03:04"
        // Placed again against the grown frame: moved by the line width.
        tryCompare(bar, "x", 96)
        compare(bar.y, 46 + 208)
        uiController.recTime = "00:00"
    }
}
