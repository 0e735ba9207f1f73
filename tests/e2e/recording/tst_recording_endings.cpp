// The process taken away during a recording: termination signals and a lost
// X connection end the recording in order, the file finalised; and the
// driver's --help does not record.
#include "recordingsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace rectest;

class TestRecordingEndings : public QObject
{
    Q_OBJECT
private slots:
    void endedInOrder_data();
    void endedInOrder();
    void helpDoesNotRecord();
};

void TestRecordingEndings::endedInOrder_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("connectDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false << 0 << QStringLiteral("[main]: signal 15 (Terminated) received");
    QTest::newRow("SIGINT") << int(SIGINT) << false << 0 << QStringLiteral("[main]: signal 2 (Interrupt) received");
    QTest::newRow("SIGHUP") << int(SIGHUP) << false << 0 << QStringLiteral("[main]: signal 1 (Hangup) received");
    // The X server goes away under a process connected to it: the platform
    // plugin would end the process while the capture still runs.
    QTest::newRow("display lost") << 0 << true << 1 << QStringLiteral("[main]: ended in order, exiting");
}

void TestRecordingEndings::endedInOrder()
{
    QFETCH(int, signal);
    QFETCH(bool, connectDisplay);
    QFETCH(int, exitCode);
    QFETCH(QString, logLine);
    PrivateX x;
    QVERIFY2(!x.display().isEmpty(), x.failure().constData());
    QVERIFY(x.playMovingPicture());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList extra = QStringLiteral("--seconds 30 --rect 0,0,640,360 --quality 0 --no-sys --mic").split(' ')
        << testMic();
    if (connectDisplay)
        extra << QStringLiteral("-platform") << QStringLiteral("xcb");
    Recorder rec(recorderArgs(dir.path(), extra), x.environment());
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 15000), qPrintable(rec.log()));
    // A few seconds: more than the file's header is on disk.
    QTest::qWait(3000);
    QCOMPARE(rec.process().state(), QProcess::Running);
    if (connectDisplay)
        ::kill(pid_t(x.pid()), SIGKILL);
    else
        ::kill(pid_t(rec.process().processId()), signal);

    QVERIFY2(rec.finish(20000), "the recorder did not end");
    const QString log = rec.log();
    QVERIFY2(rec.process().exitStatus() == QProcess::NormalExit, qPrintable(log.right(3000)));
    QCOMPARE(rec.process().exitCode(), exitCode);
    QVERIFY2(log.contains(logLine), qPrintable(log.right(3000)));
    if (connectDisplay) {
        // Nothing is logged after the end.
        QVERIFY2(log.trimmed().endsWith(logLine), qPrintable(log.right(2000)));
    } else {
        const QStringList sig = rec.sigLines();
        QCOMPARE(sig.last(), QStringLiteral("SIG recordingDone 0"));
        QVERIFY(!sig.join('\n').contains(QLatin1String("recordingFailed")));
    }
    QVERIFY(rec.sawLine(QStringLiteral("FILEID ")));
    verifyOnlyRowFinalised(dir.path());
}

void TestRecordingEndings::helpDoesNotRecord()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess p;
    p.setWorkingDirectory(dir.path());
    e2e::endsWithTheTest(p);
    p.start(recorderPath(), {QStringLiteral("--help")});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.contains(QLatin1String("Usage:")) && out.contains(QLatin1String("--seconds")), qPrintable(out));
    QVERIFY(!out.contains(QLatin1String("SIG ")));
    // Nothing was created where it ran.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestRecordingEndings)
#include "tst_recording_endings.moc"
