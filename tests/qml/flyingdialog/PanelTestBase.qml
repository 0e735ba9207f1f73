import QtQuick 2.15
import QtTest 1.15
import Common 1.0

// Creates a fresh panel per test from the settings each test presets, with
// a tooltip that only records what it is asked (the root's
// `helpToolTipByScreen`, as the panel finds it).
TestCase {
    id: base
    when: windowShown
    visible: true

    property var panel: null
    property var tips: []
    property int tipHides: 0

    property int tipRaises: 0
    property QtObject helpToolTipByScreen: QtObject {
        property bool visible: false
        function raise() {
            base.tipRaises += 1
        }
        function showToolTip(text, posX, posY, itemWidth, itemHeight) {
            base.tips.push({ text: text, x: posX, y: posY, w: itemWidth, h: itemHeight })
        }
        function hideToolTip() {
            base.tipHides += 1
        }
    }

    // Settings as a first start leaves them; `extra` overrides some.
    function presetSettings(extra) {
        var values = {
            "bubble_pos": Qt.point(3100, 490), "bubble_horizontal": false, "bubble_pin": true,
            "bubble_side": 0, "bubble_ishstuck": false, "bubble_isvstuck": false,
            "mute_audio": false, "mute_camera": false, "system_sounds": false
        }
        for (var key in extra)
            values[key] = extra[key]
        for (var k in values)
            settingsManager.preset(k, values[k])
    }

    function resetFakes() {
        tips = []
        tipHides = 0
        tipRaises = 0
        helpToolTipByScreen.visible = false
        appController.clearReturns()
        uiController.clearReturns()
        appController.videoState = Common.Idle
        appController.micsModel = ["Test microphone"]
        appController.hasPlaybackAudioDevices = true
        appController.micLevel = 0
        appController.sysLevel = 0
        uiController.webcamsModel = ["Test camera"]
        uiController.currentWebcam = 0
        uiController.shortRecTime = "00:00"
        uiController.dwmIsCompositionEnabled = false
        // The pointer far from any panel.
        uiController.setReturn("cursorPos", Qt.point(10, 10))
        appController.clearCalls()
        uiController.clearCalls()
    }

    // A panel as the application starts it: settings preset, then created.
    function startPanel(extra) {
        resetFakes()
        presetSettings(extra || {})
        var component = Qt.createComponent("qrc:/qml/Modules/FlyingDialog/FlyingMenuDialog.qml")
        compare(component.status, Component.Ready, component.errorString())
        panel = createTemporaryObject(component, base)
        verify(panel)
        verify(rendering.drawn(panel.contentItem))
        // The start-up runs once the creation is over, and ends with the
        // check made once the panel is on the screen of its place (which
        // stores the place): what a test sees and records comes after it.
        var check = findChild(panel, "screenChangeTimer")
        tryVerify(function () {
            var s = panel.screen
            return panel.started && s.virtualX <= panel.x && panel.x < s.virtualX + s.width && !check.running
        }, 5000, "the panel's start-up ends")
        findChild(panel.contentItem, "unpinLayout").forceLayout()
        settingsManager.clearCalls()
        return panel
    }

    // A part of the panel, laid out.
    function part(name) {
        findChild(panel.contentItem, "unpinLayout").forceLayout()
        return findChild(panel.contentItem, name)
    }

    function writes(key) {
        var out = []
        for (var i = 0; i < settingsManager.calls.length; ++i) {
            var args = settingsManager.argsAt(i)
            if (settingsManager.calls[i] === "writeSetting" && args[0] === key)
                out.push(args[1])
        }
        return out
    }

    function cleanup() {
        if (panel) {
            panel.hide()
            panel.destroy()
            panel = null
        }
        wait(20)
    }
}
