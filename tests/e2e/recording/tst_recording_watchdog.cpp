// A stalled X server stops the video: the watchdog ends the recording as
// "video too slow", the stuck capture thread is given up within bounds and
// the file is still finalised. The X server is the test's own, so that the
// stall touches nothing else.
#include "recordingsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace rectest;

class TestRecordingWatchdog : public QObject
{
    Q_OBJECT
private slots:
    void stalledXServerEndsRecording();
};

void TestRecordingWatchdog::stalledXServerEndsRecording()
{
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    QVERIFY(xvfb.waitForStarted(5000));
    QByteArray display;
    for (int i = 0; i < 100 && !display.contains('\n'); ++i) {
        xvfb.waitForReadyRead(100);
        display += xvfb.readAllStandardOutput();
    }
    display = display.trimmed();
    QVERIFY2(!display.isEmpty(), "Xvfb gave no display");
    const auto cleanup = qScopeGuard([&xvfb] {
        ::kill(pid_t(xvfb.processId()), SIGCONT);
        xvfb.kill();
        xvfb.waitForFinished(5000);
    });

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
    const QString mic = qEnvironmentVariable("VELLARO_TEST_MIC", QStringLiteral("@DEFAULT_SOURCE@"));
    // Watchdogs 1 s after the go and every 1 s after that, instead of 10 s and 20 s.
    Recorder rec({QStringLiteral("--files"), dir.filePath(QStringLiteral("files")), QStringLiteral("--db"),
                  dir.filePath(QStringLiteral("db")), QStringLiteral("--seconds"), QStringLiteral("30"),
                  QStringLiteral("--rect"), QStringLiteral("0,0,320,240"), QStringLiteral("--quality"),
                  QStringLiteral("0"), QStringLiteral("--mic"), mic, QStringLiteral("--no-sys"),
                  QStringLiteral("--watchdog-ticks"), QStringLiteral("100,100")},
                 env);
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 15000), qPrintable(rec.log()));
    ::kill(pid_t(xvfb.processId()), SIGSTOP);

    QVERIFY2(rec.finish(20000), "the recording did not end while the X server was stalled");
    QCOMPARE(rec.process().exitCode(), 1);
    const QStringList sig = rec.sigLines();
    QCOMPARE(sig.mid(sig.size() - 2),
             QStringList({QStringLiteral("SIG recordingDone 0"), QStringLiteral("SIG recordingFailed 0")}));
    const QString log = rec.log();
    QVERIFY(log.contains(QLatin1String("[MUX]: Video capture is too slow, ending!\n")));
    QVERIFY(log.contains(QLatin1String("[MUX]: wait threads reason: 0 ... AVG CPU: 0\n")));

    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).finalized, QStringLiteral("true"));
    QString why;
    QCOMPARE(checkContiguous(cat.segments(rows.at(0).id), &why), rows.at(0).size);
}

QTEST_GUILESS_MAIN(TestRecordingWatchdog)
#include "tst_recording_watchdog.moc"
