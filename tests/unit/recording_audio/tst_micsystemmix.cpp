// The microphone and the system sound mixed and encoded as the recorder wires
// them: a tone played into the microphone and another played on the default
// output both reach the AAC stream.
#include "audiotestutil.h"
#include "privatepulse.h"
#include "recording/ffmpegaudiocap.h"
#include "recording/ffmpegaudiomixenc.h"
#include "recording/wasapiaudioloopback.h"

#include <QElapsedTimer>
#include <QtTest>
#include <cmath>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace {
const char *const kServerScript =
    "load-module module-null-sink sink_name=mix_out rate=48000 channels=2\n"
    "load-module module-null-sink sink_name=mix_mic_feed\n"
    "load-module module-remap-source master=mix_mic_feed.monitor source_name=mix_mic\n"
    "set-default-sink mix_out\n"
    "set-default-source mix_mic\n";
}

class TestMicSystemMix : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void bothInputsReachAac();

private:
    PrivatePulse pulse;
    QProcess listener;
};

void TestMicSystemMix::initTestCase()
{
    avdevice_register_all();
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the private world of tests/env/with-x11.sh");
    QVERIFY(pulse.start(kServerScript));
    // A low-latency reader keeps the idle null sink rendering in short
    // blocks, as hardware does.
    connect(&listener, &QProcess::readyReadStandardOutput, &listener, [this] { listener.readAllStandardOutput(); });
    listener.start("parec", {"--device=mix_out.monitor", "--latency-msec=10"});
    QVERIFY(listener.waitForStarted(5000));
    QVERIFY(listener.waitForReadyRead(10000));
}

void TestMicSystemMix::cleanupTestCase()
{
    listener.kill();
    listener.waitForFinished(2000);
}

void TestMicSystemMix::bothInputsReachAac()
{
    QProcess micTone, sysTone;
    pulse.startTone(&micTone, 440, 5, "mix_mic_feed");
    pulse.startTone(&sysTone, 1000, 5, "mix_out");

    // Prepared in the recorder's order: microphone input 0, system sound
    // input 1, the AAC stream, the mixing graph.
    audiotest::Output o;
    ffmpegAudioCap mic;
    wasapiAudioLoopback sys;
    ffmpegAudioMixEnc mix;
    QCOMPARE(mic.open_input_device("audio=mix_mic"), 1);
    AudioParams in[2];
    QCOMPARE(mic.fillAudioParams(&in[0]), 1);
    mic.start(QThread::TimeCriticalPriority);
    sys.start(QThread::TimeCriticalPriority);
    // Opened first, however long a busy machine takes for it.
    QTRY_VERIFY_WITH_TIMEOUT(sys.ready.load(), 30000);
    QCOMPARE(sys.fillAudioParams(&in[1]), 1);
    QCOMPARE(in[1].sample_rate, 48000);
    sys.setStreamIndex(1);
    AudioParams out{44100, 2, 3, AVRational{1, 44100}, AV_SAMPLE_FMT_S16};
    QCOMPARE(mix.addToOutput(o.ctx, 1, &out), 1);
    QCOMPARE(mix.init_audio_filters(in, 2, &out), 0);

    audiotest::PacketSink sink;
    connect(&mic, &ffmpegAudioCap::passAudioToMixEnc, &mix, &ffmpegAudioMixEnc::passAudioToMixEnc);
    connect(&sys, &wasapiAudioLoopback::passAudioToMixEnc, &mix, &ffmpegAudioMixEnc::passAudioToMixEnc);
    connect(&mix, &ffmpegAudioMixEnc::frameEncoded, &sink, &audiotest::PacketSink::take);
    mix.start(QThread::HighestPriority);
    QTRY_VERIFY_WITH_TIMEOUT(mic.ready && sys.ready && mix.started, 5000);
    mic.forwarding = true;
    sys.forwarding = true;
    QTest::qWait(2000);

    mic.running = 0;
    sys.running = 0;
    sys.stop();
    QVERIFY(mic.wait(2000));
    QVERIFY(sys.wait(2000));
    QCoreApplication::processEvents();
    {
        QMutexLocker l(&mix.inputLock);
        mix.running = 0;
        mix.inputWait.wakeAll();
    }
    QVERIFY(mix.wait(5000));
    QCoreApplication::processEvents();
    mic.freeUnused();
    sys.freeUnused();
    micTone.waitForFinished(8000);
    sysTone.waitForFinished(8000);

    QVERIFY2(sink.packets.size() > 40, qPrintable(QString::number(sink.packets.size())));
    // Full AAC frames one after the other; the last holds what was left.
    for (int i = 0; i < sink.packets.size(); ++i) {
        if (i + 1 < sink.packets.size())
            QCOMPARE(sink.packets[i]->duration, int64_t(1024));
        else
            QVERIFY(sink.packets[i]->duration > 0 && sink.packets[i]->duration <= 1024);
        if (i > 0)
            QCOMPARE(sink.packets[i]->pts - sink.packets[i - 1]->pts, int64_t(1024));
    }
    // Each tone plays at half amplitude and is halved by the mix.
    const QVector<float> pcm = audiotest::decodeAac(o.ctx->streams[1]->codecpar, sink.packets);
    const QVector<float> mid = pcm.mid(pcm.size() / 4, pcm.size() / 2);
    const double a440 = audiotest::medianToneAmplitude(mid, 44100, 440);
    const double a1000 = audiotest::medianToneAmplitude(mid, 44100, 1000);
    QVERIFY2(std::fabs(a440 - 0.25) < 0.06, qPrintable(QString::number(a440)));
    QVERIFY2(std::fabs(a1000 - 0.25) < 0.06, qPrintable(QString::number(a1000)));
    QVERIFY(audiotest::medianToneAmplitude(mid, 44100, 3000) < 0.02);
    mix.freeUnused();
}

QTEST_GUILESS_MAIN(TestMicSystemMix)
#include "tst_micsystemmix.moc"
