// The audio mixer: the AAC stream it adds, the mixing graph's text and
// filter naming, what its input slot accepts, and the packets it encodes
// from generated input.
#include "audiotestutil.h"
#include "recording/ffmpegaudiomixenc.h"
#include "tests/fixtures/logcapture.h"

#include <QtTest>
#include <cmath>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

namespace {

AudioParams recorderOutput()
{
    AudioParams out;
    out.sample_rate = 44100;
    out.channels = 2;
    out.channel_layout = 3;
    out.time_base = AVRational{1, 44100};
    out.sample_fmt = AV_SAMPLE_FMT_S16;
    return out;
}

AudioParams input(int rate, uint64_t mask = 3)
{
    AudioParams in;
    in.sample_rate = rate;
    in.channels = 2;
    in.channel_layout = mask;
    in.time_base = AVRational{1, rate};
    in.sample_fmt = AV_SAMPLE_FMT_S16;
    return in;
}

void stopMixer(ffmpegAudioMixEnc &mix)
{
    {
        QMutexLocker l(&mix.inputLock);
        mix.running = 0;
        mix.inputWait.wakeAll();
    }
    QVERIFY(mix.wait(30000));
}

const char kExample[] =
    "abuffer=time_base=1/44100:sample_rate=44100:sample_fmt=s16:channel_layout=stereo,afifo,asetpts=PTS-STARTPTS,"
    "aresample=44100:async=2000,aformat=channel_layouts=stereo [in_0];abuffer=time_base=1/48000:sample_rate=48000:"
    "sample_fmt=s16:channel_layout=stereo,afifo,asetpts=PTS-STARTPTS,aresample=44100:async=2000,aformat=channel_"
    "layouts=stereo [in_1]; [in_0] [in_1]amix=inputs=2,aformat=channel_layouts=stereo:sample_rates=44100:sample_fmts="
    "fltp,afifo,asetnsamples=n=1024:p=0,asettb=expr=1/44100,abuffersink";

// Where `freq` sets in, in ms from the start of `pcm`: the first 10 ms
// window holding it at over half the level of the signal's end; -1 if never.
int onsetMs(const QVector<float> &pcm, int rate, double freq)
{
    const int win = rate / 100;
    const int n = int(pcm.size()) / win;
    if (n < 10)
        return -1;
    const double full = audiotest::toneAmplitude(pcm.mid((n - 6) * win, 4 * win), rate, freq);
    if (full < 0.05)
        return -1;
    for (int i = 0; i < n; ++i) {
        if (audiotest::toneAmplitude(pcm.mid(i * win, win), rate, freq) > full / 2)
            return i * 10;
    }
    return -1;
}

} // namespace

class TestAudioMixEnc : public QObject
{
    Q_OBJECT
private slots:
    void addToOutput_data();
    void addToOutput();
    void graphOfTwoInputs();
    void graphOfOneInput();
    void defaultMaskWrittenBack();
    void badGraphFails();
    void slotDropsWhatItCannotUse();
    void mixesAndEncodes();
    void stopRequestSkipsFlush();
    void lateInputTakesItsPlace_data();
    void lateInputTakesItsPlace();
    void soundRunsToTheStop_data();
    void soundRunsToTheStop();
};

void TestAudioMixEnc::addToOutput_data()
{
    QTest::addColumn<int>("bitRate");
    QTest::newRow("SD") << 64000;
    QTest::newRow("HD and 4K") << 128000;
}

