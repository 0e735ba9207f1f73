import QtQuick 2.15

// Stands in for the shared style panel: the properties, signals and
// operations the annotation items use, and the snapshot it records on hiding.
Item {
    id: panel

    property var canvas: null
    property string currentItemId: ""
    property string currentElementType: ""
    property string fillColorRec: "black"
    property string borderColorRec: "black"
    property string fontColor: "black"
    property string fontName: "Arial"
    property bool fontBold: false
    property bool fontItalic: false
    property bool fontUnderline: false
    property real fontSize: Dimensions.y(32)
    property alias opacitySlider: slider
    readonly property real opacitySliderValue: slider.value
    property alias hideTimer: timer
    property alias dotsMouseArea: dots
    property bool shown: false
    property int showCount: 0
    property bool popupOpen: false

    function isPopupVisible() {
        return popupOpen
    }

    function hideAllPopup() {
        popupOpen = false
    }

    function show() {
        shown = true
        showCount += 1
    }

    function hide() {
        if (!shown)
            return
        shown = false
        currentElementType = ""
        if (canvas)
            canvas.pushHistory()
    }

    function placeAt(px, py) {
        x = px
        y = py
    }

    function maxDialogHeight() {
        return Dimensions.y(111) + 2 * Dimensions.x(15)
    }

    QtObject {
        id: slider
        property real value: 0
    }

    QtObject {
        id: dots
        signal hoveredChanged()
    }

    Timer {
        id: timer
        interval: 700
        onTriggered: panel.hide()
    }
}
