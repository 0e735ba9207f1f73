import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Universal 2.12
import SimpleComponents 1.0
import ComponentsBase 1.0
import Singletons 1.0
import Common 1.0
import ViewModel 1.0
import "Modules"
import "Modules/FlyingDialog"
import "Modules/ImageEditorDialog"
import "Modules/SettingsDialog"
import "Modules/MessageDialog"
import "Modules/FirstDialog"
import "Modules/BottomMessageDialog"
import "Modules/VideoRecordingDialog"
import "Modules/WebCamDialog"
import "Modules/HelpToolTip"
import "Modules/CredentialsDialog"
import "Modules/ImageEditorSettingsDialogManager"

// The root of the interface: creates the application's windows and turns the
// signals of the context objects into window actions. It is no window itself.
QtObject {
    id: mainWindow
    objectName: "rootObj"

    property FlyingMenuDialog flyingMenuDialog: FlyingMenuDialog {
        objectName: "flyingMenuDialog"
    }

    property SettingsDialog settingsDialog: SettingsDialog {
        visible: false
    }

    // A window that asks sets `callback` before it opens the question.
    property MessageDialog messageDialog: MessageDialog {
        property var callback: null
        visible: false
        onYesButtonClicked: {
            if (callback)
                callback()
        }
        // An asker that goes away (an editor closed while its question is
        // open) takes its question along, so a later YES runs nothing.
        function withdraw(action) {
            if (!action || callback !== action)
                return
            callback = null
            hide()
        }
    }

    property FirstDialog firstDialog: FirstDialog {
        visible: false
    }

    property BottomMessageDialog bottomMessageDialog: BottomMessageDialog {
        visible: false
    }

    property VideoViewModel videoViewModel: VideoViewModel {}

    property VideoRecordingDialog videoRecordingDialog: VideoRecordingDialog {
        objectName: "videoRecordingDialog"
        visible: false
        vm: mainWindow.videoViewModel
        onUpdateMenuPosition: function (calcX, calcY, calcWidth, calcHeight) {
            mainWindow.videoViewModel.updateMenuPos(calcX, calcY, calcWidth, calcHeight,
                                                    mainWindow.videoRecordingMenu.width,
                                                    mainWindow.videoRecordingMenu.height)
        }
    }

    property VideoRecordingMenu videoRecordingMenu: VideoRecordingMenu {
        visible: false
        x: mainWindow.videoViewModel.menuXPos
        y: mainWindow.videoViewModel.menuYPos
        vm: mainWindow.videoViewModel
        helpToolTip: mainWindow.helpToolTip
        micSliderPopup: mainWindow.micSliderPopup
        onWidthChanged: {
            mainWindow.videoViewModel.updateMenuPos(mainWindow.videoRecordingDialog.calcX,
                                                    mainWindow.videoRecordingDialog.calcY,
                                                    mainWindow.videoRecordingDialog.calcWidth,
                                                    mainWindow.videoRecordingDialog.calcHeight,
                                                    width, height)
        }
    }

    property HelpToolTip helpToolTip: HelpToolTip {}

    property HelpToolTipByScreen helpToolTipByScreen: HelpToolTipByScreen {}

    property CredentialsDialog credentialsDialog: CredentialsDialog {
        visible: false
    }

    property ImageEditorSettingsDialogManager imageEditorSettingsDialogManager: ImageEditorSettingsDialogManager {}

    property var imageEditorSettingsDialog: imageEditorSettingsDialogManager.mainWindow

    property SliderPopup micSliderPopup: SliderPopup {
        width: Dimensions.x(125)
        height: Dimensions.y(420)
        color: "transparent"
        sliderValue: appController.getMikeLevel()
        onVisibleChanged: {
            if (visible)
                sliderValue = appController.getMikeLevel()
        }
        onSliderValueChanged: appController.setMikeLevel(sliderValue)
    }

    property WebCamViewModel webCamViewModel: WebCamViewModel {}

    property WebCamMenu webCamMenu: WebCamMenu {
        x: mainWindow.webCamViewModel.menuXPos
        y: mainWindow.webCamViewModel.menuYPos
        vm: mainWindow.webCamViewModel
        onCloseWebcam: {
            mainWindow.destroyWebCamDialog()
            appController.toggleCamera()
        }
    }

    // The webcam window goes only when this fires, so a new one cannot be
    // made over it while it is still stopping; a window asked for meanwhile
    // is made then.
    property Timer destroyWebCamDialogTimer: Timer {
        interval: 200
        repeat: false
        onTriggered: {
            if (mainWindow.webCamDialog) {
                mainWindow.webCamDialog.destroy()
                mainWindow.webCamDialog = null
            }
            var frame = mainWindow.pendingWebCamFrame
            mainWindow.pendingWebCamFrame = null
            if (frame)
                mainWindow.createWebCamDialog(frame.x, frame.y, frame.width, frame.height)
        }
    }

    // The frame of a webcam window switched on while the previous one was
    // still going: the last switch wins.
    property var pendingWebCamFrame: null

    property var editorDialogs: []
    property int idEditorDialog: 0
    property var webCamDialog: null

    function createImageEditorDialog(width, height, ImgName, fid, devicePixelRatio) {
        var component = Qt.createComponent("Modules/ImageEditorDialog/ImageEditorDialog.qml")
        var create = function () {
            if (component.status === Component.Ready) {
                idEditorDialog += 1
                var dialog = component.createObject(mainWindow, { "dialogId": idEditorDialog })
                editorDialogs.push(dialog)
                console.log("createImageEditorDialog fid " + fid)
                dialog.showImageEditorDialog(width, height, ImgName, fid, devicePixelRatio)
            } else if (component.status === Component.Error) {
                console.log("Error creating component ImageEditorDialog: " + component.errorString())
            }
        }
        if (component.status === Component.Loading)
            component.statusChanged.connect(create)
        else
            create()
    }

    function removeEditorDialog(id) {
        console.log("removeEditorDialog1 length " + editorDialogs.length)
        for (var i = 0; i < editorDialogs.length; ++i) {
            if (editorDialogs[i].dialogId === id) {
                var dialog = editorDialogs[i]
                editorDialogs.splice(i, 1)
                dialog.destroy()
                return
            }
        }
    }

    function createWebCamDialog(frameX, frameY, frameWidth, frameHeight) {
        if (webCamDialog && destroyWebCamDialogTimer.running) {
            pendingWebCamFrame = Qt.rect(frameX, frameY, frameWidth, frameHeight)
            return
        }
        if (webCamDialog) {
            console.warn("WebCamDialog already exists")
            return
        }
        var component = Qt.createComponent("Modules/WebCamDialog/WebCamDialog.qml")
        if (component.status === Component.Ready) {
            webCamDialog = component.createObject(null, { "vm": webCamViewModel, "webCamMenu": webCamMenu })
            webCamDialog.startWebCamDialog(frameX, frameY, frameWidth, frameHeight)
        } else {
            console.log("Error creating component WebCamDialog: " + component.errorString())
        }
    }

    function destroyWebCamDialog() {
        pendingWebCamFrame = null
        if (webCamDialog) {
            webCamDialog.stopWebCamDialog()
            destroyWebCamDialogTimer.start()
        }
    }

    property Connections appControllerConnections: Connections {
        target: appController
        function onHideImageEditorDialogSignal(id) {
            mainWindow.removeEditorDialog(id)
        }
        function onShowPopupSignal(msg, description) {
            console.log("showPopup msg: " + msg + " description: " + description)
            if (mainWindow.bottomMessageDialog.visible)
                mainWindow.bottomMessageDialog.hide()
            mainWindow.bottomMessageDialog.openDialog(msg, description)
        }
        function onVideoStateChanged(state) {
            if (state != Common.Idle)
                return
            mainWindow.destroyWebCamDialog()
            mainWindow.videoRecordingDialog.hide()
            mainWindow.videoRecordingMenu.visible = false
            mainWindow.videoRecordingMenu.hide()
            mainWindow.micSliderPopup.visible = false
            mainWindow.micSliderPopup.hide()
            mainWindow.webCamMenu.visible = false
            mainWindow.webCamMenu.hide()
        }
    }

    property Connections settingsManagerConnections: Connections {
        target: settingsManager
        function onMuteCameraChanged(enable) {
            var frame = mainWindow.videoRecordingDialog
            if (!enable && frame.visible)
                mainWindow.createWebCamDialog(frame.x, frame.y, frame.width, frame.height)
            else
                mainWindow.destroyWebCamDialog()
        }
    }

    property Connections uiControllerConnections: Connections {
        target: uiController
        function onShowImageEditorDialogSignal(ImgName, width, height, fid, devicePixelRatio) {
            mainWindow.createImageEditorDialog(width, height, ImgName, fid, devicePixelRatio)
        }
        function onShowVideoRecordingDialogSignal(x, y, width, height, screenIndex) {
            mainWindow.videoRecordingDialog.showVideoRecordingDialog(x, y, width, height, screenIndex)
            mainWindow.videoViewModel.updateMenuPos(x, y, width, height, mainWindow.videoRecordingMenu.width,
                                                    mainWindow.videoRecordingMenu.height)
            if (mainWindow.videoViewModel.side === VideoViewModel.TOP
                    || mainWindow.videoViewModel.side === VideoViewModel.BOTTOM) {
                mainWindow.videoRecordingMenu.visible = true
                mainWindow.videoRecordingMenu.show()
            }
        }
        function onHideScreenDialogSignal() {
            appController.setEnabledEscShortKey(false)
            appController.setEnabledAltSShortKey(true)
            uiController.hideScreenDialogs()
            mainWindow.flyingMenuDialog.requestActivate()
        }
        function onShowSettingsSignal() {
            mainWindow.settingsDialog.openDialog()
        }
        function onShowWebBrowser(apiScript, url) {
            uiController.showGallery()
        }
        function onShowCredentialsDialog(url, title) {
            mainWindow.credentialsDialog.showDialog(url, title)
        }
        function onActivateCredentialsDialog() {
            mainWindow.credentialsDialog.activateDialog()
        }
        function onCloseCredentialsDialog() {
            mainWindow.credentialsDialog.hideDialog()
        }
        function onShowFirstDialogSignal() {
            mainWindow.firstDialog.show()
            mainWindow.firstDialog.raise()
        }
        function onHideFirstDialog() {
            mainWindow.firstDialog.hide()
        }
    }

    Component.onCompleted: {
        flyingMenuDialog.show()
        flyingMenuDialog.x = (Dimensions.getAvailableWidth() - flyingMenuDialog.width) / 2
        flyingMenuDialog.y = (Dimensions.getAvailableHeight() - flyingMenuDialog.height) / 2
    }
}
