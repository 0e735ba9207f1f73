// The sound of real recordings through the headless driver: a recording
// without any sound input gets a silent track, a sound server that goes away
// during the recording leaves silence to the end, with a notice, and one that
// stalls for seconds leaves each input's sound at its place afterwards.
#include "privatepulse.h"
#include "recordedstreams.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QProcess>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <cstring>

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

// Where a tone of that frequency sets in (seconds), looked at 5 ms at a
// time: the first window of each stretch where it is heard after a quiet
// one. Windows of 20 ms, so that a tone's start is found to within 5 ms.
QList<double> toneStarts(const QList<qint16> &s, double freq)
{
    QList<double> starts;
    bool heard = true;
    for (qsizetype i = 0; i + 160 <= s.size(); i += 40) {
        const bool now = toneLevel(s, i, 160, freq) > 0.05;
        if (now && !heard)
            starts << (i + 160) / 8000.0;
        heard = now;
    }
    return starts;
}

} // namespace

class TestRecorderSound : public QObject
{
    Q_OBJECT
private slots:
    void withoutSoundInputs_data();
    void withoutSoundInputs();
    void soundServerGoesAway();
    void soundServerStalls();
    void killedKeepsItsSound();
    void microphoneOfLongLatencyRunsToTheStop();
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

// The sound server is held still for 3.5 s in the middle of a recording.
// One beep reaches both inputs at the same moment before the stall and one
// after it: the microphone hears the output's right channel, so in the
// recording's left channel the output's 440 Hz is the system sound and the
// 1000 Hz is the microphone. Each beep is together in the file; the server
// hands over what it took during the stall as it can, and where it dropped
// sound there is silence in its place. A tone played once the recording has
// stopped is nowhere in it.
void TestRecorderSound::soundServerStalls()
{
    PrivatePulse pulse;
    QVERIFY(pulse.start(QStringLiteral(
        "load-module module-null-sink sink_name=out\n"
        "load-module module-remap-source master=out.monitor source_name=mic channels=2 "
        "master_channel_map=front-right,front-right channel_map=front-left,front-right\n"
        "set-default-sink out\nset-default-source mic\n")));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString beep = dir.filePath(QStringLiteral("beep.wav"));
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-r"),
                                      QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"),
                                      QStringLiteral("-b"), QStringLiteral("16"), beep, QStringLiteral("synth"),
                                      QStringLiteral("0.3"), QStringLiteral("sine"), QStringLiteral("440"),
                                      QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                                      QStringLiteral("0.5")});
    QVERIFY(sox.waitForFinished(10000) && sox.exitCode() == 0);
    const auto playBeep = [&] {
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=out"), beep});
        QVERIFY(player.waitForFinished(10000));
    };

    Recorder rec(driverArgs(dir.path(), QStringList{QStringLiteral("--seconds"), QStringLiteral("60"),
                                                    QStringLiteral("--mic"), QStringLiteral("mic"),
                                                    QStringLiteral("--sys")}));
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 20000), qPrintable(rec.log()));
    QTest::qWait(1500);
    playBeep();
    QTest::qWait(700);
    pulse.setStalled(true);
    QTest::qWait(3500);
    pulse.setStalled(false);
    QTest::qWait(1500);
    playBeep();
    QTest::qWait(700);
    ::kill(pid_t(rec.process().processId()), SIGTERM);
    // The stop has been taken once the recorder finishes: what is played
    // from then on was taken after it.
    QVERIFY2(QTest::qWaitFor([&] { return rec.log().contains(QLatin1String("[MUX]: finalize threads...")); }, 20000),
             qPrintable(rec.log()));
    QProcess after;
    pulse.startTone(&after, 2500, 2, QStringLiteral("out"));
    QVERIFY2(rec.finish(60000), qPrintable(rec.log()));
    after.waitForFinished(10000);
    QCOMPARE(rec.process().exitCode(), 0);
    const QString path = dir.filePath(QStringLiteral("files/rec.mp4"));
    compareLengths(path);

    const QList<qint16> left = channelSamples(path, 0);
    const QList<double> system = toneStarts(left, 440);
    const QList<double> mic = toneStarts(left, 1000);
    const QString found = QStringLiteral("system sound's beeps at %1 s, the microphone's at %2 s")
                              .arg(QStringList([&] {
                                       QStringList t;
                                       for (double v : system)
                                           t << QString::number(v, 'f', 3);
                                       return t;
                                   }()).join(' '),
                                   QStringList([&] {
                                       QStringList t;
                                       for (double v : mic)
                                           t << QString::number(v, 'f', 3);
                                       return t;
                                   }()).join(' '));
    QVERIFY2(system.size() == 2 && mic.size() == 2, qPrintable(found));
    for (int i = 0; i < 2; ++i)
        QVERIFY2(std::abs(system[i] - mic[i]) <= 0.1, qPrintable(found));
    // Nothing of the tone played after the stop, in either channel.
    for (int channel = 0; channel < 2; ++channel) {
        const QList<qint16> samples = channel == 0 ? left : channelSamples(path, 1);
        for (qsizetype i = 0; i + 160 <= samples.size(); i += 80)
            QVERIFY2(toneLevel(samples, i, 160, 2500) < 0.02,
                     qPrintable(QStringLiteral("the tone played after the stop is heard at %1 s").arg(i / 8000.0)));
    }
}

