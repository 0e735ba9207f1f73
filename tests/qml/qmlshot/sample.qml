import QtQuick 2.15
import ComponentsBase 1.0
import Singletons 1.0

// Rendered by the qmlshot smoke test.
Rectangle {
    property string label: ""
    width: 200
    height: 60
    Text { text: parent.label; font: Appearance.fontInter.regular30 }
    CustomCheckBox { x: 120; y: 10; width: 60; height: 40; checked: true }
}