void TestAudioMixEnc::addToOutput()
{
    QFETCH(int, bitRate);
    audiotest::Output o;
    ffmpegAudioMixEnc mix;
    QCOMPARE(mix.bitRate, 64000);
    mix.bitRate = bitRate;
    AudioParams out = recorderOutput();
    LogCapture log;
    QCOMPARE(mix.addToOutput(o.ctx, 1, &out), 1);

    // The encoder takes planar float only; the recorder's record learns it.
    QCOMPARE(out.sample_fmt, int(AV_SAMPLE_FMT_FLTP));
    const QStringList expected{
        "[AMIX]: addToOutput:  1",
        "[AMIX]: sr= 44100 , ch(l)= 3  ch= 2  time_base= 1 / 44100",
        "[AMIX]: encoder does not matching requested sample format, using fltp instead",
        QString("[AMIX]: sample format:  fltp , bitrate= %1").arg(bitRate),
        "[AMIX]: enable global header for format:  mp4 , codec:  aac",
        "[AMIX]: codec enabled global header",
        "[AMIX]: 2 time_base= 1 / 44100",
    };
    for (const QString &l : expected)
        QVERIFY2(log.contains(l), qPrintable(l + "\n---\n" + log.lines().join('\n')));

    QCOMPARE(o.ctx->nb_streams, 2u);
    AVStream *st = o.ctx->streams[1];
    QCOMPARE(st->id, 1);
    QCOMPARE(mix.outputStreamIndex, 1);
    QCOMPARE(st->codecpar->codec_id, AV_CODEC_ID_AAC);
    QCOMPARE(st->codecpar->sample_rate, 44100);
    QCOMPARE(st->codecpar->ch_layout.nb_channels, 2);
    QCOMPARE(st->codecpar->ch_layout.u.mask, uint64_t(AV_CH_LAYOUT_STEREO));
    QCOMPARE(st->codecpar->format, int(AV_SAMPLE_FMT_FLTP));
    QCOMPARE(st->codecpar->bit_rate, int64_t(bitRate));
    QCOMPARE(st->codecpar->frame_size, 1024);
    QVERIFY(st->codecpar->extradata_size > 0); // global header for mp4
    QCOMPARE(st->time_base.num, 1);
    QCOMPARE(st->time_base.den, 44100);
    mix.freeUnused();
    QVERIFY(!mix.encoderContext);
}

void TestAudioMixEnc::graphOfTwoInputs()
{
    audiotest::Output o;
    ffmpegAudioMixEnc mix;
    AudioParams out = recorderOutput();
    QCOMPARE(mix.addToOutput(o.ctx, 1, &out), 1);
    AudioParams in[2] = {input(44100), input(48000)};
    LogCapture log;
    QCOMPARE(mix.init_audio_filters(in, 2, &out), 0);
    QVERIFY(log.contains("[AMIX]: Init filters for  2 streams"));
    QVERIFY2(log.contains(QString("[AMIX]: graph string:  \"%1\"").arg(kExample)), qPrintable(log.lines().join('\n')));
    QCOMPARE(mix.inputCount, 2);
    QCOMPARE(QByteArray(mix.bufferSources[0]->name), QByteArray("Parsed_abuffer_0"));
    QCOMPARE(QByteArray(mix.bufferSources[1]->name), QByteArray("Parsed_abuffer_5"));
    QCOMPARE(QByteArray(mix.bufferSink->name), QByteArray("Parsed_abuffersink_15"));
}

void TestAudioMixEnc::graphOfOneInput()
{
    ffmpegAudioMixEnc mix;
    AudioParams out = recorderOutput();
    out.sample_fmt = AV_SAMPLE_FMT_FLTP;
    AudioParams in[1] = {input(48000)};
    LogCapture log;
    QCOMPARE(mix.init_audio_filters(in, 1, &out), 0);
    QVERIFY(log.contains(
        "[AMIX]: graph string:  \"abuffer=time_base=1/48000:sample_rate=48000:sample_fmt=s16:channel_layout=stereo,"
        "afifo,asetpts=PTS-STARTPTS,aresample=44100:async=2000,aformat=channel_layouts=stereo [in_0]; [in_0]amix="
        "inputs=1,aformat=channel_layouts=stereo:sample_rates=44100:sample_fmts=fltp,afifo,asetnsamples=n=1024:p=0,"
        "asettb=expr=1/44100,abuffersink\""));
    QCOMPARE(QByteArray(mix.bufferSources[0]->name), QByteArray("Parsed_abuffer_0"));
    QVERIFY(!mix.bufferSources[1]);
    QCOMPARE(QByteArray(mix.bufferSink->name), QByteArray("Parsed_abuffersink_10"));
}

void TestAudioMixEnc::defaultMaskWrittenBack()
{
    ffmpegAudioMixEnc mix;
    AudioParams out = recorderOutput();
    out.sample_fmt = AV_SAMPLE_FMT_FLTP;
    AudioParams in[2] = {input(44100, 0), input(48000, 0)};
    in[1].channels = 1;
    LogCapture log;
    QCOMPARE(mix.init_audio_filters(in, 2, &out), 0);
    QCOMPARE(in[0].channel_layout, uint64_t(AV_CH_LAYOUT_STEREO));
    QCOMPARE(in[1].channel_layout, uint64_t(AV_CH_LAYOUT_MONO));
    const QStringList g = log.linesStartingWith("[AMIX]: graph string:");
    QCOMPARE(g.size(), 1);
    QVERIFY(g[0].contains("sample_rate=44100:sample_fmt=s16:channel_layout=stereo,"));
    QVERIFY(g[0].contains("sample_rate=48000:sample_fmt=s16:channel_layout=mono,"));
}

