import QtQuick 2.15
import QtTest 1.15
import Common 1.0
import ViewModel 1.0

// The control bar: its buttons, icons, tooltips, level meters, elapsed time,
// and the volume popup it opens.
TestCase {
    id: testCase
    name: "VideoRecordingMenu"
    when: windowShown
    visible: true

    property var bar: null
    property var popup: null
    property var viewModel: null

    // Stands in for the shared tooltip window: records what it is asked.
    QtObject {
        id: toolTip
        property var requests: []
        function showToolTip(text, posX, posY, itemWidth) {
            requests.push({ "call": "showToolTip", "text": text, "args": [posX, posY, itemWidth] })
        }
        function showToolTipBottom(text, posX, posY, itemWidth, itemHeight) {
            requests.push({ "call": "showToolTipBottom", "text": text, "args": [posX, posY, itemWidth, itemHeight] })
        }
        function hideToolTip() {
            requests.push({ "call": "hideToolTip" })
        }
    }

    Component {
        id: viewModelComponent
        VideoViewModel {}
    }

    function init() {
        appController.clearCalls()
        uiController.clearCalls()
        appController.micsModel = ["Built-in microphone"]
        appController.hasPlaybackAudioDevices = true
        appController.micLevel = 0
        appController.sysLevel = 0
        appController.videoState = Common.Idle
        appController.keySequence = "Alt+S"
        uiController.webcamsModel = ["Camera"]
        uiController.currentWebcam = 0
        uiController.recTime = "00:00"
        uiController.dwmIsCompositionEnabled = true
        settingsManager.preset("mute_audio", false)
        settingsManager.preset("system_sounds", false)
        settingsManager.preset("mute_camera", true)
        toolTip.requests = []

        viewModel = createTemporaryObject(viewModelComponent, testCase)
        var popupComponent = Qt.createComponent("qrc:/qml/Modules/VideoRecordingDialog/SliderPopup.qml")
        compare(popupComponent.status, Component.Ready, popupComponent.errorString())
        popup = createTemporaryObject(popupComponent, testCase, {
            "width": Dimensions.x(125), "height": Dimensions.y(420), "color": "transparent", "sliderValue": 239 })
        var component = Qt.createComponent("qrc:/qml/Modules/VideoRecordingDialog/VideoRecordingMenu.qml")
        compare(component.status, Component.Ready, component.errorString())
        bar = createTemporaryObject(component, testCase, {
            "vm": viewModel, "helpToolTip": toolTip, "micSliderPopup": popup, "x": 300, "y": 500 })
        verify(bar)
        bar.show()
        verify(rendering.drawn(bar.contentItem))
        tryCompare(bar, "width", part("mainLayout").implicitWidth)
    }

    function cleanup() {
        if (popup)
            popup.hide()
        if (bar)
            bar.hide()
        mouseMove(testCase, 5, 5)
    }

    function part(name) {
        return findChild(bar.contentItem, name)
    }

    function iconOf(slotName) {
        return String(findChild(part(slotName), "icon").source).split("/").pop()
    }

    function test_barLayout() {
        verify(bar.flags & Qt.FramelessWindowHint)
        verify(bar.flags & Qt.WindowStaysOnTopHint)
        verify(Qt.colorEqual(bar.color, "transparent"))
        compare(bar.height, Dimensions.y(170))
        compare(bar.minimumHeight, Dimensions.y(170))
        compare(bar.maximumHeight, Dimensions.y(170))
        compare(bar.minimumWidth, bar.width)
        compare(bar.windowRadius, Dimensions.x(20))
        // From left to right, 50 / 24 / 24 / 24 / 50 design units apart.
        var expected = [["stopButton", 50, 55], ["micButton", 50 + 125 + 24, 75],
                        ["volumeOffButton", 50 + 2 * 125 + 2 * 24, 70], ["webcamButton", 50 + 3 * 125 + 3 * 24, 70]]
        var left = 0
        for (var i = 0; i < expected.length; ++i) {
            var slot = part(expected[i][0])
            verify(slot, expected[i][0])
            left += Dimensions.x(i === 0 ? 50 : 24)
            compare(slot.x, left, expected[i][0])
            left += Dimensions.x(125)
            compare(slot.width, Dimensions.x(125))
            compare(slot.height, Dimensions.y(125))
            var icon = findChild(slot, "icon")
            compare(icon.height, Dimensions.y(expected[i][2]))
            compare(icon.width, icon.height)
            compare(icon.sourceSize.height, icon.height)
            compare(icon.status, Image.Ready, expected[i][0])
        }
        var time = part("timeArea")
        compare(time.x, left + Dimensions.x(50))
        compare(bar.width, time.x + time.width + Dimensions.x(50))
        compare(iconOf("stopButton"), "stop-record.svg")
    }

    function test_icons_data() {
        return [
            { tag: "all on", set: {}, mic: "mic.svg", volume: "volume.svg", webcam: "webcam-inactive.svg" },
            { tag: "no microphone", set: { mics: [], muteAudio: true, slider: 0 }, mic: "mic-disabled.svg" },
            { tag: "microphone muted", set: { muteAudio: true }, mic: "mic-inactive.svg" },
            { tag: "volume at 0", set: { slider: 0 }, mic: "mic-inactive.svg" },
            { tag: "volume at 1", set: { slider: 1 }, mic: "mic.svg" },
            { tag: "no playback device", set: { playback: false, systemSounds: true }, volume: "volume-disabled.svg" },
            { tag: "system sound off", set: { systemSounds: true }, volume: "volume-inactive.svg" },
            { tag: "camera on", set: { muteCamera: false }, webcam: "webcam.svg" },
            { tag: "camera on, none chosen", set: { muteCamera: false, currentWebcam: -1 }, webcam: "webcam-inactive.svg" },
            { tag: "no camera", set: { muteCamera: false, webcams: [] }, webcam: "webcam-disabled.svg" },
        ]
    }

    function test_icons(data) {
        var s = data.set
        if (s.mics !== undefined) appController.micsModel = s.mics
        if (s.playback !== undefined) appController.hasPlaybackAudioDevices = s.playback
        if (s.muteAudio !== undefined) settingsManager.muteAudio = s.muteAudio
        if (s.systemSounds !== undefined) settingsManager.systemSounds = s.systemSounds
        if (s.muteCamera !== undefined) settingsManager.muteCamera = s.muteCamera
        if (s.webcams !== undefined) uiController.webcamsModel = s.webcams
        if (s.currentWebcam !== undefined) uiController.currentWebcam = s.currentWebcam
        if (s.slider !== undefined) popup.sliderValue = s.slider
        if (data.mic) compare(iconOf("micButton"), data.mic)
        if (data.volume) compare(iconOf("volumeOffButton"), data.volume)
        if (data.webcam) compare(iconOf("webcamButton"), data.webcam)
        for (var name of ["micButton", "volumeOffButton", "webcamButton"])
            tryCompare(findChild(part(name), "icon"), "status", Image.Ready)
    }

    function test_withoutPopupTheMicrophoneIsInactive() {
        bar.micSliderPopup = null
        compare(iconOf("micButton"), "mic-inactive.svg")
        compare(part("volumeFill").height, 0)
        // Nothing to open: a click does no harm.
        mouseClick(part("micButton"))
        wait(400)
        compare(appController.callCount("toggleMike"), 0)
    }

    function test_enabledButtons() {
        var mic = findChild(part("micButton"), "micClickArea").parent
        var webcam = part("webcamButton").button
        compare(mic.enabled, true)
        compare(webcam.enabled, true)
        appController.micsModel = []
        compare(mic.enabled, false)
        uiController.currentWebcam = -1
        compare(webcam.enabled, false)
        uiController.currentWebcam = 0
        uiController.webcamsModel = []
        compare(webcam.enabled, false)
        compare(part("volumeOffButton").button.enabled, true)
        appController.hasPlaybackAudioDevices = false
        compare(part("volumeOffButton").button.enabled, true)
    }

    function test_toolTips_data() {
        var micHelp = "Single click to control the\nmicrophone input volume\n\nDouble click to mute/unmute\nthe microphone"
        return [
            { tag: "stop", slot: "stopButton", set: { keys: "Ctrl+R" }, text: "Stop recording (Ctrl+R)" },
            { tag: "microphone", slot: "micButton", set: {}, text: micHelp },
            { tag: "no microphone", slot: "micButton", set: { mics: [] }, text: "No Microphone detected" },
            { tag: "system sound recorded", slot: "volumeOffButton", set: {}, text: "Stop System Audio recording" },
            { tag: "system sound off", slot: "volumeOffButton", set: { systemSounds: true }, text: "Start System Audio recording" },
            { tag: "no playback", slot: "volumeOffButton", set: { playback: false }, text: "No Playback Device detected" },
            { tag: "camera off", slot: "webcamButton", set: {}, text: "Start Webcam recording" },
            { tag: "camera on", slot: "webcamButton", set: { muteCamera: false }, text: "Stop Webcam recording" },
            { tag: "no camera", slot: "webcamButton", set: { webcams: [], currentWebcam: -1 }, text: "No Webcam detected" },
        ]
    }

    function test_toolTips(data) {
        var s = data.set
        if (s.keys !== undefined) appController.keySequence = s.keys
        if (s.mics !== undefined) appController.micsModel = s.mics
        if (s.playback !== undefined) appController.hasPlaybackAudioDevices = s.playback
        if (s.systemSounds !== undefined) settingsManager.systemSounds = s.systemSounds
        if (s.muteCamera !== undefined) settingsManager.muteCamera = s.muteCamera
        if (s.webcams !== undefined) uiController.webcamsModel = s.webcams
        if (s.currentWebcam !== undefined) uiController.currentWebcam = s.currentWebcam
        var slot = part(data.slot)
        var topLeft = slot.mapToGlobal(0, 0)
        mouseMove(slot, slot.width / 2, slot.height / 2)
        tryVerify(function () { return toolTip.requests.length > 0 })
        var request = toolTip.requests[toolTip.requests.length - 1]
        // The bar below the area (side BOTTOM): the tooltip opens below.
        compare(request.call, "showToolTipBottom")
        compare(request.text, data.text)
        compare(request.args, [topLeft.x, topLeft.y, slot.width, slot.height])
        if (slot.button.enabled)
            tryVerify(function () { return Qt.colorEqual(slot.background.color, "#F3E8FF") })
        toolTip.requests = []
        mouseMove(part("timeArea"), 1, 1)
        tryVerify(function () { return toolTip.requests.length > 0 })
        compare(toolTip.requests[0].call, "hideToolTip")
        tryVerify(function () { return Qt.colorEqual(slot.background.color, "white") })
    }

    // The stop button's tooltip while the recording ends: the bar hides at
    // the end of the recording and takes its tooltip with it, even with the
    // pointer still resting on the button.
    function test_hiddenBarTakesItsToolTip() {
        var slot = part("stopButton")
        mouseMove(slot, slot.width / 2, slot.height / 2)
        tryVerify(function () { return toolTip.requests.length > 0 })
        compare(toolTip.requests[toolTip.requests.length - 1].text, "Stop recording (Alt+S)")
        toolTip.requests = []
        bar.visible = false
        bar.hide()
        tryVerify(function () { return toolTip.requests.length > 0 })
        compare(toolTip.requests[toolTip.requests.length - 1].call, "hideToolTip")
    }

    function test_toolTipSide_data() {
        return [
            { tag: "bar below the area", side: VideoViewModel.BOTTOM, call: "showToolTipBottom" },
            { tag: "bar above the area", side: VideoViewModel.TOP, call: "showToolTip" },
            { tag: "bar inside the area", side: VideoViewModel.INSIDE, call: "showToolTip" },
        ]
    }

    function test_toolTipSide(data) {
        viewModel.side = data.side
        bar.showHelpToolTip("Stop", 10, 20, 30, 40)
        compare(toolTip.requests.length, 1)
        compare(toolTip.requests[0].call, data.call)
        compare(toolTip.requests[0].args, data.call === "showToolTip" ? [10, 20, 30] : [10, 20, 30, 40])
        bar.helpToolTip = null
        bar.showHelpToolTip("Stop", 10, 20, 30, 40)
        bar.hideHelpToolTip()
        compare(toolTip.requests.length, 1)
    }

    function test_doubleClickMutesWithoutPopup() {
        var mic = part("micButton")
        mouseClick(mic)
        mouseClick(mic)
        compare(appController.callCount("toggleMike"), 1)
        compare(popup.visible, false)
        wait(450)
        compare(appController.callCount("toggleMike"), 1)
        compare(popup.visible, false)
    }

    function test_thirdClickIsANewSingleClick() {
        var mic = part("micButton")
        mouseClick(mic)
        mouseClick(mic)
        mouseClick(mic)
        compare(appController.callCount("toggleMike"), 1)
        compare(popup.visible, false)
        tryCompare(popup, "visible", true)
    }

    function test_singleClickOpensAndClosesThePopup_data() {
        return [
            // Area (100,100)-(500,400): room below, the bar stands below it.
            { tag: "bar below the area", rect: [100, 100, 400, 300], side: VideoViewModel.BOTTOM, below: false },
            // Area down to the screen's bottom: the bar stands above it.
            { tag: "bar above the area", rect: [100, 700, 400, 380], side: VideoViewModel.TOP, below: true },
        ]
    }

    function test_singleClickOpensAndClosesThePopup(data) {
        viewModel.updateMenuPos(data.rect[0], data.rect[1], data.rect[2], data.rect[3], bar.width, bar.height)
        compare(viewModel.side, data.side)
        var mic = part("micButton")
        mouseClick(mic)
        // Acts only after the double-click interval.
        compare(popup.visible, false)
        tryCompare(popup, "visible", true)
        compare(appController.callCount("toggleMike"), 0)
        var topLeft = mic.mapToGlobal(0, 0)
        compare(popup.x, topLeft.x)
        compare(popup.width, mic.width)
        if (data.below)
            compare(popup.y, topLeft.y + mic.height)
        else
            compare(popup.y + popup.height, topLeft.y)
        mouseClick(mic)
        compare(popup.visible, true)
        tryCompare(popup, "visible", false)
        compare(appController.callCount("toggleMike"), 0)
    }

    function test_buttonsClosePopupBeforeTheirAction_data() {
        return [
            { tag: "stop", slot: "stopButton", action: "toggleRecordingSkin", openAtAction: false },
            { tag: "system sound", slot: "volumeOffButton", action: "toggleSys", openAtAction: false },
            // The camera is switched first, then the popup closes.
            { tag: "webcam", slot: "webcamButton", action: "toggleCamera", openAtAction: true },
            { tag: "microphone double click", slot: "micButton", action: "toggleMike", twice: true,
              openAtAction: false },
        ]
    }

    function test_buttonsClosePopupBeforeTheirAction(data) {
        bar.singleClick()
        compare(popup.visible, true)
        var popupAtAction = null
        var watch = function (name) {
            if (name === data.action)
                popupAtAction = popup.visible
        }
        appController.called.connect(watch)
        mouseClick(part(data.slot))
        if (data.twice)
            mouseClick(part(data.slot))
        appController.called.disconnect(watch)
        compare(appController.callCount(data.action), 1)
        compare(popup.visible, false)
        compare(popupAtAction, data.openAtAction)
    }

    function test_disabledButtonsDoNothing() {
        appController.micsModel = []
        uiController.currentWebcam = -1
        mouseClick(part("micButton"))
        mouseClick(part("micButton"))
        mouseClick(part("webcamButton"))
        wait(450)
        compare(appController.callCount("toggleMike"), 0)
        compare(appController.callCount("toggleCamera"), 0)
        compare(popup.visible, false)
    }

    function test_levelMeters_data() {
        return [
            { tag: "silence", level: 0, share: 0.06 },
            { tag: "below the minimum", level: 3, share: 0.06 },
            { tag: "half", level: 50, share: 0.5 },
            { tag: "full", level: 100, share: 1.0 },
            { tag: "above full", level: 150, share: 1.0 },
            { tag: "negative", level: -20, share: 0.06 },
        ]
    }

    function test_levelMeters(data) {
        appController.micLevel = data.level
        appController.sysLevel = data.level
        for (var pair of [["micButton", "micLevelMeter", "mic-green.svg"],
                          ["volumeOffButton", "sysLevelMeter", "volume-green.svg"]]) {
            var icon = findChild(part(pair[0]), "icon")
            var meter = findChild(part(pair[0]), pair[1])
            verify(meter.visible)
            compare(meter.z, 10)
            compare(meter.width, icon.width)
            compare(meter.height, icon.height)
            var clip = findChild(meter, "levelClip")
            verify(clip.clip)
            fuzzyCompare(clip.height, icon.height * data.share, 0.001)
            compare(clip.y + clip.height, meter.height)
            var green = findChild(meter, "levelImage")
            compare(String(green.source).split("/").pop(), pair[2])
            compare(green.status, Image.Ready)
            compare(green.height, icon.height)
            compare(green.opacity, 0.85)
        }
    }

    function test_metersFollowTheMutes() {
        settingsManager.muteAudio = true
        compare(findChild(part("micButton"), "micLevelMeter").visible, false)
        compare(findChild(part("volumeOffButton"), "sysLevelMeter").visible, true)
        settingsManager.muteAudio = false
        settingsManager.systemSounds = true
        compare(findChild(part("micButton"), "micLevelMeter").visible, true)
        compare(findChild(part("volumeOffButton"), "sysLevelMeter").visible, false)
        // Without a microphone the meter still shows its minimum.
        appController.micsModel = []
        var clip = findChild(findChild(part("micButton"), "micLevelMeter"), "levelClip")
        fuzzyCompare(clip.height, findChild(part("micButton"), "icon").height * 0.06, 0.001)
    }

    function test_volumeFill_data() {
        return [
            { tag: "silent", value: 0 },
            { tag: "unchanged", value: 100 },
            { tag: "default", value: 239 },
            { tag: "highest", value: 299 },
        ]
    }

    function test_volumeFill(data) {
        popup.sliderValue = data.value
        var fill = part("volumeFill")
        var background = part("micButton").background
        verify(fill.visible)
        compare(fill.parent, background)
        compare(fill.width, background.width)
        fuzzyCompare(fill.height, background.height * data.value / 299, 0.001)
        compare(fill.y + fill.height, background.height)
        verify(Qt.colorEqual(fill.color, "#D4D6FD"))
        appController.micsModel = []
        compare(fill.visible, false)
    }

    function test_timeAndBusyDots_data() {
        return [
            { tag: "idle", state: Common.Idle, time: false, dots: false },
            { tag: "busy", state: Common.Busy, time: false, dots: true },
            { tag: "recording", state: Common.Recording, time: true, dots: false },
        ]
    }

    function test_timeAndBusyDots(data) {
        uiController.recTime = "00:07"
        appController.videoState = data.state
        var text = part("timerText")
        var dots = part("dotsBusyRec")
        compare(text.visible, data.time)
        compare(dots.visible, data.dots)
        compare(text.text, "00:07")
        verify(Qt.colorEqual(text.color, "#000000"))
        compare(text.font.pixelSize, Dimensions.y(60))
        compare(dots.width, Dimensions.x(100))
        compare(dots.height, Dimensions.y(50))
        compare(dots.pointXMinDiameter, Dimensions.x(16))
        compare(dots.pointXMaxDiameter, Dimensions.x(24))
        compare(dots.pointsColor, "black")
    }

    function test_timeAreaGrowsInSteps() {
        var text = part("timerText")
        var area = part("timeArea")
        var step = Dimensions.x(100)
        // The hidden time text still counts.
        appController.videoState = Common.Busy
        var times = ["00:00", "59:59", "01:00:00", "12:34:56", "3:04:05:06", "123:04:05:06"]
        for (var i = 0; i < times.length; ++i) {
            uiController.recTime = times[i]
            var expected = Math.max(Math.ceil(text.width / step) * step, step)
            tryCompare(area, "width", expected, 5000, times[i])
            compare(area.width % step, 0)
            tryCompare(bar, "width", part("mainLayout").implicitWidth)
        }
        verify(area.width > step)
    }

    function test_mask_data() {
        return [
            { tag: "composition off", dwm: false, masked: true },
            { tag: "composition on", dwm: true, masked: false },
        ]
    }

    function test_mask(data) {
        bar.hide()
        uiController.dwmIsCompositionEnabled = data.dwm
        uiController.clearCalls()
        bar.show()
        // The window tells of its visibility from the event loop.
        wait(100)
        tryCompare(bar, "visible", true)
        if (data.masked)
            tryVerify(function () { return uiController.callCount("setDialogMask") > 0 })
        compare(uiController.callCount("setDialogMask") > 0, data.masked)
        if (data.masked) {
            var args = uiController.lastArgs("setDialogMask")
            compare(args[0], bar)
            compare(args[1], Dimensions.x(20))
        }
        uiController.clearCalls()
        var narrow = bar.width
        uiController.recTime = "1:02:03:04"
        tryVerify(function () { return bar.width > narrow })
        tryCompare(bar, "width", part("mainLayout").implicitWidth)
        compare(uiController.callCount("setDialogMask") > 0, data.masked)
    }
}
