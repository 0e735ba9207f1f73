// System-sound capture, the silence renderer and device listing against a
// real PulseAudio server of the test's own.
#include "tests/fixtures/logcapture.h"
#include "platform/audiodevices.h"
#include "privatepulse.h"
#include "recording/micdevicewatcher.h"
#include "recording/wasapiaudioloopback.h"
#include "recording/wasapiaudiosilence.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

const char *const kSysDisabled = "<h1>WARNING: System Sound Recording is DISABLED!</h1>";

const char *const kServerScript =
    "load-module module-null-sink sink_name=sys_out rate=48000 format=float32le channels=2 "
    "sink_properties=device.description=SysTestOutput\n"
    "load-module module-null-sink sink_name=sys_mono rate=22050 channels=1\n"
    "load-module module-null-sink sink_name=sys_mic_feed\n"
    "load-module module-remap-source master=sys_mic_feed.monitor source_name=sys_mic "
    "source_properties=device.description=SysTestMicrophone\n"
    "set-default-sink sys_out\n"
    "set-default-source sys_mic\n";

// What the mixer would have received from one recording.
struct Capture {
    int filled = -1;
    AudioParams params;
    QList<int16_t> samples; // interleaved
    int frames = 0;
    bool framesMatchParams = true;
    bool ptsContiguous = true;
    QSet<int> indexes;
    QSet<QThread *> deliveryThreads;
    // Levels as the meter poll saw them while the tone played, silence left out.
    QList<double> levels;
    double toneLevel() const
    {
        QList<double> l = levels;
        std::sort(l.begin(), l.end());
        return l.isEmpty() ? 0.0 : l[l.size() / 2];
    }
};

// Positive-going zero crossings per second of channel 0 over the part that
// carries sound.
double toneFrequency(const Capture &c)
{
    const int ch = c.params.channels;
    const int n = int(c.samples.size()) / ch;
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i) {
        if (std::abs(int(c.samples[i * ch])) > 2000) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0 || last - first < c.params.sample_rate / 10)
        return 0.0;
    int crossings = 0;
    for (int i = first + 1; i <= last; ++i) {
        if (c.samples[(i - 1) * ch] < 0 && c.samples[i * ch] >= 0)
            ++crossings;
    }
    return crossings * double(c.params.sample_rate) / (last - first);
}

struct EnvGuard {
    QByteArray name, old;
    EnvGuard(const char *n, const QByteArray &value) : name(n), old(qgetenv(n)) { qputenv(n, value); }
    ~EnvGuard() { qputenv(name, old); }
};

} // namespace

class TestSystemSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void capturesDefaultSink_data();
    void capturesDefaultSink();
    void secondRecordingReopensDevice();
    void soundAfterTheStopIsMeasured();
    void silenceRendererPlaysOnDefaultSink();
    void stalledServerStopsPromptly();
    void noServerFailsCleanly();
    void listsDevices();

private:
    void captureTone(const QString &sink, bool mute, int volume, int index, Capture *out);
    PrivatePulse pulse;
    QList<QProcess *> listeners;
};

void TestSystemSound::initTestCase()
{
    QVERIFY(pulse.start(kServerScript));
    // An idle null sink renders in blocks of seconds and only shortens them
    // after the block in progress: a low-latency listener on each monitor
    // keeps the test sinks rendering in short blocks, as hardware would.
    for (const char *sink : {"sys_out", "sys_mono"}) {
        auto *listener = new QProcess(this);
        connect(listener, &QProcess::readyReadStandardOutput, listener, [listener] {
            listener->readAllStandardOutput();
        });
        listener->start("parec", {QStringLiteral("--device=%1.monitor").arg(sink), "--latency-msec=10"});
        QVERIFY(listener->waitForStarted(5000));
        listeners.append(listener);
    }
    // Rendering in short blocks once the first block arrived.
    for (QProcess *listener : std::as_const(listeners))
        QVERIFY(listener->waitForReadyRead(10000));
}

void TestSystemSound::cleanupTestCase()
{
    for (QProcess *listener : std::as_const(listeners)) {
        listener->kill();
        listener->waitForFinished(2000);
    }
}

