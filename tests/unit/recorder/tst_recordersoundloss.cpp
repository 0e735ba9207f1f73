// Real recordings in the test's own process whose sound server takes a sound
// input away: the server dies while a read holds a piece of its sound, the
// chosen microphone is unplugged, or the only "microphone" there is would be
// the monitor of an output. The input ends, silence takes its place, the
// stop takes its usual course and the next recording records.
//
// A sound server of the test's own plays a 1000 Hz tone into the output (the
// system sound) and a 440 Hz tone into the microphone's feed.
#include "core/database.h"
#include "privatepulse.h"
#include "recordedstreams.h"
#include "platform/pulseconnection.h"
#include "recording/ffmpegaudiocap.h"
#include "recording/ffmpegmux.h"
#include "recording/wasapiaudioloopback.h"
#include "tests/fixtures/logcapture.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <csignal>
#include <optional>

using namespace rectest;

namespace {

const QString kOutput = QStringLiteral("load-module module-null-sink sink_name=out\n"
                                       "load-module module-sine sink=out frequency=1000\n"
                                       "set-default-sink out\n");
const QString kMicFeed = QStringLiteral("load-module module-null-sink sink_name=micfeed\n"
                                        "load-module module-sine sink=micfeed frequency=440\n");
const QStringList kMicModule{QStringLiteral("module-remap-source"), QStringLiteral("master=micfeed.monitor"),
                             QStringLiteral("source_name=mic")};
const QString kMic = kMicModule.join(QLatin1Char(' ')).prepend(QStringLiteral("load-module ")) + QStringLiteral("\n");

// The server is killed the moment a stream of this name holds sound it read.
QByteArray g_heldBy;
std::atomic<qint64> g_victim{0};
std::atomic<bool> g_killed{false};

// Dead: gone, or a zombie whose sockets the system has closed.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    const qsizetype close = s.lastIndexOf(')');
    return close < 0 || s.mid(close + 2, 1) == "Z";
}

void killWhileHeld(const char *stream)
{
    if (g_heldBy != stream)
        return;
    const qint64 pid = g_victim.exchange(0);
    if (pid <= 0)
        return;
    ::kill(pid_t(pid), SIGKILL);
    const QDeadlineTimer limit(5000);
    while (!processEnded(pid) && !limit.hasExpired())
        QThread::msleep(1);
    g_killed = true;
}

// One recording of a small area of the screen.
class Recording
{
public:
    Recording(ffmpegMux &mux, const QString &files, const QString &name, const char *mic) : m_mux(mux)
    {
        QObject::connect(&mux, &ffmpegMux::recordingStarted, &m_context, [this] { started = true; });
        QObject::connect(&mux, &ffmpegMux::recordingDone, &m_context, [this](int s) { done << s; });
        QObject::connect(&mux, &ffmpegMux::recordingFailed, &m_context, [this](int s) { failed << s; });
        QObject::connect(&mux, &ffmpegMux::recordingAudioFails, &m_context, [this](int s) { audioFails << s; });
        QObject::connect(&mux, &QThread::finished, &m_context, [this] { finished = true; });
        mux.setInputOutput("desktop", mic, name, 0, files, 0);
        mux.setCaptureParams(0, 0, 320, 240);
        mux.start(QThread::InheritPriority);
    }
    ~Recording() { stop(); }

    bool waitStarted() { return QTest::qWaitFor([this] { return started || finished; }, 60000) && started; }
    // Seconds of the file at this moment.
    double fileSeconds() const
    {
        return double(QDateTime::currentMSecsSinceEpoch() - m_mux.startTimeMs) / 1000.0;
    }
    bool stop()
    {
        m_mux.running = 0;
        return QTest::qWaitFor([this] { return finished; }, 60000);
    }

    bool started = false, finished = false;
    QList<int> done, failed, audioFails;

private:
    ffmpegMux &m_mux;
    QObject m_context;
};

// The tone's level in each 100 ms of a file from `from` to `to` seconds.
QList<double> levelsOf(const QList<qint16> &s, double freq, double from, double to)
{
    QList<double> levels;
    for (qsizetype i = qsizetype(from * 8000); i + 800 <= qsizetype(to * 8000) && i + 800 <= s.size(); i += 800)
        levels << toneLevel(s, i, 800, freq);
    return levels;
}

QString listed(const QList<double> &values)
{
    QStringList t;
    for (double v : values)
        t << QString::number(v, 'f', 3);
    return t.join(QLatin1Char(' '));
}

} // namespace

