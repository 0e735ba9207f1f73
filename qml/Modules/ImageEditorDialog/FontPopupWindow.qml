import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15

// Every installed font family, each drawn in itself; a choice sets the style
// panel's font. A typed letter scrolls to the first family starting with it.
Window {
    id: fontPopup

    property var mainWindow: null
    readonly property int margin: mainWindow ? mainWindow.rootSpacing : Dimensions.x(15)
    property alias fontListView: list

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    visible: false
    width: Dimensions.x(650)
    height: Dimensions.y(500)

    // Without composition the transparent margin would show black: the
    // window is cut to its white body.
    function updateMask() {
        if (typeof uiController === "undefined" || !uiController || !visible)
            return
        if (uiController.dwmIsCompositionEnabled) {
            uiController.clearDialogMask(fontPopup)
            return
        }
        var body = Qt.rect(margin, margin, width - 2 * margin, height - 2 * margin)
        uiController.setToolTipMask(fontPopup, body, 4,
                                    Qt.rect(width / 2 - 1, height / 2 - 1, 2, 2))
    }

    onWidthChanged: updateMask()
    onHeightChanged: updateMask()

    Connections {
        target: typeof uiController !== "undefined" ? uiController : null
        ignoreUnknownSignals: true
        function onDwmIsCompositionEnabledChanged() { fontPopup.updateMask() }
    }

    function getIndexByCh(ch) {
        var wanted = String(ch).toLowerCase()
        var families = list.model
        for (var i = 0; i < families.length; ++i) {
            if (wanted !== "" && String(families[i]).charAt(0).toLowerCase() === wanted)
                return i
        }
        return 0
    }

    // Asked for the keyboard and not yet given it: X may already have.
    property bool __takingKeyboard: false
    // The editor window whose item the panel styled as the list opened. The
    // pointer crossing an item of another editor meanwhile moves the panel
    // there, but the keyboard goes back to this one, where the user typed.
    property QtObject __keyboardOwner: null

    onActiveChanged: {
        if (active)
            __takingKeyboard = false
    }

    // Raised as it shows: an editor window made after it would otherwise
    // lie above it when no window manager keeps it on top. The list takes the
    // keyboard for its letter search and hands it back to the editor as the
    // popup closes: X would leave it with no window at all.
    onVisibleChanged: function (shown) {
        Qt.callLater(updateMask)
        if (shown) {
            raise()
            __keyboardOwner = mainWindow && mainWindow.canvas ? mainWindow.canvas.Window.window : null
            __takingKeyboard = true
            requestActivate()
            list.forceActiveFocus()
            return
        }
        var hadKeyboard = active || __takingKeyboard
        __takingKeyboard = false
        var owner = __keyboardOwner
        __keyboardOwner = null
        if (hadKeyboard && mainWindow)
            mainWindow.returnKeyboard(owner)
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: fontPopup.margin
        color: "white"
        border.width: 1
        border.color: "#d0d0d0"
        radius: 4

        ListView {
            id: list
            objectName: "fontListView"
            anchors.fill: parent
            anchors.margins: fontPopup.margin
            clip: true
            focus: true
            model: Qt.fontFamilies()
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                width: fontPopup.width - (fontPopup.mainWindow ? 2 * fontPopup.margin : Dimensions.x(30))
                height: Dimensions.y(70)

                Text {
                    visible: modelData !== ""
                    anchors.fill: parent
                    anchors.leftMargin: Dimensions.x(50)
                    anchors.rightMargin: Dimensions.x(50)
                    verticalAlignment: Text.AlignVCenter
                    text: modelData
                    font.family: modelData
                    font.pixelSize: Dimensions.y(40)
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (!fontPopup.mainWindow)
                            return
                        fontPopup.mainWindow.fontName = modelData
                        fontPopup.mainWindow.hideAllPopup()
                    }
                }
            }

            Keys.onPressed: function (event) {
                if ((event.key === Qt.Key_Escape || event.key === Qt.Key_Back) && fontPopup.mainWindow)
                    fontPopup.mainWindow.hideAllPopup()
                list.positionViewAtIndex(fontPopup.getIndexByCh(event.text), ListView.Beginning)
            }
        }
    }
}
