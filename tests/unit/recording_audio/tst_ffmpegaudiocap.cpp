// The microphone worker: mute, volume and level per sample format, its
// filter graph, capture from the test microphone, and the open failures with
// the silent stand-in input.
#include "audiotestutil.h"
#include "platform/micinput.h"
#include "recording/ffmpegaudiocap.h"
#include "tests/fixtures/logcapture.h"

#include <QMutex>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
}

using Samples = QList<double>;
// Registers the type so that AVSampleFormat can serve as a QTest data column.
Q_DECLARE_METATYPE(AVSampleFormat)

namespace {

// Stereo frame; for planar formats the first half of `v` is channel 0.
AVFrame *makeFrame(AVSampleFormat fmt, const Samples &v)
{
    // Values are stored by a plain cast, so callers give raw codes in the type's own range: 0..255
    // for u8 (128 is silence), full integer range for s16/s32, and -1..1 style values for float
    // types.
    AVFrame *f = av_frame_alloc();
    f->format = fmt;
    av_channel_layout_default(&f->ch_layout, 2);
    // Two channels, so v holds twice the samples per channel; Samples{1000, 20000, -1000, -20000}
    // gives 2 samples per channel.
    f->nb_samples = int(v.size() / 2);
    f->sample_rate = 44100;
    av_frame_get_buffer(f, 0);
    const bool planar = av_sample_fmt_is_planar(fmt);
    for (int i = 0; i < v.size(); ++i) {
        // For planar formats, value i goes to plane i / nb_samples at index i % nb_samples; with 4
        // values and 2 samples, value 2 lands at plane 1, position 0. Packed formats keep all
        // values interleaved in plane 0.
        const int plane = planar ? i / f->nb_samples : 0;
        const int idx = planar ? i % f->nb_samples : i;
        uint8_t *d = f->extended_data[plane];
        // Mapping to the packed type lets one switch serve both layouts; formats outside the six
        // cases are left unwritten.
        switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_U8: d[idx] = uint8_t(v[i]); break;
        case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t *>(d)[idx] = int16_t(v[i]); break;
        case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t *>(d)[idx] = int32_t(v[i]); break;
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float *>(d)[idx] = float(v[i]); break;
        case AV_SAMPLE_FMT_DBL: reinterpret_cast<double *>(d)[idx] = v[i]; break;
        case AV_SAMPLE_FMT_S64: reinterpret_cast<int64_t *>(d)[idx] = int64_t(v[i]); break;
        default: break;
        }
    }
    return f;
}

Samples readFrame(const AVFrame *f)
{
    Samples out;
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    // Stereo is assumed here too, matching makeFrame.
    const int total = f->nb_samples * 2;
    for (int i = 0; i < total; ++i) {
        const int plane = planar ? i / f->nb_samples : 0;
        const int idx = planar ? i % f->nb_samples : i;
        const uint8_t *d = f->extended_data[plane];
        switch (av_get_packed_sample_fmt(fmt)) {
        // u8 is returned as the raw byte, not centred, so the expected rows use 128 for silence.
        case AV_SAMPLE_FMT_U8: out << d[idx]; break;
        case AV_SAMPLE_FMT_S16: out << reinterpret_cast<const int16_t *>(d)[idx]; break;
        case AV_SAMPLE_FMT_S32: out << reinterpret_cast<const int32_t *>(d)[idx]; break;
        case AV_SAMPLE_FMT_FLT: out << reinterpret_cast<const float *>(d)[idx]; break;
        case AV_SAMPLE_FMT_DBL: out << reinterpret_cast<const double *>(d)[idx]; break;
        case AV_SAMPLE_FMT_S64: out << double(reinterpret_cast<const int64_t *>(d)[idx]); break;
        default: break;
        }
    }
    return out;
}

