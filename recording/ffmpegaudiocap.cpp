/*
 * A QThread that reads sound from the sound server's source, or from a silent lavfi input when
 * that source answers EIO, decodes it, and runs it through a filter graph that keeps two channels,
 * resamples rates above 48 kHz and cuts 4096-sample frames. open_input_device() and init_filters()
 * build the contexts before the thread starts; run() loops reading, decoding, filtering and
 * applying mute and volume; freeUnused() releases everything. Frames from the source wait in
 * m_held until m_timeline can stamp them by when their sound was taken, and are then emitted
 * through passAudioToMixEnc. After a stop, run() reads on for up to handOverMs so that sound taken
 * before stopAtMs still reaches the mixer.
 */
#include "ffmpegaudiocap.h"
#include "core/crashevents.h"
#include "platform/micinput.h"
#include "platform/threadtermination.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QMetaMethod>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace {

// Tag passed to every crash and error event of this class.
const char kLogger[] = "[ACAP]";
// After the stop, how much longer than its sound has waited to be read the
// capture waits at most for the sound it took up to the stop; and the
// longest it waits, whatever the source: one that stays silent must not
// hold the stop for long.
constexpr qint64 kHandOverMarginMs = 500;
// Upper bound of the clamp in run(): a source lagging 300 ms gets 300 + 500 = 800 ms, raised to
// kLeastHandOverMs if that is larger, and any lag above 9500 ms is capped at 10000 ms.
constexpr qint64 kMostHandOverMs = 10000;
// Opening the sound server's source: a server that does not answer within
// this time is taken as unreachable.
constexpr int kOpenTimeoutMs = 3000;
// Longest wait of a read from the sound server's source: the loop looks at
// its flags at least this often.
constexpr int kReadWaitMs = 20;

QByteArray errText(int code)
{
    // The zeroed buffer keeps the QByteArray ending at the message.
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return QByteArray(buf);
}

const char *sampleFmtName(int fmt)
{
    // Unknown formats and NONE give null, replaced by "none" so the value can go into printf-style
    // logs.
    const char *n = av_get_sample_fmt_name(static_cast<AVSampleFormat>(fmt));
    return n ? n : "none";
}

// Mute, volume and level over the planes of one frame for one sample type.
// Scale(x) gives the scaled sample, Mag(x) its magnitude on a 0..1 scale.
template <typename T, typename Scale, typename Mag>
double applyToPlanes(AVFrame *frame, int planes, int samplesPerPlane, bool mute, int volume,
                     T silence, Scale scale, Mag magnitude)
{
    // For packed formats the caller passes one plane holding every channel interleaved. The sum
    // adds magnitudes after mute or scaling, so a muted frame sums to zero, for U8 too, since its
    // silence of 128 has magnitude 0.
    double sum = 0.0;
    for (int p = 0; p < planes; ++p) {
        T *s = reinterpret_cast<T *>(frame->extended_data[p]);
        for (int i = 0; i < samplesPerPlane; ++i) {
            // Mute takes precedence over volume, and volume 100 leaves samples untouched instead
            // of passing them through the scale's rounding.
            if (mute)
                s[i] = silence;
            else if (volume != 100)
                s[i] = scale(s[i]);
            sum += magnitude(s[i]);
        }
    }
    return sum;
}

} // namespace

ffmpegAudioCap::ffmpegAudioCap(QObject *parent)
    : QThread(parent), name(QStringLiteral("[ACAP]:"))
{
}

ffmpegAudioCap::~ffmpegAudioCap()
{
    // The loop uses the contexts released below; never free them under it.
    if (isRunning()) {
        // A negative stop time makes handOverGoesOn() false and rules out taking whole packets, so
        // the loop ends at its next check instead of reading on.
        stopAtMs = -1;
        running = 0;
        wait(3000);
    }
    delete[] deviceName;
    deviceName = nullptr;
    freeUnused();
    qDebug() << qUtf8Printable(name) << " destroying...";
}

void ffmpegAudioCap::setDeviceName(const char *url)
{
    delete[] deviceName;
    // qstrdup allocates with new[], matching the delete[] here and in the destructor; a null url
    // clears the name.
    deviceName = url ? qstrdup(url) : nullptr;
}

