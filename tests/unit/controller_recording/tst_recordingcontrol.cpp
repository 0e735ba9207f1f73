// Recording control on the real recorder, screen and sound of the test world:
// the state of a recording at every step and the requests refused on the
// way, the microphone chosen at the start, the file name, the answers to the
// recorder's signals, the quality buttons and the player.
#include "recordingrig.h"

#include "core/systemprobes.h"
#include "lib/hotkey/qhotkey.h"
#include "tests/fixtures/modalresponder.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>

using State = Common::VideoRecordingState;

namespace {

// One row of the states of a recording.
struct Row {
    // State of the controller, as videoState reports it.
    State state = State::Idle;
    // is_starting, set while a start is in progress.
    bool starting = false;
    // is_stopping, set while a stop is in progress.
    bool stopping = false;
    // Whether recordingMutex is locked, probed with tryLock by rig::mutexHeld.
    bool held = false;
    // The upload queue's isRecording flag; false when the controller has no queue.
    bool recording = false;
};

QString describe(const Row &r)
{
    // The whole row becomes one string, so a failing QCOMPARE prints both rows in full. The state
    // appears by its enum key through QMetaEnum, which needs State known to the meta-object
    // system.
    return QStringLiteral("%1 starting=%2 stopping=%3 mutex=%4 isRecording=%5")
        .arg(QMetaEnum::fromType<State>().valueToKey(int(r.state)))
        .arg(r.starting)
        .arg(r.stopping)
        .arg(r.held ? "held" : "free")
        .arg(r.recording);
}

// The rows a recording passes through, in order. "finished" equals "nothing happens": after a
// recording every flag is clear again. "recorder being started" is the only row where a start is
// still flagged while isRecording is already true.
const QMap<QString, Row> kStates = {
    {"nothing happens", {State::Idle, false, false, false, false}},
    {"recording panel shown", {State::Busy, false, false, false, false}},
    {"start accepted", {State::Busy, true, false, true, false}},
    {"recorder being started", {State::Recording, true, false, true, true}},
    {"recording", {State::Recording, false, false, true, true}},
    {"stop requested", {State::Busy, false, true, true, true}},
    {"finished", {State::Idle, false, false, false, false}},
};

Row observe(AppController &c)
{
    // The null check on the uploader lets controllers made without a queue be observed too.
    return Row{c.videoState, c.is_starting, c.is_stopping, rig::mutexHeld(c), c.uploader && c.uploader->isRecording};
}

// The same 640 x 360 rectangle at the origin that aRecordingPassesEveryState asks the panel for.
const QRect kArea(0, 0, 640, 360);

// The controller's own lines (other threads log too).
// The controller's lines: its tagged ones and the untagged caller and mutex
// lines of toggleRecordingSkin.
QStringList acLines(const LogCapture &log, int from = 0)
{
    // Keeps only lines that begin with one of the three prefixes. from skips the lines logged
    // before a given index.
    return log.lines().mid(from).filter(QRegularExpression(
        QStringLiteral("^(\\[AC\\]:|sender: |Recording mutex is )")));
}

} // namespace

class TestRecordingControl : public QObject
{
    Q_OBJECT

private:
    // One temporary folder for the whole run, holding the recordings folder and the catalogue.
    QTemporaryDir store;
    // One recorder shared by all tests: created in initTestCase, waited for and deleted in
    // cleanupTestCase.
    ffmpegMux *coder = nullptr;

private slots:
    void initTestCase()
    {
        AppController::disarmQuitWatchdog();
        QVERIFY(store.isValid());
        // Writes the store's settings and opens the catalogue on this thread.
        QVERIFY(rig::prepareStore(store.path()));
        // Applying the proxy settings reaches the updater.
        FvUpdater::init(SettingsManager::instance(), SettingsManager::instance());
        coder = new ffmpegMux();
    }

    void cleanupTestCase()
    {
        // Players are closed before the recorder goes.
        rig::closePlayers();
        // Waits up to 5 s for the recorder's thread to end before deleting it.
        coder->wait(5000);
        delete coder;
        closeThreadDatabase();
    }

    // A controller closes the catalogue when it goes: each test opens it.
    void init() { QVERIFY(openCatalogue(store.filePath(QStringLiteral("db")))); }

    void cleanup()
    {
        rig::closePlayers();
        // startChoosesMicrophoneAndFile points files_path at other folders; each test starts again
        // from the store's own folder.
        rig::write("files_path", store.filePath(QStringLiteral("files")));
    }

