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
    // Opaque and without a mask: the web view's drop-down lists are windows
    // of their own, which a transparent parent leaves without a background.
    color: "white"

    property string caption
    // The panel that carries the bridge; null while the window is closed.
    property var dynamicContent: null
    // Pop-up windows and further panels.
    property var webDialogs: []
    property int windowRadius: Dimensions.x(20)
    readonly property int minWidth: Dimensions.x(800)
    readonly property int minHeight: Dimensions.y(1200)

    // Most of the primary screen, taken once: afterwards only the user's
    // resizing changes the size.
    Component.onCompleted: {
        width = Math.round(Dimensions.getAvailableWidth() * 0.9)
        height = Math.round(Dimensions.getAvailableHeight() * 0.9)
    }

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
        console.log("[WebEngine]: destroyAllSubDialogs() " + old.length)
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

    Rectangle {
        id: contentRect
        objectName: "contentRect"
        anchors.fill: parent
        color: "white"
        radius: credentialsDialog.windowRadius
    }

    Item {
        id: resizeGrip
        objectName: "resizeGrip"
        width: Dimensions.x(40)
        height: Dimensions.x(40)
        anchors.right: parent.right
        anchors.rightMargin: Dimensions.x(40)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Dimensions.y(40)
        // Above every content panel, also those of new tabs.
        z: 1000

        // What of the current drag is already applied to the size.
        property int translationX: 0
        property int translationY: 0

        MouseArea {
            objectName: "resizeGripHover"
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            hoverEnabled: true
            cursorShape: Qt.SizeFDiagCursor
        }

        DragHandler {
            id: gripHandler
            target: null
            dragThreshold: 0
            cursorShape: Qt.SizeFDiagCursor
            onActiveChanged: {
                resizeGrip.translationX = 0
                resizeGrip.translationY = 0
            }
            onTranslationChanged: {
                if (active)
                    credentialsDialog.resizeBy(resizeGrip, translation.x, translation.y)
            }
        }
    }

    // One step of the grip: a step that would leave the window at or under
    // the least size is held back and counts with the next one.
    function resizeBy(grip, dragX, dragY) {
        const newWidth = width + dragX - grip.translationX
        if (newWidth > minWidth) {
            width = newWidth
            grip.translationX = dragX
        }
        const newHeight = height + dragY - grip.translationY
        if (newHeight > minHeight) {
            height = newHeight
            grip.translationY = dragY
        }
    }
}