int ffmpegAudioCap::open_input_device(const char *url)
{
    const QByteArray tag = name.toUtf8();
    qDebug() << tag.constData() << "open_input_device";
    ready = false;
    forwarding = false;
    // Stays null on the sound server path; only the fallback fills it, and later code tells the
    // two paths apart by m_source.
    formatContext = nullptr;

    const QByteArray device(url ? url : "");
    // Asks for stereo at 44100 Hz; sourceParams below takes the rate and channel count from the
    // opened stream, not from these options.
    platform::InputOptions options{{"ac", "2"}, {"ch", "2"}, {"ar", "44100"}, {"rate", "44100"},
                                   {"audio_buffer_size", "160"}};
    // For the system-sound marker, an extra option names a library in the application folder for
    // the input to load.
    if (device == platform::kSystemSoundMarker) {
        qDebug() << tag.constData() << "open_input_device" << "use sniffer";
        options.append(qMakePair(QByteArray("audio_device_load"),
                        (QCoreApplication::applicationDirPath() + "/audio_sniffer.dll").toLocal8Bit()));
    }
    options.append(qMakePair(QByteArray("copyts"), QByteArray("true")));

    const platform::CaptureInput in = platform::microphoneInput(device, options);
    // The sound server's source, read through a stream that tells when its
    // sound was taken.
    m_source = std::make_unique<platform::MicrophoneStream>();
    int ret = m_source->open(in, kOpenTimeoutMs);
    if (ret < 0) {
        m_source.reset();
        qCritical() << tag.constData() << " Cannot open input file:" << device.constData() << ", ctx: "
                    << static_cast<void *>(formatContext);
        // Only EIO falls back to silence; any other error returns to the caller with no input
        // open.
        if (ret != AVERROR(EIO))
            return ret;
        emit audioPopup(0, QStringLiteral("<h2>WARNING! %1 recording is disabled.</h2><br/><p>To enable it "
                                          "go to Settings and click on the input icon.</p>")
                               .arg(QStringLiteral("Microphone")));
        qCritical() << tag.constData() << "Audio is disabled";
        // lavfi input of stereo silence at 44100 Hz, paced by arealtime so that reads come at the
        // speed of a live device.
        ret = avformat_open_input(&formatContext, "anullsrc=sample_rate=44100:channel_layout=stereo,arealtime",
                                  av_find_input_format("lavfi"), nullptr);
        if (ret < 0) {
            qCritical() << tag.constData() << " Cannot open null input, ctx: "
                        << static_cast<void *>(formatContext);
            reportFatalEvent(kLogger, QStringLiteral("Cannot open NULL dev"));
            return ret;
        }
        if (!formatContext) {
            qCritical() << tag.constData() << " Input format context is NULL!";
            reportErrorEvent(kLogger, QStringLiteral("Input format context is NULL"));
            return -1;
        }
    }

    // The sound server path always has exactly one stream.
    unsigned streams = 1;
    if (m_source) {
        // The source delivers the 16-bit samples asked for.
        avcodec_parameters_free(&sourceParams);
        sourceParams = avcodec_parameters_alloc();
        if (!sourceParams)
            return AVERROR(ENOMEM);
        sourceParams->codec_type = AVMEDIA_TYPE_AUDIO;
        sourceParams->codec_id = AV_CODEC_ID_PCM_S16LE;
        sourceParams->format = AV_SAMPLE_FMT_S16;
        sourceParams->sample_rate = m_source->sampleRate();
        av_channel_layout_default(&sourceParams->ch_layout, m_source->channels());
        // One tick per sample: packet timestamps on this path count samples.
        sourceTimeBase = AVRational{1, m_source->sampleRate()};
    } else {
        // GENPTS fills in missing timestamps and DISCARD_CORRUPT drops damaged packets.
        formatContext->flags |= AVFMT_FLAG_GENPTS | AVFMT_FLAG_DISCARD_CORRUPT;
        ret = avformat_find_stream_info(formatContext, nullptr);
        if (ret < 0) {
            qCritical() << tag.constData() << " Cannot find stream information";
            reportErrorEvent(kLogger, QStringLiteral("Cannot find stream information"));
            return ret;
        }
        streams = formatContext->nb_streams;
        if (streams != 1) {
            qDebug() << tag.constData() << " streams number is incorrect: " << streams;
            reportErrorEvent(kLogger, QStringLiteral("streams number is incorrect: %1").arg(streams));
            return ret;
        }
        sourceTimeBase = formatContext->streams[0]->time_base;
    }

    const unsigned idx = 0;
    const AVCodecParameters *par = m_source ? sourceParams : formatContext->streams[idx]->codecpar;
    // A non-audio stream only logs: no decoder or graph is built, and run() then exits at its
    // check of the filter graph.
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) {
        qCritical() << tag.constData() << " bad codec! " << par->codec_type;
    } else {
        qDebug() << tag.constData() << " finding stream" << idx << "info with codec:" << avcodec_get_name(par->codec_id);
        const AVCodec *dec = avcodec_find_decoder(par->codec_id);
        if (!dec) {
            qCritical("%s Failed to find decoder for stream #%u\n", tag.constData(), idx);
            return -1;
        }
        decoderContext = avcodec_alloc_context3(dec);
        if (!decoderContext) {
            qCritical("%s Failed to allocate the decoder context for stream #%u\n", tag.constData(), idx);
            return -1;
        }
        if (avcodec_parameters_to_context(decoderContext, par) < 0) {
            qCritical("%s Failed to copy decoder parameters to input decoder context for stream #%u\n",
                      tag.constData(), idx);
            return -1;
        }
        qDebug() << tag.constData() << " opening codec";
        // Both time bases are one sample, so after rescaling in run() a pts counts samples: at
        // 44100 Hz, a pts of 44100 is one second.
        decoderContext->pkt_timebase = AVRational{1, par->sample_rate};
        decoderContext->time_base = AVRational{1, par->sample_rate};
        // A layout with no channel order is replaced by the default layout for its channel count,
        // so init_filters can describe it by name for abuffer.
        if (decoderContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int n = decoderContext->ch_layout.nb_channels;
            av_channel_layout_uninit(&decoderContext->ch_layout);
            av_channel_layout_default(&decoderContext->ch_layout, n);
        }
        ret = avcodec_open2(decoderContext, dec, nullptr);
        if (ret < 0) {
            qCritical() << tag.constData() << " Failed to open decoder for stream" << idx;
            reportErrorEvent(kLogger, QStringLiteral("Cannot open decoder"));
            return ret;
        }
        ret = init_filters(decoderContext);
        if (ret < 0)
            return ret;
    }

    qDebug() << tag.constData() << " dump format";
    if (formatContext)
        av_dump_format(formatContext, 0, device.constData(), 0);
    else
        qDebug() << tag.constData() << " source:" << in.url.constData() << "of the sound server";
    // The decoder knows the sample format even where the stream was not probed.
    const int fmt = par->codec_type != AVMEDIA_TYPE_AUDIO ? AV_SAMPLE_FMT_NONE
                    : decoderContext                    ? int(decoderContext->sample_fmt)
                                                        : par->format;
    qDebug("%s Streams: %u, SR: %d, CH: %d, TB: %d/%d FMT:%s, P:%d", tag.constData(), streams,
           par->sample_rate, par->ch_layout.nb_channels, sourceTimeBase.num, sourceTimeBase.den,
           sampleFmtName(fmt), av_sample_fmt_is_planar(static_cast<AVSampleFormat>(fmt)));
    // Every return from here is 1, the only stream count accepted above.
    return static_cast<int>(streams);
}

