import QtQuick 2.15

// An on/off letter button of the style panel (bold, italic, underline).
PanelButton {
    id: toggle

    property string letter: ""
    property alias letterFont: letterText.font
    property bool checked: false

    width: Dimensions.x(60)
    height: Dimensions.y(87)
    implicitWidth: Dimensions.x(60)
    implicitHeight: Dimensions.y(87)
    radius: Dimensions.x(10)
    color: checked ? "#5100a4" : (hovered ? "#F3E8FF" : "white")

    Text {
        id: letterText
        objectName: "letter"
        anchors.centerIn: parent
        text: toggle.letter
        font.pixelSize: Dimensions.y(45)
        color: toggle.checked ? "white" : "#5100A4"
    }
}
