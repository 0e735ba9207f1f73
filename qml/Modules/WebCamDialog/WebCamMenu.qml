import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import ViewModel 1.0

// The webcam window's bar: switch the webcam off, small, large or full-frame
// picture, mirror. A request to close it takes effect 300 ms later unless
// the pointer has come onto the bar by then.
Window {
    id: webCamMenu
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.ToolTip | Qt.NoDropShadowWindowHint
    color: "transparent"
    visible: false
    width: buttonRow.implicitWidth
    height: Dimensions.y(120)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    property int windowRadius: Dimensions.x(20)
    property bool isButtonHover: false
    property var vm
    property alias hideTimer: hideTimer

    signal closeWebcam()

    Behavior on width {
        NumberAnimation {
            duration: 50
            easing.type: Easing.InOutQuad
        }
    }

    function showMenu() {
        hideTimer.stop()
        show()
        raise()
    }

    function hideMenu() {
        hideTimer.restart()
    }

    function forceHideMenu() {
        hideTimer.stop()
        hide()
    }

    function updateMask() {
        if (visible && !uiController.dwmIsCompositionEnabled)
            uiController.setDialogMask(webCamMenu, windowRadius)
    }

    onVisibleChanged: updateMask()
    onWidthChanged: updateMask()
    onHeightChanged: updateMask()
    // The bar keeps to its place above the picture, whatever moved it.
    onYChanged: {
        if (vm && y !== vm.menuYPos)
            y = Qt.binding(function () { return webCamMenu.vm ? webCamMenu.vm.menuYPos : 0 })
    }

    Timer {
        id: hideTimer
        interval: 300
        repeat: false
        running: false
        onTriggered: {
            if (!webCamMenu.isButtonHover)
                webCamMenu.hide()
            else
                start()
        }
    }

    // One button of the bar: an image on a background that lights up.
    component MenuButton: Button {
        id: menuButton
        property string imageSource
        property int imageWidth
        property int imageHeight

        Layout.preferredHeight: Dimensions.y(87)
        topPadding: 0
        bottomPadding: 0
        hoverEnabled: true
        background: Rectangle {
            radius: Dimensions.x(10)
            color: menuButton.hovered ? "#F3E8FF" : "white"
        }
        contentItem: Item {
            Image {
                objectName: "image"
                anchors.centerIn: parent
                width: menuButton.imageWidth
                height: menuButton.imageHeight
                sourceSize.width: menuButton.imageWidth
                sourceSize.height: menuButton.imageHeight
                fillMode: Image.PreserveAspectFit
                source: menuButton.imageSource
            }
        }
    }

    Rectangle {
        id: bar
        objectName: "bar"
        anchors.fill: parent
        color: "white"
        radius: webCamMenu.windowRadius

        MouseArea {
            id: barHover
            anchors.fill: parent
            hoverEnabled: true
            onEntered: webCamMenu.showMenu()
            onExited: {
                if (!webCamMenu.isButtonHover)
                    webCamMenu.hideMenu()
            }
        }

        RowLayout {
            id: buttonRow
            objectName: "buttonRow"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: Dimensions.x(0)

            MenuButton {
                id: stopButton
                objectName: "stopButton"
                Layout.preferredWidth: Dimensions.x(80)
                Layout.leftMargin: Dimensions.x(25)
                imageSource: "qrc:/images/WebCamDialog/cross.svg"
                imageWidth: Dimensions.y(50)
                imageHeight: Dimensions.y(50)
                onHoveredChanged: webCamMenu.isButtonHover = hovered
                onClicked: {
                    webCamMenu.closeWebcam()
                    webCamMenu.hide()
                }
            }

            MenuButton {
                id: smallSizeButton
                objectName: "smallSizeButton"
                Layout.preferredWidth: Dimensions.x(80)
                Layout.leftMargin: Dimensions.x(5)
                imageSource: "qrc:/images/WebCamDialog/circle.svg"
                imageWidth: Dimensions.y(45)
                imageHeight: Dimensions.y(45)
                onHoveredChanged: webCamMenu.isButtonHover = hovered
                onClicked: {
                    webCamMenu.vm.size = WebCamViewModel.SMALL
                    webCamMenu.hide()
                }
            }

            MenuButton {
                id: largeSizeButton
                objectName: "largeSizeButton"
                Layout.preferredWidth: Dimensions.x(80)
                Layout.leftMargin: Dimensions.x(30)
                imageSource: "qrc:/images/WebCamDialog/circle.svg"
                imageWidth: Dimensions.y(70)
                imageHeight: Dimensions.y(70)
                onHoveredChanged: webCamMenu.isButtonHover = hovered
                onClicked: {
                    webCamMenu.vm.size = WebCamViewModel.LARGE
                    webCamMenu.hide()
                }
            }

            MenuButton {
                id: fullSizeButton
                objectName: "fullSizeButton"
                Layout.preferredWidth: Dimensions.x(115)
                Layout.leftMargin: Dimensions.x(35)
                imageSource: "qrc:/images/WebCamDialog/full-screen.svg"
                imageWidth: Dimensions.x(105)
                imageHeight: Dimensions.y(70)
                onHoveredChanged: webCamMenu.isButtonHover = hovered
                onClicked: {
                    webCamMenu.vm.size = WebCamViewModel.FULL
                    webCamMenu.hide()
                }
            }

            MenuButton {
                id: mirrorButton
                objectName: "mirrorButton"
                Layout.preferredWidth: Dimensions.x(80)
                Layout.leftMargin: Dimensions.x(15)
                Layout.rightMargin: Dimensions.x(30)
                imageSource: "qrc:/images/WebCamDialog/camera-flip.png"
                imageWidth: Dimensions.x(105)
                imageHeight: Dimensions.y(70)
                onHoveredChanged: webCamMenu.isButtonHover = hovered
                onClicked: {
                    webCamMenu.vm.mirrorWebcam = !webCamMenu.vm.mirrorWebcam
                    webCamMenu.hide()
                }
            }
        }

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 1
            border.color: "#5100A4"
            radius: webCamMenu.windowRadius
        }
    }
}