// Collects the frames the worker forwards, on the worker's thread.
struct FrameSink {
    // Guards every field: take() runs on the worker's thread while the test reads them from its
    // own.
    QMutex mutex;
    QList<int64_t> pts;
    QList<int> sizes;
    // Largest normalised absolute sample seen across all frames.
    double peak = 0;
    // Format of the last frame taken; -1 until one arrives.
    int formats = -1;
    void take(void *p)
    {
        AVFrame *f = static_cast<AVFrame *>(p);
        QMutexLocker l(&mutex);
        pts << f->pts;
        sizes << f->nb_samples;
        formats = f->format;
        for (double v : readFrame(f)) {
            // Normalises to about -1..1: u8 is centred at 128 and divided by 128, s16 is divided
            // by 32768, and other formats are taken as they are, which fits the float formats the
            // worker can hand on. For example u8 0 becomes -1.
            const double s = f->format == AV_SAMPLE_FMT_U8 ? (v - 128) / 128
                             : f->format == AV_SAMPLE_FMT_S16 ? v / 32768
                                                              : v;
            peak = std::max(peak, std::fabs(s));
        }
        // Frames handed on by the signal belong to the receiver, so the sink frees each one.
        av_frame_free(&f);
    }
    int count()
    {
        QMutexLocker l(&mutex);
        return pts.size();
    }
};

const char kPopup[] = "<h2>WARNING! Microphone recording is disabled.</h2><br/><p>To enable it go to Settings "
                      "and click on the input icon.</p>";

} // namespace

class TestAudioCap : public QObject
{
    Q_OBJECT
private slots:
    // Input devices must be registered before any device can be opened. Without the test
    // microphone's environment, mic stays null and the tests that need it skip.
    void initTestCase()
    {
        avdevice_register_all();
        if (audiotest::haveTestMicrophone())
            mic = std::make_unique<audiotest::PrivateMicrophone>();
    }
    void cleanupTestCase() { mic.reset(); }
    void processAudioFrame_data();
    void processAudioFrame();
    void unknownFormatLeavesFrame();
    void filterGraph_data();
    void filterGraph();
    void deviceMapping_data();
    void deviceMapping();
    void capturesTestMicrophone();
    void backlogIsReadInFewPlacedBlocks();
    void muteAndVolumeSilence_data();
    void muteAndVolumeSilence();
    void missingSourceFallsBackToSilence();
    void unreachableServerFails();
    void systemSoundMarker();

private:
    std::unique_ptr<audiotest::PrivateMicrophone> mic;
};

