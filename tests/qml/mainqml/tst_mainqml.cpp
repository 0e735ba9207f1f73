/*
 * Tests the application's main QML root as UIController loads it, driving it through the signals
 * and methods of a fresh AppController and UIController made for each test and reading its
 * windows, editor list and webcam window back through the root's properties. Changes that land
 * later, such as deletions and timed moves, are awaited with QTRY; lines caught by LogCapture show
 * which path the QML took. The two composition-change tests build the interface for the opposite
 * desktop state and check that the rebuild is held back while something open would be lost.
 */
#include "controller/appcontroller.h"
#include "controller/qmltypes.h"
#include "core/settingsmanager.h"
#include "tests/fixtures/logcapture.h"
#include "ui/dimensionsbase.h"
#include "ui/regionselect.h"
#include "ui/uicontroller.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtTest>

// The composition root loaded by UIController with the real context objects,
// on two offscreen screens.
class TestMainQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadsWithItsWindows();
    void floatingPanelIsCentredThenTakesItsPlace();
    void editorWindowsAreNumberedAndClosedOneByOne();
    void secondWebcamWindowIsRefused();
    void onlyIdleClosesTheRecordingWindows();
    void noticeIsReopenedWithTheNewMessage();
    void recordingFrameMaskIsCleared();
    void cameraSwitchFollowsTheFrame();
    void endOfSelectionHidesTheOverlays();
    void rebuildStartsFromEmptyEditorList();
    void compositionChangeWaitsForEditorsAndRecording_data();
    void compositionChangeWaitsForEditorsAndRecording();
    void compositionChangeWaitsForOpenWindows_data();
    void compositionChangeWaitsForOpenWindows();

private:
    QObject *root() const;
    QWindow *window(const char *property) const;
    QVariantList editorIds() const;

    AppController *app = nullptr;
    UIController *uic = nullptr;
};

void TestMainQml::initTestCase()
{
    // Test mode points QStandardPaths at test locations before anything reads settings; the QML
    // types are registered once, before any engine loads the root.
    QStandardPaths::setTestModeEnabled(true);
    registerQmlTypes();
}

void TestMainQml::init()
{
    // A new pair for every test, so no window, editor number or webcam window carries over from
    // the test before.
    app = new AppController();
    uic = new UIController(app, nullptr);
    // That case builds its interface for the desktop state it needs: an
    // interface built here would only be thrown away.
    if (QTest::currentTestFunction() == QByteArrayLiteral("compositionChangeWaitsForEditorsAndRecording"))
        return;
    // Any load error fails the test, with every captured log line as its message.
    LogCapture log;
    uic->loadMainUI();
    QVERIFY2(!log.contains("Error load main.qml"), qPrintable(log.lines().join('\n')));
    QVERIFY(root());
}

void TestMainQml::cleanup()
{
    // The controller goes first, then the AppController it was given.
    delete uic;
    uic = nullptr;
    delete app;
    app = nullptr;
}

QObject *TestMainQml::root() const
{
    // Null when nothing is loaded, as in the case init() skips or right after
    // qmlApplicationEngineInit().
    const QList<QObject *> roots = uic->engine->rootObjects();
    return roots.isEmpty() ? nullptr : roots.first();
}

QWindow *TestMainQml::window(const char *property) const
{
    // Null when the root has no such property or it holds no window; root() must not be null here.
    return qobject_cast<QWindow *>(root()->property(property).value<QObject *>());
}

QVariantList TestMainQml::editorIds() const
{
    // Window numbers in the order of the root's editorDialogs list; every entry must be a live
    // object.
    QVariantList ids;
    const QVariantList dialogs = root()->property("editorDialogs").toList();
    for (const QVariant &dialog : dialogs)
        ids << dialog.value<QObject *>()->property("dialogId");
    return ids;
}

