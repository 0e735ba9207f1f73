// A worker that does not end in time at the stop is terminated. Where it
// stands when that happens is not its choice: here it is in the middle of a
// log line that cannot be written (a slow terminal, a full pipe), the place
// where a termination used to take the whole process down ("terminate called
// without an active exception"). The recording must end, the worker's
// thread must end at its next point that accepts termination (not run on to
// its own end), and the process must live on. A worker that ended so leaves
// the recorder as it was: the next recording gives a whole file. Only one
// still running after its termination makes the recorder refuse recordings.
#include "core/database.h"
#include "recordedstreams.h"
#include "recording/ffmpegaudiomixenc.h"
#include "recording/ffmpegmux.h"
#include "recording/ffmpegvideoenc.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

extern "C" {
#include <libavutil/error.h>
}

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

    QString filesDir() const { return dir.filePath(QStringLiteral("files")); }

    // Starts a recording and stops it once something of it is written and
    // stopWhen() holds; false when it failed to start or ended before.
    // done: the recordingDone values; the recording has ended on true.
    static bool record(ffmpegMux *mux, const QString &dirPath, const QString &name,
                       const std::function<bool()> &stopWhen, QList<int> *done, QList<int> *failed)
    {
        bool started = false, finished = false;
        QObject context;
        connect(mux, &ffmpegMux::recordingStarted, &context, [&] { started = true; });
        connect(mux, &ffmpegMux::recordingDone, &context, [&](int s) { *done << s; });
        connect(mux, &ffmpegMux::recordingFailed, &context, [&](int s) { *failed << s; });
        connect(mux, &QThread::finished, &context, [&] { finished = true; });
        mux->setInputOutput("desktop", "audio=@DEFAULT_SOURCE@", name, 0, dirPath, 0);
        mux->setCaptureParams(0, 0, 320, 240);
        mux->start(QThread::InheritPriority);
        const bool ran = QTest::qWaitFor([&] { return started || finished; }, 60000) && !finished
            && QTest::qWaitFor([&] { return (mux->firstPacketWritten && stopWhen()) || finished; }, 60000)
            && !finished;
        mux->running = 0;
        const bool ended = QTest::qWaitFor([&] { return finished; }, 60000);
        return ran && ended;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(filesDir()));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("db"))));
        QVERIFY(openCatalogue(dir.filePath(QStringLiteral("db"))));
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
        QTest::addColumn<QString>("ownEnd");
        QTest::addColumn<bool>("givenUp");

        // The recorder gives a worker its time and terminates it: the line is
        // released only then, so that the termination surely comes while the
        // worker is inside it.
        QTest::newRow("mixer, flushing its encoder")
            << "[AMIX]: Flushing stream" << "[MUX]: finalizing AMIX takes too long" << false
            << "ffmpegAudioMixE"
            << QStringList{"[MUX]: finalizing AMIX takes too long, terminating thread.",
                           "[MUX]: wait threads result:0x04 == 0?"}
            << "[AMIX]: exit" << false;
        QTest::newRow("video encoder, flushing its encoder")
            << "[VENC]: Flushing stream" << "[MUX]: finalizing VENC takes too long" << false << "ffmpegVideoEnc"
            << QStringList{"[MUX]: finalizing VENC takes too long, terminating thread.",
                           "[MUX]: wait threads result:0x10 == 0?"}
            << "[VENC]: exit" << false;
        // The capture terminates its preview writer after 2 s and gives it
        // up 2 s later; the recording itself ends normally.
        QTest::newRow("preview writer, at its second frame")
            << "[TC]: run processed: 1 " << "[VCAP]: exit" << true << "ffThumbCreator"
            << QStringList{"[VCAP]: waiting for thumbcreator to finish...", "[MUX]: wait threads result:0x00 == 0?"}
            << "[TC]: preview is saved" << false;
        // Released only once the recorder has given it up: a thread that
        // might never come back is never reused.
        QTest::newRow("mixer, still running after its termination")
            << "[AMIX]: Flushing stream" << "[MUX]: finalizing AMIX did not end after termination" << false
            << "ffmpegAudioMixE"
            << QStringList{"[MUX]: finalizing AMIX takes too long, terminating thread.",
                           "[MUX]: finalizing AMIX did not end after termination",
                           "[MUX]: wait threads result:0x04 == 0?"}
            << "[AMIX]: exit" << true;
    }

    void workerHeldInALogLineIsEnded()
    {
        QFETCH(QString, at);
        QFETCH(QString, until);
        QFETCH(bool, stopWhenHeld);
        QFETCH(QString, thread);
        QFETCH(QStringList, expected);
        QFETCH(QString, ownEnd);
        QFETCH(bool, givenUp);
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
        const auto logged = [] {
            QMutexLocker l(&g_log.lock);
            return g_log.lines;
        };

        // A recorder of its own for each case: the last one refuses to record.
        auto *mux = new ffmpegMux();
        mux->disableSys = true;
        QList<int> done, failed;
        QVERIFY2(record(mux, filesDir(), QStringLiteral("%1.mp4").arg(QTest::currentDataTag()),
                        [&] { return !stopWhenHeld || held(); }, &done, &failed),
                 "the recording did not start, or ended before it was stopped");
        QVERIFY2(held(), qPrintable(QStringLiteral("no line began with \"%1\"").arg(at)));
        QVERIFY(released());
        QCOMPARE(done, QList<int>{0});
        QCOMPARE(failed, QList<int>{});
        for (const QString &line : expected)
            QVERIFY2(logged().contains(line), qPrintable(QStringLiteral("no line \"%1\"").arg(line)));
        // Let go of its line, the worker ends at its next pass, where it
        // accepts the termination: it does not run on to its own end.
        QVERIFY2(QTest::qWaitFor([&] { return threadsNamed(thread) == 0; }, 10000),
                 qPrintable(QStringLiteral("the thread %1 still runs").arg(thread)));
        for (const QString &line : logged())
            QVERIFY2(!line.startsWith(ownEnd), qPrintable(QStringLiteral("the worker ran on to its end: ") + line));

        // The next recording with the same recorder.
        {
            QMutexLocker l(&g_log.lock);
            g_log.at.clear();
            g_log.until.clear();
            g_log.lines.clear();
        }
        done.clear();
        // The encoder counts its frames from its creation.
        const quint64 framesBefore = mux->venc->outFrames();
        const QString next = QStringLiteral("%1, next.mp4").arg(QTest::currentDataTag());
        const bool recorded = record(mux, filesDir(), next, [] { return true; }, &done, &failed);
        if (givenUp) {
            // Its resources stay with the worker that was given up: the
            // recorder is not deleted.
            QVERIFY(!recorded);
            QCOMPARE(done, QList<int>{AVERROR(EBUSY)});
            QCOMPARE(failed, QList<int>{2});
            QVERIFY(logged().contains(
                QStringLiteral("[MUX]: a worker of an earlier recording could not be ended, recording refused")));
            return;
        }
        QVERIFY2(recorded, "the next recording did not start, or ended before it was stopped");
        QCOMPARE(done, QList<int>{0});
        QCOMPARE(failed, QList<int>{});
        const QString path = filesDir() + QLatin1Char('/') + next;
        const QList<rectest::StreamInfo> streams = rectest::probeStreams(path);
        QCOMPARE(streams.size(), 2);
        QCOMPARE(quint64(streams.at(0).packets), mux->venc->outFrames() - framesBefore);
        rectest::Catalogue cat(dir.filePath(QStringLiteral("db")));
        bool found = false;
        for (const rectest::Catalogue::FileRow &row : cat.files()) {
            if (row.name != next)
                continue;
            found = true;
            rectest::verifyRowWhole(cat, row, dir.path());
        }
        QVERIFY2(found, qPrintable(next));
        delete mux;
    }
};

QTEST_MAIN(TestRecorderSlowWorker)
#include "tst_recorderslowworker.moc"