class TestRecorderSoundLoss : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString files() const { return dir.filePath(QStringLiteral("files")); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(files()));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("db"))));
        QVERIFY(openCatalogue(dir.filePath(QStringLiteral("db"))));
        platform::setFragmentHeldHook(killWhileHeld);
    }
    void cleanupTestCase()
    {
        platform::setFragmentHeldHook(nullptr);
        closeThreadDatabase();
    }

    void serverKilledWhileAReadHoldsSound_data();
    void serverKilledWhileAReadHoldsSound();
    void unpluggedMicrophoneLeavesSilence();
    void monitorIsNeverTheMicrophone_data();
    void monitorIsNeverTheMicrophone();
};

void TestRecorderSoundLoss::serverKilledWhileAReadHoldsSound_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("newServer");
    QTest::newRow("microphone, no server after") << QByteArray("Microphone") << false;
    QTest::newRow("microphone, a new server") << QByteArray("Microphone") << true;
    QTest::newRow("system sound, a new server") << QByteArray("System sound") << true;
}

// The server dies while a capture holds a piece of the sound it read: the
// library frees what the dead connection shared only once every piece is
// released, so a capture that called into the connection before releasing
// its piece waited for ever.
void TestRecorderSoundLoss::serverKilledWhileAReadHoldsSound()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, newServer);
    std::optional<PrivatePulse> pulse(std::in_place);
    QVERIFY(pulse->start(kOutput + kMicFeed + kMic + QStringLiteral("set-default-source mic\n")));
    const QString first = QStringLiteral("killed-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '-');
    ffmpegMux mux;
    LogCapture log;
    {
        Recording rec(mux, files(), first, "audio=mic");
        QVERIFY2(rec.waitStarted(), qPrintable(log.lines().join('\n')));
        QTest::qWait(1000);
        g_killed = false;
        g_heldBy = stream;
        g_victim = pulse->pid();
        QVERIFY2(QTest::qWaitFor([] { return g_killed.load(); }, 20000), "no read held sound of the stream");
        pulse->kill();
        pulse.reset();
        if (newServer) {
            pulse.emplace();
            QVERIFY(pulse->start(kOutput + kMicFeed + kMic + QStringLiteral("set-default-source mic\n")));
        }
        // Both inputs end; silence takes their place, and the user is told.
        const QStringList lost{
            QStringLiteral("[MUX]: microphone capture ended during the recording, going on with silence"),
            QStringLiteral("[MUX]: system sound capture ended during the recording, going on with silence")};
        QVERIFY2(QTest::qWaitFor([&] { return log.contains(lost[0]) && log.contains(lost[1]); }, 10000),
                 qPrintable(log.linesStartingWith(QStringLiteral("[MUX]")).join('\n')));
        QTest::qWait(1000);
        QVERIFY(rec.stop());
        QCOMPARE(rec.done, QList<int>{0});
        QCOMPARE(rec.failed, QList<int>{});
        QCOMPARE(rec.audioFails, QList<int>{1});
    }
    QVERIFY2(log.firstLineHolding({QStringLiteral("terminating thread"), QStringLiteral(" is late")}).isEmpty(),
             qPrintable(log.firstLineHolding({QStringLiteral("terminating thread"), QStringLiteral(" is late")})));
    QVERIFY(log.contains(QStringLiteral("[MUX]: wait threads result:0x00 == 0?")));
    compareLengths(QDir(files()).filePath(first));
    if (QTest::currentTestFailed())
        return;

    // The next recording records, with the new server's sound when there
    // is one.
    const QString second = QStringLiteral("next-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '-');
    log.clear();
    {
        Recording rec(mux, files(), second, "audio=mic");
        QVERIFY2(rec.waitStarted(), qPrintable(log.lines().join('\n')));
        if (newServer) {
            QVERIFY2(QTest::qWaitFor([&] { return mux.arec->level > 0.01 && mux.asys->level > 0.01; }, 10000),
                     qPrintable(QStringLiteral("levels: microphone %1, system sound %2")
                                    .arg(mux.arec->level.load())
                                    .arg(mux.asys->level.load())));
        }
        QTest::qWait(1500);
        QVERIFY(rec.stop());
        QCOMPARE(rec.done, QList<int>{0});
        QCOMPARE(rec.failed, QList<int>{});
    }
    compareLengths(QDir(files()).filePath(second));
}

// The microphone's source is unloaded mid-recording: the recording does not
// follow the server to another source (here the output's monitor, or the
// microphone's own feed); the microphone's place is silence from then on.
void TestRecorderSoundLoss::unpluggedMicrophoneLeavesSilence()
{
    PrivatePulse pulse;
    QVERIFY(pulse.start(kOutput + kMicFeed));
    const QString module = pulse.loadModule(kMicModule);
    QVERIFY(!module.isEmpty());
    QVERIFY(!pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")}).isNull());
    ffmpegMux mux;
    LogCapture log;
    const QString name = QStringLiteral("unplugged.mp4");
    double unpluggedAt = 0;
    {
        Recording rec(mux, files(), name, "audio=mic");
        QVERIFY2(rec.waitStarted(), qPrintable(log.lines().join('\n')));
        QVERIFY(QTest::qWaitFor([&] { return mux.arec->level > 0.01; }, 10000));
        QTest::qWait(1500);
        unpluggedAt = rec.fileSeconds();
        QVERIFY(!pulse.pactl({QStringLiteral("unload-module"), module}).isNull());
        QVERIFY2(QTest::qWaitFor([&] { return mux.arec->isFinished(); }, 10000),
                 "the microphone's capture goes on after its source was unloaded");
        // Its meter hears nothing any more.
        QCOMPARE(mux.arec->level.load(), 0.0);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return log.contains(QStringLiteral(
                             "[MUX]: microphone capture ended during the recording, going on with silence"));
                     },
                     10000),
                 qPrintable(log.linesStartingWith(QStringLiteral("[MUX]")).join('\n')));
        QTest::qWait(2500);
        QVERIFY(rec.stop());
        QCOMPARE(rec.done, QList<int>{0});
        QCOMPARE(rec.audioFails, QList<int>{1});
    }
    QVERIFY(!mux.asys->isRunning());
    const QString path = QDir(files()).filePath(name);
    compareLengths(path);
    const QList<qint16> samples = channelSamples(path, 0);
    const double end = double(samples.size()) / 8000;
    // The microphone is heard before, and not after (its last block may
    // reach a little past the moment the source went).
    const QList<double> micBefore = levelsOf(samples, 440, unpluggedAt - 1.0, unpluggedAt - 0.2);
    const QList<double> micAfter = levelsOf(samples, 440, unpluggedAt + 0.5, end - 0.1);
    const QList<double> sysBefore = levelsOf(samples, 1000, unpluggedAt - 1.0, unpluggedAt - 0.2);
    const QList<double> sysAfter = levelsOf(samples, 1000, unpluggedAt + 0.5, end - 0.1);
    const QString found = QStringLiteral("unplugged at %1 s; 440 Hz before: %2, after: %3; 1000 Hz before: %4, after: %5")
                              .arg(unpluggedAt)
                              .arg(listed(micBefore), listed(micAfter), listed(sysBefore), listed(sysAfter));
    QVERIFY2(!micBefore.isEmpty() && !micAfter.isEmpty(), qPrintable(found));
    for (double v : micBefore)
        QVERIFY2(v > 0.05, qPrintable(found));
    for (double v : micAfter)
        QVERIFY2(v < 0.01, qPrintable(found));
    // The system sound once, as loud as before.
    const double reference = sysBefore.value(sysBefore.size() / 2);
    for (double v : sysAfter)
        QVERIFY2(std::abs(v - reference) < 0.25 * reference, qPrintable(found));
}

