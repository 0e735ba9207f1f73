import QtQuick 2.15
import QtTest 1.15
import Common 1.0

// The settings window as the composition root holds it, over the real
// settings store: opening and closing with their hooks, the device rows and
// meters, the feature switches, the quality buttons, the update button and
// REPORT BUG.
TestCase {
    id: testCase
    name: "SettingsDialog"
    when: windowShown
    visible: true

    property var root: null
    property var dialog: null
    property var written: []
    // Frames the settings window has drawn since it was last shown: a press
    // reaches it only once it is on the screen.
    property int frames: 0
    property var lastClicked: null

    Connections {
        target: testCase.dialog
        function onFrameSwapped() {
            testCase.frames++
        }
    }

    Connections {
        target: settingsManager
        function onSettingChanged(setting, value) {
            testCase.written.push(setting + "=" + value)
        }
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = component.createObject(testCase)
        verify(root)
        dialog = root.settingsDialog
        verify(dialog)
    }

    function cleanupTestCase() {
        if (root)
            root.destroy()
    }

    function init() {
        uiController.webcamsModel = ["Cam A", "Cam B"]
        uiController.currentWebcam = 0
        uiController.loginState = 1
        uiController.updateAppStatus = 4
        uiController.quality4KVisible = true
        appController.micsModel = ["Mic A", "Mic B"]
        appController.currentMic = 1
        appController.micLevel = 0
        appController.sysLevel = 0
        appController.hasPlaybackAudioDevices = true
        settingsManager.muteAudio = false
        settingsManager.muteCamera = false
        settingsManager.systemSounds = false
        settingsManager.writeSetting("is_authenticated_user", true)
        settingsManager.auto_upload = true
        settingsManager.mouse_highlight = false
        settingsManager.writeSetting("instant_share_disabled_manually", false)
        settingsManager.writeSetting("mouse_highlight_disabled_manually", false)
        root.messageDialog.callback = null
        // Showing takes effect in a later pass of the event loop.
        appController.clearCalls()
        frames = 0
        uiController.showSettingsSignal()
        tryVerify(function () { return dialog.visible && testCase.frames > 0 })
        tryVerify(function () { return appController.callCount("startMicMonitor") > 0 })
        appController.clearCalls()
        written = []
    }

    function cleanup() {
        // Off the buttons inside the dialog's own window first: a move in the
        // test's window does not end the hover there, and a tooltip that shows
        // half a second later would lie over the next row's button and take
        // its click.
        mouseMove(dialog.contentItem, 1, 1)
        root.messageDialog.hide()
        dialog.hide()
        tryVerify(function () { return !dialog.visible })
        mouseMove(testCase, 5, 5)
    }

    function item(name) {
        var found = findChild(dialog.contentItem, name)
        verify(found, "no item " + name)
        return found
    }

    function click(name) {
        var target = item(name)
        // Laid out where the last changes put it.
        for (var p = target.parent; p; p = p.parent) {
            if (isPolishScheduled(p))
                waitForItemPolished(p)
        }
        // A second press on the same button soon after the first would be a
        // double click, which the kit's buttons do not take as a click.
        var delay = target === lastClicked ? Qt.styleHints.mouseDoubleClickInterval + 50 : -1
        lastClicked = target
        // The pointer comes over the button before pressing it, as a user's
        // does. A bare press hovers the button without the window knowing,
        // so no later move ends that hover: its tooltip would open half a
        // second after the window is next shown and lie over the row above,
        // taking the press meant for a button there.
        mouseMove(target, target.width / 2, target.height / 2)
        mouseClick(target, target.width / 2, target.height / 2, Qt.LeftButton, Qt.NoModifier, delay)
    }

    function test_opensCentredWithTheRuleSize() {
        compare(dialog.width, Dimensions.x(1170))
        compare(dialog.height, Dimensions.y(1320) + item("loginRect").height)
        compare(dialog.x, Math.floor((Dimensions.getAvailableWidth() - Dimensions.x(1170)) / 2))
        compare(dialog.y, Math.floor((Dimensions.getAvailableHeight() - Dimensions.y(1750)) / 2))
        // Opening picks the controller's current devices in the lists.
        compare(item("webcamComboBox").currentIndex, 0)
        compare(item("microphoneComboBox").currentIndex, 1)
        compare(item("microphoneComboBox").displayText, "Mic B")
    }

    function monitorCalls() {
        return appController.calls.filter(function (c) {
            return c === "startMicMonitor" || c === "updateMikeList" || c === "stopMicMonitor"
        })
    }

    function test_showAndHideDriveTheMicrophoneMonitor() {
        dialog.hide()
        tryVerify(function () { return monitorCalls().join() === "stopMicMonitor" })
        appController.clearCalls()
        dialog.openDialog()
        tryVerify(function () { return monitorCalls().length >= 2 })
        compare(monitorCalls().slice(0, 2), ["startMicMonitor", "updateMikeList"])
    }

    function test_closeButtonHidesAndKeepsTheWindow() {
        click("closeButton")
        tryVerify(function () { return !dialog.visible })
        tryVerify(function () { return monitorCalls().join() === "stopMicMonitor" })
        verify(root.settingsDialog === dialog)
        uiController.showSettingsSignal()
        tryVerify(function () { return dialog.visible })
    }

    function test_endOfRecordingRestartsTheMeter_data() {
        return [
            { tag: "idle, microphone on", state: Common.Idle, muted: false, restarts: true },
            { tag: "idle, microphone muted", state: Common.Idle, muted: true, restarts: false },
            { tag: "recording", state: Common.Recording, muted: false, restarts: false }
        ]
    }

    function test_endOfRecordingRestartsTheMeter(data) {
        var timer = findChild(dialog, "micMonitorResumeTimer")
        tryVerify(function () { return !timer.running })
        settingsManager.muteAudio = data.muted
        appController.videoState = Common.Busy
        appController.videoState = data.state
        compare(timer.running, data.restarts)
        if (data.restarts) {
            appController.clearCalls()
            tryVerify(function () { return !timer.running }, 5000)
            compare(appController.callCount("startMicMonitor"), 1)
        }
    }

    function test_meters_data() {
        return [
            { tag: "silent", mic: 0, sys: 0, micFraction: 0, sysFraction: 0.06 },
            { tag: "half", mic: 50, sys: 50, micFraction: 0.5, sysFraction: 0.5 },
            { tag: "full", mic: 100, sys: 100, micFraction: 1, sysFraction: 1 },
            { tag: "above range", mic: 140, sys: 250, micFraction: 1, sysFraction: 1 },
            { tag: "below range", mic: -20, sys: -5, micFraction: 0, sysFraction: 0.06 },
            { tag: "system below floor", mic: 3, sys: 4, micFraction: 0.03, sysFraction: 0.06 }
        ]
    }

    function test_meters(data) {
        appController.micLevel = data.mic
        appController.sysLevel = data.sys
        var micStrip = findChild(item("micMeter"), "meterStrip")
        var sysStrip = findChild(item("sysMeter"), "meterStrip")
        fuzzyCompare(micStrip.height, Dimensions.y(50) * data.micFraction, 0.01)
        fuzzyCompare(sysStrip.height, Dimensions.y(50) * data.sysFraction, 0.01)
    }

    function test_metersHideWithTheirSource() {
        verify(item("micMeter").visible)
        verify(item("sysMeter").visible)
        settingsManager.muteAudio = true
        settingsManager.systemSounds = true
        verify(!item("micMeter").visible)
        verify(!item("sysMeter").visible)
        verify(!item("microphoneComboBox").enabled)
        compare(item("systemSoundLabel").opacity, 0.5)
    }

    function test_deviceRows_data() {
        var dir = "qrc:/images/SettingsDialog/"
        return [
            { tag: "all present, on", cams: ["C"], cam: 0, mics: ["M"], playback: true,
              muteCamera: false, muteAudio: false, sysOff: false,
              camIcon: "webcam-active", micIcon: "mic-active", sysIcon: "volume-active",
              camText: "C", micText: "M", sysText: "System sound", camTip: "Click", micEnabled: true },
            { tag: "all off", cams: ["C"], cam: 0, mics: ["M"], playback: true,
              muteCamera: true, muteAudio: true, sysOff: true,
              camIcon: "webcam-deactive", micIcon: "mic-deactive", sysIcon: "volume-deactive",
              camText: "C", micText: "M", sysText: "System sound", camTip: "Click", micEnabled: true },
            { tag: "webcam listed, none chosen", cams: ["C"], cam: -1, mics: ["M"], playback: true,
              muteCamera: false, muteAudio: false, sysOff: false,
              camIcon: "webcam-deactive", micIcon: "mic-active", sysIcon: "volume-active",
              camText: "Select Webcam", micText: "M", sysText: "System sound", camTip: "Click", micEnabled: true },
            { tag: "no devices", cams: [], cam: -1, mics: [], playback: false,
              muteCamera: false, muteAudio: false, sysOff: false,
              camIcon: "webcam-disabled", micIcon: "mic-disabled", sysIcon: "volume-disabled",
              camText: "No webcam found", micText: "No Microphone detected", sysText: "No Playback Device detected",
              camTip: "No Webcam detected", micEnabled: false }
        ]
    }

    function test_deviceRows(data) {
        uiController.webcamsModel = data.cams
        uiController.currentWebcam = data.cam
        appController.micsModel = data.mics
        appController.currentMic = data.mics.length - 1
        appController.hasPlaybackAudioDevices = data.playback
        settingsManager.muteCamera = data.muteCamera
        settingsManager.muteAudio = data.muteAudio
        settingsManager.systemSounds = data.sysOff
        dialog.openDialog()
        var dir = "qrc:/images/SettingsDialog/"
        compare(String(item("webcamButton").icon.source), dir + data.camIcon + ".svg")
        compare(String(item("micButton").icon.source), dir + data.micIcon + ".svg")
        compare(String(item("sysButton").icon.source), dir + data.sysIcon + ".svg")
        compare(item("webcamComboBox").displayText, data.camText)
        compare(item("microphoneComboBox").displayText, data.micText)
        compare(item("systemSoundLabel").text, data.sysText)
        verify(item("webcamButton").toolTip.indexOf(data.camTip) === 0, item("webcamButton").toolTip)
        compare(item("micButton").enabled, data.micEnabled)
        // The webcam toggle acts only on a chosen camera.
        appController.clearCalls()
        click("webcamButton")
        compare(appController.callCount("toggleCamera"), data.cam >= 0 && data.cams.length > 0 ? 1 : 0)
        click("sysButton")
        compare(appController.callCount("toggleSys"), 1)
    }

    function test_refreshButtons_data() {
        return [
            { tag: "webcam", button: "webcamRefreshButton", calls: ["updateCameraListAndCurrentCameraIndex"] },
            { tag: "microphone", button: "micRefreshButton", calls: ["updateMikeList"] },
            { tag: "system sound", button: "sysRefreshButton", calls: ["refreshPlaybackDevices", "updateMikeList"] }
        ]
    }

    function test_refreshButtons(data) {
        click(data.button)
        compare(appController.calls, data.calls)
    }

    function test_choosingDevicesStoresTheChosenName() {
        var cams = item("webcamComboBox")
        cams.currentIndex = 1
        cams.activated(1)
        // The fake controller takes the index as the real one does.
        compare(appController.calls.length, 0)
        compare(uiController.lastArgs("setCurrentWebcam"), [1])
        compare(written.filter(function (w) { return w.indexOf("cameradev=") === 0 }), ["cameradev=Cam B"])

        var mics = item("microphoneComboBox")
        mics.currentIndex = 0
        mics.activated(0)
        compare(written.filter(function (w) { return w.indexOf("audiodev=") === 0 }), ["audiodev=Mic A"])
        compare(appController.currentMic, 0)
    }

    function test_featureSwitches_data() {
        return [
            { tag: "share off", box: "autoUploadCheckBox", property: "auto_upload",
              key: "instant_share_disabled_manually", before: true },
            { tag: "share on", box: "autoUploadCheckBox", property: "auto_upload",
              key: "instant_share_disabled_manually", before: false },
            { tag: "highlight off", box: "mouseHighlightCheckBox", property: "mouse_highlight",
              key: "mouse_highlight_disabled_manually", before: true },
            { tag: "highlight on", box: "mouseHighlightCheckBox", property: "mouse_highlight",
              key: "mouse_highlight_disabled_manually", before: false }
        ]
    }

    function test_featureSwitches(data) {
        settingsManager[data.property] = data.before
        written = []
        click(data.box)
        compare(settingsManager[data.property], !data.before)
        compare(item(data.box).checked, !data.before)
        if (data.before) {
            // Off by hand: the key is stored first.
            compare(written, [data.key + "=true", data.property + "=false"])
        } else {
            compare(written, [data.property + "=true"])
        }
        compare(appController.callCount("logIn"), 0)
        // The switch keeps following the store after a click.
        settingsManager[data.property] = data.before
        compare(item(data.box).checked, data.before)
    }

    function test_signedOutSwitchesAskForASignIn() {
        settingsManager.writeSetting("is_authenticated_user", false)
        written = []
        click("autoUploadCheckBox")
        click("mouseHighlightCheckBox")
        compare(appController.calls, ["logIn", "logIn"])
        compare(written, [])
        verify(item("autoUploadCheckBox").checked)
        verify(!item("mouseHighlightCheckBox").checked)
    }

    function test_qualityButtonsFollowTheStore() {
        var buttons = ["sdButton", "hdButton", "fourKButton"]
        var values = [Common.RECORDING_QUALITY_SD, Common.RECORDING_QUALITY_HD, Common.RECORDING_QUALITY_4K]
        for (var i = 0; i < values.length; ++i) {
            settingsManager.quality = values[i]
            for (var j = 0; j < buttons.length; ++j)
                compare(item(buttons[j]).checked, i === j, buttons[j] + " with quality " + i)
        }
        settingsManager.quality = Common.RECORDING_QUALITY_HD
        var calls = ["buttonClickedSD", "buttonClickedHD", "buttonClicked4K"]
        for (var k = 0; k < buttons.length; ++k) {
            appController.clearCalls()
            click(buttons[k])
            compare(appController.calls, [calls[k]])
            // Only the controller changes the quality.
            compare(settingsManager.quality, Common.RECORDING_QUALITY_HD)
        }
        uiController.quality4KVisible = false
        verify(!item("fourKButton").visible)
    }

    function test_updateButton_data() {
        return [
            { tag: "0", status: 0, text: "No New Version", tip: "" },
            { tag: "1", status: 1, text: "Update Aborted", tip: "" },
            { tag: "2", status: 2, text: "Update Aborted", tip: "" },
            { tag: "3", status: 3, text: "Update Failed", tip: "" },
            { tag: "4", status: 4, text: "Update App", tip: "" },
            { tag: "5", status: 5, text: "Checking...", tip: "Cancel update" },
            { tag: "6", status: 6, text: "Downloading...", tip: "Cancel update" },
            { tag: "7", status: 7, text: "Installing...", tip: "Cancel update" },
            { tag: "8", status: 8, text: "New Version Avaliable", tip: "" },
            { tag: "9", status: 9, text: "Update App", tip: "" }
        ]
    }

    function test_updateButton(data) {
        uiController.updateAppStatus = data.status
        var button = item("updateButton")
        var text = item("statusText")
        compare(text.text, data.text)
        compare(button.toolTip, data.tip)
        tryCompare(button, "width", text.implicitWidth + Dimensions.x(50))
        click("updateButton")
        compare(appController.calls, ["forceInstallUpdate"])
    }

    function test_reportBugAsksFirst_data() {
        return [
            { tag: "yes", answer: "yesButton", sends: 1 },
            { tag: "no", answer: "noButton", sends: 0 }
        ]
    }

    function test_reportBugAsksFirst(data) {
        click("reportBugButton")
        var question = root.messageDialog
        tryVerify(function () { return question.visible })
        compare(appController.callCount("sendLogsFvUpdater"), 0)
        compare(findChild(question.contentItem, "captionText").text, "Sending debug logs")
        compare(findChild(question.contentItem, "infoText").text,
                "Are you sure you want to send debug logs to Vellaro`s support team?")
        var b = findChild(question.contentItem, data.answer)
        // A press reaches a window once it has been exposed and drawn.
        verify(rendering.drawn(question))
        mouseClick(b, b.width / 2, b.height - Dimensions.y(40))
        tryVerify(function () { return !question.visible })
        compare(appController.callCount("sendLogsFvUpdater"), data.sends)
    }

    function test_versionShowsTheLinkText() {
        uiController.version = "<a href=\"https://www.vellaro.example/changelog\">5.0.31</a>"
        var version = item("versionText")
        compare(version.linkAt(2, version.height / 2), "https://www.vellaro.example/changelog")
    }

    function test_cogShowsThePanelAndGrowsTheWindow() {
        var panel = item("proxyLayout")
        var base = Dimensions.y(1320) + item("loginRect").height
        verify(!panel.visible)
        click("proxySettingsButton")
        verify(panel.visible)
        tryCompare(dialog, "height", base + Dimensions.y(180), 5000)
        tryCompare(panel, "opacity", 1, 5000)
        // The panel lies in the room the filler opened under the proxy row.
        var row = item("proxyRow")
        var shortcutTitle = item("shortcutTitleRow")
        var panelTop = panel.mapToItem(dialog.contentItem, 0, 0).y
        verify(panelTop > row.mapToItem(dialog.contentItem, 0, 0).y + row.height, "panel over the proxy row")
        verify(panelTop + panel.height < shortcutTitle.mapToItem(dialog.contentItem, 0, 0).y, "panel over the shortcut title")
        // It keeps its state across hiding and showing.
        dialog.hide()
        tryVerify(function () { return !dialog.visible })
        frames = 0
        dialog.openDialog()
        tryVerify(function () { return dialog.visible && testCase.frames > 0 })
        verify(panel.visible)
        click("proxySettingsButton")
        verify(!panel.visible)
        tryCompare(dialog, "height", base, 5000)
    }
}
