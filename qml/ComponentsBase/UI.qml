pragma Singleton
import QtQuick 2.15

Item {
    objectName: "UI"

    property alias pObj: obj

    QtObject {
        id: obj
    }

    Component.onCompleted: console.info("UI.onCompleted")
}
