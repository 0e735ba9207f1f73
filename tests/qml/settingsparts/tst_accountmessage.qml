import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/Modules/SettingsDialog/AccountMessage.js" as AccountMessage

// The reader of the account message: literal row texts in their order,
// nothing else, and nothing of the message evaluated.
TestCase {
    name: "AccountMessage"

    function test_rows_data() {
        return [
            { tag: "empty", message: "", rows: [] },
            { tag: "not a text", message: undefined, rows: [] },
            { tag: "plain lines", message: "Row A\nRow B", rows: ["Row A", "Row B"] },
            { tag: "blank lines and CRLF", message: "  \r\n\nRow A\r\n   \n\tRow B  \n", rows: ["Row A", "Row B"] },
            { tag: "markup stays text", message: "<b>x</b>\nRow & 'q'", rows: ["<b>x</b>", "Row & 'q'"] },
            { tag: "code as plain text", message: "Qt.quit()\nappController.logOut()",
              rows: ["Qt.quit()", "appController.logOut()"] },
            { tag: "declarative rows", message:
                  "import QtQuick 2.15\nimport Singletons 1.0\nColumn {\n"
                  + "  CheckSignDelegate { caption: \"Unlimited videos\" }\n"
                  + "  CheckSignDelegate { caption: qsTr('HD \\'quality\\'') }\n"
                  + "  Text { text: \"Say \\\"hi\\\" \\u00e9\"; color: \"red\" }\n"
                  + "}",
              rows: ["Unlimited videos", "HD 'quality'", "Say \"hi\" \u00e9"] },
            { tag: "declarative, values that are not literals", message:
                  "Column { Component.onCompleted: appController.logOut()\n"
                  + "  Text { text: uiController.version }\n"
                  + "  Text { text: \"kept\" + Qt.quit() }\n"
                  + "  CheckSignDelegate { caption: \"<i>as is</i>\" } }",
              rows: ["kept", "<i>as is</i>"] },
            { tag: "declarative without rows", message: "Item { Component.onCompleted: Qt.quit() }", rows: [] },
            { tag: "blank literal", message: "Column { Text { text: \"  \" } Text { text: \"B\" } }", rows: ["B"] },
            { tag: "unterminated literal", message: "Column { Text { text: \"A\" } Text { text: \"B }", rows: ["A"] }
        ]
    }

    function test_rows(data) {
        compare(AccountMessage.rowTexts(data.message), data.rows)
    }
}
