import QtQuick 2.15
import QtTest 1.15

// The recording frame: the evened area handed to the controllers, the window
// grown around it, and the dashed line drawn outside the area.
TestCase {
    id: testCase
    name: "VideoRecordingDialog"
    when: windowShown
    visible: true

    property var frame: null
    // Calls to the controllers and to the root's webcam functions, in order.
    property var events: []

    // The composition root's webcam functions, as the frame finds them.
    function createWebCamDialog(frameX, frameY, frameWidth, frameHeight) {
        events.push("createWebCamDialog(" + [frameX, frameY, frameWidth, frameHeight].join(",") + ")")
    }

    function destroyWebCamDialog() {
        events.push("destroyWebCamDialog()")
    }

    function logCall(name, args) {
        events.push(name + "(" + args.join(",") + ")")
    }

    SignalSpy {
        id: menuSpy
        signalName: "updateMenuPosition"
    }

    function init() {
        events = []
        appController.clearCalls()
        uiController.clearCalls()
        uiController.clearReturns()
        settingsManager.preset("mute_camera", true)
        uiController.currentWebcam = 0
        appController.called.connect(logCall)
        uiController.called.connect(logCall)
        var component = Qt.createComponent("qrc:/qml/Modules/VideoRecordingDialog/VideoRecordingDialog.qml")
        compare(component.status, Component.Ready, component.errorString())
        frame = createTemporaryObject(component, testCase, { "visible": false })
        verify(frame)
        menuSpy.target = frame
        menuSpy.clear()
    }

    function cleanup() {
        appController.called.disconnect(logCall)
        uiController.called.disconnect(logCall)
        // Hidden now, so that its late visibility news reaches no later test.
        if (frame) {
            frame.hide()
            wait(20)
        }
    }

    function controllerEvents() {
        return events.filter(function (e) {
            return e.indexOf("checkSelected") === 0 || e.indexOf("setSelected") === 0
                    || e.indexOf("toggleRecordingSkin") === 0 || e.indexOf("createWebCam") === 0
        })
    }

    function test_windowIgnoresInput() {
        compare(frame.visible, false)
        var flags = [Qt.ToolTip, Qt.WindowStaysOnTopHint, Qt.FramelessWindowHint, Qt.NoDropShadowWindowHint,
                     Qt.WindowTransparentForInput]
        for (var i = 0; i < flags.length; ++i)
            verify((frame.flags & flags[i]) === flags[i], "flag " + flags[i])
        verify(Qt.colorEqual(frame.color, "transparent"))
        compare(frame.ctxLineWidth, Dimensions.x(8))
        compare(frame.ctxLineWidth, 4)
    }

    function test_showHandsTheEvenedArea_data() {
        return [
            { tag: "odd both ways", x: 100, y: 50, w: 301, h: 201, screen: 0,
              win: [96, 46, 308, 208], area: [100, 50, 300, 200] },
            { tag: "even", x: 0, y: 0, w: 640, h: 360, screen: 0,
              win: [-4, -4, 648, 368], area: [0, 0, 640, 360] },
            { tag: "smallest", x: 10, y: 20, w: 17, h: 9, screen: 0,
              win: [6, 16, 24, 16], area: [10, 20, 16, 8] },
            { tag: "second screen, odd width", x: 2000, y: 100, w: 1001, h: 500, screen: 1,
              win: [1996, 96, 1008, 508], area: [2000, 100, 1000, 500] },
        ]
    }

    function test_showHandsTheEvenedArea(data) {
        var movedAtSignal = null
        var onMenu = function () { movedAtSignal = [frame.x, frame.y, frame.width, frame.height] }
        frame.updateMenuPosition.connect(onMenu)
        var visibleAtStart = null
        var onToggle = function (name) {
            if (name === "toggleRecordingSkin")
                visibleAtStart = frame.visible
        }
        appController.called.connect(onToggle)

        frame.showVideoRecordingDialog(data.x, data.y, data.w, data.h, data.screen)

        appController.called.disconnect(onToggle)
        frame.updateMenuPosition.disconnect(onMenu)
        compare(menuSpy.count, 1)
        compare(Array.prototype.slice.call(menuSpy.signalArguments[0], 0, 4), data.win)
        compare([frame.calcX, frame.calcY, frame.calcWidth, frame.calcHeight], data.win)
        compare([frame.x, frame.y, frame.width, frame.height], data.win)
        // The bar is placed before the window moves.
        verify(movedAtSignal !== null)
        verify(movedAtSignal[0] !== data.win[0] || movedAtSignal[2] !== data.win[2])

        compare(controllerEvents(), [
            "checkSelectedVideoRectangle(" + data.area[2] + "," + data.area[3] + ")",
            "setSelectedRectangle(" + data.area.join(",") + "," + data.screen + ")",
            "toggleRecordingSkin()",
        ])
        // The recording is started before the frame shows.
        compare(visibleAtStart, false)
        compare(frame.visible, true)
    }

    function test_secondShowChangesNothing() {
        frame.showVideoRecordingDialog(100, 50, 301, 201, 0)
        events = []
        menuSpy.clear()
        frame.showVideoRecordingDialog(500, 500, 200, 100, 1)
        compare(menuSpy.count, 0)
        compare(events, [])
        compare([frame.x, frame.y, frame.width, frame.height], [96, 46, 308, 208])
        compare(frame.visible, true)
    }

    function test_webcamOpensInsideTheGrownFrame_data() {
        return [
            { tag: "on with a camera", mute: false, webcam: 0, expected: ["createWebCamDialog(96,46,308,208)"] },
            { tag: "second camera", mute: false, webcam: 1, expected: ["createWebCamDialog(96,46,308,208)"] },
            { tag: "on without a camera", mute: false, webcam: -1, expected: [] },
            { tag: "off", mute: true, webcam: 0, expected: [] },
        ]
    }

    function test_webcamOpensInsideTheGrownFrame(data) {
        settingsManager.preset("mute_camera", data.mute)
        uiController.currentWebcam = data.webcam
        frame.showVideoRecordingDialog(100, 50, 301, 201, 0)
        var webcam = events.filter(function (e) { return e.indexOf("createWebCam") === 0 })
        compare(webcam, data.expected)
        if (data.expected.length > 0)
            verify(events.indexOf(data.expected[0]) < events.indexOf("checkSelectedVideoRectangle(300,200)"))
    }

    function test_hidingClosesTheWebcam() {
        frame.showVideoRecordingDialog(100, 50, 301, 201, 0)
        wait(20)
        compare(events.indexOf("destroyWebCamDialog()"), -1)
        events = []
        frame.hide()
        // The window tells of its visibility from the event loop.
        tryVerify(function () { return events.indexOf("destroyWebCamDialog()") >= 0 })
        wait(50)
        compare(events.filter(function (e) { return e === "destroyWebCamDialog()" }).length, 1)
    }

    function isLine(c) {
        return c.a > 0.9 && c.r > 0.9 && c.g < 0.1 && c.b < 0.1
    }

    // Runs of line and gap pixels along a row, starting at the first line pixel.
    function runs(image, y, from, to) {
        var result = []
        var current = isLine(image.pixel(from, y))
        var length = 0
        for (var x = from; x < to; ++x) {
            var on = isLine(image.pixel(x, y))
            if (on === current) {
                ++length
            } else {
                result.push((current ? "on" : "off") + length)
                current = on
                length = 1
            }
        }
        return result
    }

    // What the canvas holds (with its transparency), read back from it.
    function painted(canvas) {
        var data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height)
        return {
            "width": data.width,
            "pixel": function (x, y) {
                var i = (y * data.width + x) * 4
                return { "r": data.data[i] / 255, "g": data.data[i + 1] / 255, "b": data.data[i + 2] / 255,
                         "a": data.data[i + 3] / 255 }
            }
        }
    }

    // The canvas once painted at that width.
    function shownCanvas(width) {
        var canvas = findChild(frame.contentItem, "mainCanvas")
        var image = null
        tryVerify(function () {
            if (canvas.width !== width || !canvas.available)
                return false
            image = painted(canvas)
            return image.width === width && isLine(image.pixel(1, 1))
        })
        return image
    }

    function test_dashedLineOutsideTheArea() {
        frame.showVideoRecordingDialog(200, 200, 400, 300, 0)
        var canvas = findChild(frame.contentItem, "mainCanvas")
        verify(canvas)
        tryCompare(canvas, "width", 408)
        tryCompare(canvas, "height", 308)
        var image = shownCanvas(408)

        // Half the line is visible along the border; the strip between it and
        // the area and the area itself stay clear.
        var line = 0
        var inner = 0
        for (var y = 20; y < 280; ++y) {
            if (isLine(image.pixel(0, y)) && isLine(image.pixel(1, y)))
                ++line
            for (var x = 2; x < 6; ++x)
                if (image.pixel(x, y).a > 0.1)
                    ++inner
        }
        verify(line > 150 && line < 200, "left line pixels: " + line)
        compare(inner, 0)
        for (var p = 0; p < 20; ++p)
            verify(image.pixel(10 + p * 19, 150).a < 0.1)

        // Dashes of x(12) = 5 pixels with gaps of x(6) = 3 pixels.
        var top = runs(image, 1, 40, 360)
        var inside = top.slice(1, top.length - 1)
        verify(inside.length > 40, top.join(" "))
        for (var i = 0; i < inside.length; ++i)
            verify(inside[i] === "on5" || inside[i] === "off3", top.join(" "))
        // The dash starts in the top-left corner.
        verify(isLine(image.pixel(1, 1)))
    }

    function test_lineFollowsTheSize() {
        frame.showVideoRecordingDialog(200, 200, 100, 60, 0)
        var canvas = findChild(frame.contentItem, "mainCanvas")
        shownCanvas(108)
        frame.width = 300
        frame.height = 200
        tryCompare(canvas, "width", 300)
        var image = null
        tryVerify(function () {
            image = painted(canvas)
            for (var y = 100; y < 108; ++y)
                if (isLine(image.pixel(299, y)))
                    return true
            return false
        })
        var right = 0
        var bottom = 0
        for (var i = 0; i < 200; ++i)
            if (isLine(image.pixel(299, i)))
                ++right
        for (i = 0; i < 300; ++i)
            if (isLine(image.pixel(i, 199)))
                ++bottom
        verify(right > 80, "right edge: " + right)
        verify(bottom > 120, "bottom edge: " + bottom)
    }
}
