import QtQuick 2.15
import QtQuick.Controls 2.15
import ComponentsBase 1.0
import Singletons 1.0

// The start/stop hotkey as text, and the capture of a new one: a click
// opens an invisible popup that takes the keyboard, and every key press
// while it is open is passed on as hotkey text. The capture ends when all
// pressed keys are released, on Escape, on a press outside the field or on
// the reset button; editingStarted and editingFinished bracket it, so the
// controller ignores the hotkey meanwhile.
Rectangle {
    id: root

    property string shortcutText: ""
    property bool isEditing: false
    property alias keySequencePopup: keySequencePopup

    signal shortcutChanged(string newShortcut)
    signal resetToDefault()
    signal editingStarted()
    signal editingFinished()

    function startEditing() {
        isEditing = true
        editingStarted()
        keyboardswitcher.savePreviousKeyboard()
        keyboardswitcher.switchToEnglishKeyboard()
        keySequencePopup.open()
    }

    function stopEditing() {
        isEditing = false
        editingFinished()
        keyboardswitcher.restorePreviousKeyboard()
        keySequencePopup.close()
    }

    height: Dimensions.y(65)
    radius: Dimensions.x(6)
    color: "#f4f6f8"
    border.color: "#e0e0e0"
    border.width: Dimensions.x(3)

    Rectangle {
        id: shortcutRect
        objectName: "shortcutRect"
        x: Dimensions.x(6)
        y: Dimensions.y(6)
        width: resetButton.x + resetButton.width + Dimensions.x(15)
        height: root.height - 2 * Dimensions.y(6)
        radius: Dimensions.x(6)
        color: hover.hovered || root.isEditing ? "#d7d7d7" : root.color

        HoverHandler {
            id: hover
        }

        MouseArea {
            objectName: "shortcutArea"
            anchors.fill: parent
            onClicked: {
                if (!root.isEditing)
                    root.startEditing()
            }
        }

        Text {
            id: pressShortcutText
            objectName: "pressShortcutText"
            x: Dimensions.x(15)
            anchors.verticalCenter: parent.verticalCenter
            text: root.isEditing ? qsTr("Press shortcut") : root.shortcutText
            textFormat: Text.PlainText
            font: root.isEditing ? Appearance.fontInter.regular26 : Appearance.fontInter.regular28
            color: root.isEditing ? "#909090" : "#1c1c1c"
        }

        ButtonBase {
            id: editButton
            objectName: "editButton"
            x: pressShortcutText.x + pressShortcutText.width + Dimensions.x(15)
            anchors.verticalCenter: parent.verticalCenter
            width: shortcutRect.height - Dimensions.y(12)
            height: width
            visible: hover.hovered && !root.isEditing
            icon.source: "qrc:/images/SettingsDialog/edit.svg"
            background.radius: Dimensions.x(6)
            backgroundBaseColor: "#d7d7d7"
            backgroundHoverColor: "#c5c5c5"
            toolTip: qsTr("Edit")
            mainMouseArea.onClicked: {
                if (!root.isEditing)
                    root.startEditing()
            }
        }

        ButtonBase {
            id: resetButton
            objectName: "resetButton"
            x: root.isEditing ? pressShortcutText.x + pressShortcutText.width + Dimensions.x(15)
                              : editButton.x + editButton.width + Dimensions.x(15)
            anchors.verticalCenter: parent.verticalCenter
            width: shortcutRect.height - Dimensions.y(12)
            height: width
            visible: hover.hovered || root.isEditing
            icon.source: "qrc:/images/SettingsDialog/Reload arrow.svg"
            background.radius: Dimensions.x(6)
            backgroundBaseColor: "#d7d7d7"
            backgroundHoverColor: "#c5c5c5"
            toolTip: qsTr("Reset to default")
            mainMouseArea.onClicked: {
                root.resetToDefault()
                if (root.isEditing)
                    root.stopEditing()
            }
        }
    }

    // Never seen: 1 by 1 pixel and transparent; it only holds the keyboard
    // focus during a capture.
    Popup {
        id: keySequencePopup
        objectName: "keySequencePopup"
        parent: root
        width: 1
        height: 1
        opacity: 0
        padding: 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Item {}

        onVisibleChanged: {
            keySequenceRect.keysPressedCount = 0
            keySequenceRect.capturedSequence = ""
            if (!visible && root.isEditing)
                root.stopEditing()
        }

        contentItem: Item {
            id: keySequenceRect
            objectName: "keySequenceRect"
            focus: true

            property int keysPressedCount: 0
            property string capturedSequence: ""

            Keys.onPressed: function (event) {
                event.accepted = true
                if (event.key === Qt.Key_Escape) {
                    keySequencePopup.close()
                    return
                }
                keysPressedCount += 1
                capturedSequence = keysequence.keyToString(event.key, event.modifiers)
                if (capturedSequence !== "")
                    root.shortcutChanged(capturedSequence)
            }

            Keys.onReleased: function (event) {
                event.accepted = true
                if (event.key === Qt.Key_Escape)
                    return
                keysPressedCount -= 1
                // X11 repeats a held key as release and press pairs: the
                // key of a repeated release is still down, so it ends
                // nothing.
                if (keysPressedCount === 0 && !event.isAutoRepeat)
                    root.stopEditing()
            }
        }
    }
}