void TestSystemSound::captureTone(const QString &sink, bool mute, int volume, int index, Capture *out)
{
    QVERIFY(!pulse.pactl({"set-default-sink", sink}).isNull());
    wasapiAudioLoopback loopback;
    loopback.mute = mute;
    loopback.volume = volume;
    loopback.setStreamIndex(index);
    int64_t nextPts = 0;
    connect(&loopback, &wasapiAudioLoopback::passAudioToMixEnc, this, [&](void *p, int idx) {
        AVFrame *f = static_cast<AVFrame *>(p);
        out->indexes.insert(idx);
        out->deliveryThreads.insert(QThread::currentThread());
        if (f->format != AV_SAMPLE_FMT_S16 || f->sample_rate != out->params.sample_rate
            || f->ch_layout.nb_channels != out->params.channels
            || av_q2d(f->time_base) != av_q2d(out->params.time_base))
            out->framesMatchParams = false;
        // Stamped by their samples from the input's first: the frames
        // forwarded follow on from each other.
        if (out->frames > 0 && f->pts != nextPts)
            out->ptsContiguous = false;
        nextPts = f->pts + f->nb_samples;
        const int16_t *s = reinterpret_cast<const int16_t *>(f->data[0]);
        for (int i = 0; i < f->nb_samples * f->ch_layout.nb_channels; ++i)
            out->samples.append(s[i]);
        ++out->frames;
        av_frame_free(&f);
    });
    loopback.start(QThread::TimeCriticalPriority);
    // Opened first: a busy machine may take longer to open the device than
    // the recorder's wait for its parameters, and the recording then goes on
    // without system sound, which is not what is tested here.
    QTRY_VERIFY_WITH_TIMEOUT(loopback.ready.load(), 30000);
    out->filled = loopback.fillAudioParams(&out->params);
    loopback.forwarding = true;
    // The level as the controller's meter poll sees it while the tone plays.
    QProcess player;
    pulse.startTone(&player, 440, 0.6, sink);
    QDeadlineTimer deadline(20000);
    while (player.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        const double level = loopback.level;
        if (level > 0.0)
            out->levels.append(level);
        QTest::qWait(5);
    }
    QVERIFY(player.waitForFinished(100) || player.state() == QProcess::NotRunning);
    QCOMPARE(player.exitCode(), 0);
    loopback.running = 0;
    QCOMPARE(loopback.stop(), 0);
    QVERIFY(loopback.wait(3000));
    QCOMPARE(loopback.started.load(), 0);
    QCoreApplication::processEvents();
}

void TestSystemSound::capturesDefaultSink_data()
{
    QTest::addColumn<QString>("sink");
    QTest::addColumn<bool>("mute");
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<quint64>("layout");
    QTest::addColumn<bool>("audible");

    // The float mix format of sys_out is captured as 16-bit at its own rate.
    QTest::newRow("float stereo 48 kHz, mixer input 1") << "sys_out" << false << 100 << 1 << 48000 << 2
                                                        << quint64(AV_CH_LAYOUT_STEREO) << true;
    QTest::newRow("mono 22.05 kHz, mixer input 0") << "sys_mono" << false << 100 << 0 << 22050 << 1
                                                   << quint64(AV_CH_LAYOUT_MONO) << true;
    QTest::newRow("muted") << "sys_out" << true << 100 << 1 << 48000 << 2 << quint64(AV_CH_LAYOUT_STEREO)
                           << false;
    QTest::newRow("volume 0") << "sys_out" << false << 0 << 1 << 48000 << 2
                              << quint64(AV_CH_LAYOUT_STEREO) << false;
    // Any volume but 0 leaves the samples as captured.
    QTest::newRow("volume 50 unscaled") << "sys_out" << false << 50 << 1 << 48000 << 2
                                        << quint64(AV_CH_LAYOUT_STEREO) << true;
}

void TestSystemSound::capturesDefaultSink()
{
    QFETCH(QString, sink);
    QFETCH(bool, mute);
    QFETCH(int, volume);
    QFETCH(int, index);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(quint64, layout);
    QFETCH(bool, audible);

    LogCapture log;
    Capture c;
    captureTone(sink, mute, volume, index, &c);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(c.filled, 1);
    QCOMPARE(c.params.sample_rate, rate);
    QCOMPARE(c.params.channels, channels);
    QCOMPARE(c.params.channel_layout, layout);
    QCOMPARE(c.params.sample_fmt, int(AV_SAMPLE_FMT_S16));
    QCOMPARE(c.params.time_base.num, 1);
    QCOMPARE(c.params.time_base.den, rate);
    QVERIFY(log.contains("[WASA]: Open device"));
    // The server holds 8 s for the stream: a stalled server hands the
    // stall's sound over at once when it goes on.
    QVERIFY(log.contains(QStringLiteral("[WASA]: SR: %1 CH: %2 TB: 8").arg(rate).arg(channels)));

    QVERIFY(c.frames > 10);
    QVERIFY(c.framesMatchParams);
    QVERIFY(c.ptsContiguous);
    QCOMPARE(c.indexes, QSet<int>{index});
    QCOMPARE(c.deliveryThreads, QSet<QThread *>{QThread::currentThread()});
    if (audible) {
        // Half-amplitude sine: mean absolute amplitude 1/pi (short packets
        // with part of a period scatter around it).
        const double level = c.toneLevel();
        QVERIFY2(level > 0.28 && level < 0.36, qPrintable(QString::number(level)));
        const double f = toneFrequency(c);
        QVERIFY2(f > 430 && f < 450, qPrintable(QString::number(f)));
    } else {
        QVERIFY(c.levels.isEmpty());
        QVERIFY(std::all_of(c.samples.cbegin(), c.samples.cend(), [](int16_t s) { return s == 0; }));
    }
}