void TestAudioCap::processAudioFrame_data()
{
    QTest::addColumn<AVSampleFormat>("fmt");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("mute");
    QTest::addColumn<Samples>("in");
    QTest::addColumn<Samples>("out");
    QTest::addColumn<double>("level");

    // Volume is a percentage: 20000 × 2.39 = 47800 clamps to 32767 and -47800 to -32768. Level is
    // the mean absolute output over full scale: (32767+32768)/2/32768.
    QTest::newRow("s16 clamped up") << AV_SAMPLE_FMT_S16 << 239 << false << Samples{20000, -20000}
                                    << Samples{32767, -32768} << (32767 + 32768) / 2.0 / 32768;
    // At 50, -20000 halves to -10000 and 7 halves to 3.5, which the expected 3 shows truncated
    // toward zero.
    QTest::newRow("s16 halved") << AV_SAMPLE_FMT_S16 << 50 << false << Samples{-20000, 7}
                                << Samples{-10000, 3} << (10000 + 3) / 2.0 / 32768;
    QTest::newRow("s16 full scale") << AV_SAMPLE_FMT_S16 << 100 << false << Samples{-32768, -32768}
                                    << Samples{-32768, -32768} << 1.0;
    // The level is a mean over every sample of both channels: four samples of magnitude 16384 give
    // 0.5.
    QTest::newRow("s16 half scale") << AV_SAMPLE_FMT_S16 << 100 << false << Samples{16384, -16384, 16384, -16384}
                                    << Samples{16384, -16384, 16384, -16384} << 0.5;
    // Mute wins over any volume: zeros out, level 0.
    QTest::newRow("s16 muted") << AV_SAMPLE_FMT_S16 << 239 << true << Samples{16384, -16384}
                               << Samples{0, 0} << 0.0;
    QTest::newRow("s16 volume 0") << AV_SAMPLE_FMT_S16 << 0 << false << Samples{16384, -16384}
                                  << Samples{0, 0} << 0.0;
    // Planar layout: the first half is channel 0. At 200, 1000 becomes 2000 and 20000 doubles past
    // the top, so it clamps to 32767.
    QTest::newRow("s16p planes") << AV_SAMPLE_FMT_S16P << 200 << false << Samples{1000, 20000, -1000, -20000}
                                 << Samples{2000, 32767, -2000, -32768}
                                 << (2000 + 32767 + 2000 + 32768) / 4.0 / 32768;
    // u8 works around 128: 0 is -128 and scales to -192, clamped to 0; 255 is +127 and scales to
    // 190.5, clamped to 255. Level (128+127)/2/128.
    QTest::newRow("u8 clamped low") << AV_SAMPLE_FMT_U8 << 150 << false << Samples{0, 255}
                                    << Samples{0, 255} << (128 + 127) / 2.0 / 128;
    // Silence for u8 is 128, not 0.
    QTest::newRow("u8 volume 0") << AV_SAMPLE_FMT_U8 << 0 << false << Samples{0, 200}
                                 << Samples{128, 128} << 0.0;
    QTest::newRow("u8 muted") << AV_SAMPLE_FMT_U8 << 100 << true << Samples{10, 200}
                              << Samples{128, 128} << 0.0;
    // 129 and 127 are ±1 around 128; halved to ±0.5 they truncate to 0, so both become 128 and the
    // level, measured after that, is 0.
    QTest::newRow("u8p truncates") << AV_SAMPLE_FMT_U8P << 50 << false << Samples{129, 127}
                                   << Samples{128, 128} << 0.0;
    // 2e9 × 1.5 = 3e9 exceeds int32 and clamps both ways; the level is normalised by 2^31.
    QTest::newRow("s32 clamped") << AV_SAMPLE_FMT_S32 << 150 << false << Samples{2000000000, -2000000000}
                                 << Samples{2147483647, -2147483648.0}
                                 << (2147483647.0 + 2147483648.0) / 2 / 2147483648.0;
    // The most negative s32 sample is exactly -2^31, so the level reaches 1.0.
    QTest::newRow("s32 full scale") << AV_SAMPLE_FMT_S32P << 100 << false
                                    << Samples{-2147483648.0, -2147483648.0}
                                    << Samples{-2147483648.0, -2147483648.0} << 1.0;
    QTest::newRow("s32 muted") << AV_SAMPLE_FMT_S32 << 50 << true << Samples{5, -5} << Samples{0, 0} << 0.0;
    // Float samples are not clamped: 239 × 0.5 gives 1.195. The expected values repeat a float
    // multiply, a double division by 100 and a float store, so that the exact comparison below
    // holds bit for bit.
    QTest::newRow("flt not clamped") << AV_SAMPLE_FMT_FLT << 239 << false << Samples{0.5, -0.25}
                                     << Samples{double(float(double(float(239) * 0.5f) / 100.0)),
                                                double(float(double(float(239) * -0.25f) / 100.0))}
                                     << (double(float(double(float(239) * 0.5f) / 100.0)) +
                                         double(float(double(float(239) * 0.25f) / 100.0))) / 2;
    // At 100 nothing changes; the level is (0.5+0.5+0.25+0)/4 = 0.3125.
    QTest::newRow("fltp unchanged at 100") << AV_SAMPLE_FMT_FLTP << 100 << false << Samples{0.5, -0.5, 0.25, 0}
                                           << Samples{0.5, -0.5, 0.25, 0} << 0.3125;
    QTest::newRow("flt muted") << AV_SAMPLE_FMT_FLT << 100 << true << Samples{0.5, -0.5} << Samples{0, 0} << 0.0;
    // Doubles are not clamped either: 300 gives 1.5 and -0.3, so the level is (1.5+0.3)/2 = 0.9.
    QTest::newRow("dbl not clamped") << AV_SAMPLE_FMT_DBL << 300 << false << Samples{0.5, -0.1}
                                     << Samples{300.0 * 0.5 / 100.0, 300.0 * -0.1 / 100.0}
                                     << (1.5 + 0.3) / 2;
    QTest::newRow("dblp volume 0") << AV_SAMPLE_FMT_DBLP << 0 << false << Samples{0.5, -0.1} << Samples{0, 0}
                                   << 0.0;
}

