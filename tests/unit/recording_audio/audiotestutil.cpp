/*
 * Provides the shared fixtures of the audio tests: an mp4 muxer context whose encoder stream lands
 * at index 1, a holder that owns the packets it collects, and synthetic stereo s16 sine frames. A
 * Goertzel tone meter and its median over 2048-sample windows measure the tones. pactl wrappers
 * load a per-process null sink plus a source remapped from its monitor, and start a tone into that
 * sink. An AAC decoder turns collected packets back into first-channel samples for the meters.
 */
#include "audiotestutil.h"
#include <QtTest>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace audiotest {

Output::Output()
{
    // No file name and no I/O; stream 0 is added without a codec so that the stream the mixer adds
    // later gets index 1, which record() checks.
    avformat_alloc_output_context2(&ctx, nullptr, "mp4", nullptr);
    avformat_new_stream(ctx, nullptr);
}

Output::~Output()
{
    avformat_free_context(ctx);
}

PacketSink::~PacketSink()
{
    // The sink owns every packet handed to take() and frees each one here.
    for (AVPacket *p : packets)
        av_packet_free(&p);
}

AVFrame *sineFrame(int rate, double freq, double amplitude, int64_t first, int samples)
{
    AVFrame *f = av_frame_alloc();
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = rate;
    av_channel_layout_default(&f->ch_layout, 2);
    f->nb_samples = samples;
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    // Packed s16 stereo has a single plane with left and right interleaved, so sample i sits at 2i
    // and 2i+1.
    auto *s = reinterpret_cast<int16_t *>(f->data[0]);
    for (int i = 0; i < samples; ++i) {
        // Phase comes from the absolute sample number first+i, so frames fed end to end form one
        // continuous sine; at rate 48000 and 1000 Hz, one period spans 48 samples.
        const double v = amplitude * std::sin(2 * M_PI * freq * double(first + i) / rate);
        s[2 * i] = s[2 * i + 1] = int16_t(std::lround(v * 32767));
    }
    // pts counts samples, matching the time base 1/rate set next.
    f->pts = first;
    f->time_base = AVRational{1, rate};
    return f;
}

double toneAmplitude(const QVector<float> &x, int rate, double freq)
{
    if (x.isEmpty())
        return 0;
    const double w = 2 * M_PI * freq / rate;
    // c = 2cos(w) is the Goertzel coefficient for the bin at freq.
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared bin magnitude from the last two states; it is clamped at 0 because rounding can
    // leave it slightly negative.
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A sine of amplitude A at the bin gives magnitude A·N/2, so scaling by 2/N returns A; a
    // full-scale sine gives 1.
    return 2 * std::sqrt(std::max(power, 0.0)) / x.size();
}

double medianToneAmplitude(const QVector<float> &x, int rate, double freq)
{
    QVector<double> a;
    // Only whole windows count: a tail under 2048 samples is dropped, and fewer than 2048 samples
    // in total give 0.
    for (qsizetype w = 0; w + 2048 <= x.size(); w += 2048)
        a << toneAmplitude(x.mid(w, 2048), rate, freq);
    if (a.isEmpty())
        return 0;
    std::sort(a.begin(), a.end());
    // Upper median for an even count: with 4 windows this is sorted index 2.
    return a[a.size() / 2];
}

bool haveTestMicrophone()
{
    return !qEnvironmentVariableIsEmpty("VELLARO_TEST_MIC") && !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

namespace {
QByteArray pactl(const QStringList &args)
{
    QProcess p;
    p.start("pactl", args);
    // A run over 5 s or a non-zero exit yields empty output, which the callers treat as failure;
    // load-module prints the module index that unload-module takes.
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput().trimmed();
}
} // namespace

PrivateMicrophone::PrivateMicrophone()
{
    // The PID suffix keeps the names of parallel test processes apart.
    const QByteArray id = QByteArray::number(QCoreApplication::applicationPid());
    m_sink = "vellaro_test_feed_" + id;
    m_source = "vellaro_test_mic_" + id;
    const QByteArray sinkModule =
        pactl({"load-module", "module-null-sink", "sink_name=" + m_sink});
    // If the sink fails, nothing is loaded and isValid() stays false.
    if (sinkModule.isEmpty())
        return;
    m_modules << sinkModule;
    const QByteArray sourceModule = pactl({"load-module", "module-remap-source", "master=" + m_sink + ".monitor",
                                           "source_name=" + m_source});
    if (sourceModule.isEmpty()) {
        // Unloads the sink when the source fails, so a failed construction leaves no module
        // behind.
        pactl({"unload-module", QString::fromLatin1(sinkModule)});
        m_modules.clear();
        return;
    }
    m_modules << sourceModule;
}

PrivateMicrophone::~PrivateMicrophone()
{
    // Reverse order: the remapped source, built on the sink's monitor, goes before the sink.
    for (auto it = m_modules.crbegin(); it != m_modules.crend(); ++it)
        pactl({"unload-module", QString::fromLatin1(*it)});
}

std::unique_ptr<QProcess> startTone(const QByteArray &sink, int freq, int seconds)
{
    // The sink's index, to recognise the tone's stream on it.
    QByteArray sinkIndex;
    // Short listings are tab-separated, with the index in column 0 and the name in column 1.
    for (const QByteArray &line : pactl({"list", "short", "sinks"}).split('\n')) {
        const QList<QByteArray> cols = line.split('\t');
        if (cols.size() > 1 && cols[1] == sink)
            sinkIndex = cols[0];
    }
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(VELLARO_SOURCE_DIR "/tests/env/play-tone.sh"),
             {QString::number(freq), QString::number(seconds), QString::fromLatin1(sink)});
    if (!p->waitForStarted() || sinkIndex.isEmpty())
        return nullptr;
    auto playing = [&] {
        // For sink-inputs, column 1 holds the index of the sink the stream plays into.
        for (const QByteArray &line : pactl({"list", "short", "sink-inputs"}).split('\n')) {
            const QList<QByteArray> cols = line.split('\t');
            if (cols.size() > 1 && cols[1] == sinkIndex)
                return true;
        }
        return false;
    };
    // Polls for at most 200 × 50 ms = 10 s; if the stream never shows up, the process is still
    // returned.
    for (int i = 0; i < 200 && !playing(); ++i)
        QThread::msleep(50);
    return p;
}

QVector<float> decodeAac(const AVCodecParameters *par, const QList<AVPacket *> &packets)
{
    QVector<float> out;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    if (avcodec_open2(dec, codec, nullptr) < 0) {
        avcodec_free_context(&dec);
        return out;
    }
    AVFrame *f = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(dec, f) == 0) {
            // Only plane 0 is read as float, which for the planar float output of the AAC decoder
            // is the first channel.
            const auto *s = reinterpret_cast<const float *>(f->extended_data[0]);
            for (int i = 0; i < f->nb_samples; ++i)
                out.append(s[i]);
            // Unreferenced so that the next receive can reuse the frame.
            av_frame_unref(f);
        }
    };
    for (AVPacket *p : packets) {
        avcodec_send_packet(dec, p);
        drain();
    }
    // A null packet flushes the decoder; the drain after it collects the frames it still held.
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&f);
    avcodec_free_context(&dec);
    return out;
}

} // namespace audiotest
