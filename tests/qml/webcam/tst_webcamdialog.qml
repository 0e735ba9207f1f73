import QtQuick 2.15
import QtTest 1.15
import ViewModel 1.0

// The webcam window without a camera: opening from the settings, the size
// modes, dragging, the wheel, the double click, what it stores, the gray
// disk.
TestCase {
    id: testCase
    name: "WebCamDialog"
    when: windowShown
    visible: true

    property var dialog: null
    property var viewModel: null

    Component {
        id: viewModelComponent
        WebCamViewModel {}
    }

    // Stands in for the menu window: its size and what it is asked.
    QtObject {
        id: fakeMenu
        property int width: 230
        property int height: 48
        property var requests: []
        function showMenu() { requests.push("showMenu") }
        function hideMenu() { requests.push("hideMenu") }
        function forceHideMenu() { requests.push("forceHideMenu") }
    }

    function init() {
        uiController.clearCalls()
        uiController.clearReturns()
        uiController.dwmIsCompositionEnabled = true
        uiController.currentWebcam = -1
        settingsManager.clearCalls()
        var defaults = { "camera_size_percentage": 20.0, "camera_fullframe": 0, "camera_relative_pos_x": 0.0,
                         "camera_relative_pos_y": 0.0, "camera_corner_x": 0, "camera_corner_y": 0 }
        for (var key in defaults)
            settingsManager.preset(key, defaults[key])
        fakeMenu.requests = []
        viewModel = createTemporaryObject(viewModelComponent, testCase)
        var component = Qt.createComponent("qrc:/qml/Modules/WebCamDialog/WebCamDialog.qml")
        compare(component.status, Component.Ready, component.errorString())
        dialog = createTemporaryObject(component, testCase, { "vm": viewModel, "webCamMenu": fakeMenu })
        verify(dialog)
    }

    function cleanup() {
        if (dialog)
            dialog.hide()
        mouseMove(testCase, 5, 5)
    }

    // Opens on a frame and waits until the window's content has its size.
    function start(fx, fy, fw, fh) {
        dialog.startWebCamDialog(fx, fy, fw, fh)
        tryCompare(dialog.contentItem, "width", dialog.width)
        tryCompare(dialog.contentItem, "height", dialog.height)
    }

    function geometry() {
        return [dialog.x, dialog.y, dialog.width, dialog.height]
    }

    function writes() {
        var out = []
        for (var i = 0; i < settingsManager.calls.length; ++i)
            if (settingsManager.calls[i] === "writeSetting")
                out.push(settingsManager.argsAt(i)[0])
        return out
    }

    function stored(key) {
        return settingsManager.readSetting(key)
    }

    function test_window() {
        verify(dialog.flags & Qt.FramelessWindowHint)
        verify(dialog.flags & Qt.WindowStaysOnTopHint)
        verify(Qt.colorEqual(dialog.color, "transparent"))
    }

    function test_opening_data() {
        return [
            { tag: "defaults", settings: {}, frame: [0, 0, 1920, 1080], geometry: [0, 0, 216, 216] },
            { tag: "stored FULL", settings: { "camera_fullframe": 3 }, frame: [100, 50, 800, 600],
              geometry: [100, 50, 800, 600] },
            { tag: "bottom-right", settings: { "camera_corner_x": 2, "camera_corner_y": 2, "camera_size_percentage": 25 },
              frame: [100, 50, 800, 600], geometry: [750, 500, 150, 150] },
            { tag: "somewhere", settings: { "camera_corner_x": 3, "camera_corner_y": 3, "camera_relative_pos_x": 12.5,
              "camera_relative_pos_y": 50.0, "camera_size_percentage": 10 }, frame: [100, 50, 800, 600],
              geometry: [200, 350, 60, 60] },
            // A stored SMALL is first applied at its preset size, then the
            // whole percentage it stored gives the size: 15 % of 1080.
            { tag: "stored SMALL after a restart", settings: { "camera_fullframe": 1 }, frame: [0, 0, 1920, 1080],
              geometry: [0, 0, 162, 162] }
        ]
    }

    function test_opening(data) {
        for (var key in data.settings)
            settingsManager.preset(key, data.settings[key])
        uiController.setReturn("camera_size_percentage", Math.min(100, Math.max(5, Math.floor(stored("camera_size_percentage")))))
        if (data.tag === "stored SMALL after a restart") {
            // The preset stores its percentage before the window reads it.
            dialog.vm.sizeChanged.connect(function () {
                uiController.setReturn("camera_size_percentage", Math.floor(stored("camera_size_percentage")))
            })
        }
        var f = data.frame
        dialog.startWebCamDialog(f[0], f[1], f[2], f[3])
        verify(dialog.visible)
        compare(geometry(), data.geometry)
    }

    function test_sizeModes_data() {
        return [
            { tag: "SMALL fits 164", frame: [0, 0, 800, 164], size: WebCamViewModel.SMALL,
              mode: WebCamViewModel.SMALL, geometry: [0, 0, 164, 164] },
            { tag: "SMALL too big for 163", frame: [0, 0, 800, 163], size: WebCamViewModel.SMALL,
              mode: WebCamViewModel.CUSTOM, geometry: [0, 0, 163, 163] },
            { tag: "LARGE too big for 240", frame: [20, 10, 800, 240], size: WebCamViewModel.LARGE,
              mode: WebCamViewModel.CUSTOM, geometry: [20, 10, 240, 240] },
            { tag: "LARGE fits 241", frame: [20, 10, 800, 241], size: WebCamViewModel.LARGE,
              mode: WebCamViewModel.LARGE, geometry: [20, 10, 240, 240] },
            { tag: "FULL", frame: [20, 10, 800, 500], size: WebCamViewModel.FULL,
              mode: WebCamViewModel.FULL, geometry: [20, 10, 800, 500] }
        ]
    }

    function test_sizeModes(data) {
        var f = data.frame
        dialog.startWebCamDialog(f[0], f[1], f[2], f[3])
        settingsManager.clearCalls()
        viewModel.size = data.size
        compare(viewModel.size, data.mode)
        compare(geometry(), data.geometry)
        compare(stored("camera_fullframe"), data.mode)
        // Every mode change ends with the full store, in its order.
        compare(writes().slice(-6), ["camera_size_percentage", "camera_fullframe", "camera_relative_pos_x",
                                     "camera_corner_x", "camera_relative_pos_y", "camera_corner_y"])
    }

    // LARGE for a window stored near the right and bottom edges stays inside.
    function test_largeNearTheEdgesStaysInside() {
        settingsManager.preset("camera_corner_x", 3)
        settingsManager.preset("camera_corner_y", 3)
        settingsManager.preset("camera_relative_pos_x", 90.0)
        settingsManager.preset("camera_relative_pos_y", 90.0)
        start(0, 0, 1000, 800)
        viewModel.size = WebCamViewModel.LARGE
        compare(geometry(), [760, 560, 240, 240])
    }

    // Dragging past an edge leaves the window flush with it; the release
    // stores the edge, a place away from the edges its share of the frame.
    function test_dragAndStore() {
        start(0, 0, 1000, 800)
        compare(geometry(), [0, 0, 160, 160])
        var area = findChild(dialog.contentItem, "mouseArea")
        mousePress(area, 80, 80)
        mouseMove(area, 380, 280, -1, Qt.LeftButton)
        compare([dialog.x, dialog.y], [300, 200])
        mouseRelease(area, 80, 80)
        compare(stored("camera_corner_x"), 3)
        compare(stored("camera_relative_pos_x"), 30)
        compare(stored("camera_relative_pos_y"), 25)
        verify(fakeMenu.requests.indexOf("forceHideMenu") >= 0)
        mousePress(area, 80, 80)
        mouseMove(area, 5000, 5000, -1, Qt.LeftButton)
        mouseRelease(area, 80, 80)
        compare([dialog.x, dialog.y], [840, 640])
        compare(stored("camera_corner_x"), 2)
        compare(stored("camera_corner_y"), 2)
    }

    function test_wheel() {
        start(0, 0, 1000, 800)
        var area = findChild(dialog.contentItem, "mouseArea")
        mouseWheel(area, 80, 80, 0, 120)
        compare(geometry(), [0, 0, 172, 172])
        fuzzyCompare(stored("camera_size_percentage"), 172 * 100 / 800, 0.001)
        viewModel.size = WebCamViewModel.FULL
        compare(geometry(), [0, 0, 1000, 800])
        tryCompare(dialog.contentItem, "width", 1000)
        mouseWheel(area, 80, 80, 0, -120)
        compare(viewModel.size, WebCamViewModel.CUSTOM)
        compare(stored("camera_fullframe"), WebCamViewModel.CUSTOM)
        compare(geometry(), [0, 0, 800, 800])
    }

    // A double click toggles the full frame only on the picture's disk.
    function test_doubleClick() {
        start(0, 0, 1000, 800)
        var area = findChild(dialog.contentItem, "mouseArea")
        mouseMove(area, 3, 3)
        mouseDoubleClickSequence(area, 3, 3)
        compare(viewModel.size, WebCamViewModel.CUSTOM)
        mouseMove(area, 80, 80)
        mouseDoubleClickSequence(area, 80, 80)
        compare(viewModel.size, WebCamViewModel.FULL)
        compare(geometry(), [0, 0, 1000, 800])
        tryCompare(dialog.contentItem, "width", 1000)
        mouseMove(area, 3, 3)
        mouseDoubleClickSequence(area, 3, 3)
        compare(viewModel.size, WebCamViewModel.SMALL)
    }

    // Without a camera the picture is a gray disk, and closing stores all.
    function test_noCamera() {
        start(0, 0, 1000, 800)
        var picture = findChild(dialog.contentItem, "picture")
        verify(Qt.colorEqual(picture.color, "gray"))
        compare(picture.radius, picture.width / 2)
        verify(!dialog.camera.active)
        settingsManager.clearCalls()
        dialog.stopWebCamDialog()
        verify(!dialog.visible)
        compare(writes(), ["camera_size_percentage", "camera_fullframe", "camera_relative_pos_x",
                           "camera_corner_x", "camera_relative_pos_y", "camera_corner_y"])
    }

    function test_menuFollows() {
        start(200, 300, 1000, 600)
        compare(viewModel.menuYPos, 300 - 48)
        compare(viewModel.menuXPos, 200 + (dialog.width - 230) / 2)
        var area = findChild(dialog.contentItem, "mouseArea")
        mousePress(area, 10, 60)
        mouseMove(area, 110, 60, -1, Qt.LeftButton)
        mouseRelease(area, 110, 60)
        compare(dialog.x, 300)
        tryCompare(viewModel, "menuXPos", 300 + Math.floor((dialog.width - 230) / 2))
    }

    // A 4:3 camera picture: red left of its middle, blue right of it, and
    // yellow outer bands that a square view crops away.
    readonly property var bands: ["yellow", "red", "red", "red", "blue", "blue", "blue", "yellow"]

    function shown() {
        return grabImage(dialog.contentItem)
    }

    function kind(c) {
        if (c.r > 0.7 && c.g < 0.3 && c.b < 0.3)
            return "red"
        if (c.b > 0.7 && c.r < 0.3 && c.g < 0.3)
            return "blue"
        if (c.r > 0.7 && c.g > 0.7 && c.b < 0.3)
            return "yellow"
        if (Math.abs(c.r - 0.5) < 0.05 && Math.abs(c.g - 0.5) < 0.05 && Math.abs(c.b - 0.5) < 0.05)
            return "gray"
        return "other " + c
    }

    function send(layout, colours) {
        verify(videoFeed.send(findChild(dialog.contentItem, "videoOutput").videoSink, layout, 640, 480, colours))
    }

    // Waits until every point shows its colour; points are [x, y, kind].
    function expectShown(points, message) {
        var found = []
        for (var tries = 0; tries < 60; ++tries) {
            var image = shown()
            found = points.map(function (p) { return kind(image.pixel(p[0], p[1])) })
            if (found.every(function (k, i) { return k === points[i][2] }))
                return
            wait(50)
        }
        fail(message + ": " + JSON.stringify(points.map(function (p, i) {
            return [p[0], p[1], p[2] + " shown as " + found[i]] })))
    }

    // The camera's frames fill the view, cropped to it (the frame's outer
    // bands fall outside): a disk, or the whole square in the full frame,
    // mirrored when asked, in the layouts cameras deliver.
    function test_picture_data() {
        return [
            { tag: "disk, BGRA", layout: "BGRA8888" },
            { tag: "disk, NV12", layout: "NV12" },
            { tag: "disk, YUYV", layout: "YUYV" },
            { tag: "disk, YUV420P", layout: "YUV420P" },
            { tag: "disk mirrored", layout: "NV12", mirror: true },
            { tag: "full frame", layout: "YUYV", full: true },
            { tag: "full frame mirrored", layout: "BGRA8888", full: true, mirror: true },
            { tag: "full frame higher than wide", layout: "NV12", full: true, frame: [600, 800] },
        ]
    }

    function test_picture(data) {
        viewModel.mirrorWebcam = !!data.mirror
        if (data.full)
            settingsManager.preset("camera_fullframe", WebCamViewModel.FULL)
        var frame = data.frame || [1000, 800]
        start(0, 0, frame[0], frame[1])
        var w = dialog.width, h = dialog.height
        compare([w, h], data.full ? frame : [160, 160])
        var left = data.mirror ? "blue" : "red"
        var right = data.mirror ? "red" : "blue"
        var corners = [[2, 2], [w - 3, 2], [2, h - 3], [w - 3, h - 3]]
        var before = shown()
        compare(kind(before.pixel(w / 2, h / 2)), "gray")
        send(data.layout, bands)
        if (data.full) {
            // A square as wide as the window at its top, edges included; a
            // window higher than wide stays empty below it.
            var bottom = Math.min(w, h)
            expectShown([[2, 2, left], [w - 3, 2, right], [2, bottom - 3, left], [w - 3, bottom - 3, right],
                         [w / 2 - 20, bottom / 2, left], [w / 2 + 20, bottom / 2, right]], "full frame")
            corners = h > w ? [[2, h - 3], [w - 3, h - 3]] : []
        } else {
            // Inside the disk up to its edges; outside it nothing is drawn.
            expectShown([[Math.round(w * 0.3), w / 2, left], [Math.round(w * 0.7), w / 2, right],
                         [3, w / 2, left], [w - 4, w / 2, right], [w / 2 - 10, 3, left], [w / 2 + 10, w - 4, right]],
                        "disk")
        }
        var image = shown()
        for (var i = 0; i < corners.length; ++i) {
            var p = corners[i]
            verify(Qt.colorEqual(image.pixel(p[0], p[1]), before.pixel(p[0], p[1])),
                   "outside the picture at " + p + ": " + image.pixel(p[0], p[1]))
        }
    }

    // Each new frame replaces the last; the mirror and the window's size
    // apply to the picture at once.
    function test_pictureFollows() {
        start(0, 0, 1000, 800)
        send("NV12", ["red"])
        expectShown([[80, 80, "red"]], "first frame")
        send("NV12", ["blue", "blue", "red", "red"])
        expectShown([[40, 80, "blue"], [120, 80, "red"]], "second frame")
        viewModel.mirrorWebcam = true
        expectShown([[40, 80, "red"], [120, 80, "blue"]], "mirrored")
        var area = findChild(dialog.contentItem, "mouseArea")
        mouseWheel(area, 80, 80, 0, 120)
        compare(dialog.width, 172)
        tryCompare(dialog.contentItem, "width", 172)
        // Up to the grown disk's edge.
        expectShown([[2, 86, "red"], [169, 86, "blue"], [60, 165, "red"]], "grown")
    }
}