int ffmpegAudioCap::init_filters(AVCodecContext *dec)
{
    const QByteArray tag = name.toUtf8();
    // The graph owns every filter that parsing creates, and they are all freed together in
    // freeUnused().
    filterGraph = avfilter_graph_alloc();
    if (!filterGraph) {
        qDebug() << tag.constData() << " Cannot allocate filter graph";
        return AVERROR(ENOMEM);
    }

    char layout[256] = {0};
    av_channel_layout_describe(&dec->ch_layout, layout, sizeof layout);
    const int channels = dec->ch_layout.nb_channels;
    const bool channelMap = channels > 2;
    const bool resample = dec->sample_rate > 48000;
    // For 44100 Hz stereo S16 the text is
    // "abuffer=time_base=1/44100:sample_rate=44100:sample_fmt=s16:channel_layout=stereo,afifo,asetnsamples=n=4096:p=0,abuffersink".
    QByteArray text = QString::asprintf(
        "abuffer=time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s,afifo,", dec->time_base.num,
        dec->time_base.den, dec->sample_rate, sampleFmtName(dec->sample_fmt), layout).toLatin1();
    if (channelMap)
        text += "channelmap=0|1,";
    if (resample)
        text += "aresample=48000,";
    // p=0 disables padding, so every frame holds 4096 samples except a shorter last one at the end
    // of the stream.
    text += "asetnsamples=n=4096:p=0,abuffersink";

    qDebug() << tag.constData() << " filters:" << text.constData();
    AVFilterInOut *ins = nullptr, *outs = nullptr;
    int ret = avfilter_graph_parse2(filterGraph, text.constData(), &ins, &outs);
    // The chain has both its ends inside the text, so the open input and output lists are not
    // needed and are freed at once.
    avfilter_inout_free(&ins);
    avfilter_inout_free(&outs);
    if (ret < 0) {
        qCritical() << tag.constData() << " Cannot parse graph ret=" << ret;
        reportErrorEvent(kLogger, QStringLiteral("Cannot parse graph"));
        return ret;
    }
    ret = avfilter_graph_config(filterGraph, nullptr);
    if (ret < 0) {
        qCritical() << tag.constData() << " Cannot configure graph ret=" << ret;
        reportErrorEvent(kLogger, QStringLiteral("Cannot configure graph"));
        return ret;
    }
    // Parsed filters are named by position: abuffer 0, afifo 1, then the optional channelmap and
    // aresample, then asetnsamples, so the sink is number 3, 4 or 5; with both options it is
    // Parsed_abuffersink_5.
    const int sinkNo = 3 + (channelMap ? 1 : 0) + (resample ? 1 : 0);
    bufferSource = avfilter_graph_get_filter(filterGraph, "Parsed_abuffer_0");
    bufferSink = avfilter_graph_get_filter(filterGraph, QByteArray("Parsed_abuffersink_").append(
                                                            QByteArray::number(sinkNo)).constData());
    if (!bufferSource || !bufferSink) {
        qCritical() << tag.constData() << " Cannot configure graph ret=" << AVERROR(ENOMEM);
        reportErrorEvent(kLogger, QStringLiteral("Cannot configure graph"));
        return AVERROR(ENOMEM);
    }
    return ret;
}

