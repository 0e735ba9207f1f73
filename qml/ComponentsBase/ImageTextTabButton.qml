import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Controls.Universal 2.12
import QtQuick.Layouts 1.15
import Singletons 1.0

// A tab with an icon above its label (or the label alone with textOnly).
TabButton {
    id: control

    property bool textOnly: false
    property font textfont: Appearance.fontInter.regular28
    property int backgroudRadius: Dimensions.x(19)
    property string backgroudBorderColorChecked: "#5100A3"
    property string backgroudBorderColorUnChecked: "#EFEFEF"
    property var backgroudBorderWidth: Dimensions.x(3)
    property alias toolTip: tip.text
    property int toolTipPointPosition: (tip.width - Dimensions.x(40)) / 2

    topPadding: 0
    bottomPadding: 0
    leftPadding: 0
    rightPadding: 0
    hoverEnabled: true

    contentItem: ColumnLayout {
        spacing: 0

        Item { Layout.fillHeight: true }

        Image {
            objectName: "tabImage"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: control.icon.width
            Layout.preferredHeight: control.icon.height
            source: control.icon.source
            sourceSize.width: control.icon.width
            sourceSize.height: control.icon.height
            fillMode: Image.PreserveAspectFit
            visible: !control.textOnly
        }

        Text {
            objectName: "tabText"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: control.textOnly ? 0 : Dimensions.y(20)
            text: control.text
            font: control.textfont
            color: "#1c1c1c"
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
        }

        Item { Layout.fillHeight: true }
    }

    background: Rectangle {
        radius: control.backgroudRadius
        color: control.hovered ? "#F3E8FF" : "white"
        border.width: control.backgroudBorderWidth
        border.color: control.checked ? control.backgroudBorderColorChecked
                                      : control.backgroudBorderColorUnChecked
    }

    PointerToolTip {
        id: tip
        hovered: control.hovered
        pointPosition: control.toolTipPointPosition
    }
}
