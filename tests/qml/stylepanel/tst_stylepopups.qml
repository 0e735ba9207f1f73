import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/Modules/ImageEditorSettingsDialogManager"

// The font and colour popups of the style panel and the palette.
TestCase {
    id: testCase
    name: "StylePopups"
    when: windowShown
    visible: true

    property var manager: null
    property var panel: null

    Component {
        id: managerComponent
        ImageEditorSettingsDialogManager {}
    }

    readonly property var paletteFixture: [
        "#000000", "#434343", "#666666", "#999999", "#B7B7B7", "#CCCCCC", "#D9D9D9", "#EFEFEF", "#F3F3F3", "#FFFFFF",
        "#980000", "#FF0000", "#FF9900", "#FFFF00", "#00FF00", "#00FFFF", "#4A86E8", "#0000FF", "#9900FF", "#FF00FF",
        "#E6B8AF", "#F4CCCC", "#FCE5CD", "#FFF2CC", "#D9EAD3", "#D0E0E3", "#C9DAF8", "#CFE2F3", "#D9D2E9", "#EAD1DC",
        "#DD7E6B", "#EA9999", "#F9CB9C", "#FFE599", "#B6D7A8", "#A2C4C9", "#A4C2F4", "#9FC5E8", "#B4A7D6", "#D5A6BD",
        "#CC4125", "#E06666", "#F6B26B", "#FFD966", "#93C47D", "#76A5AF", "#6D9EEB", "#6FA8DC", "#8E7CC3", "#C27BA0",
        "#A61C00", "#CC0000", "#E69138", "#F1C232", "#6AA84F", "#45818E", "#3C78D8", "#3D85C6", "#674EA7", "#A64D79",
        "#85200C", "#990000", "#B45F06", "#BF9000", "#38761D", "#134F5C", "#1155CC", "#0B5394", "#351C75", "#741B47",
        "#5B0F00", "#660000", "#783F04", "#7F6000", "#274E13", "#0C343D", "#1C4587", "#073763", "#20124D", "#4C1130"
    ]

    function init() {
        manager = createTemporaryObject(managerComponent, testCase)
        panel = manager.mainWindow
    }

    function test_paletteHoldsTheEightyColours() {
        var popups = [panel.fontColorPopupWindow, panel.fillPopupWindow, panel.borderColorPopupWindow]
        for (var p = 0; p < popups.length; ++p) {
            var palette = findChild(popups[p].contentItem, "colorPalette")
            compare(palette.colors, paletteFixture)
            var grid = findChild(palette, "paletteGrid")
            compare(grid.columns, 10)
            compare(grid.columnSpacing, Dimensions.y(10))
            compare(grid.rowSpacing, Dimensions.x(10))
            var swatch = findChild(palette, "swatch_#4C1130")
            compare(swatch.width, Dimensions.x(30))
            compare(swatch.height, Dimensions.y(30))
            compare(swatch.radius, Dimensions.x(3))
        }
    }

    function test_colorPopupSetsItsOwnColour_data() {
        return [
            { tag: "font", popup: "fontColorPopupWindow", property: "fontColor" },
            { tag: "fill", popup: "fillPopupWindow", property: "fillColorRec" },
            { tag: "border", popup: "borderColorPopupWindow", property: "borderColorRec" }
        ]
    }

    function test_colorPopupSetsItsOwnColour(data) {
        var popup = panel[data.popup]
        popup.show()
        tryCompare(popup, "width", Dimensions.x(500) + 2 * panel.rootSpacing)
        verify(rendering.drawn(popup.contentItem))
        mouseClick(findChild(popup.contentItem, "swatch_#9900FF"))
        compare(panel[data.property], "#9900FF")
        verify(!popup.visible)
        var others = ["fontColor", "fillColorRec", "borderColorRec"].filter(function (p) { return p !== data.property })
        for (var i = 0; i < others.length; ++i)
            compare(panel[others[i]], "black")
    }

    function test_unlinkedPopupsDoNothing() {
        var component = Qt.createComponent("qrc:/qml/Modules/ImageEditorDialog/ColorPopupWindow.qml")
        var popup = createTemporaryObject(component, testCase)
        compare(popup.colorType, "font")
        compare(popup.width, Dimensions.x(500) + Dimensions.x(30))
        compare(popup.height, Dimensions.y(500) + Dimensions.y(30))
        popup.choose("#FF0000")
        var fontComponent = Qt.createComponent("qrc:/qml/Modules/ImageEditorDialog/FontPopupWindow.qml")
        var fontPopup = createTemporaryObject(fontComponent, testCase)
        compare(fontPopup.margin, Dimensions.x(15))
        fontPopup.show()
        keyClick(Qt.Key_Escape)
        compare(fontPopup.mainWindow, null)
    }

    function test_getIndexByCh() {
        var popup = panel.fontPopupWindow
        var families = popup.fontListView.model
        verify(families.length > 0)
        var first = -1
        for (var i = 0; i < families.length; ++i) {
            if (families[i].charAt(0).toLowerCase() === "d") {
                first = i
                break
            }
        }
        compare(popup.getIndexByCh("d"), Math.max(first, 0))
        compare(popup.getIndexByCh("D"), Math.max(first, 0))
        compare(popup.getIndexByCh(""), 0)
        compare(popup.getIndexByCh("\u2603"), 0)
    }

    function test_fontListKeysAndChoice() {
        var popup = panel.fontPopupWindow
        var list = popup.fontListView
        panel.show()
        popup.show()
        tryVerify(function () { return list.activeFocus })
        compare(list.height > 0, true)
        // A known list, long enough that the letter's first family can be
        // brought to the top: two families for each letter A to Z.
        var families = []
        for (var c = 0; c < 26; ++c) {
            var letter = String.fromCharCode(65 + c)
            families.push(letter + "lpha", letter + "mber")
        }
        list.model = families
        compare(popup.getIndexByCh("l"), 22)
        keyClick(Qt.Key_L)
        compare(list.indexAt(1, list.contentY + 1), 22)
        keyClick(Qt.Key_Shift)
        compare(list.contentY, list.originY)

        // Escape closes without a choice.
        var before = panel.fontName
        keyClick(Qt.Key_Escape)
        verify(!popup.visible)
        compare(panel.fontName, before)

        popup.show()
        tryVerify(function () { return list.activeFocus })
        verify(rendering.drawn(list))
        var row = list.itemAtIndex(0)
        mouseClick(row)
        compare(panel.fontName, families[0])
        verify(!popup.visible)
        panel.hide()
    }

    function test_fontRowsDrawTheirFamily() {
        var popup = panel.fontPopupWindow
        popup.show()
        var list = popup.fontListView
        verify(rendering.drawn(list))
        var row = list.itemAtIndex(0)
        compare(row.height, Dimensions.y(70))
        compare(row.width, popup.width - 2 * panel.rootSpacing)
        var label = row.children[0]
        compare(label.font.family, list.model[0])
        compare(label.font.pixelSize, Dimensions.y(40))
        compare(label.elide, Text.ElideRight)
        popup.hide()
    }
}
