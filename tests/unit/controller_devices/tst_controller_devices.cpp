// The controller's device concern against real PulseAudio servers: the
// microphone and playback lists with their log lines, the current microphone,
// the low-memory rule.
#include "controller/appcontroller.h"
#include "platform/systemstats.h"
#include "devicetestutil.h"
#include "core/settingsmanager.h"
#include "recording/ffmpegaudiocap.h"
#include "recording/ffmpegmux.h"
#include "recording/micdevicewatcher.h"
#include "recording/wasapiaudioloopback.h"
#include "tests/unit/recording_system/privatepulse.h"

#include <QApplication>
#include <QFile>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

namespace {

// Keeps, in capture order, the per-device lines (the "[AC]: audio" prefix also matches
// "audioPlay"), the exclusion marker and the three failure lines. Other controller output, such as
// the listing call's entry line, is dropped so the tables can be compared exactly.
QStringList deviceLines(const LogCapture &log)
{
    QStringList lines;
    for (const QString &line : log.lines()) {
        if (line.startsWith(QLatin1String("[AC]: audio")) || line == QLatin1String(" -- NOT USEABLE!")
            || line == QLatin1String("[AC]: No useable capture devices")
            || line == QLatin1String("[AC]: can't enable CreateClassEnumerator enumerator")
            || line == QLatin1String("[AC]: Failed to initialize COM"))
            lines << line;
    }
    return lines;
}

} // namespace

// Every slot builds its own AppController. Slots that need a known device set start a PrivatePulse
// server from a default.pa script for the length of the test, and init() puts the world's server
// back before the next test.
class TestControllerDevices : public QObject
{
    Q_OBJECT

private:
    // Read once in initTestCase so that init() can restore it after a private server or an
    // unreachable address has replaced it.
    QByteArray worldServer;

private slots:
    void initTestCase()
    {
        AppController::disarmQuitWatchdog();
        worldServer = qgetenv("PULSE_SERVER");
        // An empty value means the test world is absent, and every listing would then meet no
        // server.
        QVERIFY2(!worldServer.isEmpty(), "run inside tests/env/with-x11.sh");
    }

    // Each test starts on the test world's server; private servers move it.
    void init() { qputenv("PULSE_SERVER", worldServer); }

    // toggleCamera and lowMemory point the proc root at a temporary meminfo. Restoring it keeps
    // later tests reading the real one.
    void cleanup() { platform::setProcRoot(QStringLiteral("/proc")); }

    void worldMicrophoneIsListed()
    {
        // Tests running beside this one may add devices of their own to the
        // world's server for a while; the world's come first, in the order
        // the server created them.
        AppController controller;
        QStringList names, paths;
        // The return value is the number of usable microphones, and both lists grow by exactly
        // that many.
        const int n = controller.listInAudioDevices(names, paths);
        QVERIFY(n >= 1);
        QCOMPARE(paths.size(), n);
        QCOMPARE(names.first(), QStringLiteral("VellaroTestMicrophone"));
        // The server's own name, as the capture input opens it.
        QCOMPARE(paths.first(), QStringLiteral("vellaro_test_mic"));
        // Sink monitors are sources as well, but none may appear among the microphones.
        for (const QString &path : paths)
            QVERIFY2(!path.endsWith(QLatin1String(".monitor")), qPrintable(path));

        QStringList sinkNames, sinkPaths;
        // The world has at least two sinks, its output and the feed of its microphone, and they
        // come before any sinks other tests add.
        QVERIFY(controller.listOutAudioDevices(&sinkNames, &sinkPaths) >= 2);
        QCOMPARE(sinkNames.mid(0, 2), QStringList({"VellaroTestOutput", "VellaroTestMicFeed"}));
        QCOMPARE(sinkPaths.mid(0, 2), QStringList({"vellaro_out", "vellaro_mic_feed"}));
    }