void TestSystemSound::secondRecordingReopensDevice()
{
    QVERIFY(!pulse.pactl({"set-default-sink", "sys_out"}).isNull());
    LogCapture log;
    wasapiAudioLoopback loopback;
    for (int round = 0; round < 2; ++round) {
        loopback.start(QThread::TimeCriticalPriority);
        QTRY_VERIFY_WITH_TIMEOUT(loopback.ready.load(), 30000);
        AudioParams p;
        QCOMPARE(loopback.fillAudioParams(&p), 1);
        // Nothing plays: the monitor still delivers (silent) packets.
        QTRY_COMPARE(loopback.started.load(), 1);
        loopback.running = 0;
        QCOMPARE(loopback.stop(), 0);
        QVERIFY(loopback.wait(3000));
        loopback.freeUnused();
        QVERIFY(!loopback.ready && !loopback.forwarding && !loopback.deviceReady);
    }
    QCOMPARE(log.lines().filter("[WASA]: SR: 48000 CH: 2").size(), 2);
    QCOMPARE(log.lines().count("[WASA]:  freeUnused"), 2);
}

// The sound taken up to the stop comes after it: those blocks are placed by
// when the server says they were taken, as every block before the stop, so
// that a stretch the server dropped just before the stop is filled and
// sound taken after it is cut.
void TestSystemSound::soundAfterTheStopIsMeasured()
{
    QVERIFY(!pulse.pactl({"set-default-sink", "sys_out"}).isNull());
    LogCapture log;
    wasapiAudioLoopback loopback;
    int frames = 0;
    // Frames still on their way at the end go with the receiver.
    QObject receiver;
    connect(&loopback, &wasapiAudioLoopback::passAudioToMixEnc, &receiver, [&](void *p, int) {
        AVFrame *f = static_cast<AVFrame *>(p);
        ++frames;
        av_frame_free(&f);
    });
    loopback.start(QThread::TimeCriticalPriority);
    QTRY_VERIFY_WITH_TIMEOUT(loopback.ready.load(), 30000);
    AudioParams p;
    QCOMPARE(loopback.fillAudioParams(&p), 1);
    loopback.forwarding = true;
    QTRY_VERIFY(frames >= 5);
    // Stopped as the recorder stops it, with the sound of the next moments
    // still to come.
    loopback.stopAtMs = recorderClockMs() + 300;
    loopback.running = 0;
    QVERIFY(loopback.wait(5000));
    QCOMPARE(loopback.stop(), 0);
    const QStringList lines = log.linesStartingWith("[ASYS]: read after the stop:");
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression("^\\[ASYS\\]: read after the stop: (\\d+) blocks, (\\d+) of them without the time "
                           "they were taken$")
            .match(lines[0]);
    QVERIFY2(m.hasMatch(), qPrintable(lines[0]));
    // 300 ms in blocks of at most 100 ms; each asks the server (which may
    // be slow to answer on a busy machine, but not for most).
    const int read = m.captured(1).toInt();
    const int unmeasured = m.captured(2).toInt();
    QVERIFY2(read >= 3 && unmeasured <= read / 2, qPrintable(lines[0]));
}

