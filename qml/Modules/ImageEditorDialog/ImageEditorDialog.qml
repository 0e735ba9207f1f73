import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ComponentsBase 1.0
import Singletons 1.0
import ViewModel 1.0
import Common 1.0
import "../ImageEditorEngin"

// The annotation window of one screenshot: the picture at one picture pixel
// per device pixel under a canvas of annotations, the tools on the left and
// the actions that hand the annotated picture to the controller at the
// bottom. The composition root creates one per picture and destroys it when
// the controller says so; the window never closes itself.
Window {
    id: mainWindow

    property int dialogId: 0
    property int previousX: 0
    property int previousY: 0
    property int minWidth: Dimensions.x(1130)
    property int minHeight: Dimensions.y(1200)
    property int screenWidth: 0
    property int screenHeight: 0
    property double devicePixelRatio: 1
    property int windowRadius: Dimensions.x(20)
    property alias canvas: editorCanvas
    property EditorViewModel vm: EditorViewModel {}

    // The composition root's shared question window; a test may hand in its own.
    property var questionDialog: typeof messageDialog !== "undefined" ? messageDialog : null
    // The answer this window is waiting for, taken back when the window goes.
    property var pendingDeletion: null

    readonly property int toolColumnTop: Dimensions.y(160)
    readonly property int toolColumnHeight: Dimensions.y(660)
    readonly property int toolColumnVisibleWidth: Dimensions.x(140)

    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    visible: false

    function showImageEditorDialog(screenWidth, screenHeight, filename, file_id, devicePixelRatio) {
        console.log("showImageEditorDialog id: " + dialogId + "file_id:" + file_id)
        vm.filename = filename
        vm.isEdited = false
        vm.file_id = file_id
        // A ratio that is no number or not positive would leave no picture.
        mainWindow.devicePixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1
        mainWindow.screenWidth = screenWidth
        mainWindow.screenHeight = screenHeight
        updateWindowSize()
        x = Math.trunc((Dimensions.getAvailableWidth() - width) / 2)
        y = Math.trunc((Dimensions.getAvailableHeight() - height) / 2)
        show()
    }

    // The size that shows the whole picture with its frames, kept between the
    // minimum and 85 % of the primary screen's available area.
    function updateWindowSize() {
        var largestWidth = Dimensions.getAvailableWidth() * 0.85
        var largestHeight = Dimensions.getAvailableHeight() * 0.85
        var calcWidth = Math.trunc(screenWidth / devicePixelRatio + Dimensions.x(160) + Dimensions.x(100))
        width = Math.trunc(calcWidth < minWidth ? minWidth : (calcWidth > largestWidth ? largestWidth : calcWidth))
        var calcHeight = Math.trunc(screenHeight / devicePixelRatio + Dimensions.y(110) + bottomMenuRect.height
                                    + Dimensions.y(100))
        height = Math.trunc(calcHeight < minHeight ? minHeight
                                                   : (calcHeight > largestHeight ? largestHeight : calcHeight))
    }

    // Without composition the transparent corners would show black: the
    // window is cut to its panels instead.
    function updateDialogMask() {
        if (!visible || uiController.dwmIsCompositionEnabled)
            return
        uiController.setImgEditorDialogMask(mainWindow, windowRadius, 0, toolColumnTop, toolColumnVisibleWidth,
                                            toolColumnHeight)
        // The buttons' tooltips are drawn inside this window, partly beyond
        // its panels (above the tool column): each one shown joins the shape.
        for (var i = 0; i < toolTips.length; ++i) {
            var body = toolTips[i].visible ? toolTips[i].background : null
            if (!body || body.width <= 0)
                continue
            var corner = body.mapToItem(null, 0, 0)
            var pointer = findChild(body, "toolTipPointer")
            var tip = pointer ? Qt.rect(corner.x + pointer.x, corner.y + pointer.y, pointer.width, pointer.height)
                              : Qt.rect(corner.x + body.width / 2 - 1, corner.y + body.height / 2 - 1, 2, 2)
            uiController.addToolTipToMask(mainWindow, Qt.rect(corner.x, corner.y, body.width, body.height),
                                          body.radius, tip)
        }
    }

    // The tooltips of the window's buttons, found once the window is built.
    property var toolTips: []

    function findChild(item, name) {
        if (!item)
            return null
        for (var i = 0; i < item.children.length; ++i) {
            if (item.children[i].objectName === name)
                return item.children[i]
        }
        return null
    }

    function collectToolTips(object, found) {
        if (!object)
            return
        if (object.objectName === "toolTip" && object.background !== undefined) {
            found.push(object)
            return
        }
        var lists = [object.children, object.resources]
        for (var l = 0; l < lists.length; ++l) {
            if (!lists[l])
                continue
            for (var i = 0; i < lists[l].length; ++i)
                collectToolTips(lists[l][i], found)
        }
    }

    // The signals of a tooltip that change the window's shape; `opened`
    // names the popup's property here, not its signal.
    function toolTipShapeSignals(toolTip) {
        return [toolTip.visibleChanged, toolTip.openedChanged, toolTip.xChanged, toolTip.yChanged,
                toolTip.widthChanged, toolTip.heightChanged]
    }

    function updateMaskLater() {
        Qt.callLater(mainWindow.updateDialogMask)
    }

    Component.onCompleted: {
        var found = []
        collectToolTips(mainWindow.contentItem, found)
        for (var i = 0; i < found.length; ++i) {
            var shapeSignals = toolTipShapeSignals(found[i])
            for (var s = 0; s < shapeSignals.length; ++s)
                shapeSignals[s].connect(updateMaskLater)
        }
        toolTips = found
    }

    // The picture file's address; characters that mean something in an
    // address are escaped so any folder name loads.
    function pictureUrl(path) {
        var escaped = String(path).replace(/%/g, "%25").replace(/#/g, "%23").replace(/\?/g, "%3F")
        return (escaped.charAt(0) === "/" ? "file://" : "file:///") + escaped
    }

    function chooseTool(itemWidth, itemHeight, cursor, itemName) {
        editorCanvas.itemWidth = itemWidth
        editorCanvas.itemHeight = itemHeight
        editorCanvas.createItemCursor = cursor
        editorCanvas.editorItemName = itemName
        vm.isEdited = true
    }

    // Share, copy and save: the handles go first, the grab follows once the
    // canvas has repainted without them.
    function startHandOver(timer) {
        editorCanvas.hideItemHandlers()
        timer.start()
    }

    // The picture's place along one side of the holder, `room` long: centred,
    // with its shown edge on a whole picture pixel, since a picture between
    // pixels is drawn blurred, on the screen and in the grab at picture
    // pixels. The picture is scaled about its centre: its shown edge lies
    // half the difference of its sizes beyond its place.
    function centredOnPicturePixels(room, size) {
        var shownSize = size / devicePixelRatio
        var shownEdge = Math.floor((room - shownSize) / 2 * devicePixelRatio) / devicePixelRatio
        return shownEdge - (size - shownSize) / 2
    }

    // Where the picture lies in the holder at picture pixels: its own size,
    // where it is shown.
    function pictureRectInHandOver() {
        var shown = backgroundImage.mapToItem(imageEditorRect, 0, 0, backgroundImage.width, backgroundImage.height)
        return Qt.rect(Math.round(shown.x * devicePixelRatio), Math.round(shown.y * devicePixelRatio),
                       backgroundImage.width, backgroundImage.height)
    }

    // The canvas of the hand-over in progress, if any.
    property var handOverCanvas: null
    // How long the drawings of a hand-over may take to be painted before
    // the hand-over is given up, and what paints them; a test may hand in
    // its own.
    property int handOverTimeLimit: 5000
    property Component handOverPainter: handOverCanvasComponent

    readonly property var handOverFailures: ({
        "copyToClipboardClicked": qsTr("The picture could not be copied. Please try again."),
        "saveFileClicked": qsTr("The picture could not be saved. Please try again."),
        "shareClicked": qsTr("The picture could not be shared. Please try again.")
    })

    // A hand-over that cannot finish says so and leaves the actions free.
    function giveUpHandOver(slotName, why) {
        console.warn("ImageEditorDialog: " + slotName + " handed nothing over: " + why)
        var drawing = handOverCanvas
        handOverCanvas = null
        handOverTimer.stop()
        if (drawing)
            drawing.destroy()
        appController.showPopup(Common.MsgWarning, handOverFailures[slotName])
    }

    // The picture holder in picture pixels: the picture's own pixels (never
    // the picture as shown, which the screen's scaling may have resampled),
    // the drawings painted again at picture pixels over it and beyond it,
    // transparent where nothing is drawn; and where the picture lies in it,
    // then the controller's slot.
    function handOver(slotName) {
        if (handOverCanvas)
            return
        var size = Qt.size(Math.round(imageEditorRect.width * devicePixelRatio),
                           Math.round(imageEditorRect.height * devicePixelRatio))
        var picture = pictureRectInHandOver()
        var drawing = handOverPainter.createObject(imageEditorRect, {
            "width": size.width,
            "height": size.height,
            "drawScale": devicePixelRatio
        })
        if (!drawing) {
            giveUpHandOver(slotName, "no canvas to draw the drawings on")
            return
        }
        handOverCanvas = drawing
        handOverTimer.slotName = slotName
        handOverTimer.restart()
        drawing.drawn.connect(function (drawings) {
            // Given up meanwhile.
            if (handOverCanvas !== drawing)
                return
            handOverTimer.stop()
            handOverCanvas = null
            drawing.destroy()
            if (!/^data:image\/png;base64,./.test(drawings)) {
                giveUpHandOver(slotName, "the drawings could not be read")
                return
            }
            var image = vm.handOverPicture(drawings, size.width, size.height, picture.x, picture.y)
            appController[slotName](image, mainWindow.dialogId, vm.isEdited, vm.file_id, vm.filename,
                                    mainWindow.devicePixelRatio, picture)
        })
    }

    Timer {
        id: handOverTimer
        property string slotName: ""
        interval: mainWindow.handOverTimeLimit
        repeat: false
        onTriggered: mainWindow.giveUpHandOver(slotName, "the drawings were not painted within "
                                               + mainWindow.handOverTimeLimit + " ms")
    }

    // The drawings painted once more for a hand-over, unseen: one unit of
    // this canvas is one pixel of what it gives out, so it is as large as the
    // holder in picture pixels and draws the items scaled to them.
    Component {
        id: handOverCanvasComponent
        Canvas {
            property real drawScale: 1
            signal drawn(string drawings)
            opacity: 0
            onAvailableChanged: if (available) requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.scale(drawScale, drawScale)
                // Every item whole, whichever is selected or hovered now.
                var items = editorCanvas.editorItems
                for (var i = 0; i < items.length; ++i)
                    items[i].repaint(ctx, true)
                // Read once the painting has been carried out.
                Qt.callLater(function () { drawn(toDataURL("image/png")) })
            }
        }
    }

    function askToDelete() {
        if (!questionDialog)
            return
        var deletion = function () {
            appController.deleteFile(mainWindow.dialogId, vm.file_id, vm.filename)
        }
        pendingDeletion = deletion
        questionDialog.callback = deletion
        questionDialog.openDialog(qsTr("Warning"), qsTr("You are about to delete %1, are you sure?").arg(vm.filename))
    }

    function closeEditor() {
        appController.hideImageEditorDialogSignal(dialogId)
    }

    onVisibleChanged: {
        editorCanvas.hideAllSettingsDialogs(-1)
        editorCanvas.removeAllItems()
        if (visible) {
            editorCanvas.editorItems = []
            backgroundImage.source = pictureUrl(uiController.getImagePath())
            vm.keepPicture(uiController.getImagePath())
            editorCanvas.initHistory()
            updateDialogMask()
        } else {
            backgroundImage.source = ""
            vm.keepPicture("")
        }
    }
    onWidthChanged: updateDialogMask()
    onHeightChanged: updateDialogMask()
    // On another monitor the picture's size is worked out anew.
    onScreenChanged: {
        if (screenWidth > 0 && screenHeight > 0)
            updateWindowSize()
    }

    Connections {
        target: uiController
        function onDwmIsCompositionEnabledChanged(enabled) {
            if (enabled)
                uiController.clearDialogMask(mainWindow)
            else
                mainWindow.updateDialogMask()
        }
    }

    // A question still open for this window goes with it: a later YES must
    // not reach a window, or delete a file, that is no longer there. The
    // tooltips are let go as well: one still shown closes while the window
    // is taken down, when the window can no longer be reshaped.
    Component.onDestruction: {
        if (questionDialog && pendingDeletion && typeof questionDialog.withdraw === "function")
            questionDialog.withdraw(pendingDeletion)
        for (var i = 0; i < toolTips.length; ++i) {
            var shapeSignals = toolTipShapeSignals(toolTips[i])
            for (var s = 0; s < shapeSignals.length; ++s)
                shapeSignals[s].disconnect(updateMaskLater)
        }
    }

    // ---- the tool column --------------------------------------------------

    component ToolColumnButton: ImageTextTabButton {
        property string iconName: ""
        width: Dimensions.x(140)
        height: Dimensions.y(120)
        Layout.preferredWidth: Dimensions.x(140)
        Layout.preferredHeight: Dimensions.y(120)
        backgroudRadius: 0
        backgroudBorderWidth: 0
        toolTipPointPosition: Dimensions.x(70)
        icon.source: "qrc:/images/ImageEditorDialog/" + iconName
    }

    component HistoryButton: ImageTextTabButton {
        width: Dimensions.x(70)
        height: Dimensions.y(70)
        checkable: false
        autoExclusive: false
        backgroudRadius: 0
        backgroudBorderWidth: 0
    }

    component ActionButton: ButtonBase {
        width: Dimensions.x(144)
        height: Dimensions.y(123)
        Layout.preferredWidth: width
        Layout.preferredHeight: height
        toolTipTimeout: 5000
        icon.width: Dimensions.x(54)
        icon.height: Dimensions.y(54)
        icon.sourceSize.width: Dimensions.x(54)
        icon.sourceSize.height: Dimensions.y(54)
    }

    component BarSeparator: Rectangle {
        Layout.preferredWidth: Dimensions.x(3)
        Layout.fillHeight: true
        color: "#B999DB"
    }

    Rectangle {
        id: buttonsRect
        objectName: "buttonsRect"
        y: mainWindow.toolColumnTop
        width: Dimensions.x(160)
        height: mainWindow.toolColumnHeight
        radius: mainWindow.windowRadius
        color: "white"

        Item {
            id: buttonsBox
            objectName: "buttonsBox"
            width: Dimensions.x(140)
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: Dimensions.y(40)
            anchors.bottomMargin: Dimensions.y(40)

            ColumnLayout {
                id: mainButtonsLayout
                objectName: "mainButtonsLayout"
                anchors.fill: parent
                spacing: 0

                ToolColumnButton {
                    id: noteButton
                    objectName: "noteButton"
                    checked: true
                    toolTip: qsTr("Add a comment bubble")
                    iconName: checked ? "note-checked.png" : "note-unchecked.png"
                    icon.width: Dimensions.x(68)
                    icon.height: Dimensions.y(60)
                    onClicked: mainWindow.chooseTool(EditorSettingsManager.getSettingValue("note", "widthValue"),
                                                     EditorSettingsManager.getSettingValue("note", "heightValue"),
                                                     Qt.CrossCursor, "NoteEditorItem.qml")
                }

                ToolColumnButton {
                    id: rectButton
                    objectName: "rectButton"
                    toolTip: qsTr("Add a rectangle")
                    iconName: checked ? "rectangle-checked.png" : "rectangle-unchecked.png"
                    icon.width: Dimensions.x(58)
                    icon.height: Dimensions.y(58)
                    onClicked: mainWindow.chooseTool(Dimensions.x(100), Dimensions.y(100), Qt.CrossCursor,
                                                     "FrameEditorItem.qml")
                }

                ToolColumnButton {
                    id: arrowButton
                    objectName: "arrowButton"
                    toolTip: qsTr("Add an arrow")
                    iconName: checked ? "arrow-checked.svg" : "arrow-unchecked.svg"
                    icon.width: Dimensions.x(54)
                    icon.height: Dimensions.y(54)
                    onClicked: mainWindow.chooseTool(Dimensions.x(100), Dimensions.y(100), Qt.CrossCursor,
                                                     "ArrowEditorItem.qml")
                }

                ToolColumnButton {
                    id: textboxButton
                    objectName: "textboxButton"
                    toolTip: qsTr("Add a text box")
                    iconName: checked ? "text-item-checked.png" : "text-item-unchecked.png"
                    icon.width: Dimensions.x(58)
                    icon.height: Dimensions.y(58)
                    onClicked: mainWindow.chooseTool(Dimensions.x(150), Dimensions.y(150), Qt.IBeamCursor,
                                                     "TextEditorItem.qml")
                }

                Row {
                    objectName: "historyRow"
                    spacing: 0
                    Layout.preferredWidth: Dimensions.x(140)
                    Layout.preferredHeight: Dimensions.y(70)

                    HistoryButton {
                        id: undoButton
                        objectName: "undoButton"
                        enabled: editorCanvas.canUndo
                        toolTip: qsTr("Undo (Ctrl+Z)")
                        toolTipPointPosition: Dimensions.x(20)
                        icon.source: enabled ? "qrc:/images/ImageEditorDialog/undo-enabled.svg"
                                             : "qrc:/images/ImageEditorDialog/undo-disabled.svg"
                        icon.width: Dimensions.x(45)
                        icon.height: Dimensions.y(45)
                        onClicked: editorCanvas.undo()
                    }

                    HistoryButton {
                        id: redoButton
                        objectName: "redoButton"
                        enabled: editorCanvas.canRedo
                        toolTip: qsTr("Redo (Ctrl+Y / Ctrl+Shift+Z)")
                        toolTipPointPosition: Dimensions.x(60)
                        icon.source: enabled ? "qrc:/images/ImageEditorDialog/redo-enabled.svg"
                                             : "qrc:/images/ImageEditorDialog/redo-disabled.svg"
                        icon.width: Dimensions.x(46)
                        icon.height: Dimensions.y(46)
                        onClicked: editorCanvas.redo()
                    }
                }
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 1
            border.color: "#5100A4"
        }
    }

    // ---- the content panel ------------------------------------------------

    Rectangle {
        id: contentRect
        objectName: "contentRect"
        x: mainWindow.toolColumnVisibleWidth
        // The window's own size, which changes at once; the content item
        // follows it only when the platform has resized the window.
        width: mainWindow.width - x
        height: mainWindow.height
        radius: mainWindow.windowRadius
        color: "white"

        Rectangle {
            id: headerRect
            objectName: "headerRect"
            width: parent.width
            height: Dimensions.y(110)
            radius: mainWindow.windowRadius
            color: "#5100A4"

            Item {
                id: headerStrip
                width: parent.width
                height: Dimensions.y(90)

                Image {
                    id: logo
                    objectName: "logo"
                    x: Dimensions.x(45)
                    anchors.verticalCenter: parent.verticalCenter
                    height: Dimensions.y(55)
                    sourceSize.height: Dimensions.y(55)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    source: "qrc:/images/ImageEditorDialog/logo-white.svg"
                }

                Text {
                    objectName: "titleText"
                    anchors.left: logo.right
                    anchors.right: closeButton.left
                    anchors.rightMargin: Dimensions.x(35)
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("Image Annotation")
                    font.family: Appearance.fontInter.regular
                    font.pixelSize: Dimensions.y(45)
                    color: "white"
                    elide: Text.ElideRight
                }

                MouseArea {
                    id: moveArea
                    objectName: "moveArea"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton
                    onPressed: function (mouse) {
                        mainWindow.previousX = mouse.x
                        mainWindow.previousY = mouse.y
                    }
                    onMouseXChanged: {
                        if (!pressed)
                            return
                        editorCanvas.hideAllSettingsDialogs(-1)
                        mainWindow.x += mouseX - mainWindow.previousX
                        editorCanvas.editorPositionChanged()
                    }
                    onMouseYChanged: {
                        if (!pressed)
                            return
                        editorCanvas.hideAllSettingsDialogs(-1)
                        mainWindow.y += mouseY - mainWindow.previousY
                        editorCanvas.editorPositionChanged()
                    }
                }

                ButtonBase {
                    id: closeButton
                    objectName: "closeButton"
                    width: Dimensions.x(70)
                    height: Dimensions.y(70)
                    anchors.right: parent.right
                    anchors.rightMargin: Dimensions.x(15)
                    anchors.verticalCenter: parent.verticalCenter
                    backgroundBaseColor: "transparent"
                    backgroundHoverColor: "white"
                    background.opacity: 0.2
                    icon.source: "qrc:/images/SettingsDialog/cross.svg"
                    icon.sourceSize.width: Dimensions.x(35)
                    icon.sourceSize.height: Dimensions.y(35)
                    mainMouseArea.onClicked: mainWindow.closeEditor()
                }
            }
        }

        Rectangle {
            objectName: "pictureBackground"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: headerRect.bottom
            anchors.topMargin: -Dimensions.y(20)
            anchors.bottom: bottomMenuRect.top
            color: "white"
        }

        Flickable {
            id: flickable
            objectName: "flickable"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: headerRect.bottom
            anchors.topMargin: -Dimensions.y(20)
            anchors.bottom: bottomMenuRect.top
            interactive: false
            clip: true
            contentWidth: imageEditorRect.width
            contentHeight: imageEditorRect.height
            boundsBehavior: Flickable.StopAtBounds

            ScrollBar.horizontal: ScrollBar {
                id: hbar
                objectName: "hbar"
                policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            ScrollBar.vertical: ScrollBar {
                id: vbar
                objectName: "vbar"
                policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Item {
                id: imageEditorRect
                objectName: "imageEditorRect"
                width: Math.max(backgroundImage.width / mainWindow.devicePixelRatio, flickable.width)
                height: Math.max(backgroundImage.height / mainWindow.devicePixelRatio, flickable.height)

                Image {
                    id: backgroundImage
                    objectName: "backgroundImage"
                    // Fractions of a unit: the picture lies on whole picture
                    // pixels, and the items must move by all of each step.
                    property real oldX: 0
                    property real oldY: 0
                    x: mainWindow.centredOnPicturePixels(imageEditorRect.width, width)
                    y: mainWindow.centredOnPicturePixels(imageEditorRect.height, height)
                    cache: false
                    asynchronous: false
                    // Shown one picture pixel to one screen pixel where the
                    // screen has the picture's ratio: taken as they are.
                    smooth: !mainWindow.screen || mainWindow.devicePixelRatio !== mainWindow.screen.devicePixelRatio
                    scale: 1 / mainWindow.devicePixelRatio
                    transformOrigin: Item.Center

                    onXChanged: {
                        var delta = oldX - x
                        editorCanvas.updateItemHandlersXPos(delta)
                        oldX = x
                    }
                    onYChanged: {
                        var delta = oldY - y
                        editorCanvas.updateItemHandlersYPos(delta)
                        oldY = y
                    }
                }

                EditorCanvas {
                    id: editorCanvas
                    objectName: "editorCanvas"
                    anchors.fill: parent
                    itemWidth: EditorSettingsManager.getSettingValue("note", "widthValue")
                    itemHeight: EditorSettingsManager.getSettingValue("note", "heightValue")
                    editorItemName: "NoteEditorItem.qml"

                    onWheel: function (wheelX, wheelY) {
                        if (wheelX > 0)
                            hbar.decrease()
                        else if (wheelX < 0)
                            hbar.increase()
                        if (wheelY > 0)
                            vbar.decrease()
                        else if (wheelY < 0)
                            vbar.increase()
                        vm.isEdited = true
                    }
                    onActivateEditorDialog: {
                        vm.isEdited = true
                        mainWindow.requestActivate()
                    }
                }
            }
        }

        // ---- the action bar -----------------------------------------------

        Item {
            id: bottomMenuRect
            objectName: "bottomMenuRect"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Dimensions.y(123)

            Rectangle {
                objectName: "barRule"
                width: parent.width
                height: Dimensions.y(4)
                y: -Dimensions.y(4)
                color: "#B2B2B2"
            }

            RowLayout {
                id: buttonsLayout
                objectName: "buttonsLayout"
                x: Dimensions.x(20)
                height: Dimensions.y(123)
                spacing: 0

                ActionButton {
                    id: shareButton
                    objectName: "shareButton"
                    width: Dimensions.x(136)
                    toolTip: qsTr("Copy shareable link to clipboard")
                    icon.source: "qrc:/images/ImageEditorDialog/link.png"
                    icon.width: Dimensions.x(68)
                    icon.height: Dimensions.y(68)
                    icon.sourceSize.width: Dimensions.x(68)
                    icon.sourceSize.height: Dimensions.y(68)
                    mainMouseArea.onClicked: mainWindow.startHandOver(linkWaitTimer)
                }
                BarSeparator {}
                ActionButton {
                    id: copyButton
                    objectName: "copyButton"
                    toolTip: qsTr("Copy image to clipboard")
                    icon.source: "qrc:/images/ImageEditorDialog/copy.svg"
                    mainMouseArea.onClicked: mainWindow.startHandOver(copyWaitTimer)
                }
                BarSeparator {}
                ActionButton {
                    id: saveButton
                    objectName: "saveButton"
                    toolTip: qsTr("Save to your computer")
                    icon.source: "qrc:/images/ImageEditorDialog/download.svg"
                    mainMouseArea.onClicked: mainWindow.startHandOver(saveWaitTimer)
                }
                BarSeparator {}
                ActionButton {
                    id: deleteButton
                    objectName: "deleteButton"
                    toolTip: qsTr("Delete image")
                    icon.source: "qrc:/images/ImageEditorDialog/delete.svg"
                    mainMouseArea.onClicked: mainWindow.askToDelete()
                }
                BarSeparator {}
            }

            Timer {
                id: linkWaitTimer
                objectName: "linkWaitTimer"
                interval: 500
                repeat: false
                onTriggered: mainWindow.handOver("shareClicked")
            }
            Timer {
                id: copyWaitTimer
                objectName: "copyWaitTimer"
                interval: 500
                repeat: false
                onTriggered: mainWindow.handOver("copyToClipboardClicked")
            }
            Timer {
                id: saveWaitTimer
                objectName: "saveWaitTimer"
                interval: 500
                repeat: false
                onTriggered: mainWindow.handOver("saveFileClicked")
            }

            MouseArea {
                id: textEditMouseArea
                objectName: "textEditMouseArea"
                anchors.left: buttonsLayout.right
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Dimensions.y(123)
                hoverEnabled: true
                onClicked: textInput.forceActiveFocus()

                TextInput {
                    id: textInput
                    objectName: "textInput"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: Dimensions.x(50)
                    anchors.rightMargin: Dimensions.x(50)
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: TextInput.AlignRight
                    clip: true
                    selectByMouse: true
                    font.family: Appearance.fontInter.regular
                    font.pointSize: Dimensions.y(24)
                    color: "black"
                    text: vm.filename
                    onTextEdited: vm.filename = text
                    // Shown whole while it is edited; else the name below,
                    // shortened where it does not fit.
                    opacity: activeFocus ? 1 : 0
                }

                Text {
                    id: nameText
                    objectName: "nameText"
                    anchors.fill: textInput
                    visible: !textInput.activeFocus
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font: textInput.font
                    color: textInput.color
                    text: textInput.text
                }

                Canvas {
                    id: underlineCanvas
                    objectName: "underlineCanvas"
                    anchors.top: textInput.bottom
                    anchors.right: parent.right
                    anchors.rightMargin: Dimensions.x(50)
                    width: textInput.activeFocus ? Math.min(textInput.width, textInput.implicitWidth)
                                                 : nameText.contentWidth
                    height: Dimensions.y(10)
                    visible: textInput.activeFocus || textEditMouseArea.containsMouse
                    onWidthChanged: requestPaint()
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = "black"
                        ctx.lineWidth = Dimensions.y(6)
                        ctx.setLineDash([Dimensions.x(3), Dimensions.x(3)])
                        ctx.beginPath()
                        ctx.moveTo(0, height)
                        ctx.lineTo(width, height)
                        ctx.stroke()
                    }
                }
            }
        }

        Rectangle {
            objectName: "contentBorder"
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 1
            border.color: "#5100A4"
        }
    }

    // ---- the resize grip --------------------------------------------------

    Item {
        id: resizeItem
        objectName: "resizeItem"
        width: Dimensions.x(40)
        height: Dimensions.y(40)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: Dimensions.x(40)
        anchors.bottomMargin: Dimensions.y(40)

        // Follows the pointer's displacement in window coordinates since the
        // press, down to the smallest size; the part of it applied to the
        // window is translationX/Y.
        MouseArea {
            id: dragHandler
            objectName: "dragHandler"
            property int translationX: 0
            property int translationY: 0
            property point pressPoint: Qt.point(0, 0)
            property int startWidth: 0
            property int startHeight: 0
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.SizeFDiagCursor

            function restart() {
                translationX = 0
                translationY = 0
                startWidth = mainWindow.width
                startHeight = mainWindow.height
            }

            onPressed: function (mouse) {
                pressPoint = mapToItem(null, mouse.x, mouse.y)
                restart()
            }
            onReleased: restart()
            onCanceled: restart()
            onPositionChanged: function (mouse) {
                if (!pressed)
                    return
                var scenePoint = mapToItem(null, mouse.x, mouse.y)
                // Whole units, rounded towards the press: back at the press
                // point is the size it started from, however the pointer's
                // positions fall between units.
                var width = Math.max(mainWindow.minWidth, startWidth + Math.trunc(scenePoint.x - pressPoint.x))
                var height = Math.max(mainWindow.minHeight, startHeight + Math.trunc(scenePoint.y - pressPoint.y))
                if (width !== startWidth + translationX) {
                    translationX = width - startWidth
                    mainWindow.width = width
                }
                if (height !== startHeight + translationY) {
                    translationY = height - startHeight
                    mainWindow.height = height
                }
            }
        }
    }
}
