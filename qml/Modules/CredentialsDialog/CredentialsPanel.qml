import QtQuick 2.15
import QtWebEngine
import QtWebChannel
import ComponentsBase 1.0

// One content panel of the account window: a header with the logo, the
// caption and the close button, over a web view. The view carries its web
// channel only while it shows an account page (https at the account host)
// that has finished loading; any main-frame navigation takes the channel away
// before the next page exists, so no other page ever reaches the bridge.
Item {
    id: panel

    // The account window that holds the panel.
    property var dialog
    property string caption
    property alias view: webView
    property alias channel: panelChannel

    // The last main-frame navigation (redirects included) goes to an account page.
    property bool navigatingToAccountPage: false
    // The view's current page is an account page that has finished loading.
    property bool accountPageLoaded: false
    readonly property bool bridgeOffered: navigatingToAccountPage && accountPageLoaded

    // Sets the page to show; the channel follows the address.
    function open(url) {
        headingFor(url)
        webView.url = url
    }

    // A main-frame navigation is under way to `url`: towards another page the
    // channel goes at once; between account pages it may stay.
    function headingFor(url) {
        navigatingToAccountPage = uiController.isAccountPage(String(url))
        if (!navigatingToAccountPage)
            accountPageLoaded = false
    }

    WebChannel {
        id: panelChannel
    }

    Rectangle {
        id: headerRect
        objectName: "panelHeader"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: Dimensions.y(110)
        color: "#5100A4"
    }

    // The upper part of the header; the page covers the rest of it.
    Item {
        id: headerRow
        objectName: "headerRow"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: Dimensions.y(90)
        z: 1

        MouseArea {
            id: dragArea
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            property int previousX: 0
            property int previousY: 0

            onPressed: function (mouse) {
                previousX = mouse.x
                previousY = mouse.y
            }
            onMouseXChanged: {
                if (pressed)
                    panel.dialog.x += mouseX - previousX
            }
            onMouseYChanged: {
                if (pressed)
                    panel.dialog.y += mouseY - previousY
            }
        }

        Image {
            id: logoImage
            objectName: "logo"
            anchors.left: parent.left
            anchors.leftMargin: Dimensions.x(45)
            anchors.verticalCenter: parent.verticalCenter
            height: Dimensions.y(55)
            source: "qrc:/images/ImageEditorDialog/logo-white.svg"
            sourceSize.height: Dimensions.y(55)
            fillMode: Image.PreserveAspectFit
        }

        Text {
            id: captionText
            objectName: "caption"
            anchors.left: logoImage.right
            anchors.right: closeButton.left
            anchors.rightMargin: Dimensions.x(35)
            height: parent.height
            text: panel.caption
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Dimensions.y(45)
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        ButtonBase {
            id: closeButton
            objectName: "closeButton"
            width: Dimensions.x(70)
            height: Dimensions.y(70)
            anchors.right: parent.right
            anchors.rightMargin: Dimensions.x(15)
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "qrc:/images/SettingsDialog/cross.svg"
            icon.sourceSize.width: Dimensions.x(35)
            icon.sourceSize.height: Dimensions.y(35)
            backgroundBaseColor: "transparent"
            backgroundHoverColor: "white"
            background.opacity: 0.2
            mainMouseArea.onClicked: panel.dialog.hideDialog()
        }
    }

    // White under the page until it draws, and as a strip below it.
    Rectangle {
        id: pageBackground
        anchors.fill: webView
        color: "white"
    }

    WebEngineView {
        id: webView
        objectName: "webView"
        // Over the lower part of the header, and clear of the panel's lower edge.
        anchors.top: headerRect.bottom
        anchors.topMargin: -Dimensions.y(20)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Dimensions.y(20)
        webChannel: panel.bridgeOffered ? panelChannel : null

        onNavigationRequested: function (request) {
            if (request.isMainFrame)
                panel.headingFor(request.url)
        }

        onLoadingChanged: function (loadingInfo) {
            if (loadingInfo.status === WebEngineView.LoadStartedStatus) {
                if (!uiController.isAccountPage(String(loadingInfo.url)))
                    panel.accountPageLoaded = false
                return
            }
            if (loadingInfo.status !== WebEngineView.LoadSucceededStatus)
                return
            const address = String(webView.url)
            panel.accountPageLoaded = uiController.isAccountPage(address)
            webView.runJavaScript(uiController.credentialsApiScript(address), function (result) {
                console.log("credentialsApiScript result:", result)
            })
        }

        onUrlChanged: {
            console.log("new URL:", webView.url)
            if (!uiController.isAccountPage(String(webView.url)))
                panel.headingFor(webView.url)
        }

        onJavaScriptConsoleMessage: function (level, message, lineNumber, sourceID) {
            // Joined rather than substituted: a message may hold "%2" itself.
            console.log("Java Script Console Message: *MESSAGE*: " + message + ", *LINE_NUMBER*: " + lineNumber
                        + ", *SOURCE_ID*: " + sourceID + ", *LEVEL*: " + level)
        }

        onNewWindowRequested: function (request) {
            panel.dialog.openNewWindow(webView, request)
        }

        onWindowCloseRequested: {
            console.log("onWindowCloseRequested", 1)
            panel.dialog.hide()
        }
    }

    Rectangle {
        id: frame
        objectName: "frame"
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: "#5100A4"
        z: 2
    }
}
