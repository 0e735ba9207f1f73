// The controller's life: the tick, the three-hour timer, suspend and resume
// from logind, quitting during a recording and letting the upload queue go.
#include "controller/appcontroller.h"
#include "controller/nativefilter.h"
#include "core/settingsmanager.h"
#include "fakelogind.h"
#include "lib/hotkey/qhotkey.h"
#include "platform/systemstats.h"
#include "recording/ffmpegmux.h"
#include "tests/fixtures/logcapture.h"
#include "upload/uploadqueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
void writeProcFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
} // namespace

class TestAppControllerLifecycle : public QObject
{
    Q_OBJECT

private:
    FakeLogind *logind = nullptr;

    // A queue in the state a finished pass leaves it in.
    static UploadQueue *idleQueue()
    {
        UploadQueue *queue = UploadQueue::instance();
        queue->setParent(nullptr);
        queue->is_running = 0;
        queue->isRecording = false;
        return queue;
    }

private slots:
    void initTestCase()
    {
        // Nothing here runs an event loop to return from.
        AppController::disarmQuitWatchdog();
        logind = new FakeLogind;
        QVERIFY2(logind->start(), "no private system bus");
    }

    void cleanupTestCase() { delete logind; }

    void averageCpu_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("average");
        QTest::addColumn<int>("cpu");
        QTest::addColumn<int>("expected");
        QTest::newRow("idle recorder") << false << 50 << 80 << 0;
        QTest::newRow("first sample as it is") << true << 0 << 40 << 40;
        QTest::newRow("later samples weigh a quarter") << true << 40 << 80 << 50;
        QTest::newRow("truncated") << true << 41 << 0 << 30;
        QTest::newRow("a zero sample") << true << 0 << 0 << 0;
    }

    void averageCpu()
    {
        QFETCH(bool, started);
        QFETCH(int, average);
        QFETCH(int, cpu);
        QFETCH(int, expected);
        QCOMPARE(AppController::nextAverageCpu(started, average, cpu), expected);
    }

    void tick_data()
    {
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("passRunning");
        QTest::newRow("signed out, queue idle") << false << false << false;
        QTest::newRow("signed in, manual upload") << true << true << false;
        QTest::newRow("pass still running") << true << false << true;
    }

    void tick()
    {
        QFETCH(bool, authenticated);
        QFETCH(bool, manual);
        QFETCH(bool, passRunning);
        SettingsManager::instance()->writeSetting(QStringLiteral("is_authenticated_user"), authenticated);
        AppController controller;
        controller.uploader = idleQueue();
        controller.uploader->is_running = passRunning ? 1 : 0;
        controller.manualUpload = manual;

        // Without an account token the pass ends at once, with nothing to do.
        controller.uploader->setUserCredentials(QString(), QString(), QString());
        QSignalSpy passes(controller.uploader, &UploadQueue::uploadFinished);
        LogCapture log;
        controller.tick();

        const QStringList ticks = log.linesStartingWith(QStringLiteral("[AC]: tick"));
        QCOMPARE(ticks.size(), 1);
        const QRegularExpression line(
            QStringLiteral("^\\[AC\\]: tick (\\d+) s %1 u 0 f %2 avRAM: (\\d+) % CPU: (\\d+) %$")
                .arg(authenticated ? 1 : 0)
                .arg(manual ? 1 : 0));
        const QRegularExpressionMatch match = line.match(ticks.first());
        QVERIFY2(match.hasMatch(), qPrintable(ticks.first()));
        QVERIFY(qAbs(match.captured(1).toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);
        QVERIFY(match.captured(2).toInt() <= 100);
        QVERIFY(match.captured(3).toInt() <= 100);

        QCOMPARE(log.contains(QStringLiteral("[AC]: UploadQueue() still running...")), passRunning);
        QCOMPARE(log.contains(QStringLiteral("[UP]: processQueue")), !passRunning);
        QCOMPARE(passes.size(), passRunning ? 0 : 1);
        if (!passRunning) {
            QCOMPARE(passes.first().first().toInt(), 0);
            QCOMPARE(controller.uploader->is_running, 0);
        }
        // The tick never re-arms itself; the end of a pass does.
        QVERIFY(!controller.tickTimer->isActive());
        controller.uploader->is_running = 0;
    }

    // Every event the controller receives holds the update pass off: while
    // events keep coming the timer never fires; once they stop, it does.
    // Stopped for a recording, it stays stopped whatever arrives.
    void eventsRestartTheUpdateTimer()
    {
        AppController controller;
        QVERIFY(controller.updateTimer->isActive());
        QCOMPARE(controller.updateTimer->interval(), 10800000);
        // The same timer at a length a test can wait for; what the pass does
        // is the tray's test, here only when it would run counts.
        disconnect(controller.updateTimer, &QTimer::timeout, &controller, &AppController::processUpdateFile);
        controller.updateTimer->setInterval(2000);
        controller.updateTimer->start();
        QSignalSpy fired(controller.updateTimer, &QTimer::timeout);
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 3000) { // one and a half intervals
            QCoreApplication::postEvent(&controller, new QEvent(QEvent::User));
            QTest::qWait(100);
        }
        QCOMPARE(fired.count(), 0);
        QVERIFY(controller.updateTimer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 10000);

        controller.updateTimer->stop();
        QCoreApplication::postEvent(&controller, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&controller);
        QVERIFY(!controller.updateTimer->isActive());
    }

    void suspendAndResume()
    {
        AppController controller;
        NativeFilter filter(&controller);
        controller.uploader = idleQueue();
        controller.tickTimer->setSingleShot(true);
        controller.tickTimer->start(100000);

        LogCapture log;
        // A resume without a suspend only logs.
        logind->prepareForSleep(false);
        QTRY_COMPARE(log.linesStartingWith(QStringLiteral("[AC]: resumePower")).size(), 1);
        QVERIFY(controller.awake);
        QCOMPARE(controller.tickTimer->interval(), 100000);

        logind->prepareForSleep(true);
        QTRY_VERIFY(!controller.awake);
        QVERIFY(!controller.tickTimer->isActive());
        // A second suspend finds the controller asleep and only logs.
        logind->prepareForSleep(true);
        QTRY_COMPARE(log.linesStartingWith(QStringLiteral("[AC]: suspendPower")).size(), 2);

        logind->prepareForSleep(false);
        QTRY_VERIFY(controller.awake);
        QVERIFY(controller.tickTimer->isActive());
        QCOMPARE(controller.tickTimer->interval(), 5000);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: suspendPower")),
                 QStringList({"[AC]: suspendPower", "[AC]: suspendPower"}));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: resumePower")),
                 QStringList({"[AC]: resumePower", "[AC]: resumePower"}));
        // Idle: nothing was asked of the recording.
        QVERIFY(log.linesStartingWith(QStringLiteral("[AC]: toggleRecording")).isEmpty());
    }

    void suspendDuringRecording()
    {
        AppController controller;
        NativeFilter filter(&controller);
        controller.uploader = idleQueue();
        logind->inhibits.clear();

        // While recording, a suspend waits for the file to be finalised.
        emit controller.videoStateChanged(Common::VideoRecordingState::Recording);
        QTRY_COMPARE(logind->inhibits.size(), 1);
        QCOMPARE(logind->inhibits.first().at(0), QStringLiteral("sleep"));
        QCOMPARE(logind->inhibits.first().at(3), QStringLiteral("delay"));
        controller.uploader->isRecording = true;

        LogCapture log;
        logind->prepareForSleep(true);
        QTRY_VERIFY(!controller.awake);
        // The stop comes a moment later, from the event loop.
        QTRY_VERIFY(!log.linesStartingWith(QStringLiteral("[AC]: toggleRecording")).isEmpty());
        QVERIFY(!logind->lastInhibitorReleased());

        // Once the recording is over the suspend may go on.
        emit controller.videoStateChanged(Common::VideoRecordingState::Idle);
        QTRY_VERIFY(logind->lastInhibitorReleased());
        controller.uploader->isRecording = false;
        logind->prepareForSleep(false);
        QTRY_VERIFY(controller.awake);
    }

    void quitDuringRecordingStopsItFirst()
    {
        AppController controller;
        controller.uploader = idleQueue();
        controller.uploader->isRecording = true;

        LogCapture log;
        controller.quit();
        QVERIFY(!controller.quitRequested);
        QVERIFY(controller.hotkey);
        QVERIFY(!log.linesStartingWith(QStringLiteral("[AC]: toggleRecording")).isEmpty());
        // Asking again while waiting changes nothing.
        controller.quit();
        QVERIFY(!controller.quitRequested);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: quit")),
                 QStringList({"[AC]: quit accept close: false", "[AC]: quit accept close: false"}));

        // The end of the recording lets the quit go on, once.
        ffmpegMux coder;
        controller.coder = &coder;
        QVERIFY(connect(&coder, SIGNAL(recordingDone(int)), &controller, SLOT(continueQuitAfterRecording())));
        controller.uploader->isRecording = false;
        controller.tickTimer->start(100000);
        emit coder.recordingDone(0);
        QVERIFY(controller.quitRequested);
        QVERIFY(!controller.hotkey);
        QVERIFY(!controller.tickTimer->isActive());
        emit coder.recordingDone(0);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: quit")).size(), 2);
        controller.coder = nullptr;
    }

    // The recorder's CPU average over processor samples with known loads:
    // nothing while the recorder is idle, the first sample of a recording as
    // it is, later ones weighing a quarter.
    void tickAveragesTheRecorderLoad()
    {
        QTemporaryDir proc;
        QVERIFY(proc.isValid());
        platform::setProcRoot(proc.path());
        auto back = qScopeGuard([] { platform::setProcRoot(QStringLiteral("/proc")); });
        writeProcFile(proc.filePath("meminfo"),
                      "MemTotal:       16000000 kB\nMemFree:         8000000 kB\nMemAvailable:    8000000 kB\n");
        // user nice system idle iowait irq softirq steal guest guest_nice
        const QString stat = proc.filePath("stat");
        writeProcFile(stat, "cpu  100 0 100 800 0 0 0 0 0 0\n");

        AppController controller;
        ffmpegMux coder;
        controller.coder = &coder;
        coder.averageCpu = 77;
        controller.tick();
        QCOMPARE(coder.averageCpu.load(), 0); // idle recorder: no average

        coder.started = 1;
        LogCapture log;
        writeProcFile(stat, "cpu  350 0 350 1300 0 0 0 0 0 0\n"); // idle 500 of 1000
        controller.tick();
        QCOMPARE(coder.averageCpu.load(), 50);
        writeProcFile(stat, "cpu  475 0 475 2050 0 0 0 0 0 0\n"); // idle 750 of 1000
        controller.tick();
        QCOMPARE(coder.averageCpu.load(), 43); // (25 + 3 * 50) / 4
        const QStringList ticks = log.linesStartingWith(QStringLiteral("[AC]: tick"));
        QCOMPARE(ticks.size(), 2);
        QVERIFY2(ticks.at(0).endsWith(QLatin1String(" avRAM: 50 % CPU: 50 %")), qPrintable(ticks.at(0)));
        QVERIFY2(ticks.at(1).endsWith(QLatin1String(" avRAM: 50 % CPU: 25 %")), qPrintable(ticks.at(1)));
        controller.coder = nullptr;
    }

    void wakeUpOpensSettings_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("opened");
        QTest::newRow("the wake-up text") << QStringLiteral("Wake up!") << 1;
        QTest::newRow("other case") << QStringLiteral("wake up!") << 0;
        QTest::newRow("trailing blank") << QStringLiteral("Wake up! ") << 0;
        QTest::newRow("empty") << QString() << 0;
    }

    void wakeUpOpensSettings()
    {
        QFETCH(QString, message);
        QFETCH(int, opened);
        AppController controller;
        // Before the UI exists the message is only logged.
        controller.GotMsgFromAnotherInstance(message);
        controller.uiController.reset(new UIController(&controller, nullptr));
        QSignalSpy settings(controller.uiController.data(), &UIController::showSettingsSignal);
        LogCapture log;
        controller.GotMsgFromAnotherInstance(message);
        QCOMPARE(settings.size(), opened);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")),
                 QStringList({QStringLiteral("[AC]:  got msg \"%1\" from another instance").arg(message)}));
    }

    void destructionLetsTheQueueGo()
    {
        QPointer<UploadQueue> queue = idleQueue();
        LogCapture log;
        {
            AppController controller;
            controller.uploader = queue;
            queue->setParent(&controller);
            queue->is_running = 1;
            connect(queue, &UploadQueue::uploadFinished, &controller, &AppController::uploadFinished);
        }
        QVERIFY(queue);
        QCOMPARE(queue.data(), UploadQueue::instance());
        QVERIFY(!queue->parent());
        QCOMPARE(queue->is_running, 0);
        const QStringList lines = log.linesStartingWith(QStringLiteral("[AC]:"));
        const int end = lines.indexOf(QStringLiteral("[AC]: ~AppController"));
        QVERIFY(end >= 0);
        QCOMPARE(lines.value(end + 1), QStringLiteral("[AC]: wait uploader thread..."));
        // Nothing of the controller hears the queue any more.
        log.clear();
        emit queue->uploadFinished(0);
        QVERIFY(log.linesStartingWith(QStringLiteral("[AC]:")).isEmpty());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestAppControllerLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appcontroller_lifecycle.moc"
