import QtQuick 2.15

// The record dot: red while idle, blinking between red and white while
// recording. A plain disk whose colour is animated draws alike with every
// scene graph backend (a colour overlay effect needs shaders, which the
// software scene graph does not run).
Item {
    id: root

    property bool isRecording: false

    height: Dimensions.y(55)

    Rectangle {
        id: point
        objectName: "recPoint"
        anchors.centerIn: parent
        // The dot fills seven eighths of the item's height.
        width: root.height * 7 / 8
        height: width
        radius: width / 2
        antialiasing: true
        color: "red"
    }

    SequentialAnimation {
        id: blink
        objectName: "blink"
        running: root.isRecording
        loops: Animation.Infinite
        ColorAnimation { target: point; property: "color"; to: "white"; duration: 250 }
        ColorAnimation { target: point; property: "color"; to: "red"; duration: 250 }
        ColorAnimation { target: point; property: "color"; to: "white"; duration: 250 }
        onStopped: point.color = "red"
        onRunningChanged: {
            if (!running)
                point.color = "red"
        }
    }
}
