import QtQuick 2.15
import QtTest 1.15
import Singletons 1.0

// A primary screen right of a second screen: the banner is centred and the
// notice sits in the corner of the primary screen, not of the desktop.
TestCase {
    id: testCase
    name: "DialogScreens"
    when: windowShown
    visible: true

    function create(path) {
        var component = Qt.createComponent(path)
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase)
        verify(window)
        return window
    }

    function test_layout() {
        compare(Dimensions.getAvailableX(), 1280)
        compare(Dimensions.getAvailableWidth(), 1920)
    }

    function test_noticeInThePrimaryCorner_data() {
        return [{ tag: "low", kind: Enums.MsgWarning }, { tag: "high", kind: Enums.MsgExtLink }]
    }

    function test_noticeInThePrimaryCorner(data) {
        var notice = create("qrc:/qml/Modules/BottomMessageDialog/BottomMessageDialog.qml")
        notice.openDialog(data.kind, "Text")
        compare(notice.x + notice.width, 1280 + 1920)
        compare(notice.y + notice.height, 1080)
        compare(notice.screen.name, "A-Primary")
        notice.hide()
    }

    function test_firstDialogCentredOnThePrimary() {
        var banner = create("qrc:/qml/Modules/FirstDialog/FirstDialog.qml")
        compare(banner.x, 1280 + (1920 - banner.width) / 2)
        compare(banner.y, (1080 - banner.height) / 2)
        banner.show()
        compare(banner.screen.name, "A-Primary")
        banner.hide()
    }
}
