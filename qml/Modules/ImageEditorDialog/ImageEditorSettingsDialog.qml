import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import Singletons 1.0

// The one style panel of the image editor, shared by every editor window:
// it edits the selected item's colours, opacity and font. It knows the item
// only by its id; the items watch its values and apply the ones meant for them.
Window {
    id: settingsDialog

    // Guarded: empties itself when the editor window holding the canvas goes.
    property Item canvas: null
    property string currentItemId: ""
    property string currentElementType: ""
    property string fillColorRec: "black"
    property string borderColorRec: "black"
    property string fontColor: "black"
    property string fontName: "Arial"
    property bool fontBold: false
    property bool fontItalic: false
    property bool fontUnderline: false
    property real fontSize: Dimensions.y(32)
    property alias opacitySlider: opacitySliderControl
    property alias opacitySliderValue: opacitySliderControl.value
    property alias dotsMouseArea: dotsArea
    property alias hideTimer: hideTimerObject
    property int rootSpacing: Dimensions.x(15)
    property var fontPopupWindow: null
    property var fontColorPopupWindow: null
    property var fillPopupWindow: null
    property var borderColorPopupWindow: null

    // Point sizes the font buttons keep to: a size at or below zero is no font.
    readonly property real minFontSize: Dimensions.y(8)
    readonly property real maxFontSize: Dimensions.y(400)
    readonly property bool isExpanded: currentElementType !== ""
    readonly property int panelWidth: mainLayout.implicitWidth + Dimensions.x(75) + 2 * rootSpacing
    readonly property int panelHeight: isExpanded ? maxDialogHeight() : Dimensions.y(60) + 2 * rootSpacing
    property bool isMouseEntered: false

    // The keyboard stays with the editor whose item the panel styles: a
    // click on a control must not take the typing away from the text. Without
    // a window manager a click would otherwise hand X's input focus to the panel.
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    visible: false
    width: panelWidth
    height: panelHeight
    minimumWidth: panelWidth
    maximumWidth: panelWidth
    minimumHeight: panelHeight
    maximumHeight: panelHeight

    function maxDialogHeight() {
        return Dimensions.y(111) + 2 * rootSpacing
    }

    function isSettingAvailable(settingName) {
        return EditorSettingsManager.getAvailableSettings(currentElementType).indexOf(settingName) >= 0
    }

    // Read at the time of the question: a window's visibility is announced later.
    function isPopupVisible() {
        var popups = [fontPopupWindow, fontColorPopupWindow, fillPopupWindow, borderColorPopupWindow]
        for (var i = 0; i < popups.length; ++i) {
            if (popups[i] && popups[i].visible)
                return true
        }
        return false
    }

    // Ends a drag of the opacity slider still held, where it stands (the
    // canvas's history is about to move): taken from the pointer, the slider
    // reports its release, and the rest of the drag changes nothing.
    function endHeldGesture() {
        if (!opacitySliderControl.pressed)
            return
        opacitySliderControl.enabled = false
        opacitySliderControl.enabled = true
    }

    function hideAllPopup() {
        var popups = [fontPopupWindow, fontColorPopupWindow, fillPopupWindow, borderColorPopupWindow]
        for (var i = 0; i < popups.length; ++i) {
            if (popups[i] && popups[i].visible)
                popups[i].hide()
        }
    }

    // Staying on top is the window manager's work; without one, X keeps its
    // own order, where every editor window made after the panel lies above
    // it, and showing a window again keeps its old place. So the panel is
    // raised whenever it shows for an editor, and what it shows above itself
    // (an open popup, the tooltip) is raised after it.
    function raiseAboveEditors() {
        raise()
        var popups = [fontPopupWindow, fontColorPopupWindow, fillPopupWindow, borderColorPopupWindow]
        for (var i = 0; i < popups.length; ++i) {
            if (popups[i] && popups[i].visible)
                popups[i].raise()
        }
        var toolTip = canvas ? canvas.toolTip : null
        if (toolTip && toolTip.visible)
            toolTip.raise()
    }

    // Gives the keyboard back to an editor window (by default the one of the
    // styled item) after a popup that took it (the font list) has closed.
    // The window's focused item, the selected text among them, takes it up
    // again. Asked for once the event at hand is done: the pointer that
    // closed the list by selecting an item of another editor activates that
    // editor as it does so, and the later request wins.
    function returnKeyboard(editor) {
        keyboardEditor = editor ? editor : (canvas ? canvas.Window.window : null)
        if (keyboardEditor)
            Qt.callLater(__activateKeyboardEditor)
    }

    // Guarded: an editor closed in between takes nothing.
    property QtObject keyboardEditor: null

    function __activateKeyboardEditor() {
        var editor = keyboardEditor
        keyboardEditor = null
        if (editor && editor.visible)
            editor.requestActivate()
    }

    // The corner the styled item asks for (global coordinates). The panel
    // stands there when it fits on the editor's screen, else as near as it
    // fits, and goes back towards it whenever its size changes.
    property point wantedCorner: Qt.point(0, 0)
    property bool __cornerWanted: false

    function placeAt(px, py) {
        wantedCorner = Qt.point(px, py)
        __cornerWanted = true
        __keepOnScreen()
    }

    // The middle of the editor window of the styled item (before there is
    // one, of the panel): the screen there is the one the panel and its
    // popups must lie on whole.
    function editorScreenPoint() {
        var editor = canvas ? canvas.Window.window : null
        if (!editor)
            editor = settingsDialog
        return Qt.point(editor.x + editor.width / 2, editor.y + editor.height / 2)
    }

    // The corner of a w x h window wanted at (px, py), moved as little as
    // keeps the window on the editor's screen.
    function keptOnScreen(px, py, w, h) {
        var at = editorScreenPoint()
        return Dimensions.keptOnScreen(px, py, w, h, at.x, at.y)
    }

    function __keepOnScreen() {
        if (!__cornerWanted)
            return
        var corner = keptOnScreen(wantedCorner.x, wantedCorner.y, panelWidth, panelHeight)
        x = corner.x
        y = corner.y
    }

    // Unfolding, folding and a longer font name change the size.
    onPanelWidthChanged: __keepOnScreen()
    onPanelHeightChanged: __keepOnScreen()

    // A popup opens under its button, or above it where the screen ends
    // below, and moves sideways as far as the screen's edge asks.
    function togglePopup(popup, button, dx) {
        if (!popup)
            return
        if (popup.visible) {
            hideAllPopup()
            return
        }
        hideAllPopup()
        var corner = button.mapToGlobal(0, 0)
        var screenPoint = editorScreenPoint()
        var area = Dimensions.availableGeometryAt(screenPoint.x, screenPoint.y)
        var below = corner.y + button.height + rootSpacing
        var above = corner.y - rootSpacing - popup.height
        var py = below + popup.height <= area.y + area.height || above < area.y ? below : above
        var at = keptOnScreen(corner.x + dx, py, popup.width, popup.height)
        popup.x = at.x
        popup.y = at.y
        popup.show()
    }

    function increaseFontSize() {
        fontSize = Math.min(maxFontSize, fontSize + Dimensions.y(4))
    }

    function decreaseFontSize() {
        if (fontSize - Dimensions.y(4) >= minFontSize)
            fontSize = fontSize - Dimensions.y(4)
    }

    function showToolTipFor(control, text) {
        if (!canvas)
            return
        var corner = control.mapToGlobal(0, 0)
        canvas.showHelpToolTip(text, corner.x, corner.y, control.width, control.height)
    }

    function hideToolTip() {
        if (canvas)
            canvas.hideHelpToolTip()
    }

    // The pointer unfolds the panel as it reaches the dots, so a click aimed
    // at them would land on the control the bar now shows in their place.
    // Until the pointer leaves that place, a press there does nothing and no
    // control there looks as if it would answer. The place is kept in global
    // coordinates: the bar may move as it unfolds to stay on the screen, the
    // pointer stays where it is.
    property rect dotsPlace: Qt.rect(0, 0, 0, 0)
    property bool dotsPlaceGuarded: false

    function guardDotsPlace() {
        var corner = dotsButton.mapToGlobal(0, 0)
        dotsPlace = Qt.rect(corner.x, corner.y, dotsButton.width, dotsButton.height)
        dotsPlaceGuarded = true
    }

    // Where the pointer is (global coordinates) while it is on the panel, as
    // the one pointer area over the whole window last saw it. Which control
    // is hovered follows from this point and where the controls stand now:
    // the bar changes under a resting pointer as it unfolds, folds or moves,
    // and a control only ever looks hovered while the pointer is over it.
    property point pointerPosition: Qt.point(0, 0)
    property bool pointerOnPanel: false
    property bool dotsHovered: false

    // The pointer seen at (px, py) of the window.
    function __pointerAt(px, py) {
        if (!visible)
            return
        // Qt Quick repeats the last place it saw, in window coordinates, with
        // every frame that changes the scene. Once the panel has moved under
        // the resting pointer (kept on the screen as it unfolds), that place
        // is no longer where the pointer is: the point kept stands.
        if (pointerOnPanel && px === handBackArea.lastX && py === handBackArea.lastY) {
            updateHovers()
            return
        }
        pointerOnPanel = true
        pointerPosition = Qt.point(settingsDialog.x + px, settingsDialog.y + py)
        var p = pointerPosition, r = dotsPlace
        if (dotsPlaceGuarded && (p.x < r.x || p.y < r.y || p.x >= r.x + r.width || p.y >= r.y + r.height))
            dotsPlaceGuarded = false
        if (px !== handBackArea.lastX)
            pointerMoved(px, py, true)
        if (py !== handBackArea.lastY)
            pointerMoved(px, py, false)
        handBackArea.lastX = px
        handBackArea.lastY = py
        updateHovers()
    }

    // The guard outlasts a leave: moved to stay on the screen, the window
    // is left and entered again under the resting pointer.
    function __pointerGone() {
        pointerOnPanel = false
        updateHovers()
        pointerMayHaveLeft()
    }

    function __isUnderPointer(item) {
        if (!pointerOnPanel || !item.visible)
            return false
        var p = item.mapFromGlobal(pointerPosition.x, pointerPosition.y)
        return p.x >= 0 && p.y >= 0 && p.x < item.width && p.y < item.height
    }

    // Every control with a hover look or a tooltip: the buttons and the slider.
    function __hoverTargets() {
        return panelButtons().concat([opacityHover])
    }

    function updateHovers() {
        var overDots = visible && __isUnderPointer(dotsButton)
        if (overDots !== dotsHovered) {
            dotsHovered = overDots
            // Only a pointer on the shown panel counts: the button also
            // appears and goes under a resting pointer as the panel changes.
            if (visible) {
                if (overDots) {
                    pointerInside()
                    guardDotsPlace()
                }
                dotsArea.hoveredChanged()
                // No item unfolded the panel: nothing to guard.
                if (!isExpanded)
                    dotsPlaceGuarded = false
            }
        }
        // Judged where the rows place the controls now, not where they stood.
        mainLayout.ensurePolished()
        fontSizeLayout.ensurePolished()
        var free = visible && !dotsPlaceGuarded
        var targets = __hoverTargets(), entering = []
        for (var i = 0; i < targets.length; ++i) {
            var over = free && __isUnderPointer(targets[i] === opacityHover ? opacitySliderControl : targets[i])
            if (!over)
                targets[i].hovered = false
            else if (!targets[i].hovered)
                entering.push(targets[i])
        }
        // After the leaving ones, so that the tooltip of the one entered stays.
        for (var j = 0; j < entering.length; ++j)
            entering[j].hovered = true
    }

    // The pointer is on the visible panel: it has arrived, and the panel stays.
    function pointerInside() {
        if (isPopupVisible())
            return
        isMouseEntered = true
        hideTimer.stop()
    }

    // A pointer that leaves the panel through its transparent edge arrives on
    // the canvas at that spot, once per visit.
    function pointerMoved(px, py, horizontal) {
        if (isPopupVisible())
            return
        var m = rootSpacing
        if (px > m && py > m && px < width - m && py < height - m)
            pointerInside()
        var nearEdge = horizontal ? (px < m || px > width - m) : (py < m || py > height - m)
        if (nearEdge && isMouseEntered && canvas && !canvas.isFixedComponent) {
            isMouseEntered = false
            var local = canvas.mapFromGlobal(x + px, y + py)
            canvas.mouseHoverPosition(local.x, local.y)
        }
    }

    // Without composition a transparent window is painted opaque: the panel
    // is cut to what it shows, the dots button while collapsed and the white
    // bar while expanded. The shape is set as the panel shows and follows
    // every change of size, state and composition.
    // The button's place is summed from the positions the layout sets (a
    // mapped point would not follow the row when it places the button).
    readonly property rect visibleShape: isExpanded
        ? Qt.rect(rootSpacing, rootSpacing, width - 2 * rootSpacing, height - 2 * rootSpacing)
        : Qt.rect(background.x + mainLayout.x + dotsButton.x, background.y + mainLayout.y + dotsButton.y,
                  dotsButton.width, dotsButton.height)
    readonly property bool isShaped: typeof uiController !== "undefined" && !!uiController
                                     && !uiController.dwmIsCompositionEnabled

    function updatePanelMask() {
        if (typeof uiController === "undefined" || !uiController || !visible)
            return
        if (uiController.dwmIsCompositionEnabled) {
            uiController.clearDialogMask(settingsDialog)
            return
        }
        var r = visibleShape
        var radius = isExpanded ? Dimensions.x(20) : Dimensions.x(10)
        // The shape takes a pointer square as well; one inside the body adds nothing.
        uiController.setToolTipMask(settingsDialog, r, radius,
                                    Qt.rect(r.x + r.width / 2 - 1, r.y + r.height / 2 - 1, 2, 2))
    }

    onVisibleShapeChanged: Qt.callLater(updatePanelMask)

    Connections {
        target: typeof uiController !== "undefined" ? uiController : null
        ignoreUnknownSignals: true
        function onDwmIsCompositionEnabledChanged() { settingsDialog.updatePanelMask() }
    }

    // With the panel cut to its visible part the pointer leaves it straight
    // onto the canvas, never through the transparent edge: when nothing of
    // the panel is under the pointer any more, that counts as the edge.
    function pointerMayHaveLeft() {
        Qt.callLater(__handBackOnLeave)
    }

    function panelButtons() {
        return [fontButton, fontColorButton, fontPlusButton, fontMinButton, fontBoldButton, fontItalicButton,
                fontUnderlineButton, borderColorButton, fillColorButton]
    }

    // A control appeared, went or moved: the hovers are judged again once
    // the change at hand is done.
    function layoutMoved() {
        Qt.callLater(updateHovers)
    }

    function __handBackOnLeave() {
        if (!isShaped || !visible || isPopupVisible() || pointerOnPanel)
            return
        if (isMouseEntered && canvas && !canvas.isFixedComponent) {
            isMouseEntered = false
            var local = canvas.mapFromGlobal(x + handBackArea.lastX, y + handBackArea.lastY)
            canvas.mouseHoverPosition(local.x, local.y)
        }
    }

    onFontBoldChanged: hideAllPopup()
    onFontItalicChanged: hideAllPopup()
    onFontUnderlineChanged: hideAllPopup()
    onXChanged: {
        hideAllPopup()
        layoutMoved()
    }
    onYChanged: {
        hideAllPopup()
        layoutMoved()
    }
    onCurrentElementTypeChanged: {
        if (currentElementType === "") {
            hideAllPopup()
            dotsPlaceGuarded = false
        }
    }
    // The window announces a change of visibility after it: the argument,
    // not the property, says which change this is.
    onVisibleChanged: function (shown) {
        if (shown) {
            raiseAboveEditors()
            // The property turns true only after this announcement.
            Qt.callLater(updatePanelMask)
            return
        }
        hideAllPopup()
        currentElementType = ""
        dotsPlaceGuarded = false
        isMouseEntered = false
        // A window hidden under the pointer is told nothing more of it. The
        // dots are left in silence: no item may unfold a hidden panel.
        pointerOnPanel = false
        dotsHovered = false
        updateHovers()
        if (canvas)
            canvas.pushHistory()
    }
    // An item of another editor window takes the shown panel over.
    onCanvasChanged: {
        if (!canvas && visible)
            hide()
        else if (canvas && visible)
            raiseAboveEditors()
    }

    Timer {
        id: hideTimerObject
        interval: 700
        repeat: false
        onTriggered: settingsDialog.hide()
    }

    Item {
        id: content
        // The size the window is given, at once: the window's own item takes
        // it only once the platform has resized the window, and the controls
        // would meanwhile stand, and be judged, where the old size put them.
        width: settingsDialog.panelWidth
        height: settingsDialog.panelHeight

        Rectangle {
            id: background
            objectName: "panelBackground"
            anchors.fill: parent
            anchors.margins: settingsDialog.rootSpacing
            radius: Dimensions.x(20)
            color: settingsDialog.isExpanded ? "white" : "transparent"

            RowLayout {
                id: mainLayout
                objectName: "mainLayout"
                anchors.left: parent.left
                anchors.leftMargin: Dimensions.x(40)
                anchors.verticalCenter: parent.verticalCenter
                onXChanged: settingsDialog.layoutMoved()
                onYChanged: settingsDialog.layoutMoved()

                PanelButton {
                    id: fontButton
                    objectName: "fontButton"
                    visible: settingsDialog.isSettingAvailable("fontName")
                    Layout.preferredWidth: fontLabel.implicitWidth + Dimensions.x(50) + Dimensions.x(20) + Dimensions.x(40)
                    Layout.preferredHeight: Dimensions.y(87)
                    radius: Dimensions.x(5)
                    panel: settingsDialog
                    toolTipText: qsTr("Font")
                    onClicked: settingsDialog.togglePopup(settingsDialog.fontPopupWindow, fontButton, -Dimensions.x(15))

                    Text {
                        id: fontLabel
                        anchors.left: parent.left
                        anchors.leftMargin: Dimensions.x(20)
                        anchors.verticalCenter: parent.verticalCenter
                        text: settingsDialog.fontName
                        font.family: settingsDialog.fontName
                        font.pixelSize: Dimensions.y(45)
                        color: "#5100A4"
                        textFormat: Text.PlainText
                    }
                    Image {
                        anchors.left: fontLabel.right
                        anchors.leftMargin: Dimensions.x(50)
                        anchors.verticalCenter: parent.verticalCenter
                        width: Dimensions.x(20)
                        height: Dimensions.y(20)
                        sourceSize.width: width
                        sourceSize.height: height
                        source: "qrc:/images/ImageEditorDialog/font-arrow@4x.png"
                    }
                }

                PanelButton {
                    id: fontColorButton
                    objectName: "fontColorButton"
                    visible: settingsDialog.isSettingAvailable("fontColor")
                    Layout.preferredWidth: Dimensions.x(80)
                    Layout.preferredHeight: Dimensions.y(80)
                    radius: Dimensions.x(10)
                    panel: settingsDialog
                    toolTipText: qsTr("Text color")
                    iconSource: "qrc:/images/ImageEditorDialog/A.svg"
                    iconSize: Dimensions.y(45)
                    barColor: settingsDialog.fontColor
                    onClicked: settingsDialog.togglePopup(settingsDialog.fontColorPopupWindow, fontColorButton, 0)
                }

                ColumnLayout {
                    id: fontSizeLayout
                    objectName: "fontSizeLayout"
                    visible: settingsDialog.isSettingAvailable("fontSize")
                    spacing: Dimensions.y(4)
                    onXChanged: settingsDialog.layoutMoved()
                    onYChanged: settingsDialog.layoutMoved()

                    PanelButton {
                        id: fontPlusButton
                        objectName: "fontPlusButton"
                        panel: settingsDialog
                        Layout.topMargin: Dimensions.y(10)
                        Layout.preferredWidth: Dimensions.x(50)
                        Layout.preferredHeight: Dimensions.y(40)
                        radius: Dimensions.x(10)
                        border.width: Dimensions.x(3)
                        border.color: "#B7B7B7"
                        iconSource: "qrc:/images/ImageEditorDialog/font+.svg"
                        iconSize: Dimensions.y(22)
                        onClicked: settingsDialog.increaseFontSize()
                    }
                    PanelButton {
                        id: fontMinButton
                        objectName: "fontMinButton"
                        panel: settingsDialog
                        Layout.preferredWidth: Dimensions.x(50)
                        Layout.preferredHeight: Dimensions.y(40)
                        radius: Dimensions.x(12)
                        border.width: Dimensions.x(3)
                        border.color: "#B7B7B7"
                        iconSource: "qrc:/images/ImageEditorDialog/font-.svg"
                        iconSize: Dimensions.y(20)
                        onClicked: settingsDialog.decreaseFontSize()
                    }
                }

                PanelToggle {
                    id: fontBoldButton
                    objectName: "fontBoldButton"
                    visible: settingsDialog.isSettingAvailable("fontBold")
                    letter: "B"
                    letterFont.family: "Arial"
                    letterFont.bold: true
                    checked: settingsDialog.fontBold
                    panel: settingsDialog
                    toolTipText: qsTr("Bold")
                    onClicked: settingsDialog.fontBold = !settingsDialog.fontBold
                }
                PanelToggle {
                    id: fontItalicButton
                    objectName: "fontItalicButton"
                    visible: settingsDialog.isSettingAvailable("fontItalic")
                    letter: "I"
                    letterFont.family: "Georgia"
                    letterFont.italic: true
                    checked: settingsDialog.fontItalic
                    panel: settingsDialog
                    toolTipText: qsTr("Italic")
                    onClicked: settingsDialog.fontItalic = !settingsDialog.fontItalic
                }
                PanelToggle {
                    id: fontUnderlineButton
                    objectName: "fontUnderlineButton"
                    visible: settingsDialog.isSettingAvailable("fontUnderline")
                    letter: "U"
                    letterFont.family: "Georgia"
                    checked: settingsDialog.fontUnderline
                    panel: settingsDialog
                    toolTipText: qsTr("Underlined")
                    onClicked: settingsDialog.fontUnderline = !settingsDialog.fontUnderline
                }

                PanelButton {
                    id: borderColorButton
                    objectName: "borderColorButton"
                    visible: settingsDialog.isSettingAvailable("strokeColor")
                    Layout.preferredWidth: Dimensions.x(80)
                    Layout.preferredHeight: Dimensions.y(87)
                    radius: Dimensions.x(10)
                    panel: settingsDialog
                    toolTipText: qsTr("Border color")
                    iconSource: "qrc:/images/ImageEditorDialog/border-color.svg"
                    iconSize: Dimensions.y(50)
                    barColor: settingsDialog.borderColorRec
                    onClicked: settingsDialog.togglePopup(settingsDialog.borderColorPopupWindow, borderColorButton, 0)
                }

                PanelButton {
                    id: fillColorButton
                    objectName: "fillColorButton"
                    visible: settingsDialog.isSettingAvailable("fillColor")
                    Layout.preferredWidth: Dimensions.x(80)
                    Layout.preferredHeight: Dimensions.y(87)
                    radius: Dimensions.x(10)
                    panel: settingsDialog
                    toolTipText: qsTr("Fill color")
                    iconSource: "qrc:/images/ImageEditorDialog/fill-color.png"
                    iconSize: Dimensions.y(55)
                    barColor: settingsDialog.fillColorRec
                    onClicked: settingsDialog.togglePopup(settingsDialog.fillPopupWindow, fillColorButton, 0)
                }

                Slider {
                    id: opacitySliderControl
                    objectName: "opacitySlider"
                    visible: settingsDialog.isSettingAvailable("opacityValue")
                    Layout.preferredWidth: Dimensions.x(250)
                    Layout.preferredHeight: Dimensions.y(87)
                    from: 0
                    to: 100
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: 0
                    padding: 0
                    // One drag of the slider is one step of the history.
                    onPressedChanged: {
                        if (!settingsDialog.canvas)
                            return
                        if (pressed)
                            settingsDialog.canvas.beginHistoryGesture()
                        else
                            settingsDialog.canvas.endHistoryGesture()
                    }

                    background: Rectangle {
                        x: opacitySliderControl.leftPadding
                        y: opacitySliderControl.topPadding + (opacitySliderControl.availableHeight - height) / 2
                        width: opacitySliderControl.availableWidth
                        height: Dimensions.y(10)
                        radius: Dimensions.x(2)
                        color: "#BDBEBF"

                        Rectangle {
                            width: opacitySliderControl.visualPosition * parent.width
                            height: parent.height
                            radius: Dimensions.x(2)
                            color: "#5100a4"
                        }
                    }

                    handle: Rectangle {
                        x: opacitySliderControl.leftPadding
                           + opacitySliderControl.visualPosition * (opacitySliderControl.availableWidth - width)
                        y: opacitySliderControl.topPadding + (opacitySliderControl.availableHeight - height) / 2
                        width: Dimensions.x(38)
                        height: Dimensions.y(38)
                        radius: width / 2
                        color: "#5100a4"
                    }

                    onXChanged: settingsDialog.layoutMoved()
                    onYChanged: settingsDialog.layoutMoved()
                    onVisibleChanged: settingsDialog.layoutMoved()

                    // The slider's hover, judged with the buttons'.
                    QtObject {
                        id: opacityHover
                        property bool hovered: false
                        onHoveredChanged: {
                            if (hovered)
                                settingsDialog.showToolTipFor(opacitySliderControl,
                                                              qsTr("Background fill color percentage"))
                            else
                                settingsDialog.hideToolTip()
                        }
                    }
                }

                Text {
                    id: opacityText
                    objectName: "opacityText"
                    visible: opacitySliderControl.visible
                    Layout.preferredWidth: Dimensions.x(80)
                    Layout.preferredHeight: Dimensions.y(87)
                    verticalAlignment: Text.AlignVCenter
                    text: Math.round(opacitySliderControl.value) + "%"
                    font.family: "Arial"
                    font.pixelSize: Dimensions.y(37)
                    color: "#5100A4"
                }

                Rectangle {
                    id: dotsButton
                    objectName: "dotsButton"
                    visible: !settingsDialog.isExpanded
                    onXChanged: settingsDialog.layoutMoved()
                    onYChanged: settingsDialog.layoutMoved()
                    Layout.preferredWidth: Dimensions.x(100)
                    Layout.preferredHeight: Dimensions.y(50)
                    Layout.rightMargin: Dimensions.x(40)
                    radius: Dimensions.x(10)
                    color: "#5100a4"

                    Image {
                        anchors.centerIn: parent
                        height: Dimensions.y(8)
                        fillMode: Image.PreserveAspectFit
                        sourceSize.height: Dimensions.y(8) * 4
                        source: "qrc:/images/ImageEditorDialog/dots@4x.png"
                    }

                    // Announces the pointer entering and leaving the dots
                    // (the panel judges that, see updateHovers()).
                    MouseArea {
                        id: dotsArea
                        objectName: "dotsMouseArea"
                        // Items listen to this signal.
                        signal hoveredChanged()
                        anchors.fill: parent
                        // A press is the pointer seen there, even with no move
                        // before it: a press alone on the dots unfolds the panel.
                        onPressed: function (mouse) {
                            var p = dotsArea.mapToItem(content, mouse.x, mouse.y)
                            settingsDialog.__pointerAt(p.x, p.y)
                        }
                    }
                }
            }
        }

        // Over the controls, where the dots were: takes every press while
        // the guard lasts.
        MouseArea {
            id: dotsPlaceShield
            objectName: "dotsPlaceShield"
            x: settingsDialog.dotsPlace.x - settingsDialog.x
            y: settingsDialog.dotsPlace.y - settingsDialog.y
            width: settingsDialog.dotsPlace.width
            height: settingsDialog.dotsPlace.height
            visible: settingsDialog.dotsPlaceGuarded && settingsDialog.isExpanded
            acceptedButtons: Qt.AllButtons
            onWheel: function (wheel) { wheel.accepted = false }
        }

        // Over everything, the one area that follows the pointer on the
        // panel, on its transparent edge as over the controls; presses pass
        // through it to the controls.
        MouseArea {
            id: handBackArea
            objectName: "handBackArea"
            property real lastX: -1
            property real lastY: -1
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
            onEntered: settingsDialog.__pointerAt(mouseX, mouseY)
            onPositionChanged: function (mouse) { settingsDialog.__pointerAt(mouse.x, mouse.y) }
            onExited: settingsDialog.__pointerGone()
        }
    }
}
