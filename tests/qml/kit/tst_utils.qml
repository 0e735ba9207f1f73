import QtQuick 2.15
import QtTest 1.15
import ComponentsBase 1.0

TestCase {
    name: "Utils"

    function test_msToFormatTime_data() {
        var second = 1000, minute = 60 * second, hour = 60 * minute, day = 24 * hour
        return [
            { tag: "1:02:03", ms: hour + 2 * minute + 3 * second, format: "hh:mm:ss", text: "1:02:03" },
            { tag: "negative", ms: -61 * second, format: "mm:ss", text: "01:01" },
            { tag: "days modulo 7", ms: 8 * day, format: "dd hh", text: "1 0" },
            { tag: "a week", ms: 7 * day, format: "dd hh", text: "0 0" },
            { tag: "milliseconds dropped", ms: 59999, format: "mm:ss", text: "00:59" },
            { tag: "under a second", ms: 999, format: "mm:ss", text: "00:00" },
            { tag: "last second of a day", ms: day - second, format: "hh:mm:ss", text: "23:59:59" },
            { tag: "all fields", ms: day + hour + minute + second, format: "dd:hh:mm:ss",
              text: "1:1:01:01" },
            { tag: "first occurrence only", ms: hour + 2 * minute + 3 * second, format: "mm:mm ss",
              text: "02:mm 03" },
            { tag: "hours wrap", ms: 25 * hour, format: "hh", text: "1" },
            { tag: "no fields", ms: 5000, format: "elapsed", text: "elapsed" },
            { tag: "seconds ten", ms: 10 * second, format: "mm:ss", text: "00:10" }
        ]
    }

    function test_msToFormatTime(data) {
        compare(Utils.msToFormatTime(data.ms, data.format), data.text)
    }

    function test_divAndConstants() {
        compare(Utils.div(7, 2), 3)
        compare(Utils.div(-7, 2), -3)
        compare(Utils.div(6, 3), 2)
        compare(Utils.hourMs, 3600000)
        compare(Utils.dayMs, 86400000)
        compare(Utils.objectName, "Utils")
        compare(UI.objectName, "UI")
        verify(UI.pObj !== null)
    }
}
