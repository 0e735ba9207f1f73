import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ComponentsBase 1.0

// The right-click menu of an annotation item; the item handles the rows.
Popup {
    id: contextMenu

    property alias deleteButton: deleteRow
    property alias frontButton: frontRow
    property alias backButton: backRow

    width: Dimensions.x(450)
    height: Dimensions.y(350)
    modal: true
    dim: false
    focus: true
    padding: 0
    // Wholly inside the editor window: near its right or bottom edge the
    // menu moves left or up as far as it must. Where the window itself runs
    // past the edge of its screen, that edge bounds the menu as well.
    margins: 0
    onAboutToShow: keepOnScreen()

    function keepOnScreen() {
        var window = parent ? parent.Window.window : null
        if (!window)
            return
        var area = Dimensions.availableGeometryAt(window.x + window.width / 2, window.y + window.height / 2)
        leftMargin = Math.max(0, area.x - window.x)
        topMargin = Math.max(0, area.y - window.y)
        rightMargin = Math.max(0, window.x + window.width - area.x - area.width)
        bottomMargin = Math.max(0, window.y + window.height - area.y - area.height)
    }
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: null

    contentItem: Item {
        Rectangle {
            id: body
            anchors.fill: parent
            anchors.margins: Dimensions.y(15)
            color: "white"

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: Dimensions.y(30)
                anchors.bottomMargin: Dimensions.y(30)
                spacing: Dimensions.y(5)

                ButtonTextBase {
                    id: deleteRow
                    objectName: "deleteButton"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    icon.source: "qrc:/images/ImageEditorDialog/delete-item.svg"
                    text.text: qsTr("Delete")
                }
                ButtonTextBase {
                    id: frontRow
                    objectName: "frontButton"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    icon.source: "qrc:/images/ImageEditorDialog/bringtofront.svg"
                    text.text: qsTr("Bring to Front")
                }
                ButtonTextBase {
                    id: backRow
                    objectName: "backButton"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    icon.source: "qrc:/images/ImageEditorDialog/sendtoback.svg"
                    text.text: qsTr("Send to Back")
                }
            }
        }

        Rectangle {
            anchors.fill: body
            color: "transparent"
            border.width: 1
            border.color: "#5100A4"
            radius: Dimensions.x(20)
        }
    }
}
