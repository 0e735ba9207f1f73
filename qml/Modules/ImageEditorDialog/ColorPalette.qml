import QtQuick 2.15

// The 80 colours of the image editor, 10 columns by 8 rows: greys, strong
// colours, then each hue from a light tint down to a dark shade.
Rectangle {
    id: palette

    signal colorChoosed(var rectColor)

    readonly property var colors: [
        "#000000", "#434343", "#666666", "#999999", "#B7B7B7", "#CCCCCC", "#D9D9D9", "#EFEFEF", "#F3F3F3", "#FFFFFF",
        "#980000", "#FF0000", "#FF9900", "#FFFF00", "#00FF00", "#00FFFF", "#4A86E8", "#0000FF", "#9900FF", "#FF00FF",
        "#E6B8AF", "#F4CCCC", "#FCE5CD", "#FFF2CC", "#D9EAD3", "#D0E0E3", "#C9DAF8", "#CFE2F3", "#D9D2E9", "#EAD1DC",
        "#DD7E6B", "#EA9999", "#F9CB9C", "#FFE599", "#B6D7A8", "#A2C4C9", "#A4C2F4", "#9FC5E8", "#B4A7D6", "#D5A6BD",
        "#CC4125", "#E06666", "#F6B26B", "#FFD966", "#93C47D", "#76A5AF", "#6D9EEB", "#6FA8DC", "#8E7CC3", "#C27BA0",
        "#A61C00", "#CC0000", "#E69138", "#F1C232", "#6AA84F", "#45818E", "#3C78D8", "#3D85C6", "#674EA7", "#A64D79",
        "#85200C", "#990000", "#B45F06", "#BF9000", "#38761D", "#134F5C", "#1155CC", "#0B5394", "#351C75", "#741B47",
        "#5B0F00", "#660000", "#783F04", "#7F6000", "#274E13", "#0C343D", "#1C4587", "#073763", "#20124D", "#4C1130"
    ]

    color: "white"

    Grid {
        id: grid
        objectName: "paletteGrid"
        anchors.fill: parent
        anchors.leftMargin: Dimensions.x(30)
        anchors.rightMargin: Dimensions.x(30)
        anchors.bottomMargin: Dimensions.x(30)
        anchors.topMargin: Dimensions.y(15)
        columns: 10
        columnSpacing: Dimensions.y(10)
        rowSpacing: Dimensions.x(10)

        Repeater {
            model: palette.colors

            Rectangle {
                objectName: "swatch_" + modelData
                width: Dimensions.x(30)
                height: Dimensions.y(30)
                radius: Dimensions.x(3)
                color: modelData

                MouseArea {
                    anchors.fill: parent
                    onClicked: palette.colorChoosed(modelData)
                }
            }
        }
    }
}
