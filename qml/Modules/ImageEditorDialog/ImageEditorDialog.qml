import QtQuick 2.15
import QtQuick.Window 2.15

// One image-editor window per opened screenshot.
Window {
    id: imageEditorDialog
    flags: Qt.FramelessWindowHint

    property int dialogId: 0

    function showImageEditorDialog(screenWidth, screenHeight, filename, file_id, devicePixelRatio) {
        width = screenWidth / devicePixelRatio
        height = screenHeight / devicePixelRatio
        show()
    }

    // Every editor reads the one work file when it opens: the picture is not
    // cached by its address, so each editor shows its own screenshot.
    Image {
        anchors.fill: parent
        cache: false
        source: imageEditorDialog.visible ? "file:///" + uiController.getImagePath() : ""
    }
}