void TestRecorderSoundLoss::monitorIsNeverTheMicrophone_data()
{
    QTest::addColumn<QByteArray>("mic");
    // No microphone at all: the server's default source is the output's
    // monitor.
    QTest::newRow("default") << QByteArray("audio=@DEFAULT_SOURCE@");
    QTest::newRow("named") << QByteArray("audio=out.monitor");
}

// The monitor of an output is the system sound: recorded as the microphone
// too, the file would hold the system sound twice.
void TestRecorderSoundLoss::monitorIsNeverTheMicrophone()
{
    QFETCH(QByteArray, mic);
    PrivatePulse pulse;
    QVERIFY(pulse.start(kOutput));
    ffmpegMux mux;
    LogCapture log;
    Recording rec(mux, files(), QStringLiteral("monitor-%1.mp4").arg(QTest::currentDataTag()), mic.constData());
    QVERIFY2(rec.waitStarted(), qPrintable(log.lines().join('\n')));
    QVERIFY(QTest::qWaitFor([&] { return mux.asys->level > 0.01; }, 10000));
    // The microphone stays silent while the system sound plays.
    const QDeadlineTimer listen(1500);
    double loudest = 0;
    while (!listen.hasExpired()) {
        loudest = std::max(loudest, mux.arec->level.load());
        QTest::qWait(20);
    }
    QVERIFY2(loudest == 0, qPrintable(QStringLiteral("the microphone's level reached %1").arg(loudest)));
    QVERIFY(log.contains(QStringLiteral("[ACAP]: Audio is disabled")));
    QVERIFY(rec.stop());
    QCOMPARE(rec.done, QList<int>{0});
}

QTEST_MAIN(TestRecorderSoundLoss)
#include "tst_recordersoundloss.moc"
