import QtQuick 2.15
import QtQuick.Window 2.15
import ComponentsBase 1.0
import Singletons 1.0

// The banner of the first start: tells which keys start a capture. It asks
// nothing and only closes.
Window {
    id: firstDialog
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    width: Dimensions.x(1050)
    height: Dimensions.y(350)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    property int windowRadius: Dimensions.x(20)
    // The start/stop keys as the controller has them registered.
    readonly property string keyText: appController.keySequence !== "" ? appController.keySequence : "Alt+S"

    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    // Cut along the corners the content draws: a smaller radius would leave
    // the strip between both curves black without a compositor.
    function updateMask() {
        if (visible && !uiController.dwmIsCompositionEnabled)
            uiController.setDialogMask(firstDialog, contentRect.radius)
    }

    onVisibleChanged: updateMask()
    onWidthChanged: updateMask()
    onHeightChanged: updateMask()

    // Centred once on the primary screen's available area.
    Component.onCompleted: {
        x = Dimensions.getAvailableX() + (Dimensions.getAvailableWidth() - width) / 2
        y = Dimensions.getAvailableY() + (Dimensions.getAvailableHeight() - height) / 2
    }

    Rectangle {
        id: contentRect
        objectName: "contentRect"
        anchors.fill: parent
        color: "#5100A4"
        radius: Dimensions.x(30)

        MouseArea {
            id: dragArea
            objectName: "dragArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            property point offset

            onPressed: function (mouse) {
                var p = mapToGlobal(mouse.x, mouse.y)
                offset = Qt.point(firstDialog.x - p.x, firstDialog.y - p.y)
            }
            onPositionChanged: function (mouse) {
                if (!pressed)
                    return
                var p = mapToGlobal(mouse.x, mouse.y)
                firstDialog.x = p.x + offset.x
                firstDialog.y = p.y + offset.y
            }
        }

        ButtonBase {
            id: closeButton
            objectName: "closeButton"
            width: Dimensions.x(70)
            height: Dimensions.y(70)
            x: parent.width - width - Dimensions.x(25)
            y: Dimensions.y(25)
            icon.source: "qrc:/images/FirstDialog/cross.svg"
            icon.width: Dimensions.x(70)
            icon.height: Dimensions.y(70)
            backgroundBaseColor: "transparent"
            backgroundHoverColor: "transparent"
            mainMouseArea.onClicked: firstDialog.hide()
        }

        Image {
            id: logo
            objectName: "logo"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Dimensions.y(175)
            height: Dimensions.y(100)
            sourceSize.height: Dimensions.y(100)
            fillMode: Image.PreserveAspectFit
            smooth: true
            source: "qrc:/images/ImageEditorDialog/logo-white.svg"
        }

        Text {
            id: hintText
            objectName: "hintText"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Dimensions.y(80)
            textFormat: Text.StyledText
            text: qsTr("Press <b>%1</b> now to capture your screen").arg(firstDialog.escaped(firstDialog.keyText))
            font: Appearance.fontInter.regular46
            color: "white"
        }
    }
}
