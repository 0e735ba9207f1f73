import QtQuick 2.15

// The arrow tool: a filled arrow from a tail point to a tip point, with a
// broad head at the tip and a shaft narrowing to a point at the tail.
EditorItemBase {
    id: arrow

    property string fillColor: "#FF0000"
    property int arrowLineHeight: Dimensions.y(6)
    property int arrowHeight: Dimensions.y(8)
    // Head length, half width at the barbs, half width of the shaft at the head.
    readonly property real headLength: Dimensions.x(74.0)
    readonly property real headHalfWidth: Dimensions.y(30.0)
    readonly property real shaftHalfWidth: Dimensions.y(15.0)

    itemType: "arrow"
    styleKeys: ["fillColor"]
    stateKeys: ["fillColor"]
    stateHandles: [["p1", point1], ["p2", point2]]
    resizePointSize: Dimensions.x(20.0)
    // The outline's line is one unit wide.
    outlineMargin: 0.5

    // point1 is the tail, point2 the tip.
    EditorHandle { id: point1; objectName: "point1"; owner: arrow; hoverCursor: Qt.SizeAllCursor }
    EditorHandle { id: point2; objectName: "point2"; owner: arrow; hoverCursor: Qt.SizeAllCursor }

    function updatePoints() {
        var dX = avalaibleMouseArea.dX, dY = avalaibleMouseArea.dY
        if (dX !== 0 || dY !== 0) {
            point2.x += dX
            point2.y += dY
        }
        var tx = pointToCenter(point1.x), ty = pointToCenter(point1.y)
        var px = pointToCenter(point2.x), py = pointToCenter(point2.y)
        // Unit vector from tip to tail; not a number when they coincide.
        var length = Math.sqrt((tx - px) * (tx - px) + (ty - py) * (ty - py))
        var dx = (tx - px) / length, dy = (ty - py) / length
        var nx = dy, ny = -dx
        var w = headLength, h = headHalfWidth, h2 = shaftHalfWidth
        points = [
            [px, py], [tx, ty], [px, py],
            [px + w * dx + h * nx, py + w * dy + h * ny],
            [px + w * dx + h2 * nx, py + w * dy + h2 * ny],
            [tx + w * dx + h2 * nx, ty + w * dy + h2 * ny],
            [tx, ty],
            [tx + w * dx - h2 * nx, ty + w * dy - h2 * ny],
            [px + w * dx - h2 * nx, py + w * dy - h2 * ny],
            [px + w * dx - h * nx, py + w * dy - h * ny]
        ]
        finishPoints()
    }

    // The box is the two end points with a margin, not the outline's extent.
    function updateGeometryForMouseAreaRect() {
        var tx = pointToCenter(point1.x), ty = pointToCenter(point1.y)
        var px = pointToCenter(point2.x), py = pointToCenter(point2.y)
        var m = arrowLineHeight + arrowHeight
        x = Math.min(tx, px) - m
        y = Math.min(ty, py) - m
        width = Math.abs(tx - px) + 2 * m
        height = Math.abs(ty - py) + 2 * m
        updateEditorPanelPosition()
    }

    // t1 and t2 beyond the tail only widen the hit test.
    function drawnPoints() {
        return points.filter(function (p, i) { return i !== 5 && i !== 7 })
    }

    function panelAnchor() {
        return Qt.point(pointToCenter(point2.x), pointToCenter(point2.y))
    }

    function move(posX, posY) {
        point2.x = posX
        point2.y = posY
        updatePoints()
    }

    function repaint(ctx, whole) {
        ctx.save()
        ctx.beginPath()
        ctx.fillStyle = fillColor
        ctx.strokeStyle = fillColor
        // The outline turns back on itself at the tail and the tip: a
        // mitred corner there runs out in a spike far beyond either end
        // wherever the stroke is wider than a hairline (any scaled screen).
        ctx.lineJoin = "round"
        // The hit-test-only points t1 and t2 are left out of the drawing.
        var started = false
        for (var i = 0; i < points.length; ++i) {
            if (i === 5 || i === 7)
                continue
            var p = points[i]
            if (isNaN(p[0]) || isNaN(p[1]))
                continue
            if (!started) {
                ctx.moveTo(p[0], p[1])
                started = true
            } else {
                ctx.lineTo(p[0], p[1])
            }
        }
        ctx.fill()
        ctx.stroke()
        ctx.restore()
    }
}
