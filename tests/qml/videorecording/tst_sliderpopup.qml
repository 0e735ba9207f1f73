import QtQuick 2.15
import QtTest 1.15

// The microphone volume popup on its own: a vertical slider of whole percent
// from 0 at the bottom to 299 at the top.
TestCase {
    id: testCase
    name: "SliderPopup"
    when: windowShown
    visible: true

    property var popup: null
    property var values: []

    function init() {
        var component = Qt.createComponent("qrc:/qml/Modules/VideoRecordingDialog/SliderPopup.qml")
        compare(component.status, Component.Ready, component.errorString())
        popup = createTemporaryObject(component, testCase, {
            "width": Dimensions.x(125), "height": Dimensions.y(420), "color": "transparent",
            "x": 400, "y": 200, "sliderValue": 150 })
        verify(popup)
        values = []
        popup.sliderValueChanged.connect(function () { values.push(popup.sliderValue) })
        popup.show()
        verify(rendering.drawn(popup.contentItem))
    }

    function cleanup() {
        if (popup)
            popup.hide()
    }

    function part(name) {
        return findChild(popup.contentItem, name)
    }

    function test_window() {
        verify(popup.flags & Qt.ToolTip)
        verify(popup.flags & Qt.FramelessWindowHint)
        compare(popup.minimumWidth, Dimensions.x(125))
        compare(popup.maximumWidth, Dimensions.x(125))
        compare(popup.minimumHeight, Dimensions.y(420))
        compare(popup.maximumHeight, Dimensions.y(420))
        var slider = part("slider")
        compare(slider.from, 0)
        compare(slider.to, 299)
        compare(slider.stepSize, 1)
        compare(slider.rotation, -90)
        compare(popup.sliderValue, 150)

        var track = part("sliderTrack")
        compare(track.implicitWidth, Dimensions.y(420) - Dimensions.x(50))
        compare(track.height, Dimensions.y(20))
        compare(track.radius, Dimensions.y(20) / 2)
        verify(Qt.colorEqual(track.color, "#BDBEBF"))
        var handle = part("sliderHandle")
        compare(handle.width, Dimensions.x(38))
        compare(handle.height, Dimensions.y(38))
        verify(Qt.colorEqual(handle.color, "#5100a4"))
        fuzzyCompare(part("sliderFill").width, slider.visualPosition * track.width, 0.001)

        // Standing upright in the middle of the window.
        var bottom = slider.mapToItem(popup.contentItem, 0, slider.height / 2)
        var top = slider.mapToItem(popup.contentItem, slider.width, slider.height / 2)
        fuzzyCompare(bottom.x, popup.width / 2, 1)
        fuzzyCompare(top.x, popup.width / 2, 1)
        verify(bottom.y > top.y + track.width / 2)
    }

    function handleCentre() {
        var handle = part("sliderHandle")
        return handle.mapToItem(popup.contentItem, handle.width / 2, handle.height / 2)
    }

    function test_dragToTheEnds_data() {
        return [
            { tag: "up to the top", dy: -400, value: 299 },
            { tag: "down to the bottom", dy: 400, value: 0 },
        ]
    }

    function test_dragToTheEnds(data) {
        var from = handleCentre()
        mouseDrag(popup.contentItem, from.x, from.y, 0, data.dy, Qt.LeftButton, Qt.NoModifier, 20)
        compare(popup.sliderValue, data.value)
        // Every step of the drag is a whole percent, stored as it comes.
        verify(values.length >= 1)
        for (var i = 0; i < values.length; ++i)
            compare(values[i], Math.round(values[i]))
        var ordered = values.every(function (v, i) {
            return i === 0 || (data.dy < 0 ? v >= values[i - 1] : v <= values[i - 1])
        })
        verify(ordered, values.join(","))
    }

    function test_dragUpRaises() {
        var from = handleCentre()
        mouseDrag(popup.contentItem, from.x, from.y, 0, -30, Qt.LeftButton, Qt.NoModifier, 20)
        verify(popup.sliderValue > 150, popup.sliderValue)
        verify(popup.sliderValue < 299, popup.sliderValue)
        var handle = handleCentre()
        // The handle follows the pointer upwards.
        fuzzyCompare(handle.y, from.y - 30, 3)
    }

    function test_staysOpenWithoutFocus() {
        popup.requestActivate()
        var other = Qt.createQmlObject('import QtQuick.Window 2.15; Window { width: 100; height: 100 }', testCase)
        other.show()
        other.requestActivate()
        wait(100)
        compare(popup.visible, true)
        other.destroy()
    }

    // Without composition the popup is cut to its rounded body (its corners
    // would show black), with composition the shape is taken off again.
    function test_maskFollowsComposition() {
        popup.hide()
        uiController.clearCalls()
        uiController.dwmIsCompositionEnabled = false
        popup.show()
        // The window reports its new visibility from the event loop.
        tryVerify(function () { return uiController.callCount("setDialogMask") > 0 })
        compare(uiController.lastArgs("setDialogMask")[0], popup)
        compare(uiController.lastArgs("setDialogMask")[1], Dimensions.x(20))
        uiController.dwmIsCompositionEnabled = true
        verify(uiController.callCount("clearDialogMask") > 0)
        compare(uiController.lastArgs("clearDialogMask")[0], popup)
    }
}