void TestMainQml::loadsWithItsWindows()
{
    // Only the recording frame is looked up as a child; the floating panel must be the very object
    // the root's property of that name holds.
    QCOMPARE(root()->objectName(), QString("rootObj"));
    auto *frame = root()->findChild<QWindow *>("videoRecordingDialog");
    QVERIFY(frame);
    QVERIFY(!frame->isVisible());
    QCOMPARE(root()->findChild<QWindow *>("flyingMenuDialog"), window("flyingMenuDialog"));
    // Every other window exists from the start and stays hidden until asked for.
    for (const char *name : {"settingsDialog", "messageDialog", "firstDialog", "bottomMessageDialog",
                             "videoRecordingMenu", "credentialsDialog", "micSliderPopup", "webCamMenu",
                             "helpToolTip", "helpToolTipByScreen"}) {
        QWindow *w = window(name);
        QVERIFY2(w, name);
        QVERIFY2(!w->isVisible(), name);
    }
    // The popup's width follows the scaling of DimensionsBase, not a fixed 125.
    QCOMPARE(root()->property("micSliderPopup").value<QObject *>()->property("width").toInt(),
             DimensionsBase().x(125));
    // No editor has been numbered yet.
    QCOMPARE(root()->property("idEditorDialog").toInt(), 0);
}

void TestMainQml::floatingPanelIsCentredThenTakesItsPlace()
{
    // The root shows and centres the panel as it completes...
    QWindow *panel = window("flyingMenuDialog");
    QVERIFY(panel->isVisible());
    DimensionsBase dimensions;
    // Centred on the available area: 1920 wide with a 400-wide panel gives x 760.
    QCOMPARE(panel->x(), (dimensions.getAvailableWidth() - panel->width()) / 2);
    QCOMPARE(panel->y(), (dimensions.getAvailableHeight() - panel->height()) / 2);
    // ... and the panel then goes to its stored place.
    const QPoint stored = SettingsManager::instance()->readSettingPoint(QStringLiteral("bubble_pos"));
    // The stored place is applied later, so the comparison is retried until it holds.
    QTRY_COMPARE(panel->position(), stored);
}

void TestMainQml::editorWindowsAreNumberedAndClosedOneByOne()
{
    LogCapture log;
    emit uic->showImageEditorDialogSignal("first", 400, 300, 0, 1.0f);
    emit uic->showImageEditorDialogSignal("second", 400, 300, 9, 1.0f);
    // Numbers count up from 1 whatever fid is passed (0 and 9); the fid shows only in the log.
    QCOMPARE(editorIds(), QVariantList({1, 2}));
    QVERIFY(log.contains("createImageEditorDialog fid 0"));
    QVERIFY(log.contains("createImageEditorDialog fid 9"));
    const QVariantList dialogs = root()->property("editorDialogs").toList();
    // Guarded, so the window's later deletion can be seen.
    QPointer<QObject> first = dialogs.at(0).value<QObject *>();
    QVERIFY(qobject_cast<QWindow *>(first)->isVisible());

    emit app->hideImageEditorDialogSignal(1);
    // Gone from the list at once, deleted afterwards.
    QCOMPARE(editorIds(), QVariantList({2}));
    QTRY_VERIFY(first.isNull());
    // A number no window carries changes nothing.
    emit app->hideImageEditorDialogSignal(7);
    QCOMPARE(editorIds(), QVariantList({2}));
    QVERIFY(log.contains("removeEditorDialog1 length 1"));
}

