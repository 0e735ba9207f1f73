// The idle microphone monitor and the level meters, on a PulseAudio server of
// the test's own: when the monitor starts, what its tone reads on the meter,
// how it stops, and the mapping of levels to meter readings.
#include "controller/appcontroller.h"
#include "core/settingsmanager.h"
#include "devicetestutil.h"
#include "recording/ffmpegaudiocap.h"
#include "recording/ffmpegmux.h"
#include "recording/wasapiaudioloopback.h"
#include "tests/unit/recording_system/privatepulse.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Server script most tests start: the feed line, then two sources named mic_one and mic_two. The
// listing therefore yields two microphones, index 0 for mic_one and index 1 for mic_two. The feed
// line alone yields an empty listing, as the "no microphone" row shows.
const QString kTwoMics = feedLine() + sourceLine("mic_one", "Mic One") + sourceLine("mic_two", "Mic Two");

// The controller as its start-up leaves it: microphones listed, the poll
// wired but not running.
void prepare(AppController &controller)
{
    // Both lists are emptied before listInAudioDevices fills them, so the listing starts from
    // nothing whatever the controller held. startCases expects both sizes in its log lines to
    // match the script, 2 and 2 or 0 and 0.
    controller.adevs.clear();
    controller.adev_addrs.clear();
    controller.listInAudioDevices(controller.adevs, controller.adev_addrs);
    // Index 0 is the first listed microphone; tests that want another index set currentMic after
    // prepare, since this line would overwrite it.
    controller.currentMic = 0;
    // 50 ms is the interval startsOnTheCurrentMicrophone reads back from the timer once the
    // monitor runs.
    controller.levelPollTimer.setInterval(50);
    // UniqueConnection keeps a second prepare on the same controller from calling levelsPollTick
    // twice per timeout. The timer is only configured here; the tests expect startMicMonitor to
    // start it and stopMicMonitor to stop it.
    QObject::connect(&controller.levelPollTimer, &QTimer::timeout, &controller, &AppController::levelsPollTick,
                     Qt::UniqueConnection);
}

// The two settings startMicMonitor consults: muteAudio makes it skip, and audio_level becomes the
// monitor's volume, as 57 reaching micMonitor->volume shows.
void setSettings(bool muteAudio, int volume)
{
    SettingsManager::instance()->setMuteAudio(muteAudio);
    SettingsManager::instance()->writeSetting(QStringLiteral("audio_level"), volume);
}

} // namespace

class TestMicMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppController::disarmQuitWatchdog();
        // As the controller's start-up does.
        avdevice_register_all();
    }

    // Every test starts unmuted at full volume, so a row that mutes or lowers the volume cannot
    // carry over into the next one.
    void init() { setSettings(false, 100); }

    void startCases_data()
    {
        QTest::addColumn<Common::VideoRecordingState>("state");
        QTest::addColumn<bool>("starting");
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("line");

        using S = Common::VideoRecordingState;
        // The three placeholders take the state's enum name and the two flags as "true"/"false",
        // in that order.
        const QString skip = QStringLiteral("[AC]: startMicMonitor skip: video not idle, state: %1 , "
                                            "is_starting: %2 , is_stopping: %3");
        // Each of the first four rows makes exactly one of the blocking conditions true
        // (Recording, Busy, a start or a stop under way), with the microphone unmuted and two
        // microphones listed.
        QTest::newRow("recording") << S::Recording << false << false << false << kTwoMics << 0
                                   << skip.arg("Common::VideoRecordingState::Recording", "false", "false");
        QTest::newRow("busy") << S::Busy << false << false << false << kTwoMics << 0
                              << skip.arg("Common::VideoRecordingState::Busy", "false", "false");
        QTest::newRow("a start under way") << S::Idle << true << false << false << kTwoMics << 0
                                           << skip.arg("Common::VideoRecordingState::Idle", "true", "false");
        QTest::newRow("a stop under way") << S::Idle << false << true << false << kTwoMics << 0
                                          << skip.arg("Common::VideoRecordingState::Idle", "false", "true");
        // This row is unmuted in nothing else: the state is Idle and no transition is under way,
        // so only the mute can cause the skip.
        QTest::newRow("microphone off") << S::Idle << false << false << true << kTwoMics << 0
                                        << "[AC]: startMicMonitor skip: muteAudio=true";
        // With only the feed line the listing is empty, so index 0 is already out of range and
        // both list sizes read 0.
        QTest::newRow("no microphone")
            << S::Idle << false << false << false << feedLine() << 0
            << "[AC]: startMicMonitor no mic device available (adevs.size= 0 , adev_addrs.size= 0 , currentMic= 0 )";
        // Index 2 equals the list size of 2, so it is just past the end; together with -1 below,
        // this shows both bounds are checked.
        QTest::newRow("index past the list")
            << S::Idle << false << false << false << kTwoMics << 2
            << "[AC]: startMicMonitor no mic device available (adevs.size= 2 , adev_addrs.size= 2 , currentMic= 2 )";
        QTest::newRow("negative index")
            << S::Idle << false << false << false << kTwoMics << -1
            << "[AC]: startMicMonitor no mic device available (adevs.size= 2 , adev_addrs.size= 2 , currentMic= -1 )";
    }

    void startCases()
    {
        QFETCH(Common::VideoRecordingState, state);
        QFETCH(bool, starting);
        QFETCH(bool, stopping);
        QFETCH(bool, muted);
        QFETCH(QString, script);
        QFETCH(int, current);
        QFETCH(QString, line);
        // Each row gets a server of its own, started from the row's script before the controller
        // lists devices.
        PrivatePulse pulse;
        QVERIFY(pulse.start(script));
        setSettings(muted, 100);
        AppController controller;
        prepare(controller);
        controller.videoState = state;
        controller.is_starting = starting;
        controller.is_stopping = stopping;
        // Set after prepare, because prepare resets currentMic to 0.
        controller.currentMic = current;

        LogCapture log;
        controller.startMicMonitor();
        // Exactly two controller lines: the entry line and the row's reason. Nothing else from the
        // controller may appear before it returns.
        QCOMPARE(log.linesStartingWith("[AC]:"), QStringList({"[AC]: startMicMonitor", line}));
        // A refused start leaves neither a monitor object nor a running poll behind.
        QVERIFY(!controller.micMonitor);
        QVERIFY(!controller.levelPollTimer.isActive());
        // The state is put back to Idle before the controller goes, as every test here does after
        // changing it.
        controller.videoState = Common::VideoRecordingState::Idle;
    }

    void startsOnTheCurrentMicrophone()
    {
        PrivatePulse pulse;
        QVERIFY(pulse.start(kTwoMics));
        setSettings(false, 57);
        AppController controller;
        prepare(controller);
        // Index 1 selects mic_two, which the log's device line and deviceName must show.
        controller.currentMic = 1;

        LogCapture log;
        controller.startMicMonitor();
        QVERIFY(controller.micMonitor);
        // Opened off the interface thread: the meter runs once that answered.
        QTRY_VERIFY(controller.micMonitor && controller.micMonitor->isRunning());
        QCOMPARE(log.linesStartingWith("[AC]:"),
                 QStringList({"[AC]: startMicMonitor", "[AC]: startMicMonitor device: \"audio=mic_two\"",
                              "[AC]: startMicMonitor mike level: 57",
                              "[AC]: startMicMonitor open_input_device ret: 1"}));
        // The monitor's settings: the second source's address, the volume of 57 from the settings,
        // no forwarding, not muted and the lowest thread priority.
        QCOMPARE(QByteArray(controller.micMonitor->deviceName), QByteArray("audio=mic_two"));
        QCOMPARE(controller.micMonitor->volume.load(), 57);
        QVERIFY(!controller.micMonitor->forwarding);
        QVERIFY(!controller.micMonitor->mute);
        QCOMPARE(controller.micMonitor->priority(), QThread::LowestPriority);
        // The poll only runs once the monitor is running, so this is checked after the QTRY above.
        QVERIFY(controller.levelPollTimer.isActive());
        QCOMPARE(controller.levelPollTimer.interval(), 50);

        log.clear();
        // The pointer is kept so the second start can be shown to reuse the object rather than
        // replace it.
        ffmpegAudioCap *first = controller.micMonitor;
        controller.startMicMonitor();
        QCOMPARE(controller.micMonitor, first);
        QCOMPARE(log.linesStartingWith("[AC]:"),
                 QStringList({"[AC]: startMicMonitor", "[AC]: startMicMonitor already running"}));

        // A volume change is the recorder's; the running monitor keeps its own.
        controller.setMikeLevel(90);
        QCOMPARE(controller.micMonitor->volume.load(), 57);
        // A stop deletes the reference at once; micMonitor is null right after the call.
        controller.stopMicMonitor();
        QVERIFY(!controller.micMonitor);
    }

    void aMonitorThatCannotOpenIsDiscarded()
    {
        PrivatePulse pulse;
        QVERIFY(pulse.start(kTwoMics));
        AppController controller;
        prepare(controller);
        // The sound server goes away after the listing.
        QTemporaryDir dir;
        // The listing already happened in prepare against the live server. From here the capture
        // is pointed at a socket path inside an empty temporary directory, where nothing listens.
        qputenv("PULSE_SERVER", ("unix:" + dir.filePath("gone")).toUtf8());

        LogCapture log;
        QSignalSpy mic(&controller, &AppController::micLevelChanged);
        // A non-zero meter value, so a reset caused by the failure would be visible.
        controller.micLevel = 7;
        controller.startMicMonitor();
        // The failure arrives from the opening off the interface thread, so the discard is awaited
        // rather than checked at once.
        QTRY_VERIFY(!controller.micMonitor);
        const QStringList lines = log.linesStartingWith("[AC]:");
        // QStringList::value returns an empty string when there are fewer than two lines, so this
        // check fails cleanly instead of reading out of range. A negative return code marks the
        // failed open.
        QVERIFY(lines.value(lines.size() - 2).startsWith("[AC]: startMicMonitor open_input_device ret: -"));
        QCOMPARE(lines.last(), QStringLiteral("[AC]: startMicMonitor open_input_device failed, abort monitor"));
        QVERIFY(!controller.micMonitor);
        QVERIFY(!controller.levelPollTimer.isActive());
        // The meters are not touched by the failure.
        QCOMPARE(controller.micLevel, 7);
        QCOMPARE(mic.count(), 0);
        // The capture logs its release of unused resources when the failed monitor is discarded.
        QVERIFY(log.contains("[ACAP]: freeUnused"));
    }

    void toneDrivesTheMeter_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("reading");
        // A sine of half amplitude has a mean magnitude of 1/pi (-9.9 dB);
        // the volume scales it: 31 % brings it to -20.1 dB.
        QTest::newRow("full volume") << 100 << 83;
        // The readings in levelMapping fit 100/60 points per dB above -60 dB, rounded down. Full
        // volume: -9.9 dB gives 50.1 * 1.667, or 83. Half volume adds -6.0 dB: -15.9 dB gives 44.1
        // * 1.667, or 73. At 31 %, -20.1 dB gives 66.
        QTest::newRow("half volume") << 50 << 73;
        QTest::newRow("-20 dB") << 31 << 66;
    }

    void toneDrivesTheMeter()
    {
        QFETCH(int, volume);
        QFETCH(int, reading);
        PrivatePulse pulse;
        QVERIFY(pulse.start(kTwoMics));
        setSettings(false, volume);
        AppController controller;
        prepare(controller);
        // The system-sound meter is watched to show the idle monitor drives only the microphone
        // meter.
        QSignalSpy sys(&controller, &AppController::sysLevelChanged);

        controller.startMicMonitor();
        QVERIFY(controller.micMonitor);
        QProcess tone;
        // A 440 Hz tone is played into the feed, which the listed microphones capture.
        pulse.startTone(&tone, 440, 4, QStringLiteral("feed"));
        // The meter settles on the expected reading within 8 s. An exact match works because
        // readings are whole numbers rounded down.
        QTRY_COMPARE_WITH_TIMEOUT(controller.micLevel, reading, 8000);
        QCOMPARE(controller.sysLevel, 0);
        QCOMPARE(sys.count(), 0);

        // The spy is made only now, so it counts the stop's signal alone.
        QSignalSpy mic(&controller, &AppController::micLevelChanged);
        controller.stopMicMonitor();
        QVERIFY(!controller.micMonitor);
        QVERIFY(!controller.levelPollTimer.isActive());
        // A stop outside a recording zeroes micLevel and announces the change once, with the value
        // 0.
        QCOMPARE(controller.micLevel, 0);
        QCOMPARE(mic.count(), 1);
        QCOMPARE(mic[0][0].toInt(), 0);
        tone.kill();
        tone.waitForFinished(2000);
    }

    void stopEndsTheLoop_data()
    {
        QTest::addColumn<bool>("waitForFirstPass");
        // Two moments for the stop: before the loop has made its first pass, and after started has
        // reached 1.
        QTest::newRow("right after its thread started") << false;
        QTest::newRow("while it runs") << true;
    }

    void stopEndsTheLoop()
    {
        QFETCH(bool, waitForFirstPass);
        PrivatePulse pulse;
        QVERIFY(pulse.start(kTwoMics));
        // A microphone delivers from the moment it opens; the idle null sink
        // behind this one would hand over its first samples seconds later,
        // and the loop waits in its read until then.
        QProcess reader;
        // Set by the first output of parec, which shows the source is delivering samples.
        bool live = false;
        connect(&reader, &QProcess::readyReadStandardOutput, &reader, [&] {
            live = true;
            // The output is drained so it never piles up; only its arrival matters.
            reader.readAllStandardOutput();
        });
        // parec records from mic_one with 20 ms latency in raw form, so the source is already
        // delivering when the monitor opens it.
        reader.start(QStringLiteral("parec"), {"-d", "mic_one", "--latency-msec=20", "--raw"});
        // The guard kills the reader on every exit from the test, a failing QVERIFY's early return
        // included.
        const auto endReader = qScopeGuard([&] {
            reader.kill();
            reader.waitForFinished(2000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(live, 10000);
        AppController controller;
        prepare(controller);
        LogCapture log;
        controller.startMicMonitor();
        QVERIFY(controller.micMonitor);
        // The thread may already have ended by the time this is checked, so either state counts as
        // started.
        QTRY_VERIFY(controller.micMonitor->isRunning() || controller.micMonitor->isFinished());
        if (waitForFirstPass)
            QTRY_COMPARE(controller.micMonitor->started.load(), 1);
        // A non-zero meter value, so the stop's reset to 0 is visible.
        controller.micLevel = 12;
        controller.stopMicMonitor();
        QVERIFY(!controller.micMonitor);
        // The loop ended by itself: it logs its end, a terminated one does not.
        QVERIFY(log.contains("[ACAP]: exit"));
        // A timed-out stop would log a line starting this way; none may appear.
        QVERIFY(log.linesStartingWith("[AC]: stopMicMonitor monitor did not").isEmpty());
        QCOMPARE(controller.micLevel, 0);
        QVERIFY(!controller.levelPollTimer.isActive());

        // Without a monitor a stop only logs.
        log.clear();
        controller.stopMicMonitor();
        // With micMonitor null, the stop logs its entry line and nothing else.
        QCOMPARE(log.lines(), QStringList{"[AC]: stopMicMonitor"});
    }

    void aStalledServerDoesNotHoldTheMonitor()
    {
        PrivatePulse pulse;
        QVERIFY(pulse.start(kTwoMics));
        AppController controller;
        prepare(controller);
        controller.startMicMonitor();
        QVERIFY(controller.micMonitor);
        // Waits for the loop's first pass, so the stall hits a loop that is already reading.
        QTRY_COMPARE(controller.micMonitor->started.load(), 1);
        // The server stops answering: the capture's reads come back empty,
        // and the loop sees its stop at its next pass.
        pulse.setStalled(true);
        // Gives the loop time to see empty reads from the stalled server before the stop.
        QTest::qWait(100);
        LogCapture log;
        controller.micLevel = 12;
        controller.stopMicMonitor();
        QVERIFY(!controller.micMonitor);
        // The stop must not fall back to its timed-out path: the loop ends on its own, as its exit
        // line shows.
        QVERIFY(!log.contains("[AC]: stopMicMonitor monitor did not end in time, released when it ends"));
        QVERIFY(log.contains("[ACAP]: exit"));
        QVERIFY(!controller.levelPollTimer.isActive());
        QCOMPARE(controller.micLevel, 0);
        // The capture's destruction is logged later than the stop returns, so it is awaited.
        QTRY_VERIFY(log.contains("[ACAP]:  destroying..."));

        // Once the server answers again a new monitor measures again.
        pulse.setStalled(false);
        controller.startMicMonitor();
        QVERIFY(controller.micMonitor);
        QTRY_VERIFY(controller.micMonitor->isRunning());
        controller.stopMicMonitor();
    }

    // A server that accepts the connection and then does not answer: the
    // interface goes on at once, a stop does not wait for the opening, and
    // a monitor stopped while it opened is released once that answered.
    void openingDoesNotHoldTheInterface()
    {
        PrivatePulse pulse;
        QVERIFY(pulse.start(kTwoMics));
        AppController controller;
        prepare(controller);
        // Stalled before the start, so the opening reaches the server but gets no answer.
        pulse.setStalled(true);
        // The guard un-stalls the server on any exit, so a failure here cannot leave it stalled
        // for the next test.
        auto resume = qScopeGuard([&] { pulse.setStalled(false); });
        LogCapture log;
        controller.startMicMonitor();
        // No open_input_device line yet: startMicMonitor returned without waiting for the opening.
        // On failure the message lists any such lines.
        QVERIFY2(log.linesStartingWith("[AC]: startMicMonitor open_input_device").isEmpty(),
                 qPrintable(log.linesStartingWith("[AC]: startMicMonitor open_input_device").join('\n')));
        // A QPointer turns null when its object is deleted, which lets the test see when the first
        // monitor is released.
        const QPointer<ffmpegAudioCap> first = controller.micMonitor;
        QVERIFY(first);
        controller.stopMicMonitor();
        QVERIFY(!controller.micMonitor);
        QVERIFY(log.contains("[AC]: stopMicMonitor monitor still opening, released when it has opened"));
        // A new start while the first monitor is still opening makes a second object, not a reuse
        // of the first.
        controller.startMicMonitor();
        const QPointer<ffmpegAudioCap> second = controller.micMonitor;
        QVERIFY(second && second != first);

        pulse.setStalled(false);
        // Once the server answers, the current monitor is the second one and it runs. The
        // up-to-10-s timeout allows for the stalled openings to answer.
        QTRY_VERIFY_WITH_TIMEOUT(controller.micMonitor == second && second->isRunning(), 10000);
        QVERIFY(controller.levelPollTimer.isActive());
        // The first is released once its own opening has answered.
        QTRY_VERIFY_WITH_TIMEOUT(!first, 10000);
        // Both openings answered successfully, one line per monitor, though only the second is
        // kept.
        QCOMPARE(log.lines().count("[AC]: startMicMonitor open_input_device ret: 1"), 2);
        controller.stopMicMonitor();
        QVERIFY(!controller.micMonitor);
        // The second monitor, too, is deleted only after the stop returns.
        QTRY_VERIFY(!second);
    }

    void stopDuringARecordingKeepsThePoll()
    {
        PrivatePulse pulse;
        QVERIFY(pulse.start(kTwoMics));
        AppController controller;
        prepare(controller);
        controller.startMicMonitor();
        QVERIFY(controller.micMonitor);
        QTRY_VERIFY(controller.levelPollTimer.isActive());
        // During a recording the meters belong to the recorder's workers (see pollSources), so the
        // stop must leave the poll running and the meter untouched.
        controller.videoState = Common::VideoRecordingState::Recording;
        controller.micLevel = 12;
        controller.stopMicMonitor();
        QVERIFY(!controller.micMonitor);
        QVERIFY(controller.levelPollTimer.isActive());
        QCOMPARE(controller.micLevel, 12);
        controller.videoState = Common::VideoRecordingState::Idle;
    }

    void toggleMikeStopsAndStartsTheMonitor()
    {
        PrivatePulse pulse;
        QVERIFY(pulse.start(kTwoMics));
        AppController controller;
        prepare(controller);
        // The recorder is never started; it only receives micMute from toggleMike.
        ffmpegMux recorder;
        controller.coder = &recorder;
        controller.startMicMonitor();
        QVERIFY(controller.micMonitor);

        LogCapture log;
        controller.toggleMike();
        QVERIFY(SettingsManager::instance()->muteAudio());
        // The mute reaches the recorder as well as the settings.
        QVERIFY(recorder.micMute.load());
        QVERIFY(!controller.micMonitor);
        QStringList lines = log.linesStartingWith("[AC]:");
        // Only the first four controller lines are compared, since the stop logs more lines
        // afterwards.
        QCOMPARE(lines.mid(0, 4), QStringList({"[AC]: toggleMike", "[AC]: setMute  mute: true",
                                               "[AC]: toggleMike stop monitor due to muteAudio=true",
                                               "[AC]: stopMicMonitor"}));

        log.clear();
        controller.toggleMike();
        QVERIFY(!SettingsManager::instance()->muteAudio());
        QVERIFY(!recorder.micMute.load());
        QVERIFY(controller.micMonitor);
        lines = log.linesStartingWith("[AC]:");
        QCOMPARE(lines.mid(0, 4), QStringList({"[AC]: toggleMike", "[AC]: setMute  mute: false",
                                               "[AC]: toggleMike start monitor due to muteAudio=false",
                                               "[AC]: startMicMonitor"}));
        controller.stopMicMonitor();
        // The recorder, declared after the controller, is destroyed before it, so the controller's
        // pointer to it is cleared first.
        controller.coder = nullptr;
    }

    void anotherMicrophoneRestartsARunningMonitor()
    {
        PrivatePulse pulse;
        QVERIFY(pulse.start(kTwoMics));
        AppController controller;
        prepare(controller);
        QSignalSpy current(&controller, &AppController::currentMicChanged);
        LogCapture log;

        // Not running: only the index changes.
        controller.setCurrentMic(1);
        // Changing the index signals currentMicChanged even with no monitor running.
        QCOMPARE(current.count(), 1);
        QVERIFY(!log.contains("[AC]: soundSourceChanged restart mic monitor due device change"));
        QVERIFY(!controller.micMonitor);

        controller.startMicMonitor();
        QVERIFY(controller.micMonitor);
        log.clear();
        // Setting the index the controller already has neither signals nor restarts.
        controller.setCurrentMic(1);
        QCOMPARE(current.count(), 1);
        QVERIFY(log.linesStartingWith("[AC]: soundSourceChanged").isEmpty());
        log.clear();
        // A different index while the monitor runs triggers a stop and then a fresh start.
        controller.setCurrentMic(0);
        QCOMPARE(current.count(), 2);
        QCOMPARE(log.linesStartingWith("[AC]:").mid(0, 4),
                 QStringList({"[AC]: setCurrentMic 0", "[AC]: soundSourceChanged val: 0",
                              "[AC]: soundSourceChanged restart mic monitor due device change",
                              "[AC]: stopMicMonitor"}));
        // Right after the change there is no monitor: the restart's start comes later, so it is
        // awaited.
        QVERIFY(!controller.micMonitor);
        QTRY_VERIFY(controller.micMonitor);
        // The new monitor opens index 0, the first listed source.
        QVERIFY(log.contains("[AC]: startMicMonitor device: \"audio=mic_one\""));
        controller.stopMicMonitor();
    }

    void levelMapping_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("reading");
        // Expected readings: 0 at or below -60 dB, 100/60 points per dB above it rounded down, and
        // a cap at 100. For example, 0.00112 is -59.02 dB, giving 0.98 * 1.667, or 1. Zero and
        // negative levels read 0.
        QTest::newRow("silence") << 0.0 << 0;
        QTest::newRow("1e-6") << 0.000001 << 0;
        QTest::newRow("-119 dB") << 0.0000011 << 0;
        QTest::newRow("-60 dB") << 0.001 << 0;
        QTest::newRow("-59 dB") << 0.00112 << 1;
        QTest::newRow("-40 dB") << 0.01 << 33;
        QTest::newRow("-20 dB") << 0.1 << 66;
        QTest::newRow("-6 dB") << 0.5 << 89;
        QTest::newRow("0 dB") << 1.0 << 100;
        QTest::newRow("+0.8 dB") << 1.1 << 100;
        QTest::newRow("+6 dB") << 2.0 << 100;
        QTest::newRow("negative") << -0.5 << 0;
    }

    void levelMapping()
    {
        QFETCH(double, level);
        QFETCH(int, reading);
        AppController controller;
        // A capture object that is never started; its level field is written directly, so no sound
        // server is needed.
        ffmpegAudioCap monitor;
        controller.micMonitor = &monitor;
        monitor.level = level;
        QSignalSpy mic(&controller, &AppController::micLevelChanged);
        // One poll tick converts the monitor's level into micLevel.
        controller.levelsPollTick();
        QCOMPARE(controller.micLevel, reading);
        // A signal fires only when the reading differs from the current 0, so a reading of 0 emits
        // none.
        QCOMPARE(mic.count(), reading == 0 ? 0 : 1);
        // A second tick with the same level emits no further signal.
        controller.levelsPollTick();
        QCOMPARE(mic.count(), reading == 0 ? 0 : 1);
        QCOMPARE(controller.sysLevel, 0);
        // The monitor is a local destroyed before the controller, so the pointer is cleared first.
        controller.micMonitor = nullptr;
    }

    void pollSources_data()
    {
        QTest::addColumn<Common::VideoRecordingState>("state");
        QTest::addColumn<bool>("withRecorder");
        QTest::addColumn<int>("mic");
        QTest::addColumn<int>("sys");

        using S = Common::VideoRecordingState;
        // The monitor reads 0.1 (66), the recorder's microphone 0.01 (33)
        // and its system sound 1.0 (100).
        QTest::newRow("recording: the recorder's workers") << S::Recording << true << 33 << 100;
        // Only Recording with a recorder attached reads the recorder's workers. Every other case
        // reads the monitor and leaves the system meter at 0.
        QTest::newRow("idle: the monitor, no system sound") << S::Idle << true << 66 << 0;
        QTest::newRow("busy: the monitor") << S::Busy << true << 66 << 0;
        QTest::newRow("recording without a recorder: the monitor") << S::Recording << false << 66 << 0;
    }

    void pollSources()
    {
        QFETCH(Common::VideoRecordingState, state);
        QFETCH(bool, withRecorder);
        QFETCH(int, mic);
        QFETCH(int, sys);
        AppController controller;
        ffmpegAudioCap monitor;
        monitor.level = 0.1;
        controller.micMonitor = &monitor;
        ffmpegMux recorder;
        // The recorder's microphone and system-sound workers get levels set directly without any
        // recording running.
        recorder.arec->level = 0.01;
        recorder.asys->level = 1.0;
        // Without this the controller has no recorder, whatever the state.
        if (withRecorder)
            controller.coder = &recorder;
        controller.videoState = state;
        controller.levelsPollTick();
        QCOMPARE(controller.micLevel, mic);
        QCOMPARE(controller.sysLevel, sys);
        // State and pointers are reset before the locals they refer to are destroyed, which
        // happens before the controller.
        controller.videoState = Common::VideoRecordingState::Idle;
        controller.micMonitor = nullptr;
        controller.coder = nullptr;
    }
};

int main(int argc, char **argv)
{
    // The settings folder is chosen before the QApplication exists, so the settings the tests
    // write stay in a folder of their own.
    useFreshSettingsFolder();
    QApplication app(argc, argv);
    TestMicMonitor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mic_monitor.moc"