// Returns 0 without an input, a decoder or a target. The sink's values are preferred because they
// reflect channelmap and aresample, and the decoder's are used only when no graph exists. A layout
// that is not a native bit mask is reported as 0.
int ffmpegAudioCap::fillAudioParams(AudioParams *out)
{
    if ((!formatContext && !m_source) || !decoderContext || !out)
        return 0;
    if (bufferSink) {
        AVChannelLayout l{};
        av_buffersink_get_ch_layout(bufferSink, &l);
        out->channels = av_buffersink_get_channels(bufferSink);
        out->channel_layout = l.order == AV_CHANNEL_ORDER_NATIVE ? l.u.mask : 0;
        av_channel_layout_uninit(&l);
        out->time_base = av_buffersink_get_time_base(bufferSink);
        out->sample_fmt = av_buffersink_get_format(bufferSink);
        out->sample_rate = av_buffersink_get_sample_rate(bufferSink);
    } else {
        const AVChannelLayout &l = decoderContext->ch_layout;
        out->channels = l.nb_channels;
        out->channel_layout = l.order == AV_CHANNEL_ORDER_NATIVE ? l.u.mask : 0;
        out->time_base = decoderContext->time_base;
        out->sample_fmt = decoderContext->sample_fmt;
        out->sample_rate = decoderContext->sample_rate;
    }
    return 1;
}

void ffmpegAudioCap::freeUnused()
{
    qDebug() << qUtf8Printable(name) << "freeUnused";
    // The filters belong to the graph and go with it.
    bufferSource = nullptr;
    bufferSink = nullptr;
    if (filterGraph)
        avfilter_graph_free(&filterGraph);
    if (decoderContext)
        avcodec_free_context(&decoderContext);
    if (formatContext && inDeviceRead) {
        // The run was terminated inside its read: the sound server's client
        // may have been cut off holding its own locks, and closing the input
        // would wait for them for ever. It is left as it is.
        qWarning() << qUtf8Printable(name) << "freeUnused: the input's read was cut off, the input is left open";
        // Nulling the pointer skips the close below, so the context stays allocated.
        formatContext = nullptr;
    }
    inDeviceRead = false;
    if (formatContext)
        avformat_close_input(&formatContext);
    m_source.reset();
    avcodec_parameters_free(&sourceParams);
    // Resets the per-run state so that the next open starts with no last pts and no held frames.
    lastPts = 0;
    ready = false;
    forwarding = false;
    dropHeld();
}

int ffmpegAudioCap::processAudioFrame(AVFrame *frame)
{
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    // Counts channels from the set bits of a native mask (2 for stereo), falling back to
    // nb_channels for other orders.
    int channels = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                       ? av_popcount64(frame->ch_layout.u.mask)
                       : 0;
    if (channels <= 0)
        channels = frame->ch_layout.nb_channels;
    const int planes = planar ? channels : 1;
    // Packed samples interleave channels in one plane: 4096 stereo samples make one plane of 8192
    // values, while planar storage gives two planes of 4096.
    const int samplesPerPlane = planar ? frame->nb_samples : frame->nb_samples * channels;
    // Read once per frame, so every plane of a frame uses the same mute and volume.
    const bool m = mute;
    const int vol = volume;

    double sum = 0.0;
    // The packed equivalent covers both storage layouts, so FLTP and FLT share one branch.
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
        sum = applyToPlanes<uint8_t>(
            frame, planes, samplesPerPlane, m, vol, uint8_t(128),
            [vol](uint8_t x) {
                // U8 is centred on 128: at volume 50, sample 228 lies 100 above the centre,
                // becomes 50 and is stored as 178; the clamp keeps higher volumes within 0..255.
                const int32_t s = std::clamp<int32_t>((int32_t(x) - 128) * vol / 100, -128, 127);
                return uint8_t(s + 128);
            },
            [](uint8_t x) { return std::abs(int(x) - 128) / 128.0; });
        break;
    case AV_SAMPLE_FMT_S16:
        sum = applyToPlanes<int16_t>(
            frame, planes, samplesPerPlane, m, vol, int16_t(0),
            [vol](int16_t x) { return int16_t(std::clamp<int32_t>(int32_t(x) * vol / 100, -32768, 32767)); },
            [](int16_t x) { return std::abs(int32_t(x)) / 32768.0; });
        break;
    case AV_SAMPLE_FMT_S32:
        sum = applyToPlanes<int32_t>(
            frame, planes, samplesPerPlane, m, vol, int32_t(0),
            [vol](int32_t x) {
                // 64-bit product for the same reason as the 16-bit case.
                return int32_t(std::clamp<int64_t>(int64_t(x) * vol / 100, -2147483648LL, 2147483647LL));
            },
            [](int32_t x) { return std::llabs(int64_t(x)) / 2147483648.0; });
        break;
    case AV_SAMPLE_FMT_FLT:
        sum = applyToPlanes<float>(
            frame, planes, samplesPerPlane, m, vol, 0.0f,
            [vol](float x) { return float(double(float(vol) * x) / 100.0); },
            [](float x) { return double(std::fabs(x)); });
        break;
    case AV_SAMPLE_FMT_DBL:
        sum = applyToPlanes<double>(
            frame, planes, samplesPerPlane, m, vol, 0.0, [vol](double x) { return double(vol) * x / 100.0; },
            [](double x) { return std::fabs(x); });
        break;
    default:
        qDebug() << qUtf8Printable(name) << "Unknown sample format " << sampleFmtName(fmt) << " MUTE[<<<<]:" << m;
        // Any other format leaves the frame and level unchanged, and drainSink then stops draining
        // with an error.
        return -1;
    }
    const double count = double(planes) * double(samplesPerPlane);
    // Mean magnitude on 0..1 over every value of the frame, 0 for an empty frame: a stereo S16
    // frame whose samples all read ±16384 gives 0.5.
    level = count > 0 ? sum / count : 0.0;
    return 0;
}

