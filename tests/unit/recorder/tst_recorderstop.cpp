// What a recording keeps at its stop when something around it is slow: the
// application's own thread busy for longer than the workers take to end, or
// a sound server that answers late or not at all. The file keeps everything
// the encoders made, and the next recording starts and records normally.
//
// A sound server of the test's own, whose microphone plays a tone without a
// break and delivers at once, as a device does (a sink's monitor, not a
// sine source: that one hands over its sound two seconds at a time); the
// system sound records its silent output.
#include "core/database.h"
#include "privatepulse.h"
#include "recordedstreams.h"
#include "recording/ffmpegmux.h"
#include "recording/ffmpegvideoenc.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace rectest;

namespace {

// The tone counts as heard in a 100 ms window from this mean level on (full
// scale 1.0; silence is 0, the tone far above it).
constexpr double kHeard = 0.02;

QStringList signalsSeen(Recorder &rec)
{
    return rec.sigLines().filter(QRegularExpression(QStringLiteral("^SIG (?!updateLevelDuration)")));
}

} // namespace

class TestRecorderStop : public QObject
{
    Q_OBJECT

    PrivatePulse pulse;

private slots:
    void initTestCase()
    {
        QVERIFY(pulse.start(QStringLiteral("load-module module-null-sink sink_name=out\n"
                                           "load-module module-null-sink sink_name=micfeed\n"
                                           "load-module module-sine sink=micfeed frequency=440\n"
                                           "load-module module-remap-source master=micfeed.monitor source_name=mic\n"
                                           "set-default-sink out\nset-default-source mic\n")));
    }

    void cleanupTestCase() { pulse.setStalled(false); }

    void busyGuiThreadAtTheStop();
    void soundServerLateAtTheStop_data();
    void soundServerLateAtTheStop();
};

// The recorder's signals and its stop come from this thread, as from the
// application's: after the stop it does nothing at all until the recording
// has ended. Every picture packet the encoder made is in the file, and the
// sound runs, heard, to the end of the picture.
void TestRecorderStop::busyGuiThreadAtTheStop()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("files"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("db"))));
    QVERIFY(openCatalogue(dir.filePath(QStringLiteral("db"))));
    {
        ffmpegMux mux;
        bool started = false;
        QList<int> done, failed;
        QObject context;
        connect(&mux, &ffmpegMux::recordingStarted, &context, [&] { started = true; });
        connect(&mux, &ffmpegMux::recordingDone, &context, [&](int s) { done << s; });
        connect(&mux, &ffmpegMux::recordingFailed, &context, [&](int s) { failed << s; });
        mux.setInputOutput("desktop", "audio=mic", QStringLiteral("busy.mp4"), 0, dir.filePath(QStringLiteral("files")),
                           0);
        mux.setCaptureParams(0, 0, 320, 240);
        mux.start(QThread::InheritPriority);
        QVERIFY(QTest::qWaitFor([&] { return started || mux.isFinished(); }, 60000));
        QVERIFY2(started, "the recording did not start");
        QTest::qWait(2000);

        mux.running = 0;
        // Busy: no event of this thread is handled until the recording ends.
        QVERIFY2(mux.wait(60000), "the recording did not end");
        QVERIFY(QTest::qWaitFor([&] { return !done.isEmpty(); }, 5000));
        QCOMPARE(done, QList<int>{0});
        QCOMPARE(failed, QList<int>{});

        const QString path = dir.filePath(QStringLiteral("files/busy.mp4"));
        const QList<StreamInfo> streams = probeStreams(path);
        QCOMPARE(streams.size(), 2);
        // A new recorder: its encoder counts from zero.
        QCOMPARE(quint64(streams.at(0).packets), mux.venc->outFrames());
        QVERIFY2(std::abs(streams.at(1).end - streams.at(0).end) < 0.1,
                 qPrintable(QStringLiteral("sound ends at %1 s, picture at %2 s")
                                .arg(streams.at(1).end)
                                .arg(streams.at(0).end)));
        // The last half second, to the last whole window.
        const QList<double> levels = soundLevels(path, 100);
        QVERIFY(levels.size() > 5);
        for (qsizetype i = levels.size() - 5; i < levels.size(); ++i)
            QVERIFY2(levels[i] >= kHeard,
                     qPrintable(QStringLiteral("silence %1 ms before the end: %2")
                                    .arg((levels.size() - i) * 100)
                                    .arg(levels[i])));
    }
    closeThreadDatabase();
    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 1);
    verifyRowWhole(cat, rows.first(), dir.path());
}

void TestRecorderStop::soundServerLateAtTheStop_data()
{
    QTest::addColumn<QString>("answersAt");
    // The server answers again once the microphone has stopped waiting for
    // the sound up to the stop: it ends at its next pass.
    QTest::newRow("late") << "[ACAP]: the sound up to the stop did not come in time";
    // It answers only after every worker has ended: none of them waits on it
    // past its time, each ends at its next pass, and the next recording has
    // its microphone again.
    QTest::newRow("stuck") << "[MUX]: wait threads result:";
}

// Two recordings in a row; the server stops answering a second into the
// first and across its stop. No worker is terminated: what waits on the
// server waits a bounded time and then ends as it does at any stop.
void TestRecorderStop::soundServerLateAtTheStop()
{
    QFETCH(QString, answersAt);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder rec(recorderArgs(dir.path(), {QStringLiteral("--name"), QStringLiteral("rec.mp4"), QStringLiteral("--rect"),
                                           QStringLiteral("0,0,320,240"), QStringLiteral("--seconds"),
                                           QStringLiteral("3"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                           QStringLiteral("--mic"), QStringLiteral("mic"), QStringLiteral("--sys")}));
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 30000), qPrintable(rec.log()));
    QTest::qWait(1000);
    pulse.setStalled(true);
    const bool answered = QTest::qWaitFor([&] { return rec.log().contains(answersAt); }, 30000);
    pulse.setStalled(false);
    QVERIFY2(answered, qPrintable(rec.log()));
    QVERIFY2(rec.finish(60000), qPrintable(rec.log()));
    const QString log = rec.log();
    QCOMPARE(signalsSeen(rec), QStringList({"SIG recordingStarted 0", "SIG recordingDone 0", "SIG recordingStarted 0",
                                            "SIG recordingDone 0"}));
    QCOMPARE(rec.process().exitCode(), 0);
    QVERIFY2(!log.contains(QLatin1String("terminating thread")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("[MUX]: wait threads result:0x00 == 0?")), qPrintable(log));

    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 2);
    for (const Catalogue::FileRow &row : rows) {
        verifyRowWhole(cat, row, dir.path());
        if (QTest::currentTestFailed())
            return;
        compareLengths(dir.filePath(QStringLiteral("files/") + row.name));
        if (QTest::currentTestFailed())
            return;
    }
    // The second recording hears its microphone through its last second.
    const QList<double> levels = soundLevels(dir.filePath(QStringLiteral("files/") + rows.at(1).name), 100);
    QVERIFY(levels.size() > 10);
    for (qsizetype i = levels.size() - 10; i < levels.size(); ++i)
        QVERIFY2(levels[i] >= kHeard, qPrintable(QStringLiteral("silence at %1 ms: %2").arg(i * 100).arg(levels[i])));
}

QTEST_MAIN(TestRecorderStop)
#include "tst_recorderstop.moc"