// A recording killed in the middle keeps its sound as far as its picture
// goes: the sound's packets go into the file as they are made, with the
// picture's, not at the stop. The microphone plays a tone without a break.
void TestRecorderSound::killedKeepsItsSound()
{
    PrivatePulse pulse;
    QVERIFY(pulse.start(QStringLiteral("load-module module-null-sink sink_name=out\n"
                                       "load-module module-sine-source source_name=mic frequency=440 rate=44100\n"
                                       "set-default-sink out\nset-default-source mic\n")));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder rec(driverArgs(dir.path(), QStringList{QStringLiteral("--seconds"), QStringLiteral("60"),
                                                    QStringLiteral("--mic"), QStringLiteral("mic"),
                                                    QStringLiteral("--sys")}));
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 20000), qPrintable(rec.log()));
    // A fragment is written once the next one begins, every 2 to 5 s.
    QTest::qWait(9000);
    QCOMPARE(rec.process().state(), QProcess::Running);
    ::kill(pid_t(rec.process().processId()), SIGKILL);
    QVERIFY(rec.finish(10000));
    QCOMPARE(rec.process().exitStatus(), QProcess::CrashExit);

    const QString path = dir.filePath(QStringLiteral("files/rec.mp4"));
    const QList<StreamInfo> streams = probeStreams(path);
    QCOMPARE(streams.size(), 2);
    QVERIFY2(streams.at(0).end >= 2.0 && streams.at(1).end >= streams.at(0).end - 0.3,
             qPrintable(QStringLiteral("sound to %1 s, picture to %2 s").arg(streams.at(1).end).arg(streams.at(0).end)));
    // Heard all along, bar its first moments.
    const QList<double> levels = soundLevels(path, 100);
    QVERIFY(levels.size() > 10);
    for (qsizetype i = 5; i < levels.size(); ++i)
        QVERIFY2(levels[i] >= 0.02, qPrintable(QStringLiteral("silence at %1 ms: %2").arg(i * 100).arg(levels[i])));
}

// A microphone whose source hands its sound over two seconds at a time, as
// late as the server says its latency is (the server's own test source), and
// no system sound: the sound taken up to the stop comes up to two seconds
// after it, and the recording holds it to its end. The stop is sent just
// after one of the source's deliveries, as far as can be from the next.
void TestRecorderSound::microphoneOfLongLatencyRunsToTheStop()
{
    PrivatePulse pulse;
    QVERIFY(pulse.start(QStringLiteral("load-module module-null-sink sink_name=out\n"
                                       "load-module module-sine-source source_name=mic frequency=440 rate=44100\n"
                                       "set-default-sink out\nset-default-source mic\n")));
    // A reader of its own tells when the source delivers: each delivery
    // comes after a pause of the source's latency.
    QProcess reader;
    reader.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("mic"), QStringLiteral("--raw"),
                                           QStringLiteral("--latency-msec=10")});
    QVERIFY(reader.waitForStarted(10000));
    QElapsedTimer sinceData;
    int deliveries = 0;
    connect(&reader, &QProcess::readyReadStandardOutput, &reader, [&] {
        reader.readAllStandardOutput();
        if (!sinceData.isValid() || sinceData.elapsed() > 1000)
            ++deliveries;
        sinceData.start();
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder rec(driverArgs(dir.path(), QStringList{QStringLiteral("--seconds"), QStringLiteral("60"),
                                                    QStringLiteral("--mic"), QStringLiteral("mic"),
                                                    QStringLiteral("--no-sys")}));
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 20000), qPrintable(rec.log()));
    // A little after the source's third delivery from here (the first may
    // have come already, unseen while the start was awaited).
    const int seen = deliveries;
    QVERIFY2(QTest::qWaitFor([&] { return deliveries >= seen + 3; }, 20000), "the source delivers nothing");
    QTest::qWait(300);
    ::kill(pid_t(rec.process().processId()), SIGTERM);
    QVERIFY2(rec.finish(60000), qPrintable(rec.log()));
    reader.kill();
    reader.waitForFinished(5000);
    QCOMPARE(rec.process().exitCode(), 0);
    const QString path = dir.filePath(QStringLiteral("files/rec.mp4"));
    compareLengths(path);
    const QList<double> levels = soundLevels(path, 100);
    QVERIFY2(levels.size() > 20, qPrintable(QString::number(levels.size())));
    const QStringList ends = rec.log().split(QLatin1Char('\n')).filter(QStringLiteral("[AMIX]: input 0 ends at"));
    for (qsizetype i = levels.size() - 10; i < levels.size(); ++i)
        QVERIFY2(levels[i] >= 0.02, qPrintable(QStringLiteral("silence %1 ms before the end: %2 (%3)")
                                                    .arg((levels.size() - i) * 100)
                                                    .arg(levels[i])
                                                    .arg(ends.join(QLatin1Char(' ')))));
}

QTEST_GUILESS_MAIN(TestRecorderSound)
#include "tst_recordersound.moc"
