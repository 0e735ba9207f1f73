import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Controls.Universal 2.12
import Singletons 1.0

// A read-only combo box; the arrow shows only when there is a choice.
ComboBox {
    id: control

    editable: false
    font: Appearance.fontInter.regular30

    delegate: ItemDelegate {
        width: control.width
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.textRole
                  ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                  : modelData
            color: "#1c1c1c"
            font: control.font
            verticalAlignment: Text.AlignVCenter
        }
    }

    indicator: Image {
        objectName: "comboIndicator"
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: Dimensions.x(20)
        height: Dimensions.y(20)
        sourceSize.width: width
        sourceSize.height: height
        source: "qrc:/images/SettingsDialog/drop-down.svg"
        visible: control.count > 1
    }

    contentItem: Text {
        leftPadding: Dimensions.x(20)
        rightPadding: control.indicator.width + control.spacing
        text: control.displayText
        font: control.font
        color: "#1c1c1c"
        opacity: control.enabled ? 1.0 : 0.5
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        color: "#F4F6F8"
        border.width: Dimensions.x(3)
        border.color: "#EFEFEF"
        radius: Dimensions.x(6)
    }
}