    // A whole recording started from the recording panel: every row of the
    // states, the requests refused on the way, the catalogued file and the
    // player on it.
    void aRecordingPassesEveryState()
    {
        AppController controller;
        rig::wire(controller, coder);
        UIController *ui = controller.uiController.data();
        // Every state change is recorded, so the full sequence can be compared once the recording
        // has finished.
        QSignalSpy states(&controller, &AppController::videoStateChanged);
        QSignalSpy panel(ui, &UIController::showVideoRecordingDialogSignal);
        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        LogCapture log;
        QCOMPARE(describe(observe(controller)), describe(kStates["nothing happens"]));

        // The arguments reach the panel signal unchanged and set the state to Busy.
        controller.showVideoRecordingDialog(0, 0, 640, 360, 0);
        QCOMPARE(describe(observe(controller)), describe(kStates["recording panel shown"]));
        QCOMPARE(panel.size(), 1);
        QCOMPARE(panel.first(), QVariantList({0, 0, 640, 360, 0}));
        QCOMPARE(ui->getRecTime(), QStringLiteral("00:00"));
        // The panel is shown once: a second request finds the state Busy.
        controller.showVideoRecordingDialog(0, 0, 640, 360, 0);
        QCOMPARE(panel.size(), 1);

        // The recording frame stores the area and toggles.
        ui->selectedRectangleValue = kArea;
        // The first toggle locks the mutex and flags the start; the recorder itself is started
        // only after a delay.
        controller.toggleRecordingSkin();
        QCOMPARE(describe(observe(controller)), describe(kStates["start accepted"]));
        // The controller copies the UI's selected rectangle.
        QCOMPARE(controller.selectedRect, kArea);

        // During the start delay: a button is refused by the mutex, the
        // hotkey only reports that the application is busy.
        log.clear();
        controller.toggleRecordingSkin();
        controller.captureScreenSkins();
        // The button's toggle stops at the locked mutex. The hotkey sees the start flag and
        // refuses with its own line. Neither changes the row.
        QCOMPARE(acLines(log), QStringList({
                                  "[AC]: toggleRecordingSkin",
                                  "sender: button",
                                  "Recording mutex is locked! Returning!",
                                  "[AC]: captureScreenSkins",
                                  "[AC]: captureScreenSkins  App is Busy with starting/stopping of recording",
                              }));
        QCOMPARE(describe(observe(controller)), describe(kStates["start accepted"]));

        // Between the recorder's start and its confirmation a toggle is refused.
        Row whileStarting;
        QStringList refusals;
        // Reacts to the change into Recording: reads the row at that moment, tries a toggle, and
        // keeps only the controller lines logged from then on.
        QMetaObject::Connection hook =
            connect(&controller, &AppController::videoStateChanged, this, [&](State state) {
                // Only the change into Recording matters; the later Busy and Idle changes are
                // ignored.
                if (state != State::Recording)
                    return;
                whileStarting = observe(controller);
                const int before = int(log.lines().size());
                controller.toggleRecordingSkin();
                refusals = acLines(log, before);
            });
        // The count to beat is 0 because the log was cleared just before, so the first start
        // confirmation ends the wait.
        QVERIFY2(rig::waitForMore(log, rig::kStarted, 0, 20000), qPrintable(log.lines().join('\n').right(3000)));
        // Disconnected so the later stop's Busy and Idle changes, already ignored, cannot run the
        // hook.
        disconnect(hook);
        QCOMPARE(describe(whileStarting), describe(kStates["recorder being started"]));
        QCOMPARE(refusals, QStringList({
                               "[AC]: toggleRecordingSkin",
                               "sender: button",
                               "[AC]: recording is starting, error!!!",
                               "[AC]: exit from toggleRecording()...",
                           }));

        QCOMPARE(describe(observe(controller)), describe(kStates["recording"]));
        // The update timer is off while recording and runs again once the recording is done.
        QVERIFY(!controller.updateTimer->isActive());
        QCOMPARE(ui->getShortRecTime(), QStringLiteral("00:00"));
        // The recorder's time reaches the recording bar.
        QTRY_COMPARE_WITH_TIMEOUT(ui->getRecTime(), QStringLiteral("00:01"), 10000);

        // The stop: a second stop and the hotkey change nothing.
        controller.toggleRecordingSkin();
        QCOMPARE(describe(observe(controller)), describe(kStates["stop requested"]));
        log.clear();
        controller.toggleRecordingSkin();
        controller.captureScreenSkins();
        // Filtering on "stopping" keeps both refusals, the button's and the hotkey's.
        QCOMPARE(acLines(log).filter(QStringLiteral("stopping")),
                 QStringList({"[AC]: Already stopping, don't do anything for now...",
                              "[AC]: captureScreenSkins  App is Busy with starting/stopping of recording"}));
        QCOMPARE(describe(observe(controller)), describe(kStates["stop requested"]));

        // The log was cleared after the stop request, so the first done line ends the wait.
        QVERIFY(rig::waitForMore(log, rig::kDone, 0, 30000));
        // Exactly one done line, with the result code 0.
        QCOMPARE(log.linesStartingWith(rig::kDone), QStringList({"[AC]: handleRecordDone ( 0 )"}));
        QCOMPARE(describe(observe(controller)), describe(kStates["finished"]));
        QVERIFY(controller.updateTimer->isActive());
        QList<State> seen;
        // std::as_const keeps the range-for from detaching the spy's list.
        for (const QVariantList &args : std::as_const(states))
            seen << args.at(0).value<State>();
        // Four changes in all: Busy for the panel, Recording, Busy for the stop, Idle at the end.
        QCOMPARE(seen, QList<State>({State::Busy, State::Recording, State::Busy, State::Idle}));

        // The file is catalogued, finalised and named by the pattern.
        QVERIFY(controller.currentFileId != 0);
        const rig::FileRow row = rig::fileRow(controller.currentFileId);
        QCOMPARE(row.name, controller.currentFileName);
        // Day, month, year, then hour, minute, second, then _REC.mp4. This matches the out_fname1
        // pattern checked in startChoosesMicrophoneAndFile.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d_REC\\.mp4$"))
                     .match(row.name)
                     .hasMatch(),
                 qPrintable(row.name));
        // The catalogue keeps the finalised flag as the text "true".
        QCOMPARE(row.finalized, QStringLiteral("true"));
        const QFileInfo file(store.filePath(QStringLiteral("files/")) + row.name);
        QVERIFY(file.exists());
        // The file on disk has the size the catalogue recorded.
        QCOMPARE(file.size(), row.size);

