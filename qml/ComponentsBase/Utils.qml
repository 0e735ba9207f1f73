pragma Singleton
import QtQml 2.15

QtObject {
    objectName: "Utils"

    readonly property int hourMs: 60000 * 60
    readonly property int dayMs: 60000 * 60 * 24

    // Division truncating toward zero.
    function div(left, right) {
        return (left - left % right) / right
    }

    // Fills the first "dd", "hh", "mm" and "ss" of formatString with the days
    // (modulo 7), hours, minutes and seconds of |timeMs|; minutes and seconds
    // get two digits.
    function msToFormatTime(timeMs, formatString) {
        var totalSeconds = div(Math.abs(timeMs), 1000)
        var seconds = totalSeconds % 60
        var minutes = div(totalSeconds, 60) % 60
        var hours = div(totalSeconds, 3600) % 24
        var days = div(totalSeconds, 86400) % 7
        var mm = (minutes < 10 ? "0" : "") + minutes
        var ss = (seconds < 10 ? "0" : "") + seconds
        return formatString.replace("dd", String(days))
                           .replace("hh", String(hours))
                           .replace("mm", mm)
                           .replace("ss", ss)
    }

    Component.onCompleted: console.info("Utils.onCompleted")
}
