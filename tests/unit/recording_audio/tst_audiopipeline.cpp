// The microphone worker feeding the mixer as the recorder wires them: the
// test microphone's sound reaches the AAC stream, mute, volume 0 and a
// missing source give silence of full length, and a second input is mixed in.
#include "audiotestutil.h"
#include "recording/ffmpegaudiocap.h"
#include "recording/ffmpegaudiomixenc.h"
#include "tests/fixtures/logcapture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <cmath>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace {

struct Result {
    QVector<float> pcm;
    int packets = 0;
    double forwardedSeconds = 0;
    int popups = 0;
    QString popupText;
};

// Records `seconds` of the microphone `url` through the mixer; with
// `secondInput` a 1000 Hz tone at 48000 Hz is fed as mixer input 1 in real
// time.
Result record(const char *url, bool mute, int volume, bool secondInput, double seconds)
{
    Result r;
    audiotest::Output o;
    ffmpegAudioCap cap;
    ffmpegAudioMixEnc mix;
    QSignalSpy popup(&cap, &ffmpegAudioCap::audioPopup);

    if (cap.open_input_device(url) != 1)
        return r;
    r.popups = popup.count();
    if (r.popups)
        r.popupText = popup[0][1].toString();
    AudioParams in[2];
    if (cap.fillAudioParams(&in[0]) != 1)
        return r;
    in[1].sample_rate = 48000;
    in[1].channels = 2;
    in[1].time_base = AVRational{1, 48000};
    in[1].sample_fmt = AV_SAMPLE_FMT_S16;
    AudioParams out{44100, 2, 3, AVRational{1, 44100}, AV_SAMPLE_FMT_S16};
    if (mix.addToOutput(o.ctx, 1, &out) != 1 || mix.init_audio_filters(in, secondInput ? 2 : 1, &out) != 0)
        return r;

    audiotest::PacketSink sink;
    QObject::connect(&cap, &ffmpegAudioCap::passAudioToMixEnc, &mix, &ffmpegAudioMixEnc::passAudioToMixEnc);
    QObject::connect(&mix, &ffmpegAudioMixEnc::frameEncoded, &sink, &audiotest::PacketSink::take);
    cap.mute = mute;
    cap.volume = volume;
    cap.start(QThread::TimeCriticalPriority);
    mix.start(QThread::HighestPriority);
    QElapsedTimer wait;
    wait.start();
    while (!(cap.ready && mix.started) && wait.elapsed() < 5000)
        QTest::qWait(10);
    cap.forwarding = true;

    QElapsedTimer clock;
    clock.start();
    int64_t fed = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const int64_t due = clock.elapsed() * 48 + 4800; // 100 ms ahead
        while (fed < due) {
            mix.passAudioToMixEnc(audiotest::sineFrame(48000, 1000, 0.5, fed, 480), 1);
            fed += 480;
        }
    });
    if (secondInput)
        feeder.start(20);
    QTest::qWait(int(seconds * 1000));
    feeder.stop();
    r.forwardedSeconds = clock.elapsed() / 1000.0;

    cap.running = 0;
    cap.wait(2000);
    QObject::disconnect(&cap, nullptr, &mix, nullptr);
    QCoreApplication::processEvents();
    {
        QMutexLocker l(&mix.inputLock);
        mix.running = 0;
        mix.inputWait.wakeAll();
    }
    mix.wait(5000);
    QCoreApplication::processEvents();
    cap.freeUnused();

    r.packets = sink.packets.size();
    for (int i = 0; i < sink.packets.size(); ++i) {
        const AVPacket *p = sink.packets[i];
        // Full AAC frames; the last holds what was left at the end.
        const bool last = i + 1 == sink.packets.size();
        const bool sized = last ? p->duration > 0 && p->duration <= 1024 : p->duration == 1024;
        if (p->stream_index != 1 || !sized || (i > 0 && p->pts <= sink.packets[i - 1]->pts))
            return Result{};
    }
    r.pcm = audiotest::decodeAac(o.ctx->streams[1]->codecpar, sink.packets);
    mix.freeUnused();
    return r;
}

double peak(const QVector<float> &x)
{
    double m = 0;
    for (float v : x)
        m = std::max(m, double(std::fabs(v)));
    return m;
}

} // namespace