void TestAudioMixEnc::badGraphFails()
{
    ffmpegAudioMixEnc mix;
    AudioParams out = recorderOutput();
    out.sample_fmt = AV_SAMPLE_FMT_FLTP;
    AudioParams in[1] = {input(44100)};
    in[0].sample_rate = 0; // abuffer refuses a zero rate
    LogCapture log;
    const int ret = mix.init_audio_filters(in, 1, &out);
    QVERIFY(ret < 0);
    QVERIFY2(log.contains(QString("[AMIX]: Cannot parse graph ret= %1").arg(ret)) ||
                 log.contains(QString("[AMIX]: Cannot configure graph ret= %1").arg(ret)),
             qPrintable(log.lines().join('\n')));
}

void TestAudioMixEnc::slotDropsWhatItCannotUse()
{
    audiotest::Output o;
    ffmpegAudioMixEnc mix;
    AudioParams out = recorderOutput();
    QCOMPARE(mix.addToOutput(o.ctx, 1, &out), 1);
    AudioParams in[1] = {input(44100)};
    QCOMPARE(mix.init_audio_filters(in, 1, &out), 0);

    // The slot frees every frame it gets: a spare reference on the frame's
    // buffer is the last one left afterwards.
    auto passAndCheckFreed = [&](AVFrame *f, int index) {
        AVBufferRef *spare = av_buffer_ref(f->buf[0]);
        mix.passAudioToMixEnc(f, index);
        const int refs = av_buffer_get_ref_count(spare);
        av_buffer_unref(&spare);
        return refs == 1;
    };

    // Not running yet.
    QVERIFY(passAndCheckFreed(audiotest::sineFrame(44100, 440, 0.5, 0, 1024), 0));
    mix.start();
    QTRY_VERIFY(mix.running);
    // An input the graph does not have.
    QVERIFY(passAndCheckFreed(audiotest::sineFrame(44100, 440, 0.5, 0, 1024), 1));
    // A frame without samples.
    LogCapture log;
    AVFrame *empty = audiotest::sineFrame(44100, 440, 0.5, 0, 1024);
    empty->nb_samples = 0;
    QVERIFY(passAndCheckFreed(empty, 0));
    QCOMPARE(log.lines().size(), 2);
    QVERIFY(QRegularExpression("^\\[AMIX\\]: frame:0x[0-9a-f]+, data:0x[0-9a-f]+, samples:0$")
                .match(log.lines()[0])
                .hasMatch());
    QCOMPARE(log.lines()[1], QString("[AMIX]: sender: none"));
    // A negative index.
    QVERIFY(passAndCheckFreed(audiotest::sineFrame(44100, 440, 0.5, 0, 1024), -1));
    stopMixer(mix);
    QCOMPARE(int(mix.started), 0);
    mix.freeUnused();
    QCOMPARE(mix.inputCount, 0);
}

