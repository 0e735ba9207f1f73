import QtQuick 2.15
import QtQuick.Window 2.15

// The palette under one colour button of the style panel; colorType says
// which of the panel's colours a choice sets.
Window {
    id: colorPopup

    property var mainWindow: null
    property string colorType: "font"
    readonly property int margin: mainWindow ? mainWindow.rootSpacing : Dimensions.x(15)

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    visible: false
    width: mainWindow ? Dimensions.x(500) + 2 * mainWindow.rootSpacing : Dimensions.x(500) + Dimensions.x(30)
    height: mainWindow ? Dimensions.y(500) + 2 * mainWindow.rootSpacing : Dimensions.y(500) + Dimensions.y(30)

    function choose(rectColor) {
        if (!mainWindow)
            return
        if (colorType === "font")
            mainWindow.fontColor = rectColor
        else if (colorType === "fill")
            mainWindow.fillColorRec = rectColor
        else if (colorType === "border")
            mainWindow.borderColorRec = rectColor
        mainWindow.hideAllPopup()
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: colorPopup.margin
        color: "white"
        border.width: 1
        border.color: "#d0d0d0"
        radius: 4

        ColorPalette {
            id: palette
            objectName: "colorPalette"
            anchors.fill: parent
            anchors.margins: 1
            onColorChoosed: function (rectColor) { colorPopup.choose(rectColor) }
        }
    }
}