class TestAudioPipeline : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        avdevice_register_all();
        if (!audiotest::haveTestMicrophone())
            QSKIP("needs the private world of tests/env/with-x11.sh");
        mic = std::make_unique<audiotest::PrivateMicrophone>();
        QVERIFY(mic->isValid());
    }
    void cleanupTestCase() { mic.reset(); }
    void microphoneToneReachesAac();
    void silence_data();
    void silence();
    void mixesMicrophoneWithSecondInput();

private:
    std::unique_ptr<audiotest::PrivateMicrophone> mic;
};

void TestAudioPipeline::microphoneToneReachesAac()
{
    // Sounds until the recording is over, however long its start takes.
    auto tone = audiotest::startTone(mic->sink(), 440, 60);
    QVERIFY(tone);
    const Result r = record(mic->url().constData(), false, 100, false, 2.0);
    tone->kill();
    tone->waitForFinished(5000);
    QVERIFY2(r.packets > 20, qPrintable(QString::number(r.packets)));
    // The tone plays at half amplitude; a frequency it lacks stays quiet.
    const QVector<float> mid = r.pcm.mid(r.pcm.size() / 4, r.pcm.size() / 2);
    const double a440 = audiotest::medianToneAmplitude(mid, 44100, 440);
    QVERIFY2(std::fabs(a440 - 0.5) < 0.08, qPrintable(QString::number(a440)));
    QVERIFY(audiotest::medianToneAmplitude(mid, 44100, 3000) < 0.02);
}

void TestAudioPipeline::silence_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("mute");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("popup");
    QTest::newRow("muted") << QByteArray(mic->url().constData()) << true << 239 << false;
    QTest::newRow("volume 0") << QByteArray(mic->url().constData()) << false << 0 << false;
    QTest::newRow("missing source") << QByteArray("audio=no_such_source") << false << 100 << true;
}

void TestAudioPipeline::silence()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, mute);
    QFETCH(int, volume);
    QFETCH(bool, popup);
    // Sounds until the recording is over, however long its start takes.
    auto tone = audiotest::startTone(mic->sink(), 440, 60);
    QVERIFY(tone);
    const Result r = record(url.constData(), mute, volume, false, 2.0);
    tone->kill();
    tone->waitForFinished(5000);
    QCOMPARE(r.popups, popup ? 1 : 0);
    if (popup)
        QCOMPARE(r.popupText, QString("<h2>WARNING! Microphone recording is disabled.</h2><br/><p>To enable it go to "
                                      "Settings and click on the input icon.</p>"));
    QVERIFY(r.packets > 0);
    QVERIFY2(peak(r.pcm) < 1e-3, qPrintable(QString::number(peak(r.pcm))));
    // The silent track runs for the time the recording ran (minus what
    // the last microphone frame and the graph still hold).
    const double seconds = r.packets * 1024 / 44100.0;
    QVERIFY2(seconds > r.forwardedSeconds - 0.6, qPrintable(QString("%1 s of %2 s").arg(seconds).arg(r.forwardedSeconds)));
}

void TestAudioPipeline::mixesMicrophoneWithSecondInput()
{
    // Sounds until the recording is over, however long its start takes.
    auto tone = audiotest::startTone(mic->sink(), 440, 60);
    QVERIFY(tone);
    const Result r = record(mic->url().constData(), false, 100, true, 2.0);
    tone->kill();
    tone->waitForFinished(5000);
    QVERIFY2(r.packets > 20, qPrintable(QString::number(r.packets)));
    // Both inputs at half amplitude, halved again by the mix.
    const QVector<float> mid = r.pcm.mid(r.pcm.size() / 4, r.pcm.size() / 2);
    const double a440 = audiotest::medianToneAmplitude(mid, 44100, 440);
    const double a1000 = audiotest::medianToneAmplitude(mid, 44100, 1000);
    QVERIFY2(std::fabs(a440 - 0.25) < 0.06, qPrintable(QString::number(a440)));
    QVERIFY2(std::fabs(a1000 - 0.25) < 0.06, qPrintable(QString::number(a1000)));
    QVERIFY(audiotest::medianToneAmplitude(mid, 44100, 3000) < 0.02);
}

QTEST_GUILESS_MAIN(TestAudioPipeline)
#include "tst_audiopipeline.moc"
