// Faults during a recording, each on an X server of the test's own.
#include "recordingsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

extern "C" {
#include <libavutil/error.h>
}

using namespace rectest;

class TestRecordingFaults : public QObject
{
    Q_OBJECT
private slots:
    void stalledXServerEndsRecording();
    void failedWriteFailsRecording();
};

void TestRecordingFaults::stalledXServerEndsRecording()
{
    // A stalled X server stops the video: the watchdog ends the recording as
    // "video too slow", the capture thread stuck in the X server is
    // terminated within bounds and the file is still finalised. The thread
    // ended where it waited, so the next recording (once the server answers
    // again) starts and gives a whole file.
    PrivateX x;
    QVERIFY2(!x.display().isEmpty(), x.failure().constData());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Watchdogs 1 s after the go and every 3 s after that, instead of 10 s
    // and 20 s (the encoder's first packets come only after its first
    // second or two).
    Recorder rec(recorderArgs(dir.path(), QStringLiteral("--seconds 8 --rect 0,0,320,240 --quality 0 --no-sys "
                                                         "--watchdog-ticks 100,300 --repeat 2 --mic")
                                              .split(' ')
                                              << testMic()),
                 x.environment());
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 15000), qPrintable(rec.log()));
    ::kill(pid_t(x.pid()), SIGSTOP);
    const bool ended = rec.waitForLine(QStringLiteral("SIG recordingFailed"), 20000);
    ::kill(pid_t(x.pid()), SIGCONT);
    QVERIFY2(ended, "the recording did not end while the X server was stalled");

    QVERIFY2(rec.finish(30000), qPrintable(rec.log().right(3000)));
    QCOMPARE(rec.process().exitCode(), 1);
    QStringList sig = rec.sigLines();
    sig.removeIf([](const QString &l) { return l.startsWith(QLatin1String("SIG updateLevelDuration")); });
    QCOMPARE(sig, QStringList({QStringLiteral("SIG recordingStarted 0"), QStringLiteral("SIG recordingDone 0"),
                               QStringLiteral("SIG recordingFailed 0"), QStringLiteral("SIG recordingStarted 0"),
                               QStringLiteral("SIG recordingDone 0")}));
    const QString log = rec.log();
    QVERIFY(log.contains(QLatin1String("[MUX]: Video capture is too slow, ending!\n")));
    QVERIFY(log.contains(QLatin1String("[MUX]: wait threads reason: 0 ... AVG CPU: 0\n")));
    // The capture thread, stuck in the X server, is terminated after its
    // failure time-out (500 ms at this load), and ends.
    QVERIFY2(log.contains(QLatin1String("[MUX]: finalizing VCAP takes too long, terminating thread.\n")),
             qPrintable(log.right(3000)));
    QVERIFY(log.contains(QLatin1String("[MUX]: wait threads result:0x08 == 0?\n")));
    QVERIFY(!log.contains(QLatin1String("did not end after termination")));

    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).finalized, QStringLiteral("true"));
    QString why;
    QCOMPARE(checkContiguous(cat.segments(rows.at(0).id), &why), rows.at(0).size);
    verifyRowWhole(cat, rows.at(1), dir.path());
}

void TestRecordingFaults::failedWriteFailsRecording()
{
    PrivateX x;
    QVERIFY2(!x.display().isEmpty(), x.failure().constData());
    QVERIFY(x.playMovingPicture());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // No file of the recorder may grow beyond 64 KiB: the catalogue fits,
    // the moving picture's fragments do not, and the write of the one that
    // crosses the limit fails (EFBIG instead of the signal). How many
    // fragments that takes depends on the rate the machine grabs at, so the
    // recording is long enough for any rate and ends on the failure.
    Recorder rec(recorderArgs(dir.path(),
                              QStringLiteral("--seconds 120 --rect 0,0,640,360 --quality 0 --no-sys --mic").split(' ')
                                  << testMic()),
                 x.environment(), [] {
                     const rlimit limit{64 * 1024, 64 * 1024};
                     setrlimit(RLIMIT_FSIZE, &limit);
                     signal(SIGXFSZ, SIG_IGN);
                 });
    QVERIFY2(rec.finish(100000), "the recording went on past the file's limit");
    const QStringList sig = rec.sigLines();
    QCOMPARE(rec.process().exitCode(), 1);
    QCOMPARE(sig.count(QStringLiteral("SIG recordingStarted 0")), 1);
    QCOMPARE(sig.mid(sig.size() - 2),
             QStringList({QStringLiteral("SIG recordingDone 0"), QStringLiteral("SIG recordingFailed 2")}));
    QVERIFY2(rec.log().contains(QLatin1String("[MUX]: write_packet write error: ")), qPrintable(rec.log().right(3000)));

    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).finalized, QStringLiteral("false"));
    // The rows name only blocks written whole.
    QString why;
    const qint64 end = checkContiguous(cat.segments(rows.at(0).id), &why);
    QVERIFY2(end >= 0, qPrintable(why));
    QVERIFY(end <= QFileInfo(dir.filePath(QStringLiteral("files/") + rows.at(0).name)).size());
}

QTEST_GUILESS_MAIN(TestRecordingFaults)
#include "tst_recording_faults.moc"