void TestMainQml::secondWebcamWindowIsRefused()
{
    LogCapture log;
    // Called through the meta-object with QVariant arguments, the way QML functions take them.
    QMetaObject::invokeMethod(root(), "createWebCamDialog", Q_ARG(QVariant, 10), Q_ARG(QVariant, 10),
                              Q_ARG(QVariant, 640), Q_ARG(QVariant, 360));
    QPointer<QObject> webcam = root()->property("webCamDialog").value<QObject *>();
    QVERIFY(webcam);
    // The new window is given the root's webcam view model as its vm.
    QCOMPARE(webcam->property("vm").value<QObject *>(), root()->property("webCamViewModel").value<QObject *>());
    QVERIFY(!log.contains("WebCamDialog already exists"));

    // While one shows, a second is refused: never two windows.
    QMetaObject::invokeMethod(root(), "createWebCamDialog", Q_ARG(QVariant, 0), Q_ARG(QVariant, 0),
                              Q_ARG(QVariant, 100), Q_ARG(QVariant, 100));
    // Counted rather than just found, so each refusal shows as one more line.
    QCOMPARE(log.lines().filter("WebCamDialog already exists").size(), 1);
    QCOMPARE(root()->property("webCamDialog").value<QObject *>(), webcam.data());

    // Told to stop, it stays until the 200 ms timer fires; one asked for
    // meanwhile is not made over it but once it is gone, and only once.
    QMetaObject::invokeMethod(root(), "destroyWebCamDialog");
    // Both requests come before the timer fires: neither is logged as refused nor served at once,
    // and after the old window goes exactly one new one appears.
    QMetaObject::invokeMethod(root(), "createWebCamDialog", Q_ARG(QVariant, 0), Q_ARG(QVariant, 0),
                              Q_ARG(QVariant, 100), Q_ARG(QVariant, 100));
    QMetaObject::invokeMethod(root(), "createWebCamDialog", Q_ARG(QVariant, 5), Q_ARG(QVariant, 5),
                              Q_ARG(QVariant, 100), Q_ARG(QVariant, 100));
    QCOMPARE(log.lines().filter("WebCamDialog already exists").size(), 1);
    QCOMPARE(root()->property("webCamDialog").value<QObject *>(), webcam.data());
    QTRY_VERIFY(webcam.isNull());
    QPointer<QObject> next = root()->property("webCamDialog").value<QObject *>();
    QVERIFY(next);
    QCOMPARE(next->property("vm").value<QObject *>(), root()->property("webCamViewModel").value<QObject *>());
    QCOMPARE(log.lines().filter("WebCamDialog already exists").size(), 1);

    // And that one is the only one: a further request is refused again.
    QMetaObject::invokeMethod(root(), "createWebCamDialog", Q_ARG(QVariant, 0), Q_ARG(QVariant, 0),
                              Q_ARG(QVariant, 100), Q_ARG(QVariant, 100));
    // The second refusal line.
    QCOMPARE(log.lines().filter("WebCamDialog already exists").size(), 2);
    QCOMPARE(root()->property("webCamDialog").value<QObject *>(), next.data());

    QMetaObject::invokeMethod(root(), "destroyWebCamDialog");
    QTRY_VERIFY(next.isNull());
    QVERIFY(root()->property("webCamDialog").value<QObject *>() == nullptr);
}

void TestMainQml::onlyIdleClosesTheRecordingWindows()
{
    // The frame shows first; the microphone popup and the webcam window are then opened over it.
    emit uic->showVideoRecordingDialogSignal(200, 200, 640, 360, 0);
    QWindow *frame = window("videoRecordingDialog");
    QVERIFY(frame->isVisible());
    QWindow *bar = window("videoRecordingMenu");
    window("micSliderPopup")->show();
    QMetaObject::invokeMethod(root(), "createWebCamDialog", Q_ARG(QVariant, 200), Q_ARG(QVariant, 200),
                              Q_ARG(QVariant, 640), Q_ARG(QVariant, 360));
    // The menu bar's visibility at this point is the reference, whatever it is.
    const bool barShown = bar->isVisible();

    // Neither Recording nor Busy closes anything.
    emit app->videoStateChanged(Common::VideoRecordingState::Recording);
    emit app->videoStateChanged(Common::VideoRecordingState::Busy);
    QVERIFY(frame->isVisible());
    QCOMPARE(bar->isVisible(), barShown);
    QVERIFY(window("micSliderPopup")->isVisible());
    QVERIFY(root()->property("webCamDialog").value<QObject *>());

    // Only Idle closes them: the windows hide at once, and the webcam window is removed later.
    emit app->videoStateChanged(Common::VideoRecordingState::Idle);
    QVERIFY(!frame->isVisible());
    QVERIFY(!bar->isVisible());
    QVERIFY(!window("micSliderPopup")->isVisible());
    QVERIFY(!window("webCamMenu")->isVisible());
    QTRY_VERIFY(root()->property("webCamDialog").value<QObject *>() == nullptr);
}

void TestMainQml::noticeIsReopenedWithTheNewMessage()
{
    QWindow *notice = window("bottomMessageDialog");
    LogCapture log;
    emit app->showPopupSignal(Common::MsgInfo, "one");
    QVERIFY(notice->isVisible());
    // Attached after the first message, so only the second message's changes are counted.
    QSignalSpy visibility(notice, &QWindow::visibleChanged);
    emit app->showPopupSignal(Common::MsgInfo, "two");
    QVERIFY(notice->isVisible());
    // Hidden first, then opened again.
    QCOMPARE(visibility.count(), 2);
    // The log carries the message type as its integer value.
    QVERIFY(log.contains(QString("showPopup msg: %1 description: two").arg(int(Common::MsgInfo))));
}