bool ffmpegAudioCap::handOverGoesOn()
{
    // Hand-over applies only when a stop time is set and frames are being forwarded; otherwise the
    // run ends at once.
    const qint64 stopAt = stopAtMs;
    if (stopAt < 0 || !forwarding)
        return false;
    const qint64 now = recorderClockMs();
    // Where the samples read so far end in time: where the timeline places
    // them; for an input that does not tell when its sound was taken, a
    // packet that arrives after the stop holds sound up to it.
    const double placedEnd = m_source ? m_timeline.endMs() : qQNaN();
    // When the timeline gives no end (NaN), the arrival time of the last packet stands for it.
    const qint64 takenUpTo = qIsNaN(placedEnd) ? lastArrivalMs : qint64(std::floor(placedEnd));
    // All sound up to the stop has come in, so there is nothing left to wait for.
    if (takenUpTo >= stopAt)
        return false;
    // Example: with the stop at 10000 ms and handOverMs 800, reading goes on until the clock
    // reaches 10800 ms, unless sound reaching 10000 ms arrives first.
    if (now >= stopAt + handOverMs) {
        qDebug() << qUtf8Printable(name) << "the sound up to the stop did not come in time, missing"
                 << (stopAt - takenUpTo) << "ms";
        return false;
    }
    return true;
}

// Emits held frames in order once the timeline can stamp their whole sample range. With all false
// it stops at the first undecided frame, keeps it, and returns true. With all true the timeline
// first decides everything, and a frame it still cannot stamp uses its own numbering as the stamp.
// Returns false only when a split part cannot be made.
bool ffmpegAudioCap::forwardHeld(bool all)
{
    static const QMetaMethod passSignal = QMetaMethod::fromSignal(&ffmpegAudioCap::passAudioToMixEnc);
    if (all)
        m_timeline.decideAll();
    const AVRational sinkBase = bufferSink ? av_buffersink_get_time_base(bufferSink) : AVRational{0, 1};
    const int rate = m_timeline.rate();
    QList<CaptureTimeline::Piece> pieces;
    while (!m_held.isEmpty()) {
        AVFrame *f = m_held.first();
        // The frame's samples as the input numbered them (the graph keeps
        // the numbering; a graph that resamples scales it).
        const int64_t from = av_rescale_q(f->pts, sinkBase, AVRational{1, rate});
        // Likewise, 4096 samples at 48000 Hz count 3763 samples of a 44100 Hz timeline, rounded to
        // the nearest.
        const int count = int(av_rescale(f->nb_samples, rate, f->sample_rate));
        if (!m_timeline.stamps(from, count, &pieces)) {
            if (!all)
                return true;
            pieces = {CaptureTimeline::Piece{from, count, from}};
        }
        m_held.removeFirst();
        // Releasing up to the frame's end lets the timeline drop samples that no held frame will
        // ask about again.
        m_timeline.release(from + count);
        // Frames nobody takes any more are freed here.
        if (!forwarding || !isSignalConnected(passSignal)) {
            av_frame_free(&f);
            continue;
        }
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const CaptureTimeline::Piece &p = pieces.at(i);
            AVFrame *out = f;
            if (pieces.size() > 1) {
                // A jump inside the frame: each side takes its own place.
                const int at = int(av_rescale(p.from - from, f->sample_rate, rate));
                const int end = i + 1 < pieces.size()
                                    ? int(av_rescale(pieces.at(i + 1).from - from, f->sample_rate, rate))
                                    : f->nb_samples;
                out = audioFramePart(f, at, end - at);
                if (!out) {
                    qCritical() << qUtf8Printable(name) << " Failed to allocate new AVFrame after emitting signal";
                    av_frame_free(&f);
                    return false;
                }
            }
            // The stamp, counted in samples, is converted back to the sink's time base for the
            // mixer.
            out->pts = av_rescale_q(p.stamp, AVRational{1, rate}, sinkBase);
            out->time_base = sinkBase;
            // An unsplit frame is emitted itself and not freed here; a split one is freed below
            // once its parts are out.
            emit passAudioToMixEnc(out, 0);
        }
        if (pieces.size() > 1)
            av_frame_free(&f);
    }
    return true;
}

