import QtQuick 2.15

// Creates the image editor's shared style panel and its four popup windows
// once for the whole run, and links them to each other.
QtObject {
    id: imageEditorSettingsDialogManager

    property var mainWindow: mainWindowLoader.item

    // The panel comes first: the colour popups learn their kind as they are
    // created, and take the panel as soon as it exists.
    property Loader mainWindowLoader: Loader {
        active: true
        source: "../ImageEditorDialog/ImageEditorSettingsDialog.qml"
    }

    property Loader fontPopupWindowLoader: Loader {
        active: true
        source: "../ImageEditorDialog/FontPopupWindow.qml"
        onLoaded: imageEditorSettingsDialogManager.linkPopup(item, "")
    }

    property Loader fontColorPopupWindowLoader: Loader {
        active: true
        source: "../ImageEditorDialog/ColorPopupWindow.qml"
        onLoaded: imageEditorSettingsDialogManager.linkPopup(item, "font")
    }

    property Loader fillPopupWindowLoader: Loader {
        active: true
        source: "../ImageEditorDialog/ColorPopupWindow.qml"
        onLoaded: imageEditorSettingsDialogManager.linkPopup(item, "fill")
    }

    property Loader borderColorPopupWindowLoader: Loader {
        active: true
        source: "../ImageEditorDialog/ColorPopupWindow.qml"
        onLoaded: imageEditorSettingsDialogManager.linkPopup(item, "border")
    }

    function linkPopup(popup, colorType) {
        if (!popup)
            return
        if (colorType !== "")
            popup.colorType = colorType
        if (mainWindow)
            popup.mainWindow = mainWindow
    }

    function updateConnections() {
        if (!mainWindow)
            return
        var links = [
            [fontPopupWindowLoader.item, "fontPopupWindow"],
            [fontColorPopupWindowLoader.item, "fontColorPopupWindow"],
            [fillPopupWindowLoader.item, "fillPopupWindow"],
            [borderColorPopupWindowLoader.item, "borderColorPopupWindow"]
        ]
        for (var i = 0; i < links.length; ++i) {
            if (!links[i][0])
                continue
            mainWindow[links[i][1]] = links[i][0]
            links[i][0].mainWindow = mainWindow
        }
    }

    Component.onCompleted: updateConnections()
}
