pragma Singleton
import QtQuick 2.15

// The image editor's style defaults per kind of item, kept in memory for the
// run: changes apply to items created later and are never saved.
Item {
    id: root

    readonly property var elementSettingsMap: ({
        "arrow": ["fillColor"],
        "frame": ["fillColor", "strokeColor", "opacityValue"],
        "note": ["fillColor", "strokeColor", "opacityValue", "fontColor", "fontName", "fontBold",
                 "fontItalic", "fontUnderline", "fontSize", "widthValue", "heightValue"],
        "text": ["fontColor", "fontName", "fontBold", "fontItalic", "fontUnderline", "fontSize"]
    })

    property var elementValues: ({
        "arrow": { "fillColor": "#FF0000", "strokeColor": "#FF0000" },
        "frame": { "fillColor": "#FFFFFF", "strokeColor": "#FF0000", "opacityValue": 0 },
        "note": {
            "fillColor": "#FFFFFF", "strokeColor": "#FF0000", "opacityValue": 100,
            "fontColor": "#FF0000", "fontName": "Arial", "fontBold": false, "fontItalic": false,
            "fontUnderline": false, "fontSize": Dimensions.y(32), "widthValue": Dimensions.x(480),
            "heightValue": Dimensions.y(200)
        },
        "text": {
            "fontColor": "#FF0000", "fontName": "Arial", "fontBold": false, "fontItalic": false,
            "fontUnderline": false, "fontSize": Dimensions.y(32)
        }
    })

    // Own keys only: a kind such as "constructor" must not reach Object's.
    function _has(object, key) {
        return Object.prototype.hasOwnProperty.call(object, key)
    }

    function getSettings(type) {
        return _has(elementValues, type) ? elementValues[type] : {}
    }

    function updateSettings(type, newSettings) {
        if (!_has(elementValues, type))
            elementValues[type] = {}
        var accepted = getAvailableSettings(type)
        for (var name in newSettings) {
            if (accepted.indexOf(name) >= 0)
                elementValues[type][name] = newSettings[name]
        }
    }

    function getAvailableSettings(type) {
        return _has(elementSettingsMap, type) ? elementSettingsMap[type] : []
    }

    function getSettingValue(type, settingName) {
        if (!_has(elementValues, type) || getAvailableSettings(type).indexOf(settingName) < 0)
            return null
        var value = elementValues[type][settingName]
        return value === undefined ? null : value
    }

    Component.onCompleted: console.info("EditorSettingsManager.onCompleted")
}
