import QtQuick 2.15
import QtTest 1.15
import Common 1.0
import ViewModel 1.0

// The panel's menu inside its window: sizes per orientation, state and
// recording, the flow of its children, which buttons show and act, their
// icons, tooltips and level meters.
PanelTestBase {
    id: testCase
    name: "FlyingMenu"

    function visibleChildren(layout) {
        var out = []
        for (var i = 0; i < layout.children.length; ++i)
            if (layout.children[i].visible)
                out.push(layout.children[i])
        return out
    }

    function shownButtons() {
        var names = ["photoButton", "videoButton", "unpinTime", "micButton", "soundButton", "vebcamButton",
                     "dotsVLineShape", "dotsHLineShape", "galleryButton", "settingsButton"]
        return names.filter(function (n) { return part(n).visible })
    }

    function iconName(button) {
        var source = String(part(button).icon.source)
        return source.substring(source.lastIndexOf("/") + 1)
    }

    function test_sizes_data() {
        return [
            { tag: "vertical idle collapsed", horizontal: false, state: Common.Idle, expanded: false, size: [19, 90] },
            { tag: "vertical idle expanded", horizontal: false, state: Common.Idle, expanded: true, size: [22, 122] },
            { tag: "vertical recording collapsed", horizontal: false, state: Common.Recording, expanded: false, size: [19, 96] },
            { tag: "vertical recording expanded", horizontal: false, state: Common.Recording, expanded: true, size: [22, 220] },
            { tag: "vertical busy expanded", horizontal: false, state: Common.Busy, expanded: true, size: [22, 220] },
            { tag: "horizontal idle collapsed", horizontal: true, state: Common.Idle, expanded: false, size: [94, 19] },
            { tag: "horizontal idle expanded", horizontal: true, state: Common.Idle, expanded: true, size: [122, 22] },
            { tag: "horizontal recording collapsed", horizontal: true, state: Common.Recording, expanded: false, size: [108, 19] },
            { tag: "horizontal recording expanded", horizontal: true, state: Common.Recording, expanded: true, size: [232, 22] },
        ]
    }

    function test_sizes(data) {
        startPanel({ "bubble_horizontal": data.horizontal, "bubble_pos": Qt.point(600, 300) })
        appController.videoState = data.state
        panel.menu.state = data.expanded ? "expandState" : "collapseState"
        compare([panel.menu.width, panel.menu.height], data.size)
        var extra = data.expanded ? 4 : 0
        compare([panel.calculatedWidth, panel.calculatedHeight], [data.size[0] + extra, data.size[1] + extra])
        tryCompare(panel, "width", data.size[0] + extra, 1000)
        tryCompare(panel, "height", data.size[1] + extra, 1000)
    }

    function test_horizontalRowAndVerticalColumn() {
        startPanel({ "bubble_horizontal": true, "bubble_pos": Qt.point(600, 300) })
        var layout = part("unpinLayout")
        verify(rendering.drawn(layout))
        var row = visibleChildren(layout)
        for (var i = 0; i < row.length; ++i)
            compare(row[i].y, 0, "child " + i)

        panel.viewModel.orientation = FlyingViewModel.VERTICAL
        appController.videoState = Common.Recording
        tryCompare(layout, "height", 220)
        verify(rendering.drawn(layout))
        var column = visibleChildren(layout)
        compare(column.length, 18)
        var bottom = 0
        for (var j = 0; j < column.length; ++j) {
            compare(column[j].x, 0, "child " + j)
            compare(column[j].y, bottom, "child " + j)
            bottom += column[j].height
        }
        compare(bottom, 220)
        compare(part("unpinTime").height, 11)
    }

    function test_buttonsPerRecordingState_data() {
        return [
            { tag: "idle", state: Common.Idle, horizontal: false,
              shown: ["photoButton", "videoButton", "galleryButton", "settingsButton"] },
            { tag: "busy", state: Common.Busy, horizontal: false,
              shown: ["photoButton", "videoButton", "micButton", "soundButton", "vebcamButton", "dotsVLineShape",
                      "galleryButton", "settingsButton"] },
            { tag: "recording, vertical", state: Common.Recording, horizontal: false,
              shown: ["photoButton", "videoButton", "unpinTime", "micButton", "soundButton", "vebcamButton",
                      "dotsVLineShape", "galleryButton", "settingsButton"] },
            { tag: "recording, horizontal", state: Common.Recording, horizontal: true,
              shown: ["photoButton", "videoButton", "unpinTime", "micButton", "soundButton", "vebcamButton",
                      "dotsHLineShape", "galleryButton", "settingsButton"] },
        ]
    }

    function test_buttonsPerRecordingState(data) {
        startPanel({ "bubble_horizontal": data.horizontal, "bubble_pos": Qt.point(600, 300) })
        appController.videoState = data.state
        compare(shownButtons(), data.shown)
        var running = data.state === Common.Recording
        compare(part("micButton").enabled, running)
        compare(part("soundButton").enabled, running)
        compare(part("vebcamButton").enabled, running)
        compare(part("videoButton").enabled, data.state !== Common.Busy)
        compare(part("videoBusyDots").visible, data.state === Common.Busy)
    }

    function test_actions_data() {
        return [
            { tag: "stop", button: "videoButton", state: Common.Recording, app: "toggleRecordingSkin" },
            { tag: "microphone", button: "micButton", state: Common.Recording, app: "toggleMike" },
            { tag: "system sound", button: "soundButton", state: Common.Recording, app: "toggleSys" },
            { tag: "webcam", button: "vebcamButton", state: Common.Recording, app: "toggleCamera" },
            { tag: "gallery", button: "galleryButton", state: Common.Idle, app: "showGalleryWeb" },
            { tag: "busy record button", button: "videoButton", state: Common.Busy, app: "" },
        ]
    }

    function test_actions(data) {
        startPanel({ "bubble_pos": Qt.point(600, 300) })
        appController.videoState = data.state
        verify(rendering.drawn(panel.contentItem))
        mouseClick(part(data.button), 5, 5)
        wait(200)
        var names = ["toggleRecordingSkin", "toggleMike", "toggleSys", "toggleCamera", "showGalleryWeb",
                     "showScreenDialogs"]
        for (var i = 0; i < names.length; ++i)
            compare(appController.callCount(names[i]), names[i] === data.app ? 1 : 0, names[i])
    }

    function test_settingsButtonAsksForTheSettings() {
        startPanel({ "bubble_pos": Qt.point(600, 300) })
        var spy = createTemporaryObject(signalSpy, testCase, { target: uiController, signalName: "showSettingsSignal" })
        mouseClick(part("settingsButton"), 5, 5)
        compare(spy.count, 1)
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }

    function test_icons_data() {
        return [
            { tag: "idle record", button: "videoButton", state: Common.Idle, icon: "record.svg" },
            { tag: "busy record", button: "videoButton", state: Common.Busy, icon: "" },
            { tag: "recording, not hovered", button: "videoButton", state: Common.Recording, icon: "" },
            { tag: "mic on", button: "micButton", state: Common.Recording, icon: "mic.svg" },
            { tag: "mic muted", button: "micButton", state: Common.Recording, muteAudio: true, icon: "mic-inactive.svg" },
            { tag: "no mic", button: "micButton", state: Common.Recording, mics: [], icon: "mic-disabled.svg" },
            { tag: "sound on", button: "soundButton", state: Common.Recording, icon: "volume.svg" },
            { tag: "sound off", button: "soundButton", state: Common.Recording, systemSounds: true, icon: "volume-inactive.svg" },
            { tag: "no playback", button: "soundButton", state: Common.Recording, playback: false, icon: "volume-disabled.svg" },
            { tag: "webcam on", button: "vebcamButton", state: Common.Recording, icon: "webcam.svg" },
            { tag: "webcam off", button: "vebcamButton", state: Common.Recording, muteCamera: true, icon: "webcam-inactive.svg" },
            { tag: "no webcam chosen", button: "vebcamButton", state: Common.Recording, webcam: -1, icon: "webcam-inactive.svg" },
            { tag: "no webcams", button: "vebcamButton", state: Common.Recording, webcams: [], icon: "webcam-disabled.svg" },
            { tag: "camera", button: "photoButton", state: Common.Idle, icon: "camera.svg" },
            { tag: "gallery", button: "galleryButton", state: Common.Idle, icon: "gallery.svg" },
            { tag: "settings", button: "settingsButton", state: Common.Idle, icon: "setting.svg" },
        ]
    }

    function test_icons(data) {
        startPanel({ "bubble_pos": Qt.point(600, 300), "mute_audio": !!data.muteAudio,
                     "mute_camera": !!data.muteCamera, "system_sounds": !!data.systemSounds })
        settingsManager.muteAudio = !!data.muteAudio
        settingsManager.muteCamera = !!data.muteCamera
        settingsManager.systemSounds = !!data.systemSounds
        if (data.mics !== undefined)
            appController.micsModel = data.mics
        if (data.playback !== undefined)
            appController.hasPlaybackAudioDevices = data.playback
        if (data.webcam !== undefined)
            uiController.currentWebcam = data.webcam
        if (data.webcams !== undefined)
            uiController.webcamsModel = data.webcams
        appController.videoState = data.state
        compare(iconName(data.button), data.icon)
        if (data.button === "videoButton")
            compare(part("videoRecImage").visible, data.state === Common.Recording)
    }

    function test_recordingButtonShowsStopWhileHovered() {
        startPanel({ "bubble_pos": Qt.point(600, 300) })
        appController.videoState = Common.Recording
        mouseMove(part("videoButton"), 5, 5)
        tryCompare(part("videoRecImage"), "visible", false)
        compare(iconName("videoButton"), "recording.svg")
        compare(tips[tips.length - 1].text, "Stop recording (Alt+S)")
    }

    function test_toolTips_data() {
        return [
            { tag: "screenshot", button: "photoButton", state: Common.Idle, text: "Take a screenshot" },
            { tag: "record", button: "videoButton", state: Common.Idle, text: "Start recording" },
            { tag: "mic on", button: "micButton", state: Common.Recording, text: "Stop Microphone recording" },
            { tag: "mic muted", button: "micButton", state: Common.Recording, muteAudio: true, text: "Start Microphone recording" },
            { tag: "sound on", button: "soundButton", state: Common.Recording, text: "Stop System Audio recording" },
            { tag: "sound off", button: "soundButton", state: Common.Recording, systemSounds: true, text: "Start System Audio recording" },
            { tag: "no playback", button: "soundButton", state: Common.Recording, playback: false, text: "No Playback Device detected" },
            { tag: "webcam on", button: "vebcamButton", state: Common.Recording, text: "Stop Webcam recording" },
            { tag: "webcam off", button: "vebcamButton", state: Common.Recording, muteCamera: true, text: "Start Webcam recording" },
            { tag: "gallery", button: "galleryButton", state: Common.Idle, text: "View all screen captures" },
            { tag: "settings", button: "settingsButton", state: Common.Idle, text: "Settings" },
            { tag: "disabled mic", button: "micButton", state: Common.Recording, mics: [], text: null },
            { tag: "busy record", button: "videoButton", state: Common.Busy, text: null },
        ]
    }

    function test_toolTips(data) {
        startPanel({ "bubble_pos": Qt.point(600, 300) })
        settingsManager.muteAudio = !!data.muteAudio
        settingsManager.muteCamera = !!data.muteCamera
        settingsManager.systemSounds = !!data.systemSounds
        if (data.mics !== undefined)
            appController.micsModel = data.mics
        if (data.playback !== undefined)
            appController.hasPlaybackAudioDevices = data.playback
        appController.videoState = data.state
        verify(rendering.drawn(panel.contentItem))
        var button = part(data.button)
        mouseMove(button, 5, 5)
        if (data.text === null) {
            wait(100)
            // (The pin may greet the pointer as it comes into the window.)
            compare(tips.map(function (t) { return t.text })
                        .filter(function (t) { return t.indexOf("Pin it") !== 0 }), [])
            return
        }
        tryVerify(function () { return tips.length > 0 })
        var tip = tips[tips.length - 1]
        compare(tip.text, data.text)
        var topLeft = button.mapToGlobal(0, 0)
        compare([tip.x, tip.y, tip.w, tip.h], [topLeft.x, topLeft.y, 22, 22])
        // Leaving hides it; a press hides it too.
        var hides = tipHides
        mouseMove(panel.contentItem, 1, panel.height - 1)
        verify(tipHides > hides)
    }

    function test_levelMeters_data() {
        return [
            { tag: "silent", mic: 0, sys: 0, micShare: 0, sysShare: 0.06 },
            { tag: "half", mic: 50, sys: 50, micShare: 0.5, sysShare: 0.5 },
            { tag: "over", mic: 250, sys: 180, micShare: 1, sysShare: 1 },
            { tag: "negative", mic: -5, sys: -5, micShare: 0, sysShare: 0.06 },
        ]
    }

    function test_levelMeters(data) {
        startPanel({ "bubble_pos": Qt.point(600, 300) })
        appController.videoState = Common.Recording
        appController.micLevel = data.mic
        appController.sysLevel = data.sys
        var micClip = findChild(part("micLevelMeter"), "levelClip")
        var sysClip = findChild(part("sysLevelMeter"), "levelClip")
        var icon = part("micButton").icon
        fuzzyCompare(micClip.height, icon.height * data.micShare, 0.001)
        fuzzyCompare(sysClip.height, icon.height * data.sysShare, 0.001)
        verify(part("micLevelMeter").visible)
        settingsManager.muteAudio = true
        verify(!part("micLevelMeter").visible)
        settingsManager.muteAudio = false
    }

    function test_collapsedStripWhileRecording_data() {
        return [
            { tag: "horizontal", horizontal: true, idle: { dot: [3, 4], logo: [20, 0.5] }, rec: { dot: [24, 4], logo: [38, 0.5] } },
            { tag: "vertical", horizontal: false, idle: { dot: [4, 3], logo: [0.5, 20] }, rec: { dot: [4, 12], logo: [0.5, 26] } },
        ]
    }

    function test_collapsedStripWhileRecording(data) {
        startPanel({ "bubble_horizontal": data.horizontal, "bubble_pin": false, "bubble_pos": Qt.point(600, 300) })
        tryCompare(panel.menu, "state", "collapseState", 1000)
        var dot = part("recImage")
        var logo = part("logo")
        compare([dot.x, dot.y], data.idle.dot)
        compare([logo.x, logo.y], data.idle.logo)
        compare(part("pinTime").visible, false)
        appController.videoState = Common.Recording
        compare([dot.x, dot.y], data.rec.dot)
        compare([logo.x, logo.y], data.rec.logo)
        compare(part("pinTime").visible, true)
        compare(dot.isRecording, true)
        compare(part("unpinLayout").animationDuration, 150)
    }

    // The record dot as the panel's window shows it, at its centre.
    function dotColour(dot) {
        var centre = dot.mapToItem(panel.contentItem, dot.width / 2, dot.height / 2)
        return grabImage(panel.contentItem).pixel(Math.floor(centre.x), Math.floor(centre.y))
    }

    // Red, white or a colour between them: full red, green and blue alike.
    function redToWhite(c) {
        return c.r > 0.9 && Math.abs(c.g - c.b) < 0.1
    }

    // Red while idle; while recording it blinks between red and white and is
    // never gone in between: in the collapsed strip and on the record button.
    function test_recordDotIsDrawn_data() {
        return [
            { tag: "strip", dot: "recImage", pinned: false, layout: "pinLayout", idleShown: true },
            { tag: "record button", dot: "videoRecImage", pinned: true, layout: "unpinLayout", idleShown: false },
        ]
    }

    // The dot's colour once `wanted` holds for it, or the last one seen
    // within two seconds (the window shows a state a few frames late).
    function settledDotColour(dot, wanted) {
        var c = null
        for (var i = 0; i < 40; ++i) {
            c = dotColour(dot)
            if (wanted(c))
                break
            wait(50)
        }
        return c
    }

    function test_recordDotIsDrawn(data) {
        startPanel({ "bubble_pin": data.pinned, "bubble_pos": Qt.point(600, 300) })
        tryCompare(panel.menu, "state", data.pinned ? "expandState" : "collapseState", 1000)
        tryCompare(part(data.layout), "opacity", 1, 1000)
        var dot = part(data.dot)
        var red = function (c) { return c.r > 0.9 && c.g < 0.1 && c.b < 0.1 }
        if (data.idleShown) {
            var idle = settledDotColour(dot, red)
            verify(red(idle), "idle: " + idle)
        }
        appController.videoState = Common.Recording
        verify(dot.visible)
        var c = settledDotColour(dot, redToWhite)
        verify(redToWhite(c), "recording: " + c)
        var reddish = false, whitish = false
        for (var i = 0; i < 150 && !(reddish && whitish); ++i) {
            c = dotColour(dot)
            verify(redToWhite(c), "while recording: " + c)
            reddish = reddish || c.g < 0.4
            whitish = whitish || c.g > 0.8
            wait(20)
        }
        verify(reddish, "never red while recording")
        verify(whitish, "never white while recording")
    }
}
