import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/Modules/SettingsDialog"

// The shortcut field: what a capture sends for the keys pressed (X11
// auto-repeat pairs included), that each capture is bracketed once by
// editingStarted and editingFinished, and the ways a capture ends.
TestCase {
    id: testCase
    name: "ShortcutField"
    when: windowShown
    visible: true
    width: 600
    height: 300

    property var field: null
    // Every signal of the field in order, with its argument.
    property var events: []

    Component {
        id: fieldComponent
        ShortcutField {
            x: 20
            y: 20
            width: Dimensions.x(1000)
            shortcutText: "Alt+S"
        }
    }

    function init() {
        events = []
        field = createTemporaryObject(fieldComponent, testCase)
        verify(field)
        field.shortcutChanged.connect(function (s) { events.push("changed " + s) })
        field.resetToDefault.connect(function () { events.push("reset") })
        field.editingStarted.connect(function () { events.push("started") })
        field.editingFinished.connect(function () { events.push("finished") })
    }

    function cleanup() {
        mouseMove(testCase, 590, 290)
    }

    function part(name) {
        return findChild(field, name)
    }

    function rect() {
        return field.keySequencePopup.contentItem
    }

    function startCapture() {
        mouseClick(part("shortcutRect"), Dimensions.x(20), part("shortcutRect").height / 2)
        verify(field.isEditing)
        tryVerify(function () { return rect().activeFocus })
    }

    // Keys as [press, key, modifiers, autoRepeat]. The modifiers are the
    // state before the event, as X11 reports it: a modifier's own press
    // comes without it, its release with it.
    function send(keys) {
        for (var i = 0; i < keys.length; ++i)
            verify(keyEvents.send(rect(), keys[i][0], keys[i][1], keys[i][2], keys[i][3] === true))
    }

    function count(what) {
        return events.filter(function (e) { return e === what }).length
    }

    function test_capture_data() {
        var P = true, R = false
        var Ctrl = Qt.ControlModifier, Shift = Qt.ShiftModifier, Alt = Qt.AltModifier
        return [
            { tag: "Alt then S",
              keys: [[P, Qt.Key_Alt, 0], [P, Qt.Key_S, Alt], [R, Qt.Key_S, Alt], [R, Qt.Key_Alt, Alt]],
              sent: ["Alt+...", "Alt+S"], ended: true },
            { tag: "Ctrl+Shift+R with X11 auto-repeat pairs",
              keys: [[P, Qt.Key_Control, 0], [P, Qt.Key_Shift, Ctrl], [P, Qt.Key_R, Ctrl | Shift],
                     [R, Qt.Key_R, Ctrl | Shift, true], [P, Qt.Key_R, Ctrl | Shift, true],
                     [R, Qt.Key_R, Ctrl | Shift, true], [P, Qt.Key_R, Ctrl | Shift, true],
                     [R, Qt.Key_R, Ctrl | Shift], [R, Qt.Key_Shift, Ctrl | Shift], [R, Qt.Key_Control, Ctrl]],
              sent: ["Ctrl+...", "Ctrl+Shift+...", "Ctrl+Shift+R", "Ctrl+Shift+R", "Ctrl+Shift+R"], ended: true },
            { tag: "one key held and repeated",
              keys: [[P, Qt.Key_S, 0], [R, Qt.Key_S, 0, true], [P, Qt.Key_S, 0, true], [R, Qt.Key_S, 0]],
              sent: ["S", "S"], ended: true },
            { tag: "modifier alone",
              keys: [[P, Qt.Key_Control, 0], [R, Qt.Key_Control, Ctrl]],
              sent: ["Ctrl+..."], ended: true },
            { tag: "keys released in another order",
              keys: [[P, Qt.Key_Control, 0], [P, Qt.Key_F5, Ctrl], [R, Qt.Key_Control, Ctrl], [R, Qt.Key_F5, 0]],
              sent: ["Ctrl+...", "Ctrl+F5"], ended: true },
            { tag: "repeats without releases wait for as many releases",
              keys: [[P, Qt.Key_S, 0], [P, Qt.Key_S, 0, true], [R, Qt.Key_S, 0]],
              sent: ["S", "S"], ended: false },
            { tag: "Escape ends without counting",
              keys: [[P, Qt.Key_Alt, 0], [P, Qt.Key_Escape, Alt]],
              sent: ["Alt+..."], ended: true }
        ]
    }

    function test_capture(data) {
        startCapture()
        send(data.keys)
        var sent = events.filter(function (e) { return e.indexOf("changed ") === 0 })
                         .map(function (e) { return e.substring(8) })
        compare(sent, data.sent)
        compare(field.isEditing, !data.ended)
        compare(count("started"), 1)
        compare(count("finished"), data.ended ? 1 : 0)
        compare(field.keySequencePopup.visible, !data.ended)
        if (!data.ended) {
            keyEvents.send(rect(), true, Qt.Key_Escape, 0, false)
            verify(!field.isEditing)
        }
        compare(count("finished"), 1)
        compare(events[0], "started")
        compare(events[events.length - 1], "finished")
    }

    function test_autoRepeatReleaseKeepsCapture() {
        startCapture()
        send([[true, Qt.Key_S, 0], [false, Qt.Key_S, 0, true]])
        verify(field.isEditing)
        compare(rect().keysPressedCount, 0)
        send([[true, Qt.Key_S, 0, true]])
        compare(rect().keysPressedCount, 1)
        verify(field.isEditing)
    }

    function test_captureLooks() {
        var text = part("pressShortcutText")
        compare(text.text, "Alt+S")
        compare(text.font.pixelSize, Dimensions.y(28))
        mouseMove(part("shortcutRect"), Dimensions.x(20), 5)
        tryVerify(function () { return part("editButton").visible })
        verify(part("resetButton").visible)
        verify(Qt.colorEqual(part("shortcutRect").color, "#d7d7d7"))
        compare(part("resetButton").x, part("editButton").x + part("editButton").width + Dimensions.x(15))
        startCapture()
        compare(text.text, "Press shortcut")
        compare(text.font.pixelSize, Dimensions.y(26))
        verify(!part("editButton").visible)
        verify(part("resetButton").visible)
        compare(part("resetButton").x, text.x + text.width + Dimensions.x(15))
        compare(part("shortcutRect").width, part("resetButton").x + part("resetButton").width + Dimensions.x(15))
        // The popup is never seen.
        compare(field.keySequencePopup.width, 1)
        compare(field.keySequencePopup.height, 1)
        compare(field.keySequencePopup.opacity, 0)
        // The pointer gone, a capture still shows the grey box and the reset.
        mouseMove(testCase, 590, 290)
        verify(part("resetButton").visible)
        verify(Qt.colorEqual(part("shortcutRect").color, "#d7d7d7"))
    }

    function test_clickDuringCaptureStartsNothing() {
        startCapture()
        mouseClick(part("shortcutRect"), Dimensions.x(20), part("shortcutRect").height / 2)
        verify(field.isEditing)
        compare(events, ["started"])
    }

    function test_resetDuringCapture() {
        startCapture()
        send([[true, Qt.Key_Control, 0]])
        mouseClick(part("resetButton"))
        compare(events, ["started", "changed Ctrl+...", "reset", "finished"])
        verify(!field.isEditing)
        verify(!field.keySequencePopup.visible)
    }

    function test_resetWhileIdle() {
        mouseMove(part("shortcutRect"), Dimensions.x(20), 5)
        tryVerify(function () { return part("resetButton").visible })
        mouseClick(part("resetButton"))
        compare(events, ["reset"])
        verify(!field.isEditing)
    }

    function test_editButtonStartsCapture() {
        mouseMove(part("shortcutRect"), Dimensions.x(20), 5)
        tryVerify(function () { return part("editButton").visible })
        mouseClick(part("editButton"))
        verify(field.isEditing)
        compare(events, ["started"])
    }

    function test_pressOutsideEndsCapture() {
        startCapture()
        send([[true, Qt.Key_Alt, 0]])
        mouseClick(testCase, 590, 290)
        tryVerify(function () { return !field.isEditing })
        compare(events, ["started", "changed Alt+...", "finished"])
    }

    function test_reopenStartsAtZero() {
        startCapture()
        send([[true, Qt.Key_S, 0], [true, Qt.Key_S, 0, true]])
        compare(rect().keysPressedCount, 2)
        compare(rect().capturedSequence, "S")
        keyEvents.send(rect(), true, Qt.Key_Escape, 0, false)
        verify(!field.isEditing)
        startCapture()
        compare(rect().keysPressedCount, 0)
        compare(rect().capturedSequence, "")
        send([[true, Qt.Key_A, 0], [false, Qt.Key_A, 0]])
        verify(!field.isEditing)
        compare(count("started"), 2)
        compare(count("finished"), 2)
    }
}
