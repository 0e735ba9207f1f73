import QtQuick 2.15
import QtQuick.Window 2.15

// The account web window.
Window {
    id: credentialsDialog
    width: Dimensions.x(1200)
    height: Dimensions.y(1600)

    function showDialog(url, title) {
        show()
        raise()
    }

    function hideDialog() {
        close()
        appController.refreshAccount()
    }
}