void TestAudioMixEnc::mixesAndEncodes()
{
    audiotest::Output o;
    ffmpegAudioMixEnc mix;
    mix.bitRate = 128000;
    AudioParams out = recorderOutput();
    QCOMPARE(mix.addToOutput(o.ctx, 1, &out), 1);
    AudioParams in[2] = {input(44100), input(48000)};
    QCOMPARE(mix.init_audio_filters(in, 2, &out), 0);
    audiotest::PacketSink sink;
    connect(&mix, &ffmpegAudioMixEnc::frameEncoded, &sink, &audiotest::PacketSink::take);

    LogCapture log;
    mix.start(QThread::HighestPriority);
    QTRY_VERIFY(mix.running);
    QTRY_VERIFY(mix.started);
    // Two seconds of each input: a 440 Hz tone at 44100 Hz in frames of
    // 4096 samples and a 1000 Hz tone at 48000 Hz in frames of 480.
    int64_t a = 0, b = 0;
    while (a < 2 * 44100 || b < 2 * 48000) {
        if (double(a) / 44100 <= double(b) / 48000) {
            mix.passAudioToMixEnc(audiotest::sineFrame(44100, 440, 0.5, a, 4096), 0);
            a += 4096;
        } else {
            mix.passAudioToMixEnc(audiotest::sineFrame(48000, 1000, 0.5, b, 480), 1);
            b += 480;
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(sink.packets.size() >= 80, 30000);
    stopMixer(mix);
    QCoreApplication::processEvents();
    QVERIFY(log.contains("[AMIX]: Flushing stream"));
    QVERIFY(log.contains("[AMIX]: exit"));
    QCOMPARE(int(mix.started), 0);

    // Packets of 1024 samples in the encoder's time base for stream 1, one
    // after the other; the last holds what was left at the end.
    QVERIFY(sink.packets.size() >= 85);
    for (int i = 0; i < sink.packets.size(); ++i) {
        const AVPacket *p = sink.packets[i];
        QCOMPARE(p->stream_index, 1);
        QCOMPARE(p->time_base.num, 1);
        QCOMPARE(p->time_base.den, 44100);
        if (i + 1 < sink.packets.size())
            QCOMPARE(p->duration, int64_t(1024));
        else
            QVERIFY(p->duration > 0 && p->duration <= 1024);
        if (i > 0)
            QCOMPARE(p->pts - sink.packets[i - 1]->pts, int64_t(1024));
    }

    // Both tones are in the mix (each at half its level: the mix averages
    // its inputs), nothing else is.
    const QVector<float> pcm = audiotest::decodeAac(o.ctx->streams[1]->codecpar, sink.packets);
    QVERIFY(pcm.size() > 44100);
    const QVector<float> mid = pcm.mid(4096, 44100);
    const double a440 = audiotest::toneAmplitude(mid, 44100, 440);
    const double a1000 = audiotest::toneAmplitude(mid, 44100, 1000);
    const double a3000 = audiotest::toneAmplitude(mid, 44100, 3000);
    QVERIFY2(std::fabs(a440 - 0.25) < 0.05, qPrintable(QString::number(a440)));
    QVERIFY2(std::fabs(a1000 - 0.25) < 0.05, qPrintable(QString::number(a1000)));
    QVERIFY2(a3000 < 0.01, qPrintable(QString::number(a3000)));
    mix.freeUnused();
}

void TestAudioMixEnc::stopRequestSkipsFlush()
{
    // The same input twice, once ended normally and once after a stop
    // request: only the normal end emits the encoder's delayed packets.
    int counts[2] = {0, 0};
    for (int stop = 0; stop < 2; ++stop) {
        audiotest::Output o;
        ffmpegAudioMixEnc mix;
        AudioParams out = recorderOutput();
        QCOMPARE(mix.addToOutput(o.ctx, 1, &out), 1);
        AudioParams in[1] = {input(44100)};
        QCOMPARE(mix.init_audio_filters(in, 1, &out), 0);
        audiotest::PacketSink sink;
        connect(&mix, &ffmpegAudioMixEnc::frameEncoded, &sink, &audiotest::PacketSink::take);
        LogCapture log;
        mix.start();
        QTRY_VERIFY(mix.started);
        for (int64_t a = 0; a < 10 * 1024; a += 1024)
            mix.passAudioToMixEnc(audiotest::sineFrame(44100, 440, 0.5, a, 1024), 0);
        mix.stopRequest = stop;
        stopMixer(mix);
        QCoreApplication::processEvents();
        QCOMPARE(log.contains("[AMIX]: Flushing stream"), !stop);
        counts[stop] = sink.packets.size();
    }
    QVERIFY2(counts[0] > counts[1], qPrintable(QString("%1 vs %2").arg(counts[0]).arg(counts[1])));
    // All ten frames were encoded; the flush adds the delayed ones.
    QCOMPARE(counts[0], 11);
}

void TestAudioMixEnc::lateInputTakesItsPlace_data()
{
    // Input 1 joins a recording that began at "begin": its samples count
    // from `originMs` (against begin) and hold a 1000 Hz tone from
    // `toneFromMs` of its own on; it delivers after `deliverAfterMs`.
    // `expectMs`: where the tone belongs in the recording; -2: where the
    // silence queued before the input's arrival ended (it covers what the
    // input took meanwhile); -1: the input never delivers.
    QTest::addColumn<int>("originMs");
    QTest::addColumn<int>("toneFromMs");
    QTest::addColumn<int>("deliverAfterMs");
    QTest::addColumn<int>("expectMs");
    QTest::newRow("taken after the start: silence before it") << 400 << 0 << 0 << 400;
    QTest::newRow("taken before the start: its beginning left out") << -200 << 500 << 0 << 300;
    QTest::newRow("arrives after its silence was queued") << 0 << 0 << 3600 << -2;
    QTest::newRow("never delivers: silence to the end") << 0 << 0 << 0 << -1;
}

void TestAudioMixEnc::lateInputTakesItsPlace()
{
    QFETCH(int, originMs);
    QFETCH(int, toneFromMs);
    QFETCH(int, deliverAfterMs);
    QFETCH(int, expectMs);
    const int rate = 44100;
    audiotest::Output o;
    ffmpegAudioMixEnc mix;
    AudioParams out = recorderOutput();
    QCOMPARE(mix.addToOutput(o.ctx, 1, &out), 1);
    AudioParams in[2] = {input(rate), input(rate)};
    QCOMPARE(mix.init_audio_filters(in, 2, &out), 0);
    audiotest::PacketSink sink;
    connect(&mix, &ffmpegAudioMixEnc::frameEncoded, &sink, &audiotest::PacketSink::take);
    LogCapture log;
    mix.start();
    QTRY_VERIFY(mix.running);

    const qint64 begin = recorderClockMs();
    std::atomic<qint64> origin{-1};
    mix.joinLate(1, begin, &origin);
    // Input 0 is there from the start: 2 s of 440 Hz.
    for (int64_t a = 0; a < 2 * rate; a += 4096)
        mix.passAudioToMixEnc(audiotest::sineFrame(rate, 440, 0.5, a, 4096), 0);
    if (expectMs != -1) {
        QTest::qWait(deliverAfterMs);
        origin = begin + originMs;
        // 2.5 s in frames of 10 ms, silent before the tone: longer than
        // input 0, whatever is left out of it.
        const int tenMs = rate / 100;
        for (int64_t b = 0; b < 5 * rate / 2; b += tenMs) {
            const double level = b * 1000 / rate >= toneFromMs ? 0.5 : 0.0;
            mix.passAudioToMixEnc(audiotest::sineFrame(rate, 1000, level, b, tenMs), 1);
        }
    }
    // The mix follows the clock: 2 s of it.
    QTRY_VERIFY_WITH_TIMEOUT(sink.packets.size() >= 2 * rate / 1024 - 4, 30000);
    // The recording stops while input 0 still sounds.
    mix.endAt(begin + 1900);
    mix.endOfInput(0, mix.graphGeneration());
    mix.endOfInput(1, mix.graphGeneration());
    stopMixer(mix);
    QCoreApplication::processEvents();

    const QVector<float> pcm = audiotest::decodeAac(o.ctx->streams[1]->codecpar, sink.packets);
    QVERIFY2(pcm.size() >= 2 * rate - 4096, qPrintable(QString::number(pcm.size())));
    // Input 0's first sample is the recording's start (the encoder's delay
    // shifts both alike).
    const int start = onsetMs(pcm, rate, 440);
    QVERIFY2(start >= 0 && start <= 60, qPrintable(QString::number(start)));
    const int tone = onsetMs(pcm, rate, 1000);
    if (expectMs == -1) {
        QCOMPARE(tone, -1);
        return;
    }
    if (expectMs == -2) {
        // Silence had been queued when the input, taken from the start,
        // arrived: up to 600 ms (3.6 s less its lag of 3 s), less when the
        // mixer's thread was kept from running by a busy machine; the tone
        // must follow it wherever it ended.
        const QStringList joined = log.lines().filter(QStringLiteral("[AMIX]: input 1 joins at 0 ms"));
        QCOMPARE(joined.size(), 1);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("silence before it: (\\d+) ms")).match(joined.first());
        QVERIFY(m.hasMatch());
        expectMs = m.captured(1).toInt();
        QVERIFY2(expectMs >= 100, qPrintable(joined.first()));
    }
    QVERIFY2(std::abs(tone - start - expectMs) <= 20,
             qPrintable(QStringLiteral("tone at %1 ms, start at %2 ms, expected %3 ms").arg(tone).arg(start).arg(expectMs)));
    mix.freeUnused();
}

void TestAudioMixEnc::soundRunsToTheStop_data()
{
    // A recording stopped 1500 ms after it began. Input 0 (440 Hz) hands
    // over its sound up to the stop and a little past it, in frames of
    // 4096; input 1 (1000 Hz at 48000 Hz) hands over `deliverMs` of sound
    // in frames of 10 ms (-1: nothing), and its end reaches the mixer or
    // not. `toneToMs`: where input 1's tone must reach, -1: nowhere.
    // `lateMs`: input 1's sound from `lateFromMs` on arrives that long after
    // the stop (a source whose blocks come late under load); with
    // `lateFromMs`, input 0's last frames and its end come just before.
    // `waitingFromMs`: input 0 comes in frames of 100 ms, the last of them
    // ending at the stop, and input 1 has handed over its sound only up to
    // here when input 0 ends; the rest of it comes after that end (as when
    // the microphone's last block and its end come just before the system
    // sound's last block). The mixer works on each of these hand-overs
    // before the next comes, so the mix has taken input 0's last frame and
    // waits in it for input 1's sound when input 0 ends.
    QTest::addColumn<int>("deliverMs");
    QTest::addColumn<bool>("endComes");
    QTest::addColumn<int>("toneToMs");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("lateFromMs");
    QTest::addColumn<int>("waitingFromMs");
    QTest::newRow("up to the stop") << 1500 << true << 1500 << 0 << 0 << -1;
    QTest::newRow("past the stop: cut off") << 2200 << true << 1500 << 0 << 0 << -1;
    QTest::newRow("short of the stop: silence after it") << 1000 << true << 1000 << 0 << 0 << -1;
    QTest::newRow("never delivers: silence to the end") << -1 << true << -1 << 0 << 0 << -1;
    QTest::newRow("its end does not come: ended by the mixer") << 1500 << false << 1500 << 0 << 0 << -1;
    QTest::newRow("its first sound comes after the stop") << 1500 << true << 1500 << 300 << 0 << -1;
    QTest::newRow("its last sound comes after the stop") << 1500 << true << 1500 << 300 << 1200 << -1;
    QTest::newRow("input 0 ends inside its last frame's mix") << 1500 << true << 1500 << 0 << 0 << 1440;
}

void TestAudioMixEnc::soundRunsToTheStop()
{
    QFETCH(int, deliverMs);
    QFETCH(bool, endComes);
    QFETCH(int, toneToMs);
    QFETCH(int, lateMs);
    QFETCH(int, lateFromMs);
    QFETCH(int, waitingFromMs);
    const int stopMs = 1500;
    audiotest::Output o;
    ffmpegAudioMixEnc mix;
    AudioParams out = recorderOutput();
    QCOMPARE(mix.addToOutput(o.ctx, 1, &out), 1);
    AudioParams in[2] = {input(44100), input(48000)};
    QCOMPARE(mix.init_audio_filters(in, 2, &out), 0);
    audiotest::PacketSink sink;
    connect(&mix, &ffmpegAudioMixEnc::frameEncoded, &sink, &audiotest::PacketSink::take);
    LogCapture log;
    mix.start();
    QTRY_VERIFY(mix.running);

    // Both inputs' sound is taken from the recording's begin on, and all of
    // it reaches the mixer by the stop.
    const qint64 begin = recorderClockMs() - stopMs;
    std::atomic<qint64> origin{begin};
    mix.joinLate(0, begin, &origin);
    mix.joinLate(1, begin, &origin);
    const int frame0 = waitingFromMs >= 0 ? 4410 : 4096;
    const auto deliver0 = [&](int fromMs, int toMs) {
        for (int64_t a = 0; a < int64_t(toMs) * 44100 / 1000; a += frame0)
            if (a >= int64_t(fromMs) * 44100 / 1000)
                mix.passAudioToMixEnc(audiotest::sineFrame(44100, 440, 0.5, a, frame0), 0);
    };
    const int lastOf0Ms = stopMs + 100;
    deliver0(0, lateFromMs > 0 ? lateFromMs : waitingFromMs >= 0 ? stopMs : lastOf0Ms);
    const auto deliver1 = [&](int fromMs, int toMs) {
        for (int64_t b = int64_t(fromMs) * 48; b < int64_t(toMs) * 48; b += 480)
            mix.passAudioToMixEnc(audiotest::sineFrame(48000, 1000, 0.5, b, 480), 1);
    };
    deliver1(0, lateMs > 0 ? lateFromMs : waitingFromMs >= 0 ? waitingFromMs : deliverMs);
    // Until the mixer's loop has made a whole pass begun after this call,
    // and with it taken in all it was handed.
    const auto mixerPass = [&] {
        for (int i = 0; i < 2; ++i) {
            mix.started = 0;
            if (!QTest::qWaitFor([&] { return mix.started != 0; }, 5000))
                return false;
        }
        return true;
    };
    mix.endAt(begin + stopMs);
    QElapsedTimer stopping;
    stopping.start();
    if (waitingFromMs >= 0) {
        QVERIFY2(mixerPass(), "the mixer made no pass");
        mix.endOfInput(0, mix.graphGeneration());
        QVERIFY2(mixerPass(), "the mixer made no pass");
        deliver1(waitingFromMs, deliverMs);
    } else if (lateFromMs == 0) {
        mix.endOfInput(0, mix.graphGeneration());
    }
    if (lateMs > 0) {
        // The mixer is already waiting for its inputs' ends.
        {
            QMutexLocker l(&mix.inputLock);
            mix.running = 0;
            mix.inputWait.wakeAll();
        }
        QTest::qWait(lateMs);
        if (lateFromMs > 0) {
            deliver0(lateFromMs, lastOf0Ms);
            mix.endOfInput(0, mix.graphGeneration());
        }
        deliver1(lateFromMs, deliverMs);
    }
    if (endComes)
        mix.endOfInput(1, mix.graphGeneration());
    // An end of the graph of an earlier recording changes nothing.
    mix.endOfInput(1, mix.graphGeneration() - 1);
    stopMixer(mix);
    QCoreApplication::processEvents();
    // Waiting for an end that does not come is bounded: the mixer gives up
    // on it after a second; the rest is the work of the stop, which takes
    // seconds on a slow machine.
    QVERIFY2(stopping.elapsed() < 20000, qPrintable(QString::number(stopping.elapsed())));

    // The sound ends at the stop, give or take the encoder's last frame.
    QVERIFY(!sink.packets.isEmpty());
    const AVPacket *last = sink.packets.last();
    const int64_t endSamples = last->pts + last->duration;
    QVERIFY2(std::abs(endSamples - int64_t(stopMs) * 44100 / 1000) <= 1024,
             qPrintable(QStringLiteral("sound ends at %1 ms").arg(endSamples * 1000 / 44100)));

    // Input 0 is heard up to its end; input 1 up to where it delivered.
    const QVector<float> pcm = audiotest::decodeAac(o.ctx->streams[1]->codecpar, sink.packets);
    const int rate = 44100;
    // The encoder's delay comes first in the decoded sound (found in the
    // first second, where input 0 is heard in every case).
    const int start = onsetMs(pcm.mid(0, rate), rate, 440);
    QVERIFY2(start >= 0 && start <= 60, qPrintable(QString::number(start)));
    const auto levelAt = [&](int ms, double freq) {
        return audiotest::toneAmplitude(pcm.mid((start + ms) * rate / 1000, rate / 20), rate, freq);
    };
    // Input 0 sets the pace of the mix, which drops what that input still
    // holds when it ends: heard through its very last moments.
    for (int ms = stopMs - 100; ms <= stopMs - 20; ms += 20) {
        const double level = audiotest::toneAmplitude(pcm.mid((start + ms) * rate / 1000, rate / 50), rate, 440);
        QVERIFY2(level > 0.1, qPrintable(QStringLiteral("input 0 at %1 ms: %2").arg(ms).arg(level)));
    }
    if (toneToMs > 0) {
        QVERIFY2(levelAt(toneToMs - 80, 1000) > 0.1, qPrintable(QString::number(levelAt(toneToMs - 80, 1000))));
    }
    if (toneToMs < stopMs) {
        const int quietFrom = std::max(toneToMs, 0) + 40;
        QVERIFY2(levelAt(quietFrom, 1000) < 0.02, qPrintable(QString::number(levelAt(quietFrom, 1000))));
    }
    QCOMPARE(log.lines().filter("did not end in time").size(), endComes ? 0 : 1);
    mix.freeUnused();
}

QTEST_GUILESS_MAIN(TestAudioMixEnc)
#include "tst_ffmpegaudiomixenc.moc"
