import QtQuick 2.15
import QtQuick.Window 2.15

// The red dashed frame around the area being recorded. Showing it hands the
// area to the controllers and starts the recording. The window is
// transparent for input: clicks on the line and inside the area reach
// whatever lies below.
Window {
    id: videoRecordingDialog
    objectName: "videoRecordingDialog"
    flags: Qt.ToolTip | Qt.WindowStaysOnTopHint | Qt.FramelessWindowHint | Qt.NoDropShadowWindowHint
           | Qt.WindowTransparentForInput
    color: "transparent"

    // Width of the line, and the margin by which the window exceeds the
    // recorded area on every side.
    property int ctxLineWidth: Dimensions.x(8)
    // The window's geometry as placed by the last show.
    property int calcX: 0
    property int calcY: 0
    property int calcWidth: 0
    property int calcHeight: 0
    property var vm

    signal updateMenuPosition(int calcX, int calcY, int calcWidth, int calcHeight)

    // x, y, width, height: the chosen area in global logical pixels.
    function showVideoRecordingDialog(x, y, width, height, screenIndex) {
        if (visible)
            return
        // The encoder needs even sizes: the last column or row is dropped.
        if (width % 2 !== 0)
            width -= 1
        if (height % 2 !== 0)
            height -= 1
        calcX = x - ctxLineWidth
        calcY = y - ctxLineWidth
        calcWidth = width + 2 * ctxLineWidth
        calcHeight = height + 2 * ctxLineWidth
        updateMenuPosition(calcX, calcY, calcWidth, calcHeight)
        videoRecordingDialog.x = calcX
        videoRecordingDialog.y = calcY
        videoRecordingDialog.width = calcWidth
        videoRecordingDialog.height = calcHeight
        if (!settingsManager.muteCamera && uiController.currentWebcam >= 0)
            createWebCamDialog(videoRecordingDialog.x, videoRecordingDialog.y,
                               videoRecordingDialog.width, videoRecordingDialog.height)
        if (uiController.checkSelectedVideoRectangle(width, height)) {
            uiController.setSelectedRectangle(x, y, width, height, screenIndex)
            appController.toggleRecordingSkin()
        }
        updateMask()
        show()
    }

    // Without composition the window would be painted opaque over the area
    // being recorded: it is cut to its dashed line, before it first shows.
    function updateMask() {
        if (uiController.dwmIsCompositionEnabled)
            uiController.clearDialogMask(videoRecordingDialog)
        else
            uiController.setRecordingFrameMask(videoRecordingDialog, ctxLineWidth, Dimensions.x(12), Dimensions.x(6))
    }

    Connections {
        target: uiController
        function onDwmIsCompositionEnabledChanged() {
            if (videoRecordingDialog.visible)
                videoRecordingDialog.updateMask()
        }
    }

    onVisibleChanged: {
        if (!visible)
            destroyWebCamDialog()
    }

    Canvas {
        id: mainCanvas
        objectName: "mainCanvas"
        anchors.fill: parent

        // Half of the line lies outside the window and is cut off, so what
        // shows is a line of half the width along the border, with a
        // transparent strip of the same width between it and the area.
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.beginPath()
            ctx.strokeStyle = "#FD0103"
            ctx.lineWidth = videoRecordingDialog.ctxLineWidth
            ctx.setLineDash(dashPattern())
            ctx.moveTo(0, 0)
            ctx.lineTo(width, 0)
            ctx.lineTo(width, height)
            ctx.lineTo(0, height)
            ctx.lineTo(0, 0)
            ctx.stroke()
        }

        // The canvas takes dash lengths in multiples of the line width;
        // these are the pixel lengths of a dash and of a gap.
        function dashPattern() {
            var lineWidth = Math.max(1, videoRecordingDialog.ctxLineWidth)
            return [Dimensions.x(12) / lineWidth, Dimensions.x(6) / lineWidth]
        }

        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
}
