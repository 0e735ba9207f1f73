import QtQuick 2.15
import QtTest 1.15
import Common 1.0
import Singletons 1.0

TestCase {
    name: "Singletons"

    function test_enumsMatchTheApplication() {
        var names = ["MsgLogin", "MsgUpgrade", "MsgInfo", "MsgWarning", "MsgCloud", "MsgStorage",
                     "MsgClipboard", "MsgExtLink", "MsgError", "MsgExtVideoLink",
                     "MsgStorageWithOpenLocation"]
        for (var i = 0; i < names.length; ++i) {
            compare(Enums[names[i]], i, names[i])
            compare(Enums[names[i]], Common[names[i]], names[i])
        }
        var states = ["NoNewVersion", "UpdateAborted3", "UpdateAborted2", "UpdateFailed",
                      "UpdateApp", "Checking", "Downloading", "Installing", "NewVersionAvaliable"]
        for (var j = 0; j < states.length; ++j)
            compare(Enums[states[j]], j, states[j])
        compare(Enums.MsgType.MsgError, 8)
        compare(Enums.UpdateAppStatus.Installing, 7)
    }

    function test_editorDefaults() {
        compare(EditorSettingsManager.getSettings("arrow"),
                { "fillColor": "#FF0000", "strokeColor": "#FF0000" })
        compare(EditorSettingsManager.getSettings("frame"),
                { "fillColor": "#FFFFFF", "strokeColor": "#FF0000", "opacityValue": 0 })
        compare(EditorSettingsManager.getSettings("text"),
                { "fontColor": "#FF0000", "fontName": "Arial", "fontBold": false, "fontItalic": false,
                  "fontUnderline": false, "fontSize": 13 })
        var note = EditorSettingsManager.getSettings("note")
        compare(note.opacityValue, 100)
        compare(note.fontSize, Dimensions.y(32))
        compare(note.widthValue, 192)
        compare(note.heightValue, 80)
        compare(EditorSettingsManager.getAvailableSettings("arrow"), ["fillColor"])
        compare(EditorSettingsManager.getAvailableSettings("note").length, 11)
        compare(EditorSettingsManager.getSettingValue("note", "fontName"), "Arial")
    }

    function test_editorUnknownKindsAndSettings() {
        compare(EditorSettingsManager.getSettingValue("arrow", "strokeColor"), null)
        compare(EditorSettingsManager.getAvailableSettings("blur"), [])
        compare(EditorSettingsManager.getSettings("blur"), {})
        compare(EditorSettingsManager.getSettingValue("blur", "fillColor"), null)
        compare(EditorSettingsManager.getAvailableSettings("constructor"), [])
        compare(EditorSettingsManager.getSettings("toString"), {})
        compare(EditorSettingsManager.getSettingValue("constructor", "name"), null)
        EditorSettingsManager.updateSettings("blur", { "fillColor": "#000000" })
        compare(EditorSettingsManager.getSettings("blur"), {})
        compare(EditorSettingsManager.getSettingValue("blur", "fillColor"), null)
    }

    function test_editorUpdateTakesOnlyAcceptedSettings() {
        EditorSettingsManager.updateSettings("frame", { "fontSize": 10, "opacityValue": 50 })
        compare(EditorSettingsManager.getSettings("frame"),
                { "fillColor": "#FFFFFF", "strokeColor": "#FF0000", "opacityValue": 50 })
        compare(EditorSettingsManager.getSettingValue("frame", "opacityValue"), 50)
        compare(EditorSettingsManager.getSettingValue("frame", "fontSize"), null)
        EditorSettingsManager.updateSettings("arrow", { "fillColor": "#00FF00", "strokeColor": "#0000FF" })
        compare(EditorSettingsManager.getSettingValue("arrow", "fillColor"), "#00FF00")
        compare(EditorSettingsManager.getSettings("arrow").strokeColor, "#FF0000")
    }
}
