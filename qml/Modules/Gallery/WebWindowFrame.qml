import QtQuick 2.15

// A part of the gallery's or the player's window frame beside or below the
// page, in a view of its own: the frame (white, its 1-pixel outline, its
// corners rounded by `radius`) is drawn at the window's size and placed so
// that this view, which lies at (partX, partY) in the window, shows its own
// part of it, drawn as the whole frame would be.
Item {
    id: part
    width: 10
    height: 10

    // Set by the window.
    property int windowWidth: 0
    property int windowHeight: 0
    property int partX: 0
    property int partY: 0
    property int radius: 10

    Rectangle {
        id: contentRect
        x: -part.partX
        y: -part.partY
        width: Math.max(part.windowWidth, part.partX + part.width)
        height: Math.max(part.windowHeight, part.partY + part.height)
        color: "white"
        radius: part.radius
    }

    Rectangle {
        id: outline
        anchors.fill: contentRect
        color: "transparent"
        border.width: 1
        border.color: "#5100A4"
        radius: part.radius
    }
}