void TestAudioCap::processAudioFrame()
{
    QFETCH(AVSampleFormat, fmt);
    QFETCH(int, volume);
    QFETCH(bool, mute);
    QFETCH(Samples, in);
    QFETCH(Samples, out);
    QFETCH(double, level);

    ffmpegAudioCap cap;
    cap.volume = volume;
    cap.mute = mute;
    AVFrame *f = makeFrame(fmt, in);
    // The frame is changed in place; 0 means the format was handled.
    QCOMPARE(cap.processAudioFrame(f), 0);
    const Samples got = readFrame(f);
    av_frame_free(&f);
    QCOMPARE(got.size(), out.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(got[i] == out[i], qPrintable(QString("sample %1: %2 != %3").arg(i).arg(got[i]).arg(out[i])));
    QVERIFY2(std::fabs(cap.level - level) < 1e-9, qPrintable(QString("level %1 != %2").arg(cap.level).arg(level)));
}

void TestAudioCap::unknownFormatLeavesFrame()
{
    ffmpegAudioCap cap;
    cap.volume = 50;
    cap.mute = true;
    cap.level = 0.25;
    // s64 lies outside the formats it handles: it returns -1 and leaves the samples and the level
    // untouched, even with mute on.
    AVFrame *f = makeFrame(AV_SAMPLE_FMT_S64, {1000, -1000});
    LogCapture log;
    QCOMPARE(cap.processAudioFrame(f), -1);
    QCOMPARE(readFrame(f), (Samples{1000, -1000}));
    av_frame_free(&f);
    QCOMPARE(double(cap.level), 0.25);
    // Exact log text, double spaces included, naming the format and the mute state.
    QVERIFY(log.contains("[ACAP]: Unknown sample format  s64  MUTE[<<<<]: true"));
}

void TestAudioCap::filterGraph_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<AVSampleFormat>("fmt");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sink");

    // At 44100 stereo neither channelmap nor aresample is added, so the chain is abuffer, afifo,
    // asetnsamples, abuffersink; Parsed_ names count from 0, which makes the sink number 3.
    QTest::newRow("stereo 44100") << 44100 << 2 << AV_SAMPLE_FMT_S16
                                  << "abuffer=time_base=1/44100:sample_rate=44100:sample_fmt=s16:channel_layout=stereo,"
                                     "afifo,asetnsamples=n=4096:p=0,abuffersink"
                                  << 3;
    // Six channels keep only 0 and 1 through channelmap, and 96000 is resampled to 48000; the sink
    // comes sixth, so its number is 5.
    QTest::newRow("6 channels 96000") << 96000 << 6 << AV_SAMPLE_FMT_S32
                                      << "abuffer=time_base=1/96000:sample_rate=96000:sample_fmt=s32:channel_layout=5.1,"
                                         "afifo,channelmap=0|1,aresample=48000,asetnsamples=n=4096:p=0,abuffersink"
                                      << 5;
    // Four channels get a channelmap, but 48000 is not resampled: sink number 4.
    QTest::newRow("4 channels 48000") << 48000 << 4 << AV_SAMPLE_FMT_FLT
                                      << "abuffer=time_base=1/48000:sample_rate=48000:sample_fmt=flt:channel_layout=4.0,"
                                         "afifo,channelmap=0|1,asetnsamples=n=4096:p=0,abuffersink"
                                      << 4;
    // Mono needs no channelmap, while 192000 is resampled: sink number 4.
    QTest::newRow("mono 192000") << 192000 << 1 << AV_SAMPLE_FMT_S16
                                 << "abuffer=time_base=1/192000:sample_rate=192000:sample_fmt=s16:channel_layout=mono,"
                                    "afifo,aresample=48000,asetnsamples=n=4096:p=0,abuffersink"
                                 << 4;
}

