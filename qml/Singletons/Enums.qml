pragma Singleton
import QtQuick 2.15

Item {
    // The same enumerators in the same order as Common::MsgType.
    enum MsgType {
        MsgLogin,
        MsgUpgrade,
        MsgInfo,
        MsgWarning,
        MsgCloud,
        MsgStorage,
        MsgClipboard,
        MsgExtLink,
        MsgError,
        MsgExtVideoLink,
        MsgStorageWithOpenLocation
    }

    // The update button states the UI controller publishes.
    enum UpdateAppStatus {
        NoNewVersion,
        UpdateAborted3,
        UpdateAborted2,
        UpdateFailed,
        UpdateApp,
        Checking,
        Downloading,
        Installing,
        NewVersionAvaliable
    }

    Component.onCompleted: console.info("Enums.onCompleted")
}