        // Not uploading automatically: the player opens on the new file.
        const QList<PlayerWeb *> open = rig::players();
        // Exactly one player, on the file just catalogued, and shown.
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first()->fileId, controller.currentFileId);
        QVERIFY(open.first()->isVisible());
        // On failure the message lists the notices that did appear.
        QVERIFY2(popups.isEmpty(), qPrintable(rig::notices(popups).join('\n')));
    }

    // The start-up of a recording: the microphone it takes, the notice when
    // the chosen one is gone, and the file name under a folder holding '%'.
    void startChoosesMicrophoneAndFile_data()
    {
        QTest::addColumn<QString>("chosen"); // "test mic", "" or a name not listed
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("chosen microphone present") << QStringLiteral("test mic") << QStringLiteral("files") << false;
        // A name that is not listed and holds <, > and &, so the notice's escaping can be checked.
        QTest::newRow("chosen microphone gone") << QStringLiteral("Vanished <Mic> & Co") << QStringLiteral("files")
                                                << true;
        // An empty choice leaves adevs empty, which also ends in the fallback to the first device.
        QTest::newRow("none chosen") << QString() << QStringLiteral("files") << true;
        // The file name pattern holds % fields, so a folder name holding %d and %% must come
        // through unchanged, as out_fname1 and out_fname2 show.
        QTest::newRow("folder with a percent sign") << QStringLiteral("test mic") << QStringLiteral("rec 100%d %%")
                                                    << false;
    }

    void startChoosesMicrophoneAndFile()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, folder);
        QFETCH(bool, fallback);
        const QString files = store.filePath(folder);
        QVERIFY(QDir().mkpath(files));
        rig::write("files_path", files);

        AppController controller;
        rig::wire(controller, coder);
        QStringList names;
        QStringList paths;
        controller.listInAudioDevices(names, paths);
        // The test microphone's address in the listing; its name sits at the same index of names.
        const qsizetype mic = paths.indexOf(QStringLiteral("vellaro_test_mic"));
        QVERIFY2(mic >= 0, qPrintable(paths.join(',')));
        QCOMPARE(names.size(), paths.size());
        if (chosen == QLatin1String("test mic"))
            chosen = names.at(mic);
        // adevs holds only the chosen name, and currentMic 0 picks it. An empty choice leaves the
        // list empty.
        controller.adevs = chosen.isEmpty() ? QStringList() : QStringList{chosen};
        controller.currentMic = 0;

        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        LogCapture log;
        QString why;
        // A 300 ms recording through the full start and stop; on failure why carries the tail of
        // the log.
        QVERIFY2(rig::recordOnce(controller, log, kArea, 300, &why), qPrintable(why));

        // Device names are the sound system's text: escaped in the notice.
        const QString warning = QStringLiteral("WARNING: Audio Device \"%1\"<br/> - is not avaliable!<br/>Using \"%2\" "
                                               "instead!")
                                    .arg(chosen.toHtmlEscaped(), names.at(0).toHtmlEscaped());
        // A notice appears only on fallback, and then exactly one warning.
        QCOMPARE(rig::notices(popups),
                 fallback ? QStringList{rig::notice(Common::MsgWarning, warning)} : QStringList());

        // On fallback the first listed address is used, otherwise the test microphone's.
        const QString used = fallback ? paths.at(0) : paths.at(mic);
        const QStringList start = log.lines().filter(QRegularExpression(QStringLiteral(
            "^\\[AC\\]: (Audio device|No devices|Using first|devName|in_adev|out_fname|handleAudioPopup devid:  -1)")));
        QStringList expected;
        if (fallback) {
            expected << "[AC]: Audio device is not avaliable now"
                     << QStringLiteral("[AC]: Using first avaliable capture device: \"%1\"").arg(used)
                     << QStringLiteral("[AC]: handleAudioPopup devid:  -1 msg: \"%1\"")
                            .arg(QString(warning).replace(QLatin1String("\""), QLatin1String("\\\"")));
        }
        expected << QStringLiteral("[AC]: devName= \"audio=%1\"").arg(used)
                 << QStringLiteral("[AC]: in_adev= \"audio=%1\"").arg(used)
                 << QStringLiteral("[AC]: out_fname1= \"%1/%d.%m.%Y_%H.%M.%S_REC.mp4\"").arg(files)
                 << QStringLiteral("[AC]: out_fname2= \"%1/%2\"").arg(files, controller.currentFileName);
        QCOMPARE(start, expected);

        // The recording lies in the folder as named, catalogued.
        const rig::FileRow row = rig::fileRow(controller.currentFileId);
        // The recording was catalogued under a name, and a file of that name exists in the folder.
        QVERIFY(!row.name.isEmpty());
        QVERIFY2(QFileInfo::exists(files + QLatin1Char('/') + row.name), qPrintable(files + " " + row.name));
        QCOMPARE(describe(observe(controller)), describe(kStates["finished"]));
    }

    // What the start/stop hotkey does in each situation.
    void hotkeyDecides_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("starting");
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("outcome");
        // The editor row sets isRecording too, showing that an open hotkey editor wins over a
        // running recording.
        QTest::newRow("hotkey editor open") << true << false << false << true
                                            << QStringLiteral("[AC]: captureScreenSkins editing is active");
        QTest::newRow("idle") << false << false << false << false
                              << QStringLiteral("[AC]: showScreenDialogs runState: NONE");
        QTest::newRow("recording") << false << false << false << true
                                   << QStringLiteral("[AC]: recording is active, stopping...");
        // A start flagged with nothing recording yet is the delay before the recorder starts; the
        // hotkey only reports busy.
        QTest::newRow("start delay running")
            << false << true << false << false
            << QStringLiteral("[AC]: captureScreenSkins  App is Busy with starting/stopping of recording");
        QTest::newRow("recorder starting") << false << true << false << true
                                           << QStringLiteral("[AC]: recording is starting, error!!!");
        QTest::newRow("stopping") << false << false << true << true
                                  << QStringLiteral("[AC]: captureScreenSkins  App is Busy with starting/stopping of "
                                                    "recording");
    }

    void hotkeyDecides()
    {
        QFETCH(bool, editing);
        QFETCH(bool, starting);
        QFETCH(bool, stopping);
        QFETCH(bool, recording);
        QFETCH(QString, outcome);
        AppController controller;
        controller.uploader = rig::idleQueue();
        controller.uploader->isRecording = recording;
        controller.keySequenceEditing = editing;
        controller.is_starting = starting;
        controller.is_stopping = stopping;
        // The mutex is held whenever a start or a recording is in progress, as in the rows of
        // kStates.
        const bool held = starting || recording;
        if (held)
            controller.recordingMutex.lock();

        LogCapture log;
        controller.captureScreenSkins();
        QVERIFY2(log.contains(outcome), qPrintable(log.lines().join('\n')));
        // The entry line counts once. A captureScreenSkins outcome adds a second line with that
        // prefix; other outcomes are logged under other prefixes.
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: captureScreenSkins")).size(),
                 outcome.startsWith(QLatin1String("[AC]: captureScreenSkins")) ? 2 : 1);
        // Only the stop changes the state.
        const bool stops = outcome == QLatin1String("[AC]: recording is active, stopping...");
        // Only the stop sets is_stopping and moves the state to Busy; every other outcome leaves
        // the controller as it was.
        QCOMPARE(controller.is_stopping, stopping || stops);
        QCOMPARE(controller.videoState, stops ? State::Busy : State::Idle);
        // The mutex is released and isRecording cleared, so the controller goes with nothing held.
        if (held)
            controller.recordingMutex.unlock();
        controller.uploader->isRecording = false;
    }

    // A start with too small an area is given up and frees the mutex.
    void startNeedsAnArea_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<bool>("accepted");
        // The smallest accepted area is 16 wide and 8 high. One pixel less in either direction, or
        // no selection, gives up the start.
        QTest::newRow("nothing selected") << QRect() << false;
        QTest::newRow("15 wide") << QRect(10, 10, 15, 8) << false;
        QTest::newRow("7 high") << QRect(10, 10, 16, 7) << false;
        QTest::newRow("16 x 8") << QRect(10, 10, 16, 8) << true;
    }

    void startNeedsAnArea()
    {
        QFETCH(QRect, area);
        QFETCH(bool, accepted);
        AppController controller;
        controller.uploader = rig::idleQueue();
        controller.uiController.reset(new UIController(&controller, nullptr));
        controller.uiController->selectedRectangleValue = area;
        // Busy, as the recording panel leaves the state before a start.
        controller.setVideoState(State::Busy);

        LogCapture log;
        controller.toggleRecordingSkin(true);
        // Both outcomes share the selection lines. An accepted area goes on to the countdown, a
        // refused one ends with "not choosen".
        const QStringList expected = QStringList{
            "[AC]: toggleRecordingSkin",
            "sender: button",
            "[AC]: rectangleSelectSkin",
            "[AC]: rectangle selected",
            QStringLiteral("[AC]: selRect: pos:  %1 x %2  WxH:  %3 x %4")
                .arg(area.x())
                .arg(area.y())
                .arg(area.width())
                .arg(area.height()),
            "[AC]: select area shown...",
        } + (accepted ? QStringList{"[AC]: recording started...", "[AC]: showCountdownAndRecord",
                                     "[AC]: exit from toggleRecording()..."}
                      : QStringList{"[AC]: select area not choosen..."});
        QCOMPARE(acLines(log), expected);
        // Only an accepted start flags itself and keeps the mutex; a refused one frees it again.
        // The state stays Busy either way.
        QCOMPARE(controller.is_starting, accepted);
        QCOMPARE(rig::mutexHeld(controller), accepted);
        QCOMPARE(controller.videoState, State::Busy);
        if (accepted) {
            // Leave before the delayed start: the controller takes it along.
            controller.is_starting = false;
            controller.recordingMutex.unlock();
        }
    }

    // The selection overlays: Escape closes them, the start/stop hotkey is
    // off, one overlay per screen; the tray's entries pick the run state.
    void overlaysOpen_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("runState");
        QTest::newRow("hotkey") << QStringLiteral("captureScreenSkins") << QStringLiteral("NONE");
        QTest::newRow("tray screenshot") << QStringLiteral("showScreenCaptureImageDialog")
                                         << QStringLiteral("SCREENSHOT");
        QTest::newRow("tray video") << QStringLiteral("showScreenCaptureVideoDialog")
                                    << QStringLiteral("VIDERECORDING");
    }

    void overlaysOpen()
    {
        QFETCH(QString, entry);
        QFETCH(QString, runState);
        AppController controller;
        controller.uploader = rig::idleQueue();
        controller.uiController.reset(new UIController(&controller, nullptr));
        UIController *ui = controller.uiController.data();
        // A start/stop hotkey is registered first, so its removal while the overlays are open can
        // be checked.
        controller.hotkey->setShortcut(QKeySequence(QStringLiteral("Alt+Shift+F7")), true);
        QVERIFY(controller.hotkey->isRegistered());
        QSignalSpy firstDialog(ui, &UIController::hideFirstDialog);
        QSignalSpy close(ui, &UIController::hideScreenDialogSignal);

        LogCapture log;
        // invokeMethod calls the entry by name, which needs it to be a slot or invokable; the call
        // must succeed.
        QVERIFY(QMetaObject::invokeMethod(&controller, entry.toLatin1().constData()));
        // Each entry logs its run state, turns Escape on and turns the start/stop hotkey off.
        QCOMPARE(log.lines().filter(QRegularExpression(QStringLiteral("^\\[AC\\]: (showScreenDialogs|setEnabled)"))),
                 QStringList({QStringLiteral("[AC]: showScreenDialogs runState: %1").arg(runState),
                              "[AC]: setEnabledEscShortKey true", "[AC]: setEnabledAltSShortKey false"}));
        QCOMPARE(firstDialog.size(), 1);
        QVERIFY(!controller.hotkey->isRegistered());
        QVERIFY(controller.escHotkey);
        QVERIFY(controller.escHotkey->isRegistered());
        QCOMPARE(controller.escHotkey->shortcut(), QKeySequence(Qt::Key_Escape));
        // One region selector per screen.
        QCOMPARE(ui->regionSelects.size(), QGuiApplication::screens().size());

        // Escape asks the overlays to close; a second opening keeps the key.
        emit controller.escHotkey->activated();
        QCOMPARE(close.size(), 1);
        QPointer<QHotkey> escape = controller.escHotkey;
        // The Escape hotkey object survives a second opening: the same pointer, not a new one.
        controller.showScreenDialogs(Common::SCREENSHOT);
        QCOMPARE(controller.escHotkey, escape.data());
        // The overlays are hidden so none are left for the next row.
        ui->hideScreenDialogs();
    }

    // The recording bar's meter: the level for an rms, and one update per 200 ms.
    void meterLevel_data()
    {
        QTest::addColumn<double>("rms");
        QTest::addColumn<double>("level");
        // The rows fit a floor of -45 dB and a level of (dB + 45) / 45, capped at 1. For example,
        // 0.1 is -20 dB, giving 25/45, and -9 dB gives 36/45. At the floor and below, the level is
        // 0.
        QTest::newRow("silence") << 0.0 << 0.0;
        QTest::newRow("below the floor") << 1e-9 << 0.0;
        QTest::newRow("-45 dB") << std::pow(10.0, -45.0 / 20.0) << 0.0;
        QTest::newRow("-20 dB") << 0.1 << 25.0 / 45.0;
        QTest::newRow("-9 dB") << std::pow(10.0, -9.0 / 20.0) << 36.0 / 45.0;
        QTest::newRow("full scale") << 1.0 << 1.0;
        QTest::newRow("above full scale") << 2.0 << 1.0;
    }

    void meterLevel()
    {
        QFETCH(double, rms);
        QFETCH(double, level);
        // Compared within 1e-9; on failure the actual value is printed to 12 digits.
        QVERIFY2(qAbs(AppController::meterLevel(rms) - level) < 1e-9,
                 qPrintable(QString::number(AppController::meterLevel(rms), 'g', 12)));
    }

    void meterUpdatesAtMostEvery200ms()
    {
        if (QTime::currentTime() > QTime(23, 59, 0))
            QSKIP("the time of day wraps at midnight");
        AppController controller;
        controller.uiController.reset(new UIController(&controller, nullptr));
        UIController *ui = controller.uiController.data();
        // The call is bracketed by two clock readings, so the next due time can be bounded from
        // both sides.
        const QTime before = QTime::currentTime();
        // Duration 1 shows as 00:01 on the recording bar.
        controller.handleUpdateLevelDuration(1, 0.5);
        const QTime after = QTime::currentTime();
        QCOMPARE(ui->getRecTime(), QStringLiteral("00:01"));
        // The next update is due 200 ms after the accepted one.
        QVERIFY(controller.lastMeterTime >= before.addMSecs(200));
        QVERIFY(controller.lastMeterTime <= after.addMSecs(200));
        // Until then updates are dropped.
        controller.lastMeterTime = QTime::currentTime().addSecs(10);
        controller.handleUpdateLevelDuration(2, 0.5);
        controller.handleUpdateLevelDuration(3, 0.5);
        QCOMPARE(ui->getRecTime(), QStringLiteral("00:01"));
        // Once that time has come, the next update passes.
        controller.lastMeterTime = QTime::currentTime().addMSecs(-1);
        controller.handleUpdateLevelDuration(4, 0.5);
        QCOMPARE(ui->getRecTime(), QStringLiteral("00:04"));
    }

    // Leaving Recording zeroes the meters and stops their poll, with a
    // signal only for a meter that was not 0.
    void leavingRecordingZeroesTheMeters()
    {
        AppController controller;
        // Recording is set first, so the change to Busy below is the one being tested.
        controller.setVideoState(State::Recording);
        controller.levelPollTimer.start(50);
        // Only the microphone meter is non-zero, so only its signal may fire.
        controller.micLevel = 40;
        controller.sysLevel = 0;
        QSignalSpy mic(&controller, &AppController::micLevelChanged);
        QSignalSpy sys(&controller, &AppController::sysLevelChanged);
        QSignalSpy state(&controller, &AppController::videoStateChanged);
        controller.setVideoState(State::Busy);
        QVERIFY(!controller.levelPollTimer.isActive());
        QCOMPARE(controller.micLevel, 0);
        QCOMPARE(mic.size(), 1);
        QCOMPARE(mic.first().first().toInt(), 0);
        QCOMPARE(sys.size(), 0);
        // The same state again: nothing.
        controller.setVideoState(State::Busy);
        // The spy was made after the change to Recording, so its one signal is the change to Busy.
        // Setting Busy again adds none.
        QCOMPARE(state.size(), 1);
    }

    // The end of a recording: the upload notice when the file goes to the
    // cloud by itself, otherwise the player.
    void doneAnnouncesUploadOrPlays_data()
    {
        QTest::addColumn<bool>("autoUpload");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("automatic upload, signed in") << true << true;
        QTest::newRow("automatic upload, signed out") << true << false;
        QTest::newRow("no automatic upload") << false << true;
    }

    void doneAnnouncesUploadOrPlays()
    {
        QFETCH(bool, autoUpload);
        QFETCH(bool, signedIn);
        rig::write("auto_upload", autoUpload);
        rig::write("is_authenticated_user", signedIn);
        AppController controller;
        rig::wire(controller, coder);
        // A name holding <, > and &, which the cloud notice must show escaped.
        controller.uploader->file_name = QStringLiteral("Demo <1> & 2.mp4");
        // The recorder's file id is what the controller takes as currentFileId when the recording
        // is done.
        coder->fileId = 4242;
        // The mutex and isRecording are set as a stop leaves them, so the done handler has them to
        // clear.
        controller.recordingMutex.lock();
        controller.uploader->isRecording = true;
        controller.setVideoState(State::Busy);
        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        controller.handleRecordDone(0);
        // Only automatic upload while signed in uploads; every other case opens the player.
        const bool uploads = autoUpload && signedIn;
        QCOMPARE(rig::notices(popups),
                 uploads ? QStringList{rig::notice(Common::MsgCloud,
                                                   "Uploading file Demo &lt;1&gt; &amp; 2.mp4 is started...")}
                         : QStringList());
        QCOMPARE(rig::players().size(), uploads ? 0 : 1);
        // An upload pass follows at once for the pieces written last.
        QCOMPARE(controller.tickTimer->isActive() && controller.tickTimer->interval() == 100, uploads);
        QCOMPARE(controller.currentFileId, 4242u);
        QCOMPARE(describe(observe(controller)), describe(kStates["finished"]));
        // The settings and the queue's file name are put back for the later tests.
        controller.uploader->file_name.clear();
        rig::write("auto_upload", false);
        rig::write("is_authenticated_user", false);
    }

    // The end of a recording: the mutex is free afterwards even when it was
    // not held, and a run that wrote no file opens no player.
    void doneWithoutFile()
    {
        AppController controller;
        rig::wire(controller, coder);
        // A file id of 0 means the run wrote no file, so no player may open.
        coder->fileId = 0;
        controller.is_stopping = true;
        controller.uploader->isRecording = true;
        controller.setVideoState(State::Busy);
        LogCapture log;
        // A negative result code still ends in the finished row.
        controller.handleRecordDone(-5);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: handleRecordDone")),
                 QStringList({"[AC]: handleRecordDone ( -5 )", "[AC]: handleRecordDone no file to play"}));
        QCOMPARE(describe(observe(controller)), describe(kStates["finished"]));
        QVERIFY(rig::players().isEmpty());
        // tryLock succeeds: the handler left the mutex free, though this test never locked it.
        QVERIFY(controller.recordingMutex.tryLock());
        controller.recordingMutex.unlock();
    }

    // A recorder failure: the notice text, the 4K mark after a video failure
    // at 4K, and the question whose answer may restart the application.
    void recorderFailure_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("issue");
        QTest::addColumn<bool>("marks4K");
        // Code 0 is a video issue, codes 1 and 2 are audio issues. Only a video failure at quality
        // 2 sets the 4K mark.
        QTest::newRow("video at 4K") << 0 << 2 << QStringLiteral("video") << true;
        QTest::newRow("video at HD") << 0 << 1 << QStringLiteral("video") << false;
        QTest::newRow("audio at 4K") << 1 << 2 << QStringLiteral("audio") << false;
        QTest::newRow("start-up at SD") << 2 << 0 << QStringLiteral("audio") << false;
    }

    void recorderFailure()
    {
        QFETCH(int, code);
        QFETCH(int, quality);
        QFETCH(QString, issue);
        QFETCH(bool, marks4K);
        rig::write("recording_quality", quality);
        rig::write("recording_4k_fails", false);
        AppController controller;
        controller.uploader = rig::idleQueue();
        controller.setVideoState(State::Busy);
        ModalResponder responder;
        // Cancel is the answer, so no restart follows the question.
        responder.answerBox(QMessageBox::Cancel);
        QSignalSpy popups(&controller, &AppController::showPopupSignal);

        LogCapture log;
        controller.handleRecordFail(code);
        const QString reason = QStringLiteral("Recording fails due %1 issue!").arg(issue);
        QCOMPARE(rig::notices(popups), QStringList{rig::notice(Common::MsgWarning, reason)});
        // A single line with the code, the reason in quotes and the stored quality.
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: handleRecordFail")),
                 QStringList({QStringLiteral("[AC]: handleRecordFail( %1 ), reason:  \"%2\" , recording_quality: %3")
                                  .arg(code)
                                  .arg(reason)
                                  .arg(quality)}));
        QCOMPARE(controller.videoState, State::Idle);
        QCOMPARE(SettingsManager::instance()->readSettingBool(QStringLiteral("recording_4k_fails")), marks4K);
        // Exactly one box: the question whether to restart, with Yes and Cancel.
        QCOMPARE(responder.count(), 1);
        const ModalResponder::Record box = responder.records().first();
        QCOMPARE(box.title, QStringLiteral("Recording failed!"));
        QCOMPARE(box.text, reason + QStringLiteral("\nDo you wish to restart application?"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::Cancel);
        // The mark is cleared so the next row and the later quality tests start without it.
        rig::write("recording_4k_fails", false);
    }

    // A file that could not be written: the notice names the cause, and no
    // restart is offered (it would not mend a full disk).
    void outputFailure_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("notice");
        const QString full = QStringLiteral("Recording stopped: the disk is full. What was recorded until then is kept.");
        // A full disk and a reached quota give the same notice.
        QTest::newRow("disk full") << int(ENOSPC) << full;
        QTest::newRow("quota reached") << int(EDQUOT) << full;
        // Other errors name the C library's message for the error number.
        QTest::newRow("file removed")
            << int(ENOENT) << QStringLiteral("Recording failed: the video file could not be written (No such file or directory).");
    }

    void outputFailure()
    {
        QFETCH(int, error);
        QFETCH(QString, notice);
        AppController controller;
        controller.uploader = rig::idleQueue();
        controller.coder = coder;
        controller.setVideoState(State::Busy);
        // Set only for this call and reset right after, so the shared recorder shows no output
        // error in other tests.
        coder->outputError = error;
        ModalResponder responder;
        // The answer would be Yes, yet no box is shown at all.
        responder.answerBox(QMessageBox::Yes);
        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        LogCapture log;
        controller.handleRecordFail(2);
        coder->outputError = 0;
        QCOMPARE(rig::notices(popups), QStringList{rig::notice(Common::MsgWarning, notice)});
        QCOMPARE(responder.count(), 0);
        // No quit is scheduled; the state still returns to Idle.
        QVERIFY(!log.contains("[FW]: Quit scheduled"));
        QCOMPARE(controller.videoState, State::Idle);
    }

    // Yes to "Recording failed!" while a new recording is already under way
    // does not restart the application.
    void restartRefusedDuringANewRecording()
    {
        AppController controller;
        controller.uploader = rig::idleQueue();
        ModalResponder responder;
        responder.answerBox(QMessageBox::Yes);
        // The user starts again while the box is open.
        QTimer::singleShot(0, &controller, [&] { controller.uploader->isRecording = true; });
        LogCapture log;
        controller.handleRecordFail(1);
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.records().first().answer, QMessageBox::Yes);
        // Yes was answered, but the restart is skipped because isRecording has become true in the
        // meantime.
        QVERIFY(log.contains("[AC]: handleRecordFail restart skipped, a recording is under way"));
        QVERIFY(!log.contains("[FW]: Quit scheduled"));
        controller.uploader->isRecording = false;
    }

    void audioNotices()
    {
        AppController controller;
        QSignalSpy popups(&controller, &AppController::showPopupSignal);
        LogCapture log;
        // Result 1 shows the "Audio is Disabled" warning; the popup passes its text through as a
        // warning.
        controller.handleRecordingAudioFails(1);
        controller.handleAudioPopup(1, QStringLiteral("System sound lost"));
        QCOMPARE(rig::notices(popups), QStringList({rig::notice(Common::MsgWarning, "Error: Audio is Disabled!"),
                                                    rig::notice(Common::MsgWarning, "System sound lost")}));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: handle")),
                 QStringList({"[AC]: handleRecordingAudioFails result:  1",
                              "[AC]: handleAudioPopup devid:  1 msg: \"System sound lost\""}));
        // Neither handler changes the recording state.
        QCOMPARE(controller.videoState, State::Idle);
    }

    // The quality buttons, 4K only when the machine allows it.
    void qualityButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("earlier4KFailure");
        QTest::newRow("SD") << QStringLiteral("buttonClickedSD") << false;
        QTest::newRow("HD") << QStringLiteral("buttonClickedHD") << false;
        QTest::newRow("4K as the machine allows") << QStringLiteral("buttonClicked4K") << false;
        QTest::newRow("4K after a 4K failure") << QStringLiteral("buttonClicked4K") << true;
    }

    void qualityButtons()
    {
        QFETCH(QString, button);
        QFETCH(bool, earlier4KFailure);
        rig::write("recording_quality", 0);
        rig::write("recording_4k_fails", earlier4KFailure);
        QString reason;
        // The machine's own answer decides what the 4K button may set.
        const bool allowed = check4KSupport(reason);
        // An earlier 4K failure alone must make the check refuse.
        if (earlier4KFailure)
            QVERIFY(!allowed);
        // SD stores 0 and HD stores 1. 4K stores 2 when allowed, otherwise it falls back to 1.
        const int expected = button.endsWith(QLatin1String("SD")) ? 0 : button.endsWith(QLatin1String("HD")) ? 1
                                                                     : allowed                              ? 2
                                                                                                            : 1;
        const bool refused = button.endsWith(QLatin1String("4K")) && !allowed;

        AppController controller;
        controller.uiController.reset(new UIController(&controller, nullptr));
        // The responder records any box shown; the count is 1 only when 4K is refused.
        ModalResponder responder;
        QVERIFY(QMetaObject::invokeMethod(&controller, button.toLatin1().constData()));
        QCOMPARE(SettingsManager::instance()->readSettingInt(QStringLiteral("recording_quality")), expected);
        // A refused 4K hides the 4K option; every other case leaves it visible.
        QCOMPARE(controller.uiController->getQuality4KVisible(), !refused);
        QCOMPARE(responder.count(), refused ? 1 : 0);
        if (refused) {
            const ModalResponder::Record box = responder.records().first();
            QCOMPARE(box.title, QStringLiteral("Can't enable 4K recording"));
            // The box carries the check's reason and says HD is used instead.
            QCOMPARE(box.text, reason + QStringLiteral("\nUsing HD instead."));
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        rig::write("recording_4k_fails", false);
    }

    // At start-up a stored quality above what the machine allows comes down.
    void startupQualityCheck_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("4K stored") << 2;
        QTest::newRow("HD stored") << 1;
        QTest::newRow("SD stored") << 0;
    }

    void startupQualityCheck()
    {
        QFETCH(int, stored);
        // After a 4K failure the check refuses 4K whatever the machine.
        rig::write("recording_4k_fails", true);
        rig::write("recording_quality", stored);
        QString reason;
        QVERIFY(!check4KSupport(reason));
        AppController controller;
        controller.uiController.reset(new UIController(&controller, nullptr));
        LogCapture log;
        controller.checkStartup4KCapability();
        // Only a stored 4K (2) comes down to HD (1); HD and SD stay as stored.
        QCOMPARE(SettingsManager::instance()->readSettingInt(QStringLiteral("recording_quality")), qMin(stored, 1));
        // The 4K option is hidden and the check's reason is logged.
        QVERIFY(!controller.uiController->getQuality4KVisible());
        QVERIFY(log.contains(QStringLiteral("[AC]: Display/CPU/RAM is not good for 4K, reason: \"%1\"").arg(reason)));
        rig::write("recording_4k_fails", false);
    }

    // One player per file: a second request raises the open one.
    void playerPerFile()
    {
        AppController controller;
        controller.playerFileId = 77;
        LogCapture log;
        // The first request for file 77 opens a player; the second finds it open and raises it.
        controller.playVideo();
        controller.playVideo();
        controller.playerFileId = 78;
        controller.playVideo();
        QList<uint> ids;
        for (PlayerWeb *p : rig::players())
            ids << p->fileId;
        // Sorted because topLevelWidgets gives no fixed order.
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, QList<uint>({77, 78}));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: player")),
                 QStringList({"[AC]: player opened", "[AC]: player already open for file_id: 77 - raising",
                              "[AC]: player opened"}));
        // Exactly one request raised an existing player. The two openings log the shorter line,
        // counted as an exact match.
        QCOMPARE(log.lines().count(QStringLiteral("[AC]: end showing player (raised existing)")), 1);
        QCOMPARE(log.lines().count(QStringLiteral("[AC]: end showing player")), 2);
    }
};

int main(int argc, char **argv)
{
    // Declared first, so the temporary home outlives the application and the test object.
    QTemporaryDir home;
    rig::privateSettings(home);
    QApplication app(argc, argv);
    TestRecordingControl test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordingcontrol.moc"