void TestAudioCap::filterGraph()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(AVSampleFormat, fmt);
    QFETCH(QString, text);
    QFETCH(int, sink);

    // The codec context only carries the stream parameters the test fills in; no decoder is
    // opened.
    AVCodecContext *dec = avcodec_alloc_context3(nullptr);
    dec->sample_rate = rate;
    dec->sample_fmt = fmt;
    dec->time_base = AVRational{1, rate};
    av_channel_layout_default(&dec->ch_layout, channels);
    ffmpegAudioCap cap;
    LogCapture log;
    QCOMPARE(cap.init_filters(dec), 0);
    avcodec_free_context(&dec);
    QVERIFY2(log.contains("[ACAP]:  filters: " + text), qPrintable(log.lines().join('\n')));
    QVERIFY(cap.bufferSource);
    QCOMPARE(QByteArray(cap.bufferSource->name), QByteArray("Parsed_abuffer_0"));
    QVERIFY(cap.bufferSink);
    // The sink's name carries its position in the chain, taken from the row.
    QCOMPARE(QByteArray(cap.bufferSink->name), "Parsed_abuffersink_" + QByteArray::number(sink));
}

void TestAudioCap::deviceMapping_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("source");
    // An audio= prefix is stripped, the marker maps to the default monitor, and a bare name passes
    // through unchanged.
    QTest::newRow("named source") << QByteArray("audio=vellaro_test_mic") << QByteArray("vellaro_test_mic");
    QTest::newRow("marker") << QByteArray("audio={8E146464-DB61-4309-AFA1-3578E927E935}")
                            << QByteArray("@DEFAULT_MONITOR@");
    QTest::newRow("bare name") << QByteArray("alsa_input.usb") << QByteArray("alsa_input.usb");
}

void TestAudioCap::deviceMapping()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, source);
    // The options include a 160 buffer size and a library path; the expected 10 ms fragment shows
    // that the buffer request does not change the outcome.
    const platform::InputOptions dshow{{"ac", "2"}, {"ch", "2"}, {"ar", "44100"}, {"rate", "44100"},
                                       {"audio_buffer_size", "160"}, {"audio_device_load", "/x/audio_sniffer.dll"},
                                       {"copyts", "true"}};
    const platform::CaptureInput in = platform::microphoneInput(url, dshow);
    QCOMPARE(in.url, source);
    // 16-bit stereo at 44100 Hz, handed over 10 ms at a time whatever
    // buffer the device asks for.
    QCOMPARE(in.sampleRate, 44100);
    QCOMPARE(in.channels, 2);
    // 441 samples (10 ms at 44100) × 2 channels × 2 bytes = 1764 bytes.
    QCOMPARE(in.fragmentBytes, 1764);
}

