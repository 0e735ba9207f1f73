import QtQuick 2.15

// The rectangle tool: a thick border around a fill whose opacity the user
// picks (transparent at first, so it frames part of the picture).
EditorItemBase {
    id: frame

    property string fillColor: "#ffffff"
    property string strokeColor: "#FF0000"
    property int opacityValue: 90

    itemType: "frame"
    styleKeys: ["fillColor", "strokeColor", "opacityValue"]
    stateKeys: ["fillColor", "strokeColor", "opacityValue"]
    stateHandles: [["p1", point1], ["p2", point2], ["p3", point3], ["p4", point4]]
    resizePointSize: Dimensions.y(20.0)
    outlineMargin: Dimensions.x(6) / 2

    // point1 where the drawing started, point2 the opposite corner,
    // point3 at (point2.x, point1.y), point4 at (point1.x, point2.y).
    EditorHandle { id: point1; objectName: "point1"; owner: frame }
    EditorHandle { id: point2; objectName: "point2"; owner: frame }
    EditorHandle { id: point3; objectName: "point3"; owner: frame }
    EditorHandle { id: point4; objectName: "point4"; owner: frame }

    function placeHandles() {
        var startX = x, startY = y
        for (var i = 0; i < handles.length; ++i) {
            handles[i].x = startX
            handles[i].y = startY
        }
    }

    function coupleHandles(handle) {
        if (handle === point1) {
            point3.y = point1.y
            point4.x = point1.x
        } else if (handle === point2) {
            point3.x = point2.x
            point4.y = point2.y
        } else if (handle === point3) {
            point1.y = point3.y
            point2.x = point3.x
        } else if (handle === point4) {
            point1.x = point4.x
            point2.y = point4.y
        }
    }

    function updatePoints() {
        var dX = avalaibleMouseArea.dX, dY = avalaibleMouseArea.dY
        if (dX !== 0 || dY !== 0) {
            point2.x += dX; point2.y += dY
            point3.x += dX; point3.y += dY
            point4.x += dX; point4.y += dY
        }
        var x1 = pointToCenter(point1.x), y1 = pointToCenter(point1.y)
        var x2 = pointToCenter(point2.x), y2 = pointToCenter(point2.y)
        points = [[x1, y1], [x1, y2], [x2, y2], [x2, y1], [x1, y1]]
        finishPoints()
    }

    function panelAnchor() {
        var minX = Math.min(point1.x, point2.x, point3.x, point4.x)
        var minY = Math.min(point1.y, point2.y, point3.y, point4.y)
        return Qt.point(pointToCenter(minX), pointToCenter(minY))
    }

    function move(posX, posY) {
        point2.x = posX
        point2.y = posY
        point3.x = posX
        point3.y = point1.y
        point4.x = point1.x
        point4.y = posY
        updatePoints()
    }

    function repaint(ctx, whole) {
        ctx.save()
        ctx.beginPath()
        ctx.fillStyle = createOpacityFillColor(fillColor, opacityValue)
        ctx.strokeStyle = strokeColor
        ctx.lineWidth = Dimensions.x(6)
        ctx.moveTo(points[0][0], points[0][1])
        for (var i = 1; i < points.length; ++i)
            ctx.lineTo(points[i][0], points[i][1])
        ctx.fill()
        ctx.stroke()
        ctx.restore()
    }
}
