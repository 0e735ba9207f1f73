pragma Singleton
import QtQuick 2.15
import ComponentsBase 1.0

AppHelperBase {
    Component.onCompleted: console.info("AppHelper.onCompleted")
}