void TestMainQml::recordingFrameMaskIsCleared()
{
    QWindow *frame = window("videoRecordingDialog");
    // Any non-empty mask, so its clearing can be seen.
    frame->setMask(QRegion(0, 0, 10, 10));
    LogCapture log;
    uic->clearMaskRecordingRectangle();
    QVERIFY(frame->mask().isEmpty());
    // The clearing path writes this marker line.
    QVERIFY(log.contains("[UIC]: ====="));
}

void TestMainQml::cameraSwitchFollowsTheFrame()
{
    SettingsManager *settings = SettingsManager::instance();
    // The frame is hidden: switching the camera on makes no webcam window.
    emit settings->muteCameraChanged(false);
    QVERIFY(root()->property("webCamDialog").value<QObject *>() == nullptr);

    emit uic->showVideoRecordingDialogSignal(200, 200, 640, 360, 0);
    emit settings->muteCameraChanged(false);
    QVERIFY(root()->property("webCamDialog").value<QObject *>());
    emit settings->muteCameraChanged(true);
    // Removal lands later, hence the retry.
    QTRY_VERIFY(root()->property("webCamDialog").value<QObject *>() == nullptr);
}

void TestMainQml::endOfSelectionHidesTheOverlays()
{
    uic->showScreenDialog(Common::SCREENSHOT, 0, 0, 0, 1920, 1080);
    QVERIFY(uic->regionSelects.value(0)->isVisible());
    LogCapture log;
    emit uic->hideScreenDialogSignal();
    QVERIFY(!uic->regionSelects.value(0)->isVisible());
    const QStringList lines = log.lines();
    // indexOf() gives the first matching line or -1; requiring esc >= 0 and each later index to be
    // greater proves all three lines are there in this order, with both shortcuts switched before
    // the dialogs start to hide.
    const qsizetype esc = lines.indexOf(QRegularExpression(".*setEnabledEscShortKey.*"));
    const qsizetype altS = lines.indexOf(QRegularExpression(".*setEnabledAltSShortKey.*"));
    const qsizetype hide = lines.indexOf("[UIC]: hideScreenDialogs Starting to hide dialogs");
    QVERIFY(esc >= 0 && altS > esc && hide > altS);
}

void TestMainQml::rebuildStartsFromEmptyEditorList()
{
    emit uic->showImageEditorDialogSignal("first", 400, 300, 0, 1.0f);
    QPointer<QObject> oldRoot = root();
    // The old root, and the open editor with it, is gone as soon as this returns.
    uic->qmlApplicationEngineInit();
    QVERIFY(oldRoot.isNull());
    uic->loadMainUI();
    QVERIFY(root());
    // The new root numbers afresh, so the next editor is 1 again.
    QCOMPARE(root()->property("idEditorDialog").toInt(), 0);
    QVERIFY(editorIds().isEmpty());
    emit uic->showImageEditorDialogSignal("again", 400, 300, 0, 1.0f);
    QCOMPARE(editorIds(), QVariantList({1}));
}

void TestMainQml::compositionChangeWaitsForEditorsAndRecording_data()
{
    QTest::addColumn<bool>("editor");
    QTest::addColumn<bool>("recording");
    QTest::newRow("an editor open") << true << false;
    QTest::newRow("a recording under way") << false << true;
    // Here the editor closes while the recording still runs, so the rebuild must keep waiting.
    QTest::newRow("both, the editor closed first") << true << true;
}

