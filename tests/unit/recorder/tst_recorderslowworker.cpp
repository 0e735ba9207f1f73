// A worker that does not end in time at the stop is terminated. Where it
// stands when that happens is not its choice: here it is in the middle of a
// log line that cannot be written (a slow terminal, a full pipe), the place
// where a termination used to take the whole process down ("terminate called
// without an active exception"). The recording must end, the worker's
// thread must end, and the process must live on.
#include "core/database.h"
#include "recording/ffmpegaudiomixenc.h"
#include "recording/ffmpegmux.h"
#include "recording/ffmpegvideoenc.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The log of the process, and one line at which the thread writing it is
// held until another line is written.
struct LogStall {
    QMutex lock;
    QString at;
    QString until;
    bool stalled = false;
    bool released = false;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};
LogStall g_log;

bool released()
{
    QMutexLocker l(&g_log.lock);
    return g_log.released;
}

void stallingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    bool stallHere = false;
    {
        QMutexLocker l(&g_log.lock);
        g_log.lines << message;
        if (!g_log.until.isEmpty() && message.startsWith(g_log.until))
            g_log.released = true;
        if (!g_log.at.isEmpty() && !g_log.stalled && message.startsWith(g_log.at))
            stallHere = g_log.stalled = true;
    }
    g_log.previous(type, context, message);
    if (stallHere) {
        // The line does not get through until released (at most 60 s).
        const QDeadlineTimer limit(60000);
        while (!released() && !limit.hasExpired())
            QThread::msleep(5);
    }
}

// Threads of this process with this name (as the system shows it: the class
// name, cut to 15 characters).
int threadsNamed(const QString &name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ++count;
    }
    return count;
}

} // namespace

class TestRecorderSlowWorker : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(openCatalogue(dir.path()));
        g_log.previous = qInstallMessageHandler(stallingHandler);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_log.previous);
        closeThreadDatabase();
    }

    void workerHeldInALogLineIsEnded_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("until");
        QTest::addColumn<bool>("stopWhenHeld");
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QStringList>("expected");

        // The recorder gives a worker its time, terminates it, waits 2 s more
        // for it to end and gives it up: the line is released only then, so
        // that the termination surely comes while the worker is inside it.
        QTest::newRow("mixer, flushing its encoder")
            << "[AMIX]: Flushing stream" << "[MUX]: finalizing AMIX takes too long" << false
            << "ffmpegAudioMixE"
            << QStringList{"[MUX]: finalizing AMIX takes too long, terminating thread.",
                           "[MUX]: wait threads result:0x04 == 0?"};
        QTest::newRow("video encoder, flushing its encoder")
            << "[VENC]: Flushing stream" << "[MUX]: finalizing VENC takes too long" << false << "ffmpegVideoEnc"
            << QStringList{"[MUX]: finalizing VENC takes too long, terminating thread.",
                           "[MUX]: wait threads result:0x10 == 0?"};
        // The capture terminates its preview writer after 2 s and gives it
        // up 2 s later; the recording itself ends normally.
        QTest::newRow("preview writer, at its second frame")
            << "[TC]: run processed: 1 " << "[VCAP]: exit" << true << "ffThumbCreator"
            << QStringList{"[VCAP]: waiting for thumbcreator to finish...", "[MUX]: wait threads result:0x00 == 0?"};
    }

    void workerHeldInALogLineIsEnded()
    {
        QFETCH(QString, at);
        QFETCH(QString, until);
        QFETCH(bool, stopWhenHeld);
        QFETCH(QString, thread);
        QFETCH(QStringList, expected);
        {
            QMutexLocker l(&g_log.lock);
            g_log.at = at;
            g_log.until = until;
            g_log.stalled = g_log.released = false;
            g_log.lines.clear();
        }
        const auto held = [] {
            QMutexLocker l(&g_log.lock);
            return g_log.stalled;
        };

        // A recorder that had to terminate a worker refuses later recordings:
        // one recorder per case.
        auto *mux = new ffmpegMux();
        mux->disableSys = true;
        bool started = false, finished = false;
        QList<int> done;
        QObject context;
        connect(mux, &ffmpegMux::recordingStarted, &context, [&] { started = true; });
        connect(mux, &ffmpegMux::recordingDone, &context, [&](int s) { done << s; });
        connect(mux, &QThread::finished, &context, [&] { finished = true; });
        mux->setInputOutput("desktop", "audio=@DEFAULT_SOURCE@", QStringLiteral("%1.mp4").arg(QTest::currentDataTag()),
                            0, dir.path(), 0);
        mux->setCaptureParams(0, 0, 320, 240);
        mux->start(QThread::InheritPriority);
        QVERIFY(QTest::qWaitFor([&] { return started || finished; }, 60000));
        QVERIFY2(!finished, "the recording did not start");
        QVERIFY(QTest::qWaitFor([&] { return (mux->firstPacketWritten && (!stopWhenHeld || held())) || finished; },
                                60000));
        QVERIFY2(!finished, "the recording ended before it was stopped");
        mux->running = 0;

        QVERIFY2(QTest::qWaitFor([&] { return finished; }, 60000), "the recording did not end");
        QVERIFY2(held(), qPrintable(QStringLiteral("no line began with \"%1\"").arg(at)));
        QVERIFY(released());
        QCOMPARE(done, QList<int>{0});
        QStringList lines;
        {
            QMutexLocker l(&g_log.lock);
            lines = g_log.lines;
        }
        for (const QString &line : expected)
            QVERIFY2(lines.contains(line), qPrintable(QStringLiteral("no line \"%1\"").arg(line)));
        // Let go of its line, the worker ends at its next pass.
        QVERIFY2(QTest::qWaitFor([&] { return threadsNamed(thread) == 0; }, 10000),
                 qPrintable(QStringLiteral("the thread %1 still runs").arg(thread)));
        // Its resources stay with it: the recorder is not deleted.
    }
};

QTEST_MAIN(TestRecorderSlowWorker)
#include "tst_recorderslowworker.moc"
