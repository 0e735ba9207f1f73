import QtQuick 2.15
import QtTest 1.15
import ComponentsBase 1.0

TestCase {
    id: testCase
    name: "DotsBusyRec"
    when: windowShown
    visible: true
    width: 200
    height: 100

    Component {
        id: dotsComponent
        DotsBusyRec { width: 40; height: 20; visible: false }
    }

    property var states: []

    function dot(dots, name) {
        return findChild(dots, name)
    }

    function test_cycleLeftCentreRightCentreLeft() {
        var dots = createTemporaryObject(dotsComponent, testCase)
        compare(dots.state, "leftState")
        states = [dots.state]
        dots.stateChanged.connect(function() { states.push(dots.state) })
        dots.visible = true
        tryVerify(function() { return states.length >= 6 }, 10000)
        compare(states.slice(0, 6),
                ["leftState", "centerState", "rightState", "centerState", "leftState", "centerState"])
    }

    function test_hiddenPausesAndResumes() {
        var dots = createTemporaryObject(dotsComponent, testCase)
        dots.visible = true
        tryCompare(dots, "state", "rightState", 5000)
        dots.visible = false
        var paused = dots.state
        wait(1200)
        compare(dots.state, paused)
        dots.visible = true
        tryCompare(dots, "state", paused === "rightState" ? "centerState" : "leftState", 5000)
    }

    function test_largeDotKeepsItsCentre_data() {
        return [
            { tag: "left", state: "leftState", large: "leftDot" },
            { tag: "centre", state: "centerState", large: "centerDot" },
            { tag: "right", state: "rightState", large: "rightDot" }
        ]
    }

    function test_largeDotKeepsItsCentre(data) {
        var dots = createTemporaryObject(dotsComponent, testCase,
            { pointXMinDiameter: 8, pointXMaxDiameter: 12, pointYMinDiameter: 6, pointYMaxDiameter: 10 })
        var smallCentres = { "leftDot": 6, "centerDot": 20, "rightDot": 34 }
        dots.state = data.state
        var names = ["leftDot", "centerDot", "rightDot"]
        for (var i = 0; i < names.length; ++i) {
            var d = dot(dots, names[i])
            var large = names[i] === data.large
            tryCompare(d, "width", large ? 12 : 8, 3000)
            tryCompare(d, "height", large ? 10 : 6, 3000)
            tryCompare(d, "x", smallCentres[names[i]] - d.width / 2, 3000)
            tryCompare(d, "y", Dimensions.y(20) + 3 - d.height / 2, 3000)
            compare(d.radius, d.height / 2)
            verify(Qt.colorEqual(d.color, "white"))
        }
    }
}
