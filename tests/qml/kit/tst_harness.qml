import QtQuick 2.15
import QtTest 1.15
import Common 1.0
import DimensionsBase.Internals 1.0
import SettingsManager 1.0
import ViewModel 1.0

// What later QML tests rely on: the application's registered types, the
// Common enumerations and the context-object fakes.
TestCase {
    name: "Harness"

    function init() {
        appController.clearCalls()
        appController.clearReturns()
    }

    function test_registeredTypes() {
        var dims = createTemporaryQmlObject(
            "import DimensionsBase.Internals 1.0; DimensionsBase {}", this)
        compare(dims.x(100), 40)
        compare(dims.test(), 100)
        var video = createTemporaryQmlObject("import ViewModel 1.0; VideoViewModel {}", this)
        compare(video.side, VideoViewModel.BOTTOM)
        video.updateMenuPos(0, 0, 1920, 1080, 600, 60)
        compare(video.side, VideoViewModel.INSIDE)
        var cam = createTemporaryQmlObject("import ViewModel 1.0; WebCamViewModel {}", this)
        compare(WebCamViewModel.CORNER_SOMEWHERE, 3)
        cam.size = WebCamViewModel.FULL
        compare(cam.size, 3)
        var editor = createTemporaryQmlObject("import ViewModel 1.0; EditorViewModel {}", this)
        editor.filename = "shot"
        verify(editor.isEdited)
        var tip = createTemporaryQmlObject("import ViewModel 1.0; HelpToolTipViewModel {}", this)
        compare(tip.side, HelpToolTipViewModel.BOTTOM)
    }

    function test_flyingRestoresFromTheFakeSettings() {
        settingsManager.preset("bubble_ishstuck", true)
        settingsManager.preset("bubble_side", FlyingViewModel.RIGHT)
        settingsManager.preset("bubble_horizontal", true)
        var vm = createTemporaryQmlObject("import ViewModel 1.0; FlyingViewModel {}", this)
        verify(vm.isHStuck)
        compare(vm.side, FlyingViewModel.RIGHT)
        compare(vm.orientation, FlyingViewModel.HORIZONTAL)
        compare(vm.isPinned, true)
        compare(vm.hStuck, 0)
        vm.updateStuck(1850, 400, 100, 300)
        compare(vm.hStuck, 1820)
    }

    function test_commonEnumerations() {
        compare(Common.MsgError, 8)
        compare(Common.VIDERECORDING, 2)
        compare(Common.RECORDING_QUALITY_4K, 2)
        compare(appController.videoState, 0)
    }

    function test_fakesRecordAndAnswer() {
        compare(appController.getMikeLevel(), 239)
        appController.setReturn("getMikeLevel", 120)
        compare(appController.getMikeLevel(), 120)
        appController.showScreenDialogs(Common.SCREENSHOT)
        appController.toggleRecordingSkin()
        compare(appController.calls, ["getMikeLevel", "getMikeLevel", "showScreenDialogs",
                                      "toggleRecordingSkin"])
        compare(appController.lastArgs("showScreenDialogs"), [1])
        compare(appController.lastArgs("toggleRecordingSkin"), [])
        compare(appController.callCount("getMikeLevel"), 2)

        uiController.setReturn("cursorPos", Qt.point(5, 6))
        compare(uiController.cursorPos(), Qt.point(5, 6))
        compare(uiController.checkSelectedVideoRectangle(641, 360), true)
        uiController.dwmIsCompositionEnabled = true
        compare(uiController.calls.indexOf("setDwmIsCompositionEnabled") >= 0, true)
    }

    SignalSpy {
        id: qualitySpy
        target: settingsManager
        signalName: "qualityChanged"
    }

    function test_settingsFake() {
        verify(SettingsManager === settingsManager)
        compare(settingsManager.readSettingInt("audio_level"), 239)
        compare(settingsManager.readSettingPoint("bubble_pos"), Qt.point(3200 - 1 - 99, 490))
        compare(settingsManager.blackHoleDriverType, "2ch")
        settingsManager.quality = Common.RECORDING_QUALITY_HD
        settingsManager.quality = Common.RECORDING_QUALITY_HD
        compare(qualitySpy.count, 1)
        compare(settingsManager.readSettingInt("recording_quality"), 1)
        compare(settingsManager.callCount("writeSetting"), 2)
        settingsManager.writeSetting("mute_audio", true)
        compare(settingsManager.muteAudio, true)
    }
}
