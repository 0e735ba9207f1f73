import QtQuick 2.15
import Singletons 1.0

// One row of the account message: a check mark and a line of text. The
// text comes from the cloud service, so it is shown as plain text only.
Item {
    id: root

    property string caption: ""

    width: Dimensions.x(300)
    height: Dimensions.y(26)

    Image {
        id: checkImage
        objectName: "checkImage"
        x: 0
        anchors.verticalCenter: parent.verticalCenter
        width: Dimensions.x(26)
        height: Dimensions.y(26)
        sourceSize.width: Dimensions.x(26)
        sourceSize.height: Dimensions.y(26)
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: "qrc:/images/SettingsDialog/check-sign.svg"
    }

    Text {
        id: captionText
        objectName: "captionText"
        x: Dimensions.x(55)
        anchors.verticalCenter: parent.verticalCenter
        text: root.caption
        textFormat: Text.PlainText
        font: Appearance.fontInter.regular26
        color: "#797A7A"
    }
}
