import QtQuick 2.15
import QtQuick.Window 2.15
import QtWebEngine

// The account web window in which the user signs in or signs up. Its content
// panel shows the account page and offers it the bridge "api"; pop-ups of the
// page open as WebDialog windows, new tabs as further panels over the first.
// Pop-ups and further panels live until the next opening or closing.
Window {
    id: credentialsDialog
    objectName: "credentialsDialog"
    flags: Qt.FramelessWindowHint | Qt.Window
    color: "transparent"
    width: Dimensions.x(1200)
    height: Dimensions.y(1600)
    title: caption

    property string caption
    // The panel that carries the bridge; null while the window is closed.
    property var dynamicContent: null
    // Pop-up windows and further panels.
    property var webDialogs: []
    property int windowRadius: Dimensions.x(20)
    readonly property int minWidth: Dimensions.x(800)
    readonly property int minHeight: Dimensions.y(1200)
    // What of the grip's current drag is already applied.
    property real translationX: 0
    property real translationY: 0

    Component {
        id: panelComponent
        CredentialsPanel {
            anchors.fill: parent
            dialog: credentialsDialog
        }
    }

    function showDialog(url, title) {
        if (!dynamicContent) {
            dynamicContent = panelComponent.createObject(contentRect)
            dynamicContent.channel.registerObject("api", apibridge)
        }
        destroyAllSubDialogs()
        caption = title
        dynamicContent.caption = Qt.binding(function () { return credentialsDialog.caption })
        dynamicContent.open(url)
        x = (Dimensions.getAvailableWidth() - width) / 2
        y = (Dimensions.getAvailableHeight() - height) / 2
        show()
        raise()
    }

    // Back to the page the window last showed; without a panel there is
    // nothing to show.
    function activateDialog() {
        if (!dynamicContent)
            return
        show()
        raise()
    }

    function hideDialog() {
        destroyAllSubDialogs()
        if (dynamicContent) {
            // destroy() takes effect from the event loop, so a bridge call
            // that closes the window returns before its channel goes.
            dynamicContent.destroy()
            dynamicContent = null
        }
        close()
        appController.refreshAccount()
    }

    function destroyAllSubDialogs() {
        const old = webDialogs
        webDialogs = []
        for (let i = 0; i < old.length; ++i)
            old[i].destroy()
    }

    function openOutside(address) {
        const scheme = address.split(":")[0].toLowerCase()
        if (scheme === "http" || scheme === "https")
            appController.openBrowser(address)
    }

    function openNewWindow(view, request) {
        const address = String(request.requestedUrl)
        console.log("new request URL:", address)
        if (address.indexOf("browser=default") > 0) {
            openOutside(address)
            return
        }
        if (request.destination === WebEngineNewWindowRequest.InNewDialog) {
            const component = Qt.createComponent("WebDialog.qml")
            const popup = component.status === Component.Ready
                    ? component.createObject(credentialsDialog, { profile: view.profile, requestUrl: request.requestedUrl })
                    : null
            if (!popup) {
                console.error("Failed to create WebViewWindow component")
                openOutside(address)
                return
            }
            popup.show()
            request.openIn(popup.webView)
            webDialogs = webDialogs.concat([popup])
            return
        }
        const extra = panelComponent.createObject(contentRect, { caption: "", z: webDialogs.length + 1 })
        webDialogs = webDialogs.concat([extra])
        request.openIn(extra.view)
    }

    function updateMask() {
        if (visible && !uiController.dwmIsCompositionEnabled)
            uiController.setDialogMask(credentialsDialog, windowRadius)
    }

    onVisibleChanged: updateMask()
    onWidthChanged: updateMask()
    onHeightChanged: updateMask()

    Connections {
        target: uiController
        function onDwmIsCompositionEnabledChanged() {
            if (uiController.dwmIsCompositionEnabled)
                uiController.clearDialogMask(credentialsDialog)
            else
                credentialsDialog.updateMask()
        }
    }

    Rectangle {
        id: contentRect
        objectName: "contentRect"
        anchors.fill: parent
        color: "white"
        radius: credentialsDialog.windowRadius
        clip: true
    }

    Rectangle {
        id: outline
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: "#5100A4"
        radius: credentialsDialog.windowRadius
        z: 1
    }

    Item {
        id: resizeGrip
        objectName: "resizeGrip"
        width: Dimensions.x(40)
        height: Dimensions.x(40)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 2

        DragHandler {
            id: gripHandler
            target: null
            cursorShape: Qt.SizeFDiagCursor
            onActiveChanged: {
                if (active) {
                    credentialsDialog.translationX = 0
                    credentialsDialog.translationY = 0
                }
            }
            onTranslationChanged: credentialsDialog.resizeBy(translation.x, translation.y)
        }
    }

    // One step of the grip: a step that would leave the window at or under
    // the least size is held back and counts with the next one.
    function resizeBy(dragX, dragY) {
        const newWidth = width + dragX - translationX
        if (newWidth > minWidth) {
            width = newWidth
            translationX = dragX
        }
        const newHeight = height + dragY - translationY
        if (newHeight > minHeight) {
            height = newHeight
            translationY = dragY
        }
    }
}