void TestAudioCap::capturesTestMicrophone()
{
    if (!mic)
        QSKIP("needs the private world of tests/env/with-x11.sh");
    QVERIFY(mic->isValid());
    // Sounds until the capture is over, however long its start takes.
    auto tone = audiotest::startTone(mic->sink(), 440, 60);
    QVERIFY(tone);

    ffmpegAudioCap cap;
    FrameSink sink;
    // A direct connection runs the lambda on the worker's thread as it emits, which is why
    // FrameSink locks its mutex.
    connect(&cap, &ffmpegAudioCap::passAudioToMixEnc, &cap, [&](void *f, int idx) {
        QCOMPARE(idx, 0);
        sink.take(f);
    }, Qt::DirectConnection);
    QSignalSpy popup(&cap, &ffmpegAudioCap::audioPopup);
    LogCapture log;
    cap.setDeviceName(mic->url().constData());
    // Returns 1 on success; a working source raises no popup.
    QCOMPARE(cap.open_input_device(cap.deviceName), 1);
    QCOMPARE(popup.count(), 0);
    QVERIFY(log.contains("[ACAP]: open_input_device"));
    QVERIFY(log.contains("[ACAP]:  filters: abuffer=time_base=1/44100:sample_rate=44100:sample_fmt=s16:"
                         "channel_layout=stereo,afifo,asetnsamples=n=4096:p=0,abuffersink"));
    QVERIFY(log.contains("[ACAP]: Streams: 1, SR: 44100, CH: 2, TB: 1/44100 FMT:s16, P:0"));

    AudioParams p;
    QCOMPARE(cap.fillAudioParams(&p), 1);
    QCOMPARE(p.sample_rate, 44100);
    QCOMPARE(p.channels, 2);
    // 3 is the stereo channel mask, with the left and right bits set.
    QCOMPARE(p.channel_layout, uint64_t(3));
    QCOMPARE(p.sample_fmt, int(AV_SAMPLE_FMT_S16));
    QCOMPARE(p.time_base.num, 1);
    QCOMPARE(p.time_base.den, 44100);

    // Not forwarding yet: the level moves, nothing is handed on.
    cap.start(QThread::LowestPriority);
    // Before forwarding is set, the worker already reads and measures the level but hands nothing
    // on; a level above 0.1 shows that the tone arrives.
    QTRY_VERIFY_WITH_TIMEOUT(cap.ready && cap.level > 0.1, 30000);
    QCOMPARE(sink.count(), 0);
    cap.forwarding = true;
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 6, 30000);
    // Clearing running asks the thread to stop; wait() gives it 2 s.
    cap.running = 0;
    QVERIFY(cap.wait(2000));
    QCOMPARE(int(cap.started), 0);
    QVERIFY(log.contains("[ACAP]: exit"));
    cap.freeUnused();
    // freeUnused() releases the format context and the graph and clears ready and forwarding.
    QVERIFY(!cap.formatContext && !cap.filterGraph && !cap.ready && !cap.forwarding);

    // Frames of 4096 samples stamped by their sample position, without
    // gaps; the tone's mean absolute amplitude is 0.5 x 2/pi.
    for (int n : sink.sizes)
        QCOMPARE(n, 4096);
    // The pts advances by exactly the asetnsamples size of 4096 per frame, so there are no gaps or
    // overlaps.
    for (int i = 1; i < sink.pts.size(); ++i)
        QCOMPARE(sink.pts[i] - sink.pts[i - 1], int64_t(4096));

    // The mean absolute value of a sine of amplitude 0.5 is 0.5 × 2/π = 1/π ≈ 0.318.
    QVERIFY2(std::fabs(cap.level - 1 / M_PI) < 0.04, qPrintable(QString::number(cap.level)));
    QVERIFY2(std::fabs(sink.peak - 0.5) < 0.05, qPrintable(QString::number(sink.peak)));
    tone->kill();
    tone->waitForFinished(5000);
}

