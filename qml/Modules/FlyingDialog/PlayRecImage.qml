import QtQuick 2.15
import Qt5Compat.GraphicalEffects

// The record dot: red while idle, blinking between red and white while
// recording.
Item {
    id: root

    property bool isRecording: false

    height: Dimensions.y(55)

    Image {
        id: point
        objectName: "recPoint"
        anchors.centerIn: parent
        height: root.height
        width: height
        sourceSize.height: height
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: "qrc:/images/FlyingDialog/rec-point.svg"
        visible: !root.isRecording
    }

    ColorOverlay {
        id: overlay
        objectName: "recOverlay"
        anchors.fill: point
        source: point
        color: "red"
    }

    SequentialAnimation {
        id: blink
        objectName: "blink"
        running: root.isRecording
        loops: Animation.Infinite
        ColorAnimation { target: overlay; property: "color"; to: "white"; duration: 250 }
        ColorAnimation { target: overlay; property: "color"; to: "red"; duration: 250 }
        ColorAnimation { target: overlay; property: "color"; to: "white"; duration: 250 }
        onStopped: overlay.color = "red"
        onRunningChanged: {
            if (!running)
                overlay.color = "red"
        }
    }
}
