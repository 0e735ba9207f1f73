import QtQuick 2.15
import QtQuick.Layouts 1.15

// A menu row: an icon and a label, highlighted while hovered. The label keeps
// the default font family.
Item {
    id: root

    property alias icon: image
    property alias text: label
    property alias mainMouseArea: mouseArea

    Rectangle {
        anchors.fill: parent
        color: mouseArea.containsMouse ? "#F3E8FF" : "white"
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Image {
            id: image
            Layout.leftMargin: Dimensions.x(30)
            Layout.preferredWidth: Dimensions.x(40)
            Layout.preferredHeight: Dimensions.y(40)
            Layout.alignment: Qt.AlignVCenter
            sourceSize.width: Dimensions.x(40)
            sourceSize.height: Dimensions.y(40)
            fillMode: Image.PreserveAspectFit
        }

        Text {
            id: label
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Dimensions.x(16)
            Layout.rightMargin: Dimensions.x(10)
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Dimensions.y(40)
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
    }
}