// Sound the server holds because the reads fell behind (a busy machine, a
// server that stalled and catches up) is read in blocks of up to 100 ms:
// each read asks the server when its sound was taken, and the server hands
// its sound over in pieces of a few milliseconds; one question per piece
// would leave the reads behind. Each block is placed where it was taken:
// the blocks of a continuous source follow on from each other.
void TestAudioCap::backlogIsReadInFewPlacedBlocks()
{
    if (!mic)
        QSKIP("needs the private world of tests/env/with-x11.sh");
    QVERIFY(mic->isValid());
    // A 6 s tone, left to end by itself at the close of the test.
    auto tone = audiotest::startTone(mic->sink(), 440, 6);
    QVERIFY(tone);
    platform::MicrophoneStream stream;
    const platform::CaptureInput in =
        platform::microphoneInput(mic->url(), {{"ar", "44100"}, {"ac", "2"}});
    QCOMPARE(stream.open(in, 3000), 0);
    const void *data = nullptr;
    size_t bytes = 0;
    int64_t takenUs = -1;
    // Retries until the first block arrives, so the stream is running before the backlog builds
    // up.
    QTRY_VERIFY(stream.read(20, &data, &bytes, &takenUs) == 1);
    // The server holds a second and a half.
    QTest::qWait(1500);
    struct Block {
        size_t bytes;
        int64_t takenUs;
    };
    QList<Block> blocks;
    size_t total = 0;
    // 1500 ms × 44100 / 1000 × 4 bytes (s16 stereo) = 264600 bytes, the size of the backlog; the
    // loop also stops when a read returns anything but 1.
    while (total < 1500 * 44100 / 1000 * 4 && stream.read(20, &data, &bytes, &takenUs) == 1) {
        blocks.append({bytes, takenUs});
        total += bytes;
    }
    QString found;
    for (const Block &b : std::as_const(blocks))
        found += QStringLiteral(" %1 ms at %2").arg(b.bytes / 4 * 1000.0 / 44100, 0, 'f', 1).arg(b.takenUs / 1000);
    QVERIFY2(total >= 1500 * 44100 / 1000 * 4, qPrintable(found));
    // At most 30 reads for 264600 bytes means blocks of 8820 bytes (50 ms) on average.
    QVERIFY2(blocks.size() <= 30, qPrintable(QStringLiteral("%1 reads:%2").arg(blocks.size()).arg(found)));
    // The server's account strays by some milliseconds from one answer to
    // the next; a block placed by its end rather than its start would lie
    // its own length (up to 100 ms) off.
    for (qsizetype i = 1; i < blocks.size(); ++i) {
        // A block should start where the previous one ends: its start plus bytes/4 samples in µs.
        // For example 17640 bytes give 4410 samples, which is 100000 µs later; 30 ms of slack is
        // allowed.
        const double follows = double(blocks[i - 1].takenUs) + blocks[i - 1].bytes / 4 * 1e6 / 44100;
        QVERIFY2(blocks[i - 1].takenUs >= 0 && std::fabs(double(blocks[i].takenUs) - follows) < 30000,
                 qPrintable(QStringLiteral("block %1 of%2").arg(i).arg(found)));
    }
    // Waits for the tone to end rather than killing it; 8 s bounds the 6 s tone.
    tone->waitForFinished(8000);
}

void TestAudioCap::muteAndVolumeSilence_data()
{
    QTest::addColumn<bool>("mute");
    QTest::addColumn<int>("volume");
    QTest::newRow("muted") << true << 239;
    QTest::newRow("volume 0") << false << 0;
}

void TestAudioCap::muteAndVolumeSilence()
{
    if (!mic)
        QSKIP("needs the private world of tests/env/with-x11.sh");
    QVERIFY(mic->isValid());
    QFETCH(bool, mute);
    QFETCH(int, volume);
    // Sounds until the capture is over, however long its start takes.
    auto tone = audiotest::startTone(mic->sink(), 440, 60);
    QVERIFY(tone);

    ffmpegAudioCap cap;
    FrameSink sink;
    connect(&cap, &ffmpegAudioCap::passAudioToMixEnc, &cap, [&](void *f, int) { sink.take(f); },
            Qt::DirectConnection);
    QCOMPARE(cap.open_input_device(mic->url().constData()), 1);
    // Set after open and before start, so the worker applies them from the first frame.
    cap.mute = mute;
    cap.volume = volume;
    cap.start();
    QTRY_VERIFY_WITH_TIMEOUT(cap.ready, 30000);
    cap.forwarding = true;
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 4, 30000);
    {
        QMutexLocker l(&sink.mutex);
        // Exactly 0: both muting and volume 0 write exact zeros.
        QCOMPARE(sink.peak, 0.0);
    }
    QCOMPARE(double(cap.level), 0.0);
    // Loud again once unmuted at full volume.
    cap.mute = false;
    cap.volume = 100;
    QTRY_VERIFY_WITH_TIMEOUT(cap.level > 0.1, 30000);
    cap.running = 0;
    QVERIFY(cap.wait(2000));
    cap.freeUnused();
    tone->kill();
    tone->waitForFinished(5000);
}

