import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtTest

// The QML stack the windows use loads and renders: a Window with a
// Universal-styled control.
TestCase {
    name: "Environment"
    when: windowShown

    Window {
        id: win
        width: 200; height: 120
        visible: true
        Universal.theme: Universal.Dark
        color: Universal.background
        Button { id: button; text: "Go"; x: 10; y: 10 }
        Rectangle { id: box; x: 100; y: 10; width: 40; height: 40; color: "red" }
    }

    function test_windowWithUniversal() {
        verify(win.visible)
        compare(button.text, "Go")
        verify(button.width > 0)
        tryVerify(function() { return button.implicitHeight > 0 })
    }
}
