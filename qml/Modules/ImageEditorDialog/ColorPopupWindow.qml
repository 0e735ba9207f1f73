import QtQuick 2.15
import QtQuick.Window 2.15

// The palette under one colour button of the style panel; colorType says
// which of the panel's colours a choice sets.
Window {
    id: colorPopup

    property var mainWindow: null
    property string colorType: "font"
    readonly property int margin: mainWindow ? mainWindow.rootSpacing : Dimensions.x(15)

    // A palette needs no keys: a choice leaves the keyboard with the editor.
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    visible: false
    width: mainWindow ? Dimensions.x(500) + 2 * mainWindow.rootSpacing : Dimensions.x(500) + Dimensions.x(30)
    height: mainWindow ? Dimensions.y(500) + 2 * mainWindow.rootSpacing : Dimensions.y(500) + Dimensions.y(30)

    // Without composition the transparent margin would show black: the
    // window is cut to its white body.
    function updateMask() {
        if (typeof uiController === "undefined" || !uiController || !visible)
            return
        if (uiController.dwmIsCompositionEnabled) {
            uiController.clearDialogMask(colorPopup)
            return
        }
        var body = Qt.rect(margin, margin, width - 2 * margin, height - 2 * margin)
        uiController.setToolTipMask(colorPopup, body, 4,
                                    Qt.rect(width / 2 - 1, height / 2 - 1, 2, 2))
    }

    onWidthChanged: updateMask()
    onHeightChanged: updateMask()

    Connections {
        target: typeof uiController !== "undefined" ? uiController : null
        ignoreUnknownSignals: true
        function onDwmIsCompositionEnabledChanged() { colorPopup.updateMask() }
    }

    // Raised as it shows: an editor window made after it would otherwise
    // lie above it when no window manager keeps it on top.
    onVisibleChanged: function (shown) {
        Qt.callLater(updateMask)
        if (shown)
            raise()
    }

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
