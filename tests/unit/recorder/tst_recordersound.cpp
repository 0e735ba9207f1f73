// The sound of real recordings through the headless driver: a recording
// without any sound input gets a silent track, and a sound server that goes
// away during the recording leaves silence to the end, with a notice.
#include "privatepulse.h"
#include "recordedstreams.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace rectest;

namespace {

// The driver's arguments for one recording "rec.mp4" of a small area.
QStringList driverArgs(const QString &dir, const QStringList &extra)
{
    return recorderArgs(dir, QStringList{QStringLiteral("--name"), QStringLiteral("rec.mp4"), QStringLiteral("--rect"),
                                         QStringLiteral("0,0,320,240")}
                                 + extra);
}

QStringList signalsSeen(Recorder &rec)
{
    return rec.sigLines().filter(QRegularExpression(QStringLiteral("^SIG (?!updateLevelDuration)")));
}

} // namespace

class TestRecorderSound : public QObject
{
    Q_OBJECT
private slots:
    void withoutSoundInputs_data();
    void withoutSoundInputs();
    void soundServerGoesAway();
};

void TestRecorderSound::withoutSoundInputs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("noServer");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no microphone, system sound off")
        << QStringList{QStringLiteral("--no-mic"), QStringLiteral("--no-sys")} << false
        << QStringList{QStringLiteral("SIG recordingStarted 0"), QStringLiteral("SIG recordingDone 0")};
    // No server: the system sound is reported lost before the recording.
    QTest::newRow("no sound server, no microphone") << QStringList{QStringLiteral("--no-mic")} << true
        << QStringList{QStringLiteral("SIG AudioPopup 1 <h1>WARNING: System Sound Recording is DISABLED!</h1>"),
                       QStringLiteral("SIG recordingStarted 0"), QStringLiteral("SIG recordingDone 0")};
    // The microphone cannot be opened either: the recording goes on without
    // it, as after a failed device.
    QTest::newRow("no sound server") << QStringList() << true
        << QStringList{QStringLiteral("SIG AudioPopup 1 <h1>WARNING: System Sound Recording is DISABLED!</h1>"),
                       QStringLiteral("SIG recordingAudioFails 1"), QStringLiteral("SIG recordingStarted 0"),
                       QStringLiteral("SIG recordingDone 0")};
}

void TestRecorderSound::withoutSoundInputs()
{
    QFETCH(QStringList, args);
    QFETCH(bool, noServer);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (noServer)
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("none")));
    Recorder rec(driverArgs(dir.path(), QStringList{QStringLiteral("--seconds"), QStringLiteral("2")} + args), env);
    QVERIFY2(rec.finish(60000), qPrintable(rec.log()));
    QCOMPARE(signalsSeen(rec), expected);
    QCOMPARE(rec.process().exitCode(), 0);
    compareLengths(dir.filePath(QStringLiteral("files/rec.mp4")));
}

void TestRecorderSound::soundServerGoesAway()
{
    // Microphone and system sound from a server of the test's own, which is
    // killed in the middle of the recording.
    PrivatePulse pulse;
    QVERIFY(pulse.start(QStringLiteral("load-module module-null-sink sink_name=out\n"
                                       "load-module module-null-source source_name=mic\n"
                                       "set-default-sink out\nset-default-source mic\n")));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder rec(driverArgs(dir.path(), QStringList{QStringLiteral("--seconds"), QStringLiteral("4"),
                                                    QStringLiteral("--mic"), QStringLiteral("mic"),
                                                    QStringLiteral("--sys")}));
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 20000), qPrintable(rec.log()));
    QTest::qWait(1000);
    pulse.kill();
    QVERIFY2(rec.finish(60000), qPrintable(rec.log()));
    QCOMPARE(signalsSeen(rec), QStringList({"SIG recordingStarted 0", "SIG recordingAudioFails 1",
                                            "SIG recordingDone 0"}));
    QCOMPARE(rec.process().exitCode(), 0);
    compareLengths(dir.filePath(QStringLiteral("files/rec.mp4")));
}

QTEST_GUILESS_MAIN(TestRecorderSound)
#include "tst_recordersound.moc"
