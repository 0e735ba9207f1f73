import QtQuick 2.15
import QtTest 1.15
import ComponentsBase 1.0
import FontInter 1.0
import Singletons 1.0
import SimpleComponents 1.0
import UIComponents 1.0

// The modules every window imports resolve under the import path qrc:/qml:
// "Singletons 1.0" is found by folder although its qmldir names the module
// Common.Singletons.
TestCase {
    name: "Modules"

    function test_singletonsResolveByFolder() {
        verify(Appearance !== null)
        verify(Appearance.fontInter !== null)
        compare(Appearance.fontInter.lineHeight, 0.82)
        verify(Configuration !== null)
        verify(AppHelper !== null)
        compare(Enums.MsgInfo, 2)
    }

    function test_typesOfEachModule() {
        var button = createTemporaryQmlObject("import ComponentsBase 1.0; ButtonBase {}", this)
        verify(button)
        var textButton = createTemporaryQmlObject("import SimpleComponents 1.0; TextButton {}", this)
        verify(textButton)
        var bare = createTemporaryQmlObject(
            "import UIComponents.Buttons 1.0; ButtonBase { text: 'x' }", this)
        compare(bare.text, "x")
        compare(UI.objectName, "UI")
        compare(Utils.objectName, "Utils")
    }

    function test_harnessContext() {
        compare(Dimensions.x(100), 40)
        compare(uiController.proxysModel, ["Default", "Socks5", "HTTP", "Cache HTTP"])
        appController.showScreenDialogs(1)
        compare(appController.calls, ["showScreenDialogs"])
        compare(appController.lastArgs("showScreenDialogs"), [1])
        appController.setReturn("getMikeLevel", 120)
        compare(appController.getMikeLevel(), 120)
        compare(settingsManager.readSettingBool("bubble_pin"), true)
    }
}
