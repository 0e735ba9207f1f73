import QtQuick 2.15
import QtTest 1.15
import ComponentsBase 1.0

TestCase {
    id: testCase
    name: "Controls"
    when: windowShown
    visible: true
    width: 500
    height: 400

    Component {
        id: comboComponent
        CustomComboBox { width: 300; height: 50 }
    }

    Component {
        id: checkComponent
        CustomCheckBox { width: 200; height: 40 }
    }

    Component {
        id: inputComponent
        CustomTextInput { width: 300; height: 40 }
    }

    Component {
        id: tabComponent
        ImageTextTabButton {
            width: 150; height: 120
            text: "Video"
            icon.source: "qrc:/images/SettingsDialog/drop-down.svg"
            icon.width: 40
            icon.height: 40
        }
    }

    function test_comboArrowOnlyWithAChoice_data() {
        return [
            { tag: "one entry", model: ["HD"], arrow: false },
            { tag: "two entries", model: ["HD", "SD"], arrow: true },
            { tag: "empty", model: [], arrow: false }
        ]
    }

    function test_comboArrowOnlyWithAChoice(data) {
        var combo = createTemporaryObject(comboComponent, testCase, { model: data.model })
        compare(combo.indicator.visible, data.arrow)
        compare(combo.indicator.source, "qrc:/images/SettingsDialog/drop-down.svg")
        compare(combo.indicator.width, Dimensions.x(20))
        compare(combo.indicator.status, Image.Ready)
    }

    function test_comboText() {
        var combo = createTemporaryObject(comboComponent, testCase, { model: ["Default", "HTTP"] })
        compare(combo.editable, false)
        compare(combo.contentItem.text, "Default")
        compare(combo.contentItem.opacity, 1.0)
        compare(combo.contentItem.leftPadding, Dimensions.x(20))
        compare(combo.contentItem.rightPadding, combo.indicator.width + combo.spacing)
        compare(combo.contentItem.elide, Text.ElideRight)
        compare(combo.font.pixelSize, Dimensions.y(30))
        compare(combo.font.family, "Inter")
        combo.enabled = false
        compare(combo.contentItem.opacity, 0.5)
        verify(Qt.colorEqual(combo.background.color, "#F4F6F8"))
        compare(combo.background.border.width, Dimensions.x(3))
        compare(combo.background.radius, Dimensions.x(6))
        // The arrow sits inside the right padding, centred in the height.
        compare(combo.indicator.x + combo.indicator.width, combo.width - combo.rightPadding)
    }

    function test_switch() {
        var check = createTemporaryObject(checkComponent, testCase)
        var track = check.indicator
        var knob = track.children[0]
        compare(track.width, Dimensions.x(75))
        compare(track.height, Dimensions.y(35))
        compare(knob.width, Dimensions.y(43))
        compare(track.x + track.width, check.width)
        compare(knob.x, -Dimensions.x(7))
        verify(Qt.colorEqual(track.color, "#d7d7d7"))
        verify(Qt.colorEqual(knob.color, "#909090"))
        mouseClick(check)
        verify(check.checked)
        tryCompare(knob, "x", track.width - knob.width + Dimensions.x(7))
        tryVerify(function() { return Qt.colorEqual(track.color, "#683de3") })
        tryVerify(function() { return Qt.colorEqual(knob.color, "#5100a4") })
        check.checked = false
        tryCompare(knob, "x", -Dimensions.x(7))
        tryVerify(function() { return Qt.colorEqual(track.color, "#d7d7d7") })
    }

    function test_textInput() {
        var box = createTemporaryObject(inputComponent, testCase)
        verify(Qt.colorEqual(box.color, "#f4f6f8"))
        verify(Qt.colorEqual(box.border.color, "#e0e0e0"))
        compare(box.textInput.x, Dimensions.x(10))
        compare(box.textInput.width, 300 - 2 * Dimensions.x(10))
        verify(box.textInput.clip)
        compare(box.textInput.font.pixelSize, Dimensions.y(28))
        box.textInput.text = "proxy.example"
        compare(box.textInput.text, "proxy.example")
    }

    function test_tabButton() {
        var tab = createTemporaryObject(tabComponent, testCase)
        var image = findChild(tab, "tabImage")
        var label = findChild(tab, "tabText")
        verify(image.visible)
        compare(image.width, 40)
        compare(label.y - (image.y + image.height), Dimensions.y(20))
        compare(tab.background.radius, Dimensions.x(19))
        compare(tab.background.border.color, "#efefef")
        tab.checked = true
        compare(tab.background.border.color, "#5100a3")
        compare(tab.textfont.pixelSize, Dimensions.y(28))

        tab.textOnly = true
        verify(!image.visible)
        // Centred with no margin above the text (layouts round to whole pixels).
        tryVerify(function() { return Math.abs(label.y - (tab.height - label.height) / 2) <= 0.5 })

        tab.text = ""
        verify(!label.visible)
    }
}