void ffmpegAudioCap::dropHeld()
{
    // Frees frames that were held but never forwarded; called on every reset and at the end of
    // run().
    for (AVFrame *f : std::as_const(m_held))
        av_frame_free(&f);
    m_held.clear();
}

bool ffmpegAudioCap::drainSink(AVFrame *&filtered, bool idle, bool ending)
{
    // Pulls every ready frame from the sink, applies mute and volume, then holds it, emits it or
    // discards it. Returns true when the sink is merely empty or at its end, and false on a format
    // or filter error, an allocation failure, or a failed forward; idle only selects the log text.
    static const QMetaMethod passSignal = QMetaMethod::fromSignal(&ffmpegAudioCap::passAudioToMixEnc);
    int ret;
    while ((ret = av_buffersink_get_frame(bufferSink, filtered)) >= 0) {
        if (processAudioFrame(filtered) < 0) {
            av_frame_unref(filtered);
            ret = -1;
            break;
        }
        if (forwarding && isSignalConnected(passSignal)) {
            // Placed by when it was taken: it waits for its stamps.
            if (m_source)
                m_held.append(filtered);
            else
                emit passAudioToMixEnc(filtered, 0);
            // Each handed-on frame is replaced by a new one, so the caller's pointer never refers
            // to a frame given away; if allocation fails it is left null.
            filtered = av_frame_alloc();
            if (!filtered) {
                qCritical() << qUtf8Printable(name) << " Failed to allocate new AVFrame after emitting signal";
                ret = AVERROR(ENOMEM);
                break;
            }
        } else {
            // Not handed over: the timeline need not keep its samples.
            if (m_source && m_timeline.rate() > 0) {
                const AVRational base = av_buffersink_get_time_base(bufferSink);
                m_timeline.release(av_rescale_q(filtered->pts, base, AVRational{1, m_timeline.rate()})
                                   + av_rescale(filtered->nb_samples, m_timeline.rate(), filtered->sample_rate));
            }
            av_frame_unref(filtered);
        }
    }
    // Held frames are forwarded after each drain as far as their stamps are known.
    if (m_source && !forwardHeld(false))
        return false;
    if (ret == AVERROR(EAGAIN))
        return true;
    // At the end of the stream during the final flush, EOF is the expected result.
    if (ret == AVERROR_EOF && ending)
        return true;
    if (ret == AVERROR_EOF) {
        qDebug() << qUtf8Printable(name)
                 << (idle ? " Filter graph EOF during idle. Ending capture."
                          : " Filter graph EOF after processing frame. Ending capture.");
        // Any other EOF ends the loop through running.
        running = 0;
        return true;
    }
    const QByteArray e = errText(ret);
    qCritical() << qUtf8Printable(name)
                << (idle ? " Fatal error from filter graph during idle: " : " Fatal error from filter graph: ")
                << e.constData();
    reportErrorEvent(kLogger, (idle ? QStringLiteral("Filter graph error (idle): %1")
                                    : QStringLiteral("Filter graph error: %1"))
                                  .arg(QString::fromUtf8(e)));
    return false;
}

int ffmpegAudioCap::readPacket(AVPacket *packet, double *takenMs)
{
    if (!m_source) {
        // A stand-in that stopped delivering keeps the read waiting.
        inDeviceRead = true;
        int ret;
        {
            // This read is the only place the thread accepts termination; the scope restores the
            // held-off state after it.
            platform::TerminableCall call;
            ret = av_read_frame(formatContext, packet);
        }
        inDeviceRead = false;
        return ret;
    }
    const void *data = nullptr;
    size_t bytes = 0;
    int64_t takenUs = -1;
    // A negative result is a failure of the stream, and 0 means nothing arrived within
    // kReadWaitMs.
    const int r = m_source->read(kReadWaitMs, &data, &bytes, &takenUs);
    if (r < 0)
        return AVERROR(EIO);
    if (r == 0 || bytes == 0)
        return AVERROR(EAGAIN);
    // The packet is sized to the bytes read: for S16 stereo, 1764 bytes are 441 samples, or 10 ms
    // at 44100 Hz.
    const int ret = av_new_packet(packet, int(bytes));
    if (ret < 0)
        return ret;
    // A stretch the server marks as missing is silence.
    if (data)
        memcpy(packet->data, data, bytes);
    else
        memset(packet->data, 0, bytes);
    packet->stream_index = 0;
    // The steady clock is the recorder's.
    *takenMs = takenUs >= 0 ? double(takenUs) / 1000.0 : qQNaN();
    return 0;
}

