import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/Modules/WebCamDialog/WebCamGeometry.js" as Geometry

// The placement rules as plain functions of numbers.
TestCase {
    name: "WebCamGeometry"

    readonly property var frame: ({ x: 100, y: 50, width: 1920, height: 1080 })

    // One axis inside [100, 2020): moves, snaps to either edge as soon as a
    // move reaches or crosses it.
    function test_clampAxis_data() {
        return [
            { tag: "inside", pos: 500, size: 200, delta: 30, expected: 530 },
            { tag: "no move", pos: 500, size: 200, delta: 0, expected: 500 },
            { tag: "reaches the right edge", pos: 1800, size: 200, delta: 20, expected: 1820 },
            { tag: "crosses the right edge", pos: 1700, size: 200, delta: 400, expected: 1820 },
            { tag: "stops short of the right edge", pos: 1780, size: 200, delta: 19, expected: 1799 },
            // The later checks see the moved position: within twice a step
            // of an edge the window snaps to it.
            { tag: "snaps near the right edge", pos: 1800, size: 200, delta: 19, expected: 1820 },
            { tag: "reaches the left edge", pos: 150, size: 200, delta: -50, expected: 100 },
            { tag: "crosses the left edge", pos: 150, size: 200, delta: -500, expected: 100 },
            { tag: "stops short of the left edge", pos: 200, size: 200, delta: -49, expected: 151 },
            { tag: "snaps near the left edge", pos: 150, size: 200, delta: -49, expected: 100 },
            { tag: "outside on the left", pos: 0, size: 200, delta: 0, expected: 100 },
            { tag: "outside on the right", pos: 3000, size: 200, delta: 0, expected: 1820 },
            { tag: "wider than the frame", pos: 300, size: 2000, delta: 0, expected: 100 }
        ]
    }

    function test_clampAxis(data) {
        compare(Geometry.clampAxis(data.pos, data.size, data.delta, 100, 1920), data.expected)
    }

    function test_opened_data() {
        return [
            // The defaults: 20 % of the smaller side at the top-left corner.
            { tag: "defaults", frame: { x: 0, y: 0, width: 1920, height: 1080 }, p: 20, cx: 0, cy: 0, rx: 0, ry: 0,
              rect: [0, 0, 216, 216] },
            { tag: "bottom-right corner", frame: { x: 100, y: 50, width: 800, height: 600 }, p: 25, cx: 2, cy: 2, rx: 0, ry: 0,
              rect: [100 + 800 - 150, 50 + 600 - 150, 150, 150] },
            { tag: "somewhere", frame: { x: 100, y: 50, width: 800, height: 600 }, p: 10, cx: 3, cy: 3, rx: 12.5, ry: 50,
              rect: [200, 350, 60, 60] },
            { tag: "fractions dropped", frame: { x: 0, y: 0, width: 1001, height: 999 }, p: 15, cx: 0, cy: 0, rx: 0, ry: 0,
              rect: [0, 0, 149, 149] },
            { tag: "restart of SMALL on 1920x1080", frame: { x: 0, y: 0, width: 1920, height: 1080 }, p: 15, cx: 0, cy: 0,
              rx: 0, ry: 0, rect: [0, 0, 162, 162] }
        ]
    }

    function test_opened(data) {
        var r = Geometry.openedRect(data.frame, data.p, data.cx, data.cy, data.rx, data.ry)
        compare([r.x, r.y, r.width, r.height], data.rect)
    }

    function test_corners_data() {
        return [
            { tag: "on the left edge", pos: 100, expected: Geometry.CORNER_TOP_LEFT },
            { tag: "left of the edge", pos: 90, expected: Geometry.CORNER_TOP_LEFT },
            { tag: "on the right edge", pos: 1820, expected: Geometry.CORNER_BOTTOM_RIGHT },
            { tag: "inside", pos: 101, expected: Geometry.CORNER_SOMEWHERE },
            { tag: "one short of the right edge", pos: 1819, expected: Geometry.CORNER_SOMEWHERE }
        ]
    }

    function test_corners(data) {
        compare(Geometry.cornerOf(data.pos, 200, 100, 1920), data.expected)
    }

    function test_storedValues() {
        compare(Geometry.relativePos(580, 100, 1920), 25)
        // SMALL on 1920x1080 stores 164 * 100 / 1080 with its fraction.
        fuzzyCompare(Geometry.sizePercentage({ width: 164, height: 164 }, { width: 1920, height: 1080 }), 15.185, 0.001)
        compare(Geometry.sizePercentage({ width: 1920, height: 540 }, { width: 1920, height: 1080 }), 100)
    }

    // SMALL fits a frame of exactly its side, LARGE does not.
    function test_presets_data() {
        return [
            { tag: "SMALL 164 high", mode: Geometry.SMALL, side: 164, w: 800, h: 164, tooBig: false },
            { tag: "SMALL 163 high", mode: Geometry.SMALL, side: 164, w: 800, h: 163, tooBig: true },
            { tag: "SMALL 163 wide", mode: Geometry.SMALL, side: 164, w: 163, h: 800, tooBig: true },
            { tag: "LARGE 240 high", mode: Geometry.LARGE, side: 240, w: 800, h: 240, tooBig: true },
            { tag: "LARGE 241 high", mode: Geometry.LARGE, side: 240, w: 800, h: 241, tooBig: false }
        ]
    }

    function test_presets(data) {
        compare(Geometry.presetTooBig(data.mode, data.side, { x: 0, y: 0, width: data.w, height: data.h }), data.tooBig)
    }

    function test_insideCircle_data() {
        return [
            { tag: "centre", mode: Geometry.SMALL, mx: 50, my: 50, inside: true },
            { tag: "on the rim", mode: Geometry.SMALL, mx: 100, my: 50, inside: true },
            { tag: "square corner", mode: Geometry.SMALL, mx: 5, my: 5, inside: false },
            { tag: "square corner in FULL", mode: Geometry.FULL, mx: 5, my: 5, inside: true }
        ]
    }

    function test_insideCircle(data) {
        compare(Geometry.insideCircle(data.mode, data.mx, data.my, 100, 100), data.inside)
    }

    // The wheel on a 1920x1080 frame at the origin, 12 pixels a notch.
    function test_wheel_data() {
        var f = { x: 0, y: 0, width: 1920, height: 1080 }
        return [
            { tag: "FULL, towards the user", frame: f, mode: Geometry.FULL, rect: [0, 0, 1920, 1080], d: -12,
              outMode: Geometry.CUSTOM, out: [0, 0, 1080, 1080] },
            { tag: "FULL, away from the user", frame: f, mode: Geometry.FULL, rect: [0, 0, 1920, 1080], d: 12,
              outMode: Geometry.FULL },
            { tag: "grows into FULL", frame: f, mode: Geometry.CUSTOM, rect: [0, 0, 1075, 1075], d: 12,
              outMode: Geometry.FULL },
            { tag: "grows to the frame's height", frame: f, mode: Geometry.CUSTOM, rect: [0, 0, 1068, 1068], d: 12,
              outMode: Geometry.CUSTOM, out: [0, 0, 1080, 1080] },
            { tag: "grows and stays inside", frame: f, mode: Geometry.SMALL, rect: [1756, 916, 164, 164], d: 12,
              outMode: Geometry.SMALL, out: [1744, 904, 176, 176] },
            { tag: "shrinks", frame: f, mode: Geometry.CUSTOM, rect: [10, 10, 100, 100], d: -12,
              outMode: Geometry.CUSTOM, out: [10, 10, 88, 88] },
            { tag: "40 pixels do not shrink", frame: f, mode: Geometry.CUSTOM, rect: [10, 10, 40, 40], d: -12,
              outMode: Geometry.CUSTOM, out: [10, 10, 40, 40] },
            { tag: "44 pixels shrink to 32", frame: f, mode: Geometry.CUSTOM, rect: [10, 10, 44, 44], d: -12,
              outMode: Geometry.CUSTOM, out: [10, 10, 32, 32] }
        ]
    }

    function test_wheel(data) {
        var r = data.rect
        var result = Geometry.wheel(data.mode, { x: r[0], y: r[1], width: r[2], height: r[3] }, data.d, data.frame, 32)
        compare(result.mode, data.outMode)
        if (data.out)
            compare([result.rect.x, result.rect.y, result.rect.width, result.rect.height], data.out)
    }
}
