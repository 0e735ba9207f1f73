import QtQuick 2.15

// The gallery window's header, above the page. The rest of the window's
// frame, beside and below the page, is in views of its own
// (WebWindowFrame.qml).
Item {
    id: mainWindow
    width: 1300
    height: 750

    // The whole window's height, set by the window: the header shows only
    // the top of the window's frame.
    property int windowHeight: 0

    signal closeClicked()
    signal headerPressed(int mouseX, int mouseY)
    signal headerMouseXChanged(int mouseX)
    signal headerMouseYChanged(int mouseY)

    // The window's frame, drawn at the window's size; this view shows its top.
    Rectangle {
        id: contentRect
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.max(mainWindow.windowHeight, mainWindow.height)
        color: "white"
        radius: 10

        Rectangle {
            id: headerRect
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 45
            color: "#5100A4"
            radius: 10

            Item {
                id: headerRow
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                height: 37

                Image {
                    id: logoImage
                    anchors.left: parent.left
                    anchors.leftMargin: 19
                    anchors.verticalCenter: parent.verticalCenter
                    height: 22
                    source: "qrc:/images/ImageEditorDialog/logo-white.svg"
                    sourceSize.height: 22
                    fillMode: Image.PreserveAspectFit
                }

                Text {
                    id: title
                    anchors.left: logoImage.right
                    anchors.right: closeButton.left
                    anchors.rightMargin: 14
                    height: parent.height
                    text: qsTr("Gallery")
                    font.pixelSize: 18
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                MouseArea {
                    id: dragArea
                    anchors.fill: parent
                    onPressed: function(mouse) { mainWindow.headerPressed(mouse.x, mouse.y) }
                    onMouseXChanged: mainWindow.headerMouseXChanged(mouseX)
                    onMouseYChanged: mainWindow.headerMouseYChanged(mouseY)
                }

                Item {
                    id: closeButton
                    objectName: "closeButton"
                    width: 28
                    height: 28
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter

                    Rectangle {
                        anchors.fill: parent
                        opacity: 0.2
                        color: closeArea.containsMouse ? "white" : "transparent"
                    }
                    Image {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        source: "qrc:/images/SettingsDialog/cross.svg"
                        smooth: true
                    }
                    MouseArea {
                        id: closeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        propagateComposedEvents: true
                        onClicked: mainWindow.closeClicked()
                    }
                }
            }
        }
    }

    Rectangle {
        id: outline
        anchors.fill: contentRect
        color: "transparent"
        border.width: 1
        border.color: "#5100A4"
        radius: 10
    }
}