    void listsDevices_data()
    {
        QTest::addColumn<bool>("microphones");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("paths");
        // The expected deviceLines() output, in order.
        QTest::addColumn<QStringList>("lines");

        const QString feed = feedLine();
        // The feed sink's monitor is also a source, yet only the remap source is counted.
        QTest::newRow("monitors are no microphones")
            << true << feed + sourceLine("mic_one", "Mic One") << 1 << QStringList{"Mic One"}
            << QStringList{"mic_one"}
            << QStringList{"[AC]: audio[ 0 ]:  \"Mic One\"", "[AC]: audio[ 0 ]: path:  \"mic_one\""};
        // "OBS-Audio Capture" is excluded and logged with index 0, the index that "Mic One" then
        // takes. The lower-case "obs-audio" description is listed as a usable device, so the
        // exclusion is case-sensitive.
        QTest::newRow("excluded microphones do not advance the index")
            << true
            << feed + sourceLine("obs", "OBS-Audio Capture") + sourceLine("mic_one", "Mic One")
                   + sourceLine("mic_two", "obs-audio lower case")
            << 2 << QStringList({"Mic One", "obs-audio lower case"}) << QStringList({"mic_one", "mic_two"})
            << QStringList{"[AC]: audio[ 0 ]:  \"OBS-Audio Capture\"",
                           " -- NOT USEABLE!",
                           "[AC]: audio[ 0 ]:  \"Mic One\"",
                           "[AC]: audio[ 0 ]: path:  \"mic_one\"",
                           "[AC]: audio[ 1 ]:  \"obs-audio lower case\"",
                           "[AC]: audio[ 1 ]: path:  \"mic_two\""};
        // Devices exist but none is usable: the count is 0 and a closing line follows, unlike the
        // case with no sources.
        QTest::newRow("only excluded microphones")
            << true << feed + sourceLine("obs", "OBS-Audio") << 0 << QStringList() << QStringList()
            << QStringList{"[AC]: audio[ 0 ]:  \"OBS-Audio\"", " -- NOT USEABLE!",
                           "[AC]: No useable capture devices"};
        // With only monitors the listing returns -1 and logs the enumerator line, so "no devices"
        // stays distinct from "none usable".
        QTest::newRow("no source but monitors")
            << true << feed << -1 << QStringList() << QStringList()
            << QStringList{"[AC]: can't enable CreateClassEnumerator enumerator"};
        QTest::newRow("stand-in playback devices are skipped without a line")
            << false
            << sinkLine("wave", "Default WaveOut Device") + sinkLine("one", "Speaker One")
                   + sinkLine("ds", "DirectSound: Speakers") + sinkLine("dsd", "Default DirectSound Device 2")
                   + sinkLine("two", "DirectSound Speakers")
            << 2 << QStringList({"Speaker One", "DirectSound Speakers"}) << QStringList({"one", "two"})
            << QStringList{"[AC]: audioPlay[ 0 ]:  \"Speaker One\"", "[AC]: audioPlay[ 0 ]: path:  \"one\"",
                           "[AC]: audioPlay[ 1 ]:  \"DirectSound Speakers\"",
                           "[AC]: audioPlay[ 1 ]: path:  \"two\""};
        QTest::newRow("only stand-in playback devices")
            << false << sinkLine("wave", "Default WaveOut Device") << 0 << QStringList() << QStringList()
            << QStringList();
        // An empty script starts a server without sinks, which gives -1, just as a microphone list
        // with no sources does.
        QTest::newRow("no sink") << false << QString() << -1 << QStringList() << QStringList()
                                 << QStringList{"[AC]: can't enable CreateClassEnumerator enumerator"};
    }

    void listsDevices()
    {
        QFETCH(bool, microphones);
        QFETCH(QString, script);
        QFETCH(int, count);
        QFETCH(QStringList, names);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, lines);
        PrivatePulse pulse;
        QVERIFY(pulse.start(script));
        AppController controller;

