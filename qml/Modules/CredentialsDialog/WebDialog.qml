import QtQuick 2.15
import QtQuick.Window 2.15
import QtWebEngine

// A pop-up window of an account page: an ordinary window of 800 x 600 pixels
// titled with its page's title, sharing the account view's profile (and so
// its sign-in). It has no web channel. Its title bar or its page's own close
// request hide it; the account window destroys it at its next opening or
// closing.
Window {
    id: webDialog
    width: 800
    height: 600
    title: webView.title

    property alias profile: webView.profile
    property url requestUrl
    property alias webView: webView

    WebEngineView {
        id: webView
        objectName: "webView"
        anchors.fill: parent

        onLoadingChanged: function (loadingInfo) {
            if (loadingInfo.status === WebEngineView.LoadSucceededStatus)
                console.log("WebViewWindow loaded successfully: " + loadingInfo.url)
        }

        onWindowCloseRequested: webDialog.hide()
    }
}
