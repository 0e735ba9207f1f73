import QtQuick 2.15

// Three dots that pulse left, centre, right, centre, left ... while visible.
// A large dot keeps the centre of its small self.
Item {
    id: root

    property int pointXMinDiameter: Dimensions.x(8)
    property int pointXMaxDiameter: Dimensions.x(12)
    property int pointYMinDiameter: Dimensions.y(8)
    property int pointYMaxDiameter: Dimensions.y(12)
    property string pointsColor: "white"

    // Towards the right dot next time the centre is left.
    property bool _towardsRight: true

    readonly property int _smallY: Dimensions.y(20)
    readonly property int _largeY: Dimensions.y(20) - (pointYMaxDiameter - pointYMinDiameter) / 2
    readonly property int _halfGrowthX: (pointXMaxDiameter - pointXMinDiameter) / 2

    state: "leftState"

    Rectangle {
        id: leftDot
        objectName: "leftDot"
        radius: height / 2
        color: root.pointsColor
    }

    Rectangle {
        id: centerDot
        objectName: "centerDot"
        radius: height / 2
        color: root.pointsColor
    }

    Rectangle {
        id: rightDot
        objectName: "rightDot"
        radius: height / 2
        color: root.pointsColor
    }

    states: [
        State {
            name: "leftState"
            PropertyChanges {
                target: leftDot
                x: 0; y: root._largeY
                width: root.pointXMaxDiameter; height: root.pointYMaxDiameter
            }
            PropertyChanges {
                target: centerDot
                x: (root.width - root.pointXMinDiameter) / 2; y: root._smallY
                width: root.pointXMinDiameter; height: root.pointYMinDiameter
            }
            PropertyChanges {
                target: rightDot
                x: root.width - root.pointXMinDiameter - root._halfGrowthX; y: root._smallY
                width: root.pointXMinDiameter; height: root.pointYMinDiameter
            }
        },
        State {
            name: "centerState"
            PropertyChanges {
                target: leftDot
                x: root._halfGrowthX; y: root._smallY
                width: root.pointXMinDiameter; height: root.pointYMinDiameter
            }
            PropertyChanges {
                target: centerDot
                x: (root.width - root.pointXMinDiameter) / 2 - root._halfGrowthX; y: root._largeY
                width: root.pointXMaxDiameter; height: root.pointYMaxDiameter
            }
            PropertyChanges {
                target: rightDot
                x: root.width - root.pointXMinDiameter - root._halfGrowthX; y: root._smallY
                width: root.pointXMinDiameter; height: root.pointYMinDiameter
            }
        },
        State {
            name: "rightState"
            PropertyChanges {
                target: leftDot
                x: root._halfGrowthX; y: root._smallY
                width: root.pointXMinDiameter; height: root.pointYMinDiameter
            }
            PropertyChanges {
                target: centerDot
                x: (root.width - root.pointXMinDiameter) / 2; y: root._smallY
                width: root.pointXMinDiameter; height: root.pointYMinDiameter
            }
            PropertyChanges {
                target: rightDot
                x: root.width - root.pointXMaxDiameter; y: root._largeY
                width: root.pointXMaxDiameter; height: root.pointYMaxDiameter
            }
        }
    ]

    transitions: Transition {
        NumberAnimation {
            properties: "x,y,width,height"
            duration: timer.interval
            easing.type: Easing.InQuad
        }
    }

    Timer {
        id: timer
        interval: 500
        repeat: true
        running: root.visible
        onTriggered: {
            if (root.state === "leftState" || root.state === "rightState") {
                root.state = "centerState"
            } else if (root._towardsRight) {
                root.state = "rightState"
                root._towardsRight = false
            } else {
                root.state = "leftState"
                root._towardsRight = true
            }
        }
    }
}