void TestSystemSound::silenceRendererPlaysOnDefaultSink()
{
    QVERIFY(!pulse.pactl({"set-default-sink", "sys_mono"}).isNull());
    const QString sinks = pulse.pactl({"list", "short", "sinks"});
    QString monoIndex;
    for (const QString &line : sinks.split('\n', Qt::SkipEmptyParts)) {
        const QStringList cols = line.split('\t');
        if (cols.size() > 1 && cols[1] == "sys_mono")
            monoIndex = cols[0];
    }
    QVERIFY(!monoIndex.isEmpty());

    LogCapture log;
    wasapiAudioSilence silence;
    silence.start(QThread::TimeCriticalPriority);
    QTRY_COMPARE(silence.playing.load(), 1);
    const QStringList inputs = pulse.pactl({"list", "short", "sink-inputs"}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(inputs.size(), 1);
    QCOMPARE(inputs[0].split('\t').value(1), monoIndex);

    silence.running = 0;
    silence.stop();
    QVERIFY(silence.wait(3000));
    QCOMPARE(silence.playing.load(), 0);
    silence.freeUnused();
    QVERIFY(!silence.deviceReady);
    QTRY_VERIFY(pulse.pactl({"list", "short", "sink-inputs"}).trimmed().isEmpty());

    QVERIFY(log.contains("[WPLY]: Open device"));
    QVERIFY(log.contains("[WPLY]: Running..."));
    QCOMPARE(log.lines().filter(QRegularExpression("^\\[WPLY\\]: Stopped after [1-9][0-9]* runs\\.\\.\\.$")).size(), 1);
    QVERIFY(log.contains("[WPLY]:  freeUnused"));
    QVERIFY(log.lines().filter("failed").isEmpty());
}

void TestSystemSound::stalledServerStopsPromptly()
{
    pulse.setStalled(true);
    auto resume = qScopeGuard([this] { pulse.setStalled(false); });

    wasapiAudioLoopback loopback;
    QSignalSpy popups(&loopback, &wasapiAudioLoopback::audioPopup);
    loopback.start(QThread::TimeCriticalPriority);
    AudioParams p;
    QCOMPARE(loopback.fillAudioParams(&p), 0);
    QTRY_COMPARE(loopback.running.load(), 1);
    loopback.running = 0;
    QVERIFY(loopback.wait(3000));
    QCOMPARE(loopback.stop(), 0);
    // Stopped, not failed: no warning for the user.
    QCOMPARE(popups.count(), 0);

    wasapiAudioSilence silence;
    silence.start(QThread::TimeCriticalPriority);
    QTRY_COMPARE(silence.running.load(), 1);
    silence.running = 0;
    silence.stop();
    QVERIFY(silence.wait(3000));
    QCOMPARE(silence.playing.load(), 0);
}

void TestSystemSound::noServerFailsCleanly()
{
    EnvGuard noServer("PULSE_SERVER", "unix:/nonexistent/vellaro/native");
    LogCapture log;

    wasapiAudioLoopback loopback;
    QSignalSpy popups(&loopback, &wasapiAudioLoopback::audioPopup);
    loopback.start(QThread::TimeCriticalPriority);
    QVERIFY(loopback.wait(5000));
    QCOMPARE(popups.count(), 1);
    QCOMPARE(popups[0][0].toInt(), 1);
    QCOMPARE(popups[0][1].toString(), QString(kSysDisabled));
    AudioParams p;
    QCOMPARE(loopback.fillAudioParams(&p), 0);
    QCOMPARE(loopback.stop(), 0);
    QCOMPARE(log.linesStartingWith("[WASA]:"),
             QStringList({"[WASA]: Open device", "[WASA]: Failed to create instance."}));

    wasapiAudioSilence silence;
    silence.start(QThread::TimeCriticalPriority);
    QVERIFY(silence.wait(5000));
    QCOMPARE(silence.playing.load(), 0);
    QCOMPARE(log.linesStartingWith("[WPLY]:"),
             QStringList({"[WPLY]: Open device", "[WPLY]: Failed to create instance."}));

    QVERIFY(platform::listMicrophones().isEmpty());
    QVERIFY(platform::listPlaybackDevices().isEmpty());
    QVERIFY(platform::defaultMonitorSource().isEmpty());

    MicDeviceWatcher watcher;
    watcher.start();
    QTest::qWait(100);
    QVERIFY(!watcher.isSubscribed());
    watcher.stop();
}

void TestSystemSound::listsDevices()
{
    QVERIFY(!pulse.pactl({"set-default-sink", "sys_out"}).isNull());
    QStringList mics, micNames, sinks;
    for (const platform::AudioDevice &d : platform::listMicrophones()) {
        mics << d.name;
        micNames << d.description;
    }
    for (const platform::AudioDevice &d : platform::listPlaybackDevices())
        sinks << d.name;
    sinks.sort();
    // Monitors of sinks are no microphones.
    QCOMPARE(mics, QStringList{"sys_mic"});
    QCOMPARE(micNames, QStringList{"SysTestMicrophone"});
    QCOMPARE(sinks, QStringList({"sys_mic_feed", "sys_mono", "sys_out"}));
    QCOMPARE(platform::defaultMonitorSource(), QString("sys_out.monitor"));
}

QTEST_GUILESS_MAIN(TestSystemSound)
#include "tst_systemsound.moc"