void TestAudioCap::missingSourceFallsBackToSilence()
{
    if (!mic)
        QSKIP("needs the private world of tests/env/with-x11.sh");
    QVERIFY(mic->isValid());
    ffmpegAudioCap cap;
    FrameSink sink;
    connect(&cap, &ffmpegAudioCap::passAudioToMixEnc, &cap, [&](void *f, int) { sink.take(f); },
            Qt::DirectConnection);
    QSignalSpy popup(&cap, &ffmpegAudioCap::audioPopup);
    LogCapture log;
    // A missing source still opens with 1, using a silent input, and raises one popup whose first
    // argument is 0.
    QCOMPARE(cap.open_input_device("audio=no_such_source"), 1);
    QCOMPARE(popup.count(), 1);
    QCOMPARE(popup[0][0].toInt(), 0);
    QCOMPARE(popup[0][1].toString(), QString(kPopup));
    // Exact log text, including the null context pointer.
    QVERIFY2(log.contains("[ACAP]:  Cannot open input file: audio=no_such_source , ctx:  0x0"),
             qPrintable(log.lines().join('\n')));
    QVERIFY(log.contains("[ACAP]: Audio is disabled"));

    AudioParams p;
    // The silent input reports 44100 Hz stereo, the same as a real microphone.
    QCOMPARE(cap.fillAudioParams(&p), 1);
    QCOMPARE(p.sample_rate, 44100);
    QCOMPARE(p.channels, 2);
    QCOMPARE(p.channel_layout, uint64_t(3));

    cap.start();
    QTRY_VERIFY_WITH_TIMEOUT(cap.ready, 30000);
    cap.forwarding = true;
    QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 3, 30000);
    cap.running = 0;
    QVERIFY(cap.wait(2000));
    cap.freeUnused();
    // Silent frames of 4096 samples without gaps.
    QCOMPARE(sink.peak, 0.0);
    QCOMPARE(double(cap.level), 0.0);
    // The silent frames are stamped continuously, 4096 samples apart.
    for (int i = 1; i < sink.pts.size(); ++i)
        QCOMPARE(sink.pts[i] - sink.pts[i - 1], int64_t(4096));
}

void TestAudioCap::unreachableServerFails()
{
    if (!mic)
        QSKIP("needs the private world of tests/env/with-x11.sh");
    QVERIFY(mic->isValid());
    const QByteArray server = qgetenv("PULSE_SERVER");
    // PULSE_SERVER points at a socket that does not exist for the open only; it is restored before
    // any check can return early, so later tests reach the real server.
    qputenv("PULSE_SERVER", "unix:/nonexistent/vellaro-pulse");
    ffmpegAudioCap cap;
    QSignalSpy popup(&cap, &ffmpegAudioCap::audioPopup);
    const int ret = cap.open_input_device(mic->url().constData());
    qputenv("PULSE_SERVER", server);
    QVERIFY(ret < 0);
    // An unreachable server fails with an error other than EIO, raises no popup and leaves no
    // parameters to fill; it is not treated like a missing source.
    QVERIFY(ret != AVERROR(EIO));
    QCOMPARE(popup.count(), 0);
    AudioParams p;
    QCOMPARE(cap.fillAudioParams(&p), 0);
    cap.freeUnused();
}

void TestAudioCap::systemSoundMarker()
{
    if (!mic)
        QSKIP("needs the private world of tests/env/with-x11.sh");
    QVERIFY(mic->isValid());
    ffmpegAudioCap cap;
    LogCapture log;
    // The marker URL takes the sniffer path, according to the log; log.clear() makes sure the
    // second open, with a plain source, is judged by its own lines only.
    QCOMPARE(cap.open_input_device("audio={8E146464-DB61-4309-AFA1-3578E927E935}"), 1);
    QVERIFY(log.contains("[ACAP]: open_input_device use sniffer"));
    cap.freeUnused();
    log.clear();
    QCOMPARE(cap.open_input_device(mic->url().constData()), 1);
    QVERIFY(!log.contains("[ACAP]: open_input_device use sniffer"));
    cap.freeUnused();
}

QTEST_GUILESS_MAIN(TestAudioCap)
#include "tst_ffmpegaudiocap.moc"