// A change of desktop composition builds the interface anew for it, but not
// while that would close an editor (its drawings lost) or take the
// recording's windows away: meanwhile the windows there follow the new state
// as they are, and the new interface comes once the last of them has ended.
void TestMainQml::compositionChangeWaitsForEditorsAndRecording()
{
    QFETCH(bool, editor);
    QFETCH(bool, recording);
    // A no-op deleter makes the pointer non-owning: AppController can reach this controller while
    // cleanup() still deletes it.
    app->uiController = QSharedPointer<UIController>(uic, [](UIController *) {});
    // The interface as built for the opposite of what the desktop has now.
    const bool now = AppController::isDwmCompositionEnabled();
    // Built for the opposite state, so toggleSkinType() finds the desktop different and asks for a
    // rebuild.
    uic->setDwmIsCompositionEnabled(!now);
    uic->qmlApplicationEngineInit();
    uic->loadMainUI();
    // Turns null only once a rebuild destroys this root.
    const QPointer<QObject> built = root();
    QVERIFY(built);
    QPointer<QObject> open;
    if (editor) {
        emit uic->showImageEditorDialogSignal("kept", 400, 300, 0, 1.0f);
        open = root()->property("editorDialogs").toList().value(0).value<QObject *>();
        QVERIFY(open);
    }
    if (recording)
        app->setVideoState(Common::VideoRecordingState::Recording);

    app->toggleSkinType();
    // Long enough for a rebuild to have happened had it not been held back.
    QTest::qWait(100);
    QVERIFY2(!built.isNull(), "the interface was built anew");
    QCOMPARE(root(), built.data());
    if (editor)
        QVERIFY2(open && qobject_cast<QWindow *>(open)->isVisible(), "the open editor was closed");
    // The stored state follows the desktop at once even though the rebuild waits.
    QCOMPARE(uic->getDwmIsCompositionEnabled(), now);

    if (editor) {
        emit app->hideImageEditorDialogSignal(1);
        if (recording) {
            // Editor closed but recording still on: still no rebuild.
            QTest::qWait(100);
            QVERIFY2(!built.isNull(), "the interface was built anew during the recording");
        }
    }
    if (recording)
        app->setVideoState(Common::VideoRecordingState::Idle);
    // Once the last holder ends, the rebuild comes; up to 10 s is allowed.
    QTRY_VERIFY_WITH_TIMEOUT(built.isNull(), 10000);
    QVERIFY(root());
    QCOMPARE(uic->getDwmIsCompositionEnabled(), now);
    // The rebuilt root numbers editors from scratch.
    QCOMPARE(root()->property("idEditorDialog").toInt(), 0);
    // Dropped before cleanup() deletes the controller.
    app->uiController.reset();
}

void TestMainQml::compositionChangeWaitsForOpenWindows_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("waits");
    QTest::newRow("settings window") << QStringLiteral("settingsDialog") << true;
    QTest::newRow("question") << QStringLiteral("messageDialog") << true;
    QTest::newRow("notice") << QStringLiteral("bottomMessageDialog") << true;
    QTest::newRow("first-start banner") << QStringLiteral("firstDialog") << true;
    QTest::newRow("tip") << QStringLiteral("helpToolTip") << false;
    // An empty name shows no window, leaving only the floating panel.
    QTest::newRow("only the floating panel") << QString() << false;
}

// A window of the interface the user reads or works in keeps a change of
// desktop composition from building the interface anew until it is closed;
// tips and the floating panel, which a new interface shows again as they
// were, do not.
void TestMainQml::compositionChangeWaitsForOpenWindows()
{
    QFETCH(QString, shown);
    QFETCH(bool, waits);
    app->uiController = QSharedPointer<UIController>(uic, [](UIController *) {});
    const bool now = AppController::isDwmCompositionEnabled();
    uic->setDwmIsCompositionEnabled(!now);
    uic->qmlApplicationEngineInit();
    uic->loadMainUI();
    const QPointer<QObject> built = root();
    QVERIFY(built);
    // A QPointer, so a window deleted with the old root reads as null.
    QPointer<QWindow> open = shown.isEmpty() ? nullptr : window(qPrintable(shown));
    if (open)
        open->show();

    app->toggleSkinType();
    // Checked straight after the toggle with no wait: the stored state changes at once.
    QCOMPARE(uic->getDwmIsCompositionEnabled(), now);
    if (waits) {
        QVERIFY2(!built.isNull(), "the interface was built anew");
        QVERIFY2(open && open->isVisible(), "the window was closed");
        // Hiding the window releases the held-back rebuild.
        open->hide();
    }
    QTRY_VERIFY_WITH_TIMEOUT(built.isNull(), 10000);
    QVERIFY(root());
    app->uiController.reset();
}

int main(int argc, char **argv)
{
    // Two offscreen screens from the config in the source tree, set before QApplication reads the
    // platform.
    qputenv("QT_QPA_PLATFORM",
            QByteArray("offscreen:configfile=") + VELLARO_SOURCE_DIR "/tests/qml/two_screens.json");
    // Software rendering unless the environment already chose a backend.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication application(argc, argv);
    TestMainQml test;
    // Lets QFINDTESTDATA look for files beside this source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainqml.moc"
