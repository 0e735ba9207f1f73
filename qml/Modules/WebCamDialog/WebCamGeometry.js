.pragma library

// Where the webcam window goes inside the recording frame. Plain functions of
// numbers, so the rules can be checked without a window or a camera.
// A frame is {x, y, width, height}; a rectangle is {x, y, width, height}.

var CUSTOM = 0
var SMALL = 1
var LARGE = 2
var FULL = 3

var CORNER_TOP_LEFT = 0
var CORNER_BOTTOM_RIGHT = 2
var CORNER_SOMEWHERE = 3

// One axis of a move by `delta`, held inside [start, start + extent): the
// three checks run in this order, each on the position the previous left.
function clampAxis(pos, size, delta, start, extent) {
    if (pos + size + delta < start + extent && pos + delta > start)
        pos = pos + delta
    if (pos + size + delta >= start + extent && pos + delta > start)
        pos = start + extent - size
    if (pos + delta <= start)
        pos = start
    return pos
}

// One axis of a stored place: against an edge, or at a share of the frame.
function storedAxis(corner, relative, size, start, extent) {
    if (corner === CORNER_TOP_LEFT)
        return start
    if (corner === CORNER_BOTTOM_RIGHT)
        return start + extent - size
    return start + relative * extent / 100
}

// The square of a stored percentage (a whole number) at its stored place.
function openedRect(frame, percent, cornerX, cornerY, relX, relY) {
    var side = Math.floor(Math.min(frame.width * percent / 100, frame.height * percent / 100))
    return {
        x: storedAxis(cornerX, relX, side, frame.x, frame.width),
        y: storedAxis(cornerY, relY, side, frame.y, frame.height),
        width: side,
        height: side
    }
}

// Whether a preset square of `side` pixels is too big for the frame: SMALL
// still fits a frame of exactly its side, LARGE does not.
function presetTooBig(mode, side, frame) {
    if (mode === SMALL)
        return frame.width < side || frame.height < side
    return frame.width <= side || frame.height <= side
}

// The corner value stored for one axis.
function cornerOf(pos, size, start, extent) {
    if (pos <= start)
        return CORNER_TOP_LEFT
    if (pos + size >= start + extent)
        return CORNER_BOTTOM_RIGHT
    return CORNER_SOMEWHERE
}

function relativePos(pos, start, extent) {
    return (pos - start) * 100 / extent
}

function sizePercentage(rect, frame) {
    return Math.max(rect.width * 100 / frame.width, rect.height * 100 / frame.height)
}

// True when the pointer is on the picture: anywhere in FULL, else in the disk.
function insideCircle(mode, mx, my, width, height) {
    if (mode === FULL)
        return true
    var dx = mx - width / 2
    var dy = my - height / 2
    return Math.sqrt(dx * dx + dy * dy) <= width / 2
}

// One wheel step of `d` pixels (the vertical angle delta / 10). Answers the
// new mode and the rectangle outside FULL (entering FULL, the window takes
// the frame's geometry from its size handler).
function wheel(mode, rect, d, frame, minSide) {
    var r = { x: rect.x, y: rect.y, width: rect.width, height: rect.height }
    if (mode === FULL && d < 0) {
        mode = CUSTOM
        r.width = Math.min(frame.width - d, frame.height - d)
        r.height = r.width
        r.x = frame.x
        r.y = frame.y
    }
    if (r.width + d > frame.width || r.height + d > frame.height) {
        mode = FULL
    } else if (!(d < 0 && r.width + d < minSide)) {
        r.width = r.width + d
        r.height = r.width
    }
    r.x = clampAxis(r.x, r.width, 0, frame.x, frame.width)
    r.y = clampAxis(r.y, r.height, 0, frame.y, frame.height)
    return { mode: mode, rect: r }
}