void ffmpegAudioCap::run()
{
    platform::holdOffTermination();
    const QByteArray tag = name.toUtf8();
    AVFrame *decoded = av_frame_alloc();
    AVFrame *filtered = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    // Every run starts from clean counters, an empty timeline, no held frames and the shortest
    // hand-over, reusing the contexts built by open_input_device().
    level = 0.0;
    lastPts = 0;
    ready = false;
    forwarding = false;
    lastArrivalMs = -1;
    originMs = -1;
    handOverMs = kLeastHandOverMs;
    m_timeline.reset(0);
    dropHeld();
    // Pause after an empty read of the lavfi input: 2, 4, 8, then 10 ms, back to 2 after a packet.
    int backoff = 2;
    bool firstRead = true;
    // Past the stop, reading on for the sound taken up to it.
    bool handingOver = false;
    bool sourceEnded = false;
    bool stopped = false;

    // Without a graph, as after a non-audio stream, the run ends before reading anything.
    if (!decoded || !filtered || !packet || !filterGraph || !bufferSource || !bufferSink) {
        reportErrorEvent(kLogger, QStringLiteral("Buffer allocation failed"));
        goto exit;
    }

    running = 1;
    for (;;) {
        // Each pass starts where nothing is held.
        platform::acceptTermination();
        if (firstRead) {
            firstRead = false;
            // Before the first read, waits firstReadHoldMs in steps of at most 10 ms, ending early
            // if running drops.
            for (QDeadlineTimer hold(firstReadHoldMs.load()); running && !hold.hasExpired();)
                QThread::msleep(std::min<qint64>(10, hold.remainingTime()));
        }
        double takenMs = qQNaN();
        int ret = readPacket(packet, &takenMs);
        if (ret == AVERROR(EAGAIN)) {
            // The sound server's source waited in its read already.
            if (!m_source) {
                QThread::msleep(backoff);
                backoff = std::min(2 * backoff, 10);
            }
        } else if (ret < 0) {
            qDebug() << tag.constData() << " Error! Read frame returned " << qUtf8Printable(ffErrorText(ret));
            if (ret == AVERROR(EIO))
                QThread::msleep(40);
            goto exit;
        } else {
            backoff = 2;
            lastArrivalMs = recorderClockMs();
            const AVCodecParameters *par = m_source ? sourceParams : formatContext->streams[packet->stream_index]->codecpar;
            const AVRational timeBase = m_source ? sourceTimeBase : formatContext->streams[packet->stream_index]->time_base;
            if (par->codec_type != AVMEDIA_TYPE_AUDIO) {
                qDebug() << tag.constData() << " frame type is not audio!";
            } else {
                // Placed by when its sound was taken; the packet goes on
                // numbered by its samples.
                if (m_source) {
                    const int rate = par->sample_rate;
                    // A change of rate resets the timeline, which counts samples at a single rate.
                    if (m_timeline.rate() != rate)
                        m_timeline.reset(rate);
                    // Sample count from the packet's size, with 4 bytes per stereo S16 sample.
                    const int samples = av_get_audio_frame_duration2(const_cast<AVCodecParameters *>(par), packet->size);
                    // Sample number where this packet starts, taken before add() counts it in.
                    const int64_t first = m_timeline.read();
                    const int jumps = m_timeline.jumps();
                    m_timeline.add(samples, takenMs, double(lastArrivalMs));
                    // The sound up to the stop may come as late after it as
                    // the source's sound has come after it was taken.
                    handOverMs = std::clamp(qint64(std::ceil(m_timeline.readLagMs())) + kHandOverMarginMs,
                                            kLeastHandOverMs, kMostHandOverMs);
                    if (m_timeline.jumps() != jumps)
                        qDebug() << tag.constData() << "sound placed by when it was taken moves by"
                                 << (m_timeline.lastJump() * 1000 / rate) << "ms";
                    const double origin = m_timeline.originMs();
                    if (!qIsNaN(origin))
                        originMs = qint64(std::floor(origin));
                    // The pts is the packet's first sample number; both time bases count single
                    // samples, so the value is unchanged.
                    packet->pts = packet->dts = av_rescale_q(first, AVRational{1, rate}, timeBase);
                }
                // Brings both paths into the decoder's one-sample base.
                av_packet_rescale_ts(packet, timeBase, decoderContext->time_base);
                ret = avcodec_send_packet(decoderContext, packet);
                // EAGAIN is not fatal here; the receive loop below empties the decoder.
                if (ret < 0 && ret != AVERROR(EAGAIN)) {
                    const QByteArray e = errText(ret);
                    qCritical() << tag.constData() << " Fatal error sending packet to decoder: " << e.constData()
                                << qUtf8Printable(QStringLiteral("(%1)").arg(ret));
                    reportErrorEvent(kLogger, QStringLiteral("Error submitting packet to decoder: %1")
                                                  .arg(QString::fromUtf8(e)));
                    goto exit;
                }
                // A packet read after the stop may hold sound taken before
                // it (a sound server hands sound over in blocks): it is
                // decoded in full; the mixer cuts off what lies past the stop.
                const bool takeWhole = stopAtMs >= 0 && forwarding && !sourceEnded;
                // Decoding goes on while running, while handing over, or for a packet read after
                // the stop, so a stop mid-packet still decodes all of it.
                while (running || handingOver || takeWhole) {
                    ret = avcodec_receive_frame(decoderContext, decoded);
                    if (ret == AVERROR(EAGAIN))
                        break;
                    if (ret == AVERROR_EOF) {
                        qDebug() << tag.constData() << " Decoder EOF received during frame reception.";
                        running = 0;
                        handingOver = false;
                        sourceEnded = true;
                        break;
                    }
                    if (ret < 0) {
                        const QByteArray e = errText(ret);
                        qCritical() << tag.constData() << " Decoding failed: " << e.constData()
                                    << qUtf8Printable(QStringLiteral("(%1)").arg(ret));
                        reportErrorEvent(kLogger, QStringLiteral("Decoding failed: %1").arg(QString::fromUtf8(e)));
                        running = 0;
                        goto exit;
                    }
                    if (decoded->pts == AV_NOPTS_VALUE) {
                        qDebug() << tag.constData() << " no PTS [" << packet->stream_index << "], discard frame!";
                        av_frame_unref(decoded);
                        continue;
                    }
                    // Compared unsigned, so pts must grow: a frame at or before the last one is
                    // dropped. A lastPts of 0 means none yet, so the first frame is always taken.
                    if (lastPts != 0 && uint64_t(decoded->pts) <= uint64_t(lastPts)) {
                        qDebug() << tag.constData() << " bad PTS [" << packet->stream_index << "], discard fame! "
                                 << decoded->pts << " <= " << lastPts;
                        av_frame_unref(decoded);
                        continue;
                    }
                    lastPts = decoded->pts;
                    // Set once the first frame with a usable pts has been accepted.
                    ready = true;
                    // The graph takes the frame's data, which leaves decoded blank for the next
                    // receive.
                    if (av_buffersrc_add_frame(bufferSource, decoded) < 0) {
                        qDebug() << tag.constData() << " Error feeding the filtergraph";
                        goto exit;
                    }
                    if (!drainSink(filtered, false))
                        goto exit;
                    av_frame_unref(decoded);
                }
            }
        }

        // End of pass.
        av_packet_unref(packet);
        av_frame_unref(decoded);
        // Marked after the first full pass.
        started = 1;
        if (!running) {
            // Stopped: the sound up to the stop moment may still be on its
            // way (a sound server hands it over in blocks).
            handingOver = !sourceEnded && handOverGoesOn();
            if (!handingOver) {
                stopped = true;
                goto exit;
            }
        }
        // The idle drain on every pass also forwards held frames whose stamps became known.
        if (!drainSink(filtered, true))
            goto exit;
        // A drain that reached the graph's end clears running; without a hand-over under way, the
        // run stops here.
        if (!running && !handingOver) {
            stopped = true;
            goto exit;
        }
    }

exit:
    // Terminated meanwhile: it ends here rather than hand over the rest.
    platform::acceptTermination();
    // What the graph still holds (less than a frame of 4096 samples) goes to
    // the mixer too: the last moments before the stop.
    if (stopped && stopAtMs >= 0 && forwarding && filtered) {
        // A null frame marks the end of input, so asetnsamples gives up its partial frame, and
        // ending makes the EOF that follows count as success.
        if (av_buffersrc_add_frame(bufferSource, nullptr) >= 0)
            drainSink(filtered, true, true);
        // The frames waiting for their stamps take them from what came.
        forwardHeld(true);
    }
    // Whatever was not forwarded is freed, whether the run stopped or failed.
    dropHeld();
    av_frame_free(&decoded);
    av_frame_free(&filtered);
    av_packet_free(&packet);
    qDebug() << tag.constData() << "exit";
    // Cleared last, after every frame and packet has been freed.
    started = 0;
}
