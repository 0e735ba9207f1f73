import QtQuick 2.15
import QtTest 1.15

// Without composition the recording frame is cut to its dashed line before it
// first shows and the tooltips to their body and pointer; with composition
// they are whole.
TestCase {
    id: testCase
    name: "Masks"
    when: windowShown
    visible: true

    // The root's webcam functions, as the frame finds them.
    function createWebCamDialog() {}
    function destroyWebCamDialog() {}

    function create(path, properties) {
        var component = Qt.createComponent(path)
        compare(component.status, Component.Ready, component.errorString())
        var object = createTemporaryObject(component, testCase, properties || {})
        verify(object)
        return object
    }

    function init() {
        uiController.clearCalls()
        settingsManager.preset("mute_camera", true)
    }

    function cleanup() {
        uiController.dwmIsCompositionEnabled = true
    }

    function test_frameIsCutToItsLineBeforeItShows_data() {
        return [
            { tag: "without composition", composited: false },
            { tag: "with composition", composited: true },
        ]
    }

    function test_frameIsCutToItsLineBeforeItShows(data) {
        uiController.dwmIsCompositionEnabled = data.composited
        var frame = create("qrc:/qml/Modules/VideoRecordingDialog/VideoRecordingDialog.qml", { "visible": false })
        var visibleAtMask = null
        var onCall = function (name) {
            if (name === "setRecordingFrameMask" || name === "clearDialogMask")
                visibleAtMask = frame.visible
        }
        uiController.called.connect(onCall)
        uiController.clearCalls()
        frame.showVideoRecordingDialog(100, 50, 301, 201, 0)
        uiController.called.disconnect(onCall)
        compare(visibleAtMask, false)
        if (data.composited) {
            compare(uiController.callCount("setRecordingFrameMask"), 0)
            compare(uiController.lastArgs("clearDialogMask"), [frame])
        } else {
            // Line width 4, dashes of 5 and gaps of 3 pixels, as it draws.
            compare(uiController.lastArgs("setRecordingFrameMask"), [frame, 4, 5, 3])
            compare([frame.width, frame.height], [308, 208])
        }
        // Composition coming or going while it shows changes the shape.
        uiController.clearCalls()
        uiController.dwmIsCompositionEnabled = !data.composited
        compare(uiController.callCount(data.composited ? "setRecordingFrameMask" : "clearDialogMask"), 1)
        frame.hide()
    }

    function test_toolTipsAreCutToBodyAndPointer_data() {
        return [
            { tag: "placed by the caller, above", file: "HelpToolTip.qml", below: false },
            { tag: "placed by the caller, below", file: "HelpToolTip.qml", below: true },
            { tag: "placed on its screen, above", file: "HelpToolTipByScreen.qml", below: false },
            { tag: "placed on its screen, below", file: "HelpToolTipByScreen.qml", below: true },
        ]
    }

    function test_toolTipsAreCutToBodyAndPointer(data) {
        uiController.dwmIsCompositionEnabled = false
        var tip = create("qrc:/qml/Modules/HelpToolTip/" + data.file)
        var y = data.below ? 5 : 500
        if (data.below && data.file === "HelpToolTip.qml")
            tip.showToolTipBottom("Take a screenshot", 800, y, 60, 60)
        else
            tip.showToolTip("Take a screenshot", 800, y, 60, 60)
        tryCompare(tip, "visible", true, 3000)
        var args = uiController.lastArgs("setToolTipMask")
        compare(args[0], tip)
        var body = findChild(tip.contentItem, "toolTipBody")
        var pointer = findChild(tip.contentItem, "toolTipPointer")
        compare(args[1], Qt.rect(body.x, body.y, body.width, body.height))
        compare(args[2], Dimensions.x(10))
        compare(args[3], Qt.rect(body.x + pointer.x, body.y + pointer.y, pointer.width, pointer.height))
        // The body leaves the pointer's strip free on the side of the item.
        compare(body.y, data.below ? Dimensions.y(30) : 0)
        // A longer text while shown: the shape follows the new size.
        uiController.clearCalls()
        tip.showToolTip("Take a screenshot of the whole screen", 800, y, 60, 60)
        tryVerify(function () {
            return uiController.callCount("setToolTipMask") > 0
                    && uiController.lastArgs("setToolTipMask")[1].width === tip.width
        })
        verify(tip.width > 200)
        // Composition back: whole again.
        uiController.clearCalls()
        uiController.dwmIsCompositionEnabled = true
        compare(uiController.lastArgs("clearDialogMask"), [tip])
        tip.hideToolTip()
    }
}