        // The lists are appended to, never cleared.
        QStringList gotNames{"kept"}, gotPaths{"kept"};
        // Created after the controller, so the captured lines begin with the listing call.
        LogCapture log;
        if (microphones)
            QCOMPARE(controller.listInAudioDevices(gotNames, gotPaths), count);
        else
            QCOMPARE(controller.listOutAudioDevices(&gotNames, &gotPaths), count);
        // The "kept" entry shows that earlier content stays and the new devices follow it.
        QCOMPARE(gotNames, QStringList{"kept"} + names);
        QCOMPARE(gotPaths, QStringList{"kept"} + paths);
        QCOMPARE(deviceLines(log), lines);
        QVERIFY(log.contains(microphones ? "[AC]: listInAudioDevices" : "[AC]: listOutAudioDevices"));
        if (!microphones) {
            // Without lists only the count is asked for.
            QCOMPARE(controller.listOutAudioDevices(), count);
            // A name list alone is filled again, so the names now appear twice after "kept".
            QCOMPARE(controller.listOutAudioDevices(&gotNames), count);
            QCOMPARE(gotNames, QStringList{"kept"} + names + names);
        }
    }

    void unreachableServerListsNothing()
    {
        QTemporaryDir dir;
        AppController controller;
        // Set after the controller is built, so only the listing calls meet an address where no
        // socket exists.
        qputenv("PULSE_SERVER", ("unix:" + dir.filePath("absent")).toUtf8());
        QStringList names, paths;
        LogCapture log;
        QCOMPARE(controller.listInAudioDevices(names, paths), 0);
        QCOMPARE(controller.listOutAudioDevices(&names, &paths), 0);
        QVERIFY(names.isEmpty() && paths.isEmpty());
        // Each of the two calls logs one connection failure and returns 0, not the -1 of a
        // reachable server without devices.
        QCOMPARE(deviceLines(log),
                 QStringList({"[AC]: Failed to initialize COM", "[AC]: Failed to initialize COM"}));
    }

    void updateMikeList_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("mics");
        QTest::addColumn<int>("expected");

        const QString two = feedLine() + sourceLine("mic_a", "Mic A") + sourceLine("mic_b", "Mic B");
        // The "audiodev" setting names Mic B, which sits at index 1 of the fresh list.
        QTest::newRow("the chosen microphone") << two << "Mic B" << 0 << QStringList({"Mic A", "Mic B"}) << 1;
        // An unknown name falls back to index 0. Since 0 is already current, no index signal is
        // expected.
        QTest::newRow("unknown name, first already current") << two << "Gone" << 0
                                                              << QStringList({"Mic A", "Mic B"}) << 0;
        QTest::newRow("unknown name selects the first") << two << "Gone" << 1 << QStringList({"Mic A", "Mic B"})
                                                         << 0;
        // Lower-case "mic b" does not match "Mic B", so the first microphone is chosen.
        QTest::newRow("names match exactly") << two << "mic b" << 1 << QStringList({"Mic A", "Mic B"}) << 0;
        // With an empty list the old index 1 is kept, even though it is past the end.
        QTest::newRow("no microphone keeps the index") << feedLine() << "Mic A" << 1 << QStringList() << 1;
    }

    void updateMikeList()
    {
        QFETCH(QString, script);
        QFETCH(QString, chosen);
        QFETCH(int, current);
        QFETCH(QStringList, mics);
        QFETCH(int, expected);
        PrivatePulse pulse;
        QVERIFY(pulse.start(script));
        // Written before the controller is built, so its microphone choice sees this name.
        SettingsManager::instance()->writeSetting(QStringLiteral("audiodev"), chosen);
        AppController controller;
        // The stale entries show that updateMikeList replaces the lists, whereas
        // listInAudioDevices appends to them.
        controller.adevs = QStringList({"stale"});
        controller.adev_addrs = QStringList({"stale"});
        controller.currentMic = current;

        QStringList order;
        // The signals are recorded in the order they are emitted: the model first, then the
        // black-hole status, then the index, but only when the index changes.
        connect(&controller, &AppController::micsModelChanged, this,
                [&](const QStringList &list) { order << "mics:" + list.join(','); });
        connect(&controller, &AppController::blackHoleStatusChanged, this, [&] { order << "blackHole"; });
        connect(&controller, &AppController::currentMicChanged, this,
                [&](int index) { order << "current:" + QString::number(index); });
        controller.updateMikeList();

        // Example: chosen "Gone" with current 1 expects "mics:Mic A,Mic B", "blackHole",
        // "current:0".
        QStringList expectedOrder{"mics:" + mics.join(','), "blackHole"};
        if (expected != current)
            expectedOrder << "current:" + QString::number(expected);
        QCOMPARE(order, expectedOrder);
        QCOMPARE(controller.adevs, mics);
        // Paths are only counted here; their values are the servers' own names.
        QCOMPARE(controller.adev_addrs.size(), mics.size());
        QCOMPARE(controller.currentMic, expected);
    }

    void microphoneLossIsNoticedOnce()
    {
        PrivatePulse pulse;
        QVERIFY(pulse.start(feedLine()));
        // Loaded after start rather than in the script, so the module's index can unload it and
        // load it again.
        const QStringList micArgs{"module-remap-source", "master=feed.monitor", "source_name=mic_one",
                                  "source_properties=device.description=MicOne"};
        QString module = pulse.loadModule(micArgs);
        QVERIFY(!module.isEmpty());

        LogCapture log;
        AppController controller;
        // Built after the capture, so placeholder lines from here on are visible to the recorder.
        NoticeRecorder notices(controller, log);
        // Wired as the controller's start-up wires it.
        QStringList names, paths;
        // Seeds the previous count as start-up does, so the first event compares 1 with 0.
        controller.m_lastMicCount = controller.listInAudioDevices(names, paths);
        controller.micWatcher = new MicDeviceWatcher(&controller);
        // Queued, so the handler runs from the event loop that the QTRY_ macros spin.
        connect(controller.micWatcher, &MicDeviceWatcher::devicesChanged, &controller,
                &AppController::handleMicDeviceChange, Qt::QueuedConnection);
        QVERIFY(controller.micWatcher->start());
        // Unloading before the subscription exists would produce no event to handle.
        QTRY_VERIFY(controller.micWatcher->isSubscribed());
        QCOMPARE(controller.m_lastMicCount, 1);

        // Two rounds show that each loss warns once, not only the first loss.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(!pulse.pactl({"unload-module", module}).isNull());
            // Waits for the queued handler to recount; the model empties in the same handling.
            QTRY_COMPARE(controller.m_lastMicCount, 0);
            QTRY_VERIFY(controller.adevs.isEmpty());
            // Every event that follows finds no microphone either, and stays
            // silent.
            controller.handleMicDeviceChange();
            // Exactly one warning despite the extra call, because 0 found after 0 raises nothing.
            QVERIFY(notices.check({{Common::MsgWarning, QStringLiteral("No Microphone detected")}}));

            module = pulse.loadModule(micArgs);
            QVERIFY(!module.isEmpty());
            // The returning microphone is listed by its description and raises no notice.
            QTRY_COMPARE(controller.adevs, QStringList{"MicOne"});
            QCOMPARE(controller.m_lastMicCount, 1);
            QVERIFY(notices.check({}));
        }
        // Each handling logs its previous and current counts. These two lines prove that both
        // directions were handled.
        QVERIFY(log.contains("[AC]: handleMicDeviceChange prevN= 1 curN= 0"));
        QVERIFY(log.contains("[AC]: handleMicDeviceChange prevN= 0 curN= 1"));
    }

    void playbackDeviceChange_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("previous");
        QTest::addColumn<bool>("availableBefore");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("notice");

        const QString one = sinkLine("one", "Speaker One");
        // An empty script means no sink, so the count falls from 1 to 0 with a warning.
        QTest::newRow("the last device goes") << QString() << 1 << true << 0 << true;
        QTest::newRow("stand-ins count as none") << sinkLine("wave", "Default WaveOut Device") << 2 << true << 0
                                                 << true;
        // 0 after 0 stays silent here, unlike the camera case below.
        QTest::newRow("still none") << QString() << 0 << false << 0 << false;
        // -1 means no count was taken yet, so a first count of 0 is silent.
        QTest::newRow("not counted before") << QString() << -1 << true << 0 << false;
        QTest::newRow("a device comes") << one << 0 << false << 1 << false;
        // Dropping to 1 keeps playback available and raises nothing.
        QTest::newRow("one of two goes") << one << 2 << true << 1 << false;
    }

    void playbackDeviceChange()
    {
        QFETCH(QString, script);
        QFETCH(int, previous);
        QFETCH(bool, availableBefore);
        QFETCH(int, count);
        QFETCH(bool, notice);
        PrivatePulse pulse;
        QVERIFY(pulse.start(script));
        LogCapture log;
        AppController controller;
        NoticeRecorder notices(controller, log);
        // The state the handler compares the new count against.
        controller.m_lastPlaybackCount = previous;
        controller.hasPlaybackAudioDevices = availableBefore;
        QSignalSpy available(&controller, &AppController::hasPlaybackAudioDevicesChanged);

        controller.handlePlaybackDeviceChange();
        QCOMPARE(controller.m_lastPlaybackCount, count);
        QCOMPARE(controller.hasPlaybackAudioDevices, count != 0);
        // The availability signal fires only when availability flips, and it carries the new
        // value.
        if (availableBefore != (count != 0)) {
            QCOMPARE(available.count(), 1);
            QCOMPARE(available[0][0].toBool(), count != 0);
        } else {
            QCOMPARE(available.count(), 0);
        }
        QList<QPair<Common::MsgType, QString>> expected;
        if (notice)
            expected.append({Common::MsgWarning, QStringLiteral("No Playback Device detected")});
        QVERIFY(notices.check(expected));
    }

    void refreshPlaybackDevices_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("countBefore");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("available");

        const QString two = sinkLine("one", "Speaker One") + sinkLine("two", "Speaker Two");
        // -1 means uncounted, so it is replaced by the real count of 2.
        QTest::newRow("first count") << two << -1 << 2 << true;
        // A count already taken is kept, even 7 with two sinks, while availability still follows
        // the real devices.
        QTest::newRow("counted once only") << two << 7 << 7 << true;
        QTest::newRow("none counts as 0") << QString() << -1 << 0 << false;
        // With no sinks, the 3 is kept and availability becomes false.
        QTest::newRow("none, counted before") << QString() << 3 << 3 << false;
    }

    void refreshPlaybackDevices()
    {
        QFETCH(QString, script);
        QFETCH(int, countBefore);
        QFETCH(int, count);
        QFETCH(bool, available);
        PrivatePulse pulse;
        QVERIFY(pulse.start(script));
        LogCapture log;
        AppController controller;
        // The constructor counts once.
        QCOMPARE(controller.hasPlaybackAudioDevices, available);
        // Every row with sinks has two, so the constructor's count is 2 or 0.
        QCOMPARE(controller.m_lastPlaybackCount, available ? 2 : 0);

        NoticeRecorder notices(controller, log);
        controller.m_lastPlaybackCount = countBefore;
        // Inverted so that the refresh has to flip it back and emit once.
        controller.hasPlaybackAudioDevices = !available;
        QSignalSpy changed(&controller, &AppController::hasPlaybackAudioDevicesChanged);
        controller.refreshPlaybackDevices();
        QCOMPARE(controller.m_lastPlaybackCount, count);
        QCOMPARE(controller.hasPlaybackAudioDevices, available);
        QCOMPARE(changed.count(), 1);
        // A second refresh with nothing changed emits nothing.
        controller.refreshPlaybackDevices();
        QCOMPARE(changed.count(), 1);
        // Neither refresh raises a notice, even with no device at all.
        QVERIFY(notices.check({}));
    }

    void updateAsysList_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<bool>("announced");

        QTest::newRow("ordinary devices") << sinkLine("one", "Speaker One") << QStringList{"Speaker One"} << false;
        // "BlackHole 2ch" among the sinks makes the signal carry true.
        QTest::newRow("BlackHole 2ch") << sinkLine("one", "Speaker One") + sinkLine("bh", "BlackHole 2ch")
                                       << QStringList({"Speaker One", "BlackHole 2ch"}) << true;
        QTest::newRow("BlackHole 16ch") << sinkLine("bh", "BlackHole 16ch") << QStringList{"BlackHole 16ch"}
                                        << true;
        // Only the exact names count; a suffix or a bare "BlackHole" does not.
        QTest::newRow("other BlackHole names") << sinkLine("bh", "BlackHole 2ch x") + sinkLine("b", "BlackHole")
                                               << QStringList({"BlackHole 2ch x", "BlackHole"}) << false;
        QTest::newRow("none") << QString() << QStringList() << false;
    }

    void updateAsysList()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, devices);
        QFETCH(bool, announced);
        PrivatePulse pulse;
        QVERIFY(pulse.start(script));
        AppController controller;
        controller.asysdevs = QStringList{"stale"};
        controller.asysdev_addrs = QStringList{"stale"};
        const bool property = controller.hasPlaybackAudioDevices;
        QSignalSpy changed(&controller, &AppController::hasPlaybackAudioDevicesChanged);
        controller.updateAsysList();
        QCOMPARE(controller.asysdevs, devices);
        QCOMPARE(controller.asysdev_addrs.size(), devices.size());
        // In every row, even with no sinks, there is one emission, and its argument is the
        // BlackHole result rather than the availability property.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toBool(), announced);
        // Its readers read the property again; it is not changed here.
        QCOMPARE(controller.hasPlaybackAudioDevices, property);
    }

    void cameraChangeWithoutCameras_data()
    {
        QTest::addColumn<int>("previous");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<int>("currentWebcam");

        // A first count of none is silent and leaves the stale current index 2 in place.
        QTest::newRow("first count stays silent") << -1 << false << 2;
        // Unlike playback, none after none warns again and clears the selection to -1.
        QTest::newRow("still none is noticed again") << 0 << true << -1;
        QTest::newRow("the cameras went") << 2 << true << -1;
    }

    void cameraChangeWithoutCameras()
    {
        QFETCH(int, previous);
        QFETCH(bool, notice);
        QFETCH(int, currentWebcam);
        // Real cameras would make the count non-zero, so these rows only hold on a machine without
        // any.
        if (!QMediaDevices::videoInputs().isEmpty())
            QSKIP("this machine has cameras");
        LogCapture log;
        AppController controller;
        // The handler reaches the webcam model through the UI controller, so one is installed with
        // stale entries.
        controller.uiController.reset(new UIController(&controller, nullptr));
        controller.uiController->setWebcamsModel(QStringList({"Old A", "Old B", "Old C"}));
        controller.uiController->setCurrentWebcam(2);
        NoticeRecorder notices(controller, log);
        controller.m_lastCamCount = previous;

        controller.handleCamDeviceChange();
        // The count is stored even when the notice is skipped.
        QCOMPARE(controller.m_lastCamCount, 0);
        QCOMPARE(controller.uiController->getWebcamsModel(), QStringList());
        QCOMPARE(controller.uiController->getCurrentWebcam(), currentWebcam);
        QList<QPair<Common::MsgType, QString>> expected;
        if (notice)
            expected.append({Common::MsgWarning, QStringLiteral("No Webcam detected")});
        QVERIFY(notices.check(expected));

        // The list refill finds none either and selects no webcam.
        controller.uiController->setCurrentWebcam(1);
        controller.updateCameraListAndCurrentCameraIndex();
        QCOMPARE(controller.uiController->getCurrentWebcam(), -1);
    }

    void toggleCamera_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("lowMemory");
        QTest::addColumn<bool>("mutedAfter");
        QTest::addColumn<bool>("notice");

        // Turning the camera on with 149 MiB free is refused with a storage notice. Turning it off
        // does not depend on memory.
        QTest::newRow("on with 149 MiB is refused") << true << true << true << true;
        QTest::newRow("on with enough memory") << true << false << false << false;
        QTest::newRow("off with 149 MiB is allowed") << false << true << true << false;
        QTest::newRow("off") << false << false << true << false;
    }

    void toggleCamera()
    {
        QFETCH(bool, muted);
        QFETCH(bool, lowMemory);
        QFETCH(bool, mutedAfter);
        QFETCH(bool, notice);
        LogCapture log;
        AppController controller;
        NoticeRecorder notices(controller, log);
        SettingsManager::instance()->setMuteCamera(muted);
        QTemporaryDir dir;
        QFile file(dir.filePath("meminfo"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 152576 kB is 149 MiB, below the 150 MiB limit; 4000000 kB is far above it.
        file.write(lowMemory ? "MemTotal: 8000000 kB\nMemAvailable: 152576 kB\n"
                             : "MemTotal: 8000000 kB\nMemAvailable: 4000000 kB\n");
        file.close();
        // The controller reads meminfo under this root, so the written file decides the low-memory
        // rule.
        platform::setProcRoot(dir.path());

        controller.toggleCamera();
        QCOMPARE(SettingsManager::instance()->muteCamera(), mutedAfter);
        QList<QPair<Common::MsgType, QString>> expected;
        if (notice)
            expected.append({Common::MsgStorage, QStringLiteral("Not enough RAM to enable webcam. Need > 150 MB.")});
        QVERIFY(notices.check(expected));
    }

    void pollingFollowsTheSourcesWhileRecording_data()
    {
        QTest::addColumn<Common::VideoRecordingState>("state");
        QTest::addColumn<bool>("muteAudio");
        QTest::addColumn<bool>("noSystemSound");
        QTest::addColumn<bool>("polling");
        QTest::addColumn<bool>("pollingAfter");
        QTest::addColumn<int>("meterAfter");

        using S = Common::VideoRecordingState;
        // While recording, both sources off stops polling and zeroes both meters, with one signal
        // each.
        QTest::newRow("both off while recording") << S::Recording << true << true << true << false << 0;
        // Either source on starts polling if it was stopped and leaves the meters alone.
        QTest::newRow("microphone on") << S::Recording << false << true << false << true << 40;
        QTest::newRow("system sound on") << S::Recording << true << false << false << true << 40;
        QTest::newRow("both on, already polling") << S::Recording << false << false << true << true << 40;
        // Outside Recording nothing changes, whatever the settings.
        QTest::newRow("idle is left alone") << S::Idle << true << true << true << true << 40;
        QTest::newRow("busy is left alone") << S::Busy << false << false << false << false << 40;
    }

    void pollingFollowsTheSourcesWhileRecording()
    {
        QFETCH(Common::VideoRecordingState, state);
        QFETCH(bool, muteAudio);
        QFETCH(bool, noSystemSound);
        QFETCH(bool, polling);
        QFETCH(bool, pollingAfter);
        QFETCH(int, meterAfter);
        AppController controller;
        SettingsManager::instance()->setMuteAudio(muteAudio);
        // The systemSounds setting holds true when system sound is off, as toggleSys shows by
        // muting to the same value.
        SettingsManager::instance()->setSystemSounds(noSystemSound);
        controller.videoState = state;
        controller.micLevel = 40;
        controller.sysLevel = 40;
        controller.levelPollTimer.setInterval(50);
        if (polling)
            controller.levelPollTimer.start();
        QSignalSpy mic(&controller, &AppController::micLevelChanged);
        QSignalSpy sys(&controller, &AppController::sysLevelChanged);

        controller.stopLevelPollingIfMuted();
        QCOMPARE(controller.levelPollTimer.isActive(), pollingAfter);
        QCOMPARE(controller.micLevel, meterAfter);
        QCOMPARE(controller.sysLevel, meterAfter);
        // Meters already at 40 emit nothing; zeroing emits once per meter.
        QCOMPARE(mic.count(), meterAfter == 40 ? 0 : 1);
        QCOMPARE(sys.count(), meterAfter == 40 ? 0 : 1);
        // Zero meters stay silent.
        controller.stopLevelPollingIfMuted();
        QCOMPARE(mic.count(), meterAfter == 40 ? 0 : 1);
        controller.videoState = Common::VideoRecordingState::Idle;
    }

    void toggleSysSwitchesTheRecorder_data()
    {
        QTest::addColumn<bool>("noSystemSound");
        QTest::addColumn<bool>("muteAudio");
        QTest::addColumn<bool>("pollingAfter");

        // toggleSys flips the setting. With both sources then off, polling stops; otherwise it
        // keeps running.
        QTest::newRow("system sound off, microphone off") << false << true << false;
        QTest::newRow("system sound on, microphone off") << true << true << true;
        QTest::newRow("system sound off, microphone on") << false << false << true;
    }

    void toggleSysSwitchesTheRecorder()
    {
        QFETCH(bool, noSystemSound);
        QFETCH(bool, muteAudio);
        QFETCH(bool, pollingAfter);
        AppController controller;
        ffmpegMux recorder;
        // coder points at an object on this stack and is set back to nullptr before the test ends.
        controller.coder = &recorder;
        SettingsManager::instance()->setMuteAudio(muteAudio);
        SettingsManager::instance()->setSystemSounds(noSystemSound);
        controller.videoState = Common::VideoRecordingState::Recording;
        controller.levelPollTimer.setInterval(50);
        controller.levelPollTimer.start();

        controller.toggleSys();
        QCOMPARE(SettingsManager::instance()->systemSounds(), !noSystemSound);
        // The new mute reaches both the mux flag and its system-audio loopback.
        QCOMPARE(recorder.sysMute.load(), !noSystemSound);
        QCOMPARE(recorder.asys->mute.load(), !noSystemSound);
        QCOMPARE(controller.levelPollTimer.isActive(), pollingAfter);
        controller.videoState = Common::VideoRecordingState::Idle;
        controller.coder = nullptr;
    }

    void mikeLevel()
    {
        AppController controller;
        ffmpegMux recorder;
        controller.coder = &recorder;
        LogCapture log;
        // The level goes to the mux, to its microphone capture and to the "audio_level" setting,
        // and it is read back through getMikeLevel.
        controller.setMikeLevel(120);
        QCOMPARE(recorder.micLevel.load(), 120);
        QCOMPARE(recorder.arec->volume.load(), 120);
        QCOMPARE(SettingsManager::instance()->readSettingInt("audio_level"), 120);
        QCOMPARE(controller.getMikeLevel(), 120);
        QVERIFY(log.contains("[AC]: setMikeLevel  VOL: 120"));
        QVERIFY(log.contains("[AC]: getMikeLevel  VOL: 120"));

        controller.setMute(true);
        QVERIFY(recorder.micMute.load());
        QVERIFY(log.contains("[AC]: setMute  mute: true"));
        controller.setSys(true);
        QVERIFY(recorder.sysMute.load());
        controller.coder = nullptr;
    }

    void currentMicName_data()
    {
        QTest::addColumn<QStringList>("mics");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << QStringList({"A", "B"}) << 0 << "A";
        QTest::newRow("last") << QStringList({"A", "B"}) << 1 << "B";
        // Indices outside the list give an empty name rather than failing.
        QTest::newRow("past the end") << QStringList({"A", "B"}) << 2 << "";
        QTest::newRow("no microphones") << QStringList() << 0 << "";
        QTest::newRow("negative") << QStringList({"A"}) << -1 << "";
    }

    void currentMicName()
    {
        QFETCH(QStringList, mics);
        QFETCH(int, current);
        QFETCH(QString, expected);
        AppController controller;
        controller.adevs = mics;
        controller.currentMic = current;
        QCOMPARE(controller.currentMicName(), expected);
    }

    void lowMemory_data()
    {
        QTest::addColumn<QString>("meminfo");
        QTest::addColumn<bool>("low");
        // 150 MiB is 153600 kB.
        QTest::newRow("149 MiB") << "MemTotal: 8000000 kB\nMemAvailable: 152576 kB\n" << true;
        // 153599 kB is one below 153600 and still low, so the limit is strict.
        QTest::newRow("one kB short") << "MemTotal: 8000000 kB\nMemAvailable: 153599 kB\n" << true;
        QTest::newRow("exactly 150 MiB") << "MemTotal: 8000000 kB\nMemAvailable: 153600 kB\n" << false;
        QTest::newRow("plenty") << "MemTotal: 8000000 kB\nMemAvailable: 4000000 kB\n" << false;
        // Without a MemAvailable line, memory counts as low.
        QTest::newRow("unreadable counts as low") << "MemTotal: 8000000 kB\n" << true;
    }

    void lowMemory()
    {
        QFETCH(QString, meminfo);
        QFETCH(bool, low);
        AppController controller;
        QTemporaryDir dir;
        QFile file(dir.filePath("meminfo"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(meminfo.toUtf8());
        file.close();
        platform::setProcRoot(dir.path());
        QCOMPARE(controller.isLowMemory(), low);
    }
};

int main(int argc, char **argv)
{
    // Done before QApplication and before any use of the settings, so the store starts in the
    // temporary folder.
    useFreshSettingsFolder();
    QApplication app(argc, argv);
    TestControllerDevices test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_controller_devices.moc"
