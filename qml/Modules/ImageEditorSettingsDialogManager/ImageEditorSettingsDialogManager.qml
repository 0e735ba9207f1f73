import QtQuick 2.15

// Holds the image editor's shared style panel.
QtObject {
    id: imageEditorSettingsDialogManager

    property var mainWindow: null
}
