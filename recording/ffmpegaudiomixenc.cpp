#include "ffmpegaudiomixenc.h"
#include "core/crashevents.h"
#include "platform/threadtermination.h"
#include "recording/workerprotocol.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>

namespace {

const char kLogger[] = "[AMIX]";
// Largest silent frame the mixer queues at once, in samples.
constexpr int kSilenceFrameSamples = 1024;
// How far behind the clock the silence of an input still to join stays: its
// first frame, which holds sound taken before it arrives, then finds its
// place free instead of covered by silence. A sound server waking a quiet
// source hands over up to two seconds of it at once.
constexpr qint64 kJoinLagMs = 3000;
// A frame placed this far from where the input's last one ended leaves
// silence between them or is cut where they overlap; closer ones are
// followed by the resampler.
constexpr int kStepMs = 20;
// After the stop, how long the mixer waits for its inputs' ends (the
// recorder sends each once the input's worker has ended): an input whose end
// does not come in time is ended by the mixer, so that nothing holds the
// stop.
constexpr int kInputEndWaitMs = 1000;

const char *sampleFmtName(int fmt)
{
    const char *n = av_get_sample_fmt_name(static_cast<AVSampleFormat>(fmt));
    return n ? n : "none";
}

// The layout description of a channel count and mask ("stereo", "5.1", or
// "N channels" without a mask).
QByteArray layoutText(int channels, uint64_t mask)
{
    AVChannelLayout l{};
    if (mask)
        av_channel_layout_from_mask(&l, mask);
    else {
        l.order = AV_CHANNEL_ORDER_UNSPEC;
        l.nb_channels = channels;
    }
    char buf[256] = {0};
    av_channel_layout_describe(&l, buf, sizeof buf);
    av_channel_layout_uninit(&l);
    return QByteArray(buf);
}

} // namespace

ffmpegAudioMixEnc::ffmpegAudioMixEnc(QObject *parent) : QThread(parent) {}

ffmpegAudioMixEnc::~ffmpegAudioMixEnc()
{
    qDebug() << "[AMIX]:" << "~ffmpegAudioMixEnc" << " destroying...";
    // The loop uses what is released below; never free it under the loop.
    if (isRunning()) {
        {
            QMutexLocker l(&inputLock);
            running = 0;
            inputWait.wakeAll();
        }
        wait(3000);
    }
    qDebug() << "[AMIX]:" << "freeUnused";
    releaseAll();
}

void ffmpegAudioMixEnc::freeUnused()
{
    qDebug() << "[AMIX]:" << "freeUnused";
    // Left set by a run ended by termination.
    taking = false;
    releaseAll();
}

void ffmpegAudioMixEnc::releaseAll()
{
    QMutexLocker l(&inputLock);
    if (filterGraph)
        avfilter_graph_free(&filterGraph);
    if (encoderContext)
        avcodec_free_context(&encoderContext);
    bufferSink = nullptr;
    bufferSources[0] = bufferSources[1] = nullptr;
    inputCount = 0;
    filterGraph = nullptr;
    for (InputClock &c : m_inputs)
        c = InputClock();
    m_endMs = -1;
    m_beginMs = -1;
}

int ffmpegAudioMixEnc::addToOutput(AVFormatContext *output, int streamIndex, AudioParams *out)
{
    outputStreamIndex = streamIndex;
    qDebug() << "[AMIX]: addToOutput: " << streamIndex;

    AVStream *stream = avformat_new_stream(output, nullptr);
    if (!stream) {
        qCritical() << "[AMIX]:" << "addToOutput" << "Failed allocating output stream";
        reportFatalEvent(kLogger, QStringLiteral("Failed allocating output stream"));
        return AVERROR_UNKNOWN;
    }
    stream->id = streamIndex;

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        qCritical() << "[AMIX]:" << "addToOutput" << "Necessary encoder not found";
        reportFatalEvent(kLogger, QStringLiteral("Necessary encoder not found"));
        return AVERROR_INVALIDDATA;
    }

    qDebug() << "[AMIX]: sr=" << out->sample_rate << ", ch(l)=" << out->channel_layout << " ch=" << out->channels
             << " time_base=" << out->time_base.num << "/" << out->time_base.den;

    if (encoderContext)
        avcodec_free_context(&encoderContext);
    encoderContext = avcodec_alloc_context3(codec);
    if (!encoderContext) {
        av_log(nullptr, AV_LOG_FATAL, "Failed to allocate the encoder context\n");
        return AVERROR(ENOMEM);
    }
    encoderContext->bit_rate = bitRate;

    if (codec->sample_fmts) {
        QStringList names;
        bool accepted = false;
        for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
            names << QString::fromLatin1(sampleFmtName(*f));
            accepted = accepted || *f == out->sample_fmt;
        }
        qDebug() << "[AMIX]: encoder sample formats:" << names.join(", ");
        if (!accepted) {
            out->sample_fmt = codec->sample_fmts[0];
            qDebug() << "[AMIX]: encoder does not matching requested sample format, using"
                     << sampleFmtName(out->sample_fmt) << "instead";
        }
    }

    encoderContext->sample_rate = out->sample_rate;
    av_channel_layout_uninit(&encoderContext->ch_layout);
    if (out->channel_layout)
        av_channel_layout_from_mask(&encoderContext->ch_layout, out->channel_layout);
    else
        av_channel_layout_default(&encoderContext->ch_layout, out->channels);
    encoderContext->sample_fmt = static_cast<AVSampleFormat>(out->sample_fmt);
    encoderContext->time_base = out->time_base;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "strict", "experimental", 0);
    qDebug() << "[AMIX]: sample format: " << sampleFmtName(encoderContext->sample_fmt) << ", bitrate="
             << encoderContext->bit_rate;

    if (output->oformat && (output->oformat->flags & AVFMT_GLOBALHEADER)) {
        qDebug() << "[AMIX]: enable global header for format: " << output->oformat->name << ", codec: "
                 << codec->name;
        encoderContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (encoderContext->flags & AV_CODEC_FLAG_GLOBAL_HEADER)
            qDebug() << "[AMIX]: codec enabled global header";
    }

    int ret = avcodec_open2(encoderContext, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        qCritical() << "[AMIX]: Cannot open encoder for stream " << streamIndex;
        reportFatalEvent(kLogger, QStringLiteral("Cannot open encoder"));
        return ret;
    }
    ret = avcodec_parameters_from_context(stream->codecpar, encoderContext);
    if (ret < 0) {
        qCritical() << "[AMIX]: Failed to copy encoder parameters to output stream";
        return ret;
    }
    stream->time_base = encoderContext->time_base;
    qDebug() << "[AMIX]: 2 time_base=" << stream->time_base.num << "/" << stream->time_base.den;
    return 1;
}

int ffmpegAudioMixEnc::init_audio_filters(AudioParams *inputs, int count, AudioParams *out)
{
    QMutexLocker lock(&inputLock);
    bufferSources[0] = bufferSources[1] = nullptr;
    bufferSink = nullptr;
    if (filterGraph)
        avfilter_graph_free(&filterGraph);
    filterGraph = nullptr;
    // There are two source slots; more inputs cannot be held.
    if (count < 0 || count > 2)
        return AVERROR(EINVAL);
    for (InputClock &c : m_inputs)
        c = InputClock();
    m_endMs = -1;
    m_beginMs = -1;
    m_encodedSamples = 0;
    m_nextPts = AV_NOPTS_VALUE;
    ++m_generation;
    // No input at all: one stand-in input of silence in the output's rate
    // and layout (mixed like any input, so that the graph is the same).
    AudioParams standIn;
    if (count == 0) {
        standIn.sample_rate = out->sample_rate;
        standIn.channels = out->channels;
        standIn.channel_layout = out->channel_layout;
        standIn.time_base = AVRational{1, out->sample_rate};
        standIn.sample_fmt = AV_SAMPLE_FMT_S16;
        inputs = &standIn;
        count = 1;
        qDebug() << "[AMIX]: no sound input, the stream is silence";
    }
    inputCount = count;
    filterGraph = avfilter_graph_alloc();
    if (!filterGraph) {
        qCritical() << "[AMIX]: Cannot allocate filter graph.";
        reportFatalEvent(kLogger, QStringLiteral("Cannot allocate graph"));
        return AVERROR(ENOMEM);
    }
    qDebug() << "[AMIX]: Init filters for " << count << "streams";

    const QByteArray outLayout = layoutText(out->channels, out->channel_layout);
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        AudioParams &in = inputs[i];
        if (in.channel_layout == 0)
            in.channel_layout = defaultChannelMask(in.channels);
        m_inputs[i].params = in;
        text += QString::asprintf(
            "abuffer=time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s,afifo,asetpts=PTS-STARTPTS,"
            "aresample=%d:async=2000,aformat=channel_layouts=%s [in_%d];",
            in.time_base.num, in.time_base.den, in.sample_rate, sampleFmtName(in.sample_fmt),
            layoutText(in.channels, in.channel_layout).constData(), out->sample_rate, outLayout.constData(), i).toLatin1();
    }
    for (int i = 0; i < count; ++i)
        text += QString::asprintf(" [in_%d]", i).toLatin1();
    text += QString::asprintf("amix=inputs=%d,aformat=channel_layouts=%s:sample_rates=%d:sample_fmts=%s,afifo,"
                                 "asetnsamples=n=1024:p=0,asettb=expr=%d/%d,abuffersink",
                                 count, outLayout.constData(), out->sample_rate, sampleFmtName(out->sample_fmt),
                                 out->time_base.num, out->time_base.den).toLatin1();

    qDebug() << "[AMIX]: graph string: " << QString::fromLatin1(text);
    AVFilterInOut *ins = nullptr, *outs = nullptr;
    int ret = avfilter_graph_parse2(filterGraph, text.constData(), &ins, &outs);
    avfilter_inout_free(&ins);
    avfilter_inout_free(&outs);
    if (ret < 0) {
        qCritical() << "[AMIX]: Cannot parse graph ret=" << ret;
        reportErrorEvent(kLogger, QStringLiteral("Cannot parse graph"));
        return ret;
    }
    ret = avfilter_graph_config(filterGraph, nullptr);
    if (ret < 0) {
        qCritical() << "[AMIX]: Cannot configure graph ret=" << ret;
        reportErrorEvent(kLogger, QStringLiteral("Cannot configure graph"));
        return ret;
    }
    for (int i = 0; i < count; ++i) {
        bufferSources[i] = avfilter_graph_get_filter(
            filterGraph, QString::asprintf("Parsed_abuffer_%d", 5 * i).toLatin1().constData());
        if (!bufferSources[i])
            return AVERROR_UNKNOWN;
    }
    bufferSink = avfilter_graph_get_filter(
        filterGraph, QString::asprintf("Parsed_abuffersink_%d", 5 * (count + 1)).toLatin1().constData());
    if (!bufferSink)
        return AVERROR_UNKNOWN;
    return 0;
}

void ffmpegAudioMixEnc::passAudioToMixEnc(void *f, int stream_index)
{
    AVFrame *frame = static_cast<AVFrame *>(f);
    if (!frame)
        return;
    if (!taking || stream_index < 0 || stream_index > 1) {
        av_frame_free(&frame);
        return;
    }
    if (frame->nb_samples <= 0 || !frame->data[0]) {
        qDebug("[AMIX]: frame:%p, data:%p, samples:%d", static_cast<void *>(frame),
               static_cast<void *>(frame->data[0]), frame->nb_samples);
        // Delivered directly, the call runs on the sending worker's thread.
        if (QObject *s = QThread::currentThread() == thread() ? sender() : QThread::currentThread())
            qDebug() << "[AMIX]: sender: " << s->objectName();
        else
            qDebug() << "[AMIX]: sender: none";
        av_frame_free(&frame);
        return;
    }
    int ret = 0;
    {
        QMutexLocker l(&inputLock);
        // The graph may have been released since the check above; an input
        // that goes on as silence no longer takes its own frames.
        if (stream_index < inputCount && bufferSources[stream_index] && !m_inputs[stream_index].silent
            && !m_inputs[stream_index].ended) {
            InputClock &c = m_inputs[stream_index];
            const int rate = c.params.sample_rate;
            const bool stamped = frame->pts != AV_NOPTS_VALUE && rate > 0 && c.params.time_base.den > 0;
            int64_t start = c.position;
            if (stamped)
                start = av_rescale_q(frame->pts, c.params.time_base, AVRational{1, rate});
            c.lastFrameMs = recorderClockMs();
            if (c.joining)
                placeJoiningFrame(stream_index, frame, start);
            // After the stop: sound taken after it is cut off.
            const int64_t end = m_endMs >= 0 ? endSamples(stream_index) : -1;
            if (!c.rebased) {
                c.position = start + frame->nb_samples;
                ret = av_buffersrc_add_frame(bufferSources[stream_index], frame);
            } else {
                // Placed after the silence the input began with; sound taken
                // while that silence was queued is dropped. Where the input
                // leaves a stretch out (its source never delivered it), that
                // stretch is silence; sound it places where it has placed
                // sound already is cut. Smaller steps are the resampler's to
                // follow, without a break in the sound.
                const int64_t placed = stamped ? start + c.shift : c.position;
                const int64_t step = int64_t(kStepMs) * rate / 1000;
                if (placed - c.position > step && (end < 0 || c.position < end)) {
                    qDebug() << "[AMIX]: input" << stream_index << "silence where its sound is missing:"
                             << ((placed - c.position) * 1000 / rate) << "ms at" << (c.position * 1000 / rate) << "ms";
                    queueSilence(stream_index, end >= 0 ? std::min(placed, end) : placed);
                } else if (c.position - placed > step) {
                    // Before the recording's first moment it is the sound the
                    // input took while the recording was being set up.
                    qDebug() << "[AMIX]: input" << stream_index
                             << (placed < 0 ? "sound taken before the start is cut:" : "sound handed over again is cut:")
                             << ((c.position - placed) * 1000 / rate) << "ms at" << (placed * 1000 / rate) << "ms";
                }
                const int64_t keep = c.position - placed > step ? c.position : c.keepFrom;
                const int64_t skip = std::max<int64_t>(0, keep - placed);
                if (skip < frame->nb_samples && (end < 0 || placed + skip < end)) {
                    AVFrame *kept = skip > 0 ? audioFramePart(frame, int(skip), frame->nb_samples - int(skip)) : frame;
                    if (kept && end >= 0 && placed + skip + kept->nb_samples > end)
                        kept->nb_samples = int(end - placed - skip);
                    if (kept) {
                        kept->pts = av_rescale_q(placed + skip, AVRational{1, rate}, c.params.time_base);
                        c.position = placed + skip + kept->nb_samples;
                        ret = av_buffersrc_add_frame(bufferSources[stream_index], kept);
                        if (kept != frame)
                            av_frame_free(&kept);
                    } else {
                        ret = AVERROR(ENOMEM);
                    }
                }
            }
        }
        inputWait.wakeAll();
    }
    if (ret < 0) {
        char err[AV_ERROR_MAX_STRING_SIZE] = {0};
        av_strerror(ret, err, sizeof err);
        qCritical() << "[AMIX]: Error while feeding the filtergraph ret:" << ret << "errstr:" << err;
    }
    av_frame_free(&frame);
}

void ffmpegAudioMixEnc::fillWithSilence(int index)
{
    QMutexLocker l(&inputLock);
    if (index < 0 || index >= inputCount || m_inputs[index].silent)
        return;
    InputClock &c = m_inputs[index];
    c.silent = true;
    if (c.joining) {
        // It never delivered: its silence goes on from the recording's start.
        c.joining = false;
    } else {
        // The silence follows on from the input's last sound, at the time
        // that sound arrived; an input that never delivered starts now.
        c.anchorSamples = c.position;
        c.anchorMs = c.lastFrameMs >= 0 ? c.lastFrameMs : recorderClockMs();
    }
    // A recording without sound inputs begins with its stand-in's silence.
    if (m_beginMs < 0 && c.position == 0)
        m_beginMs = c.anchorMs;
    qDebug() << "[AMIX]: input" << index << "goes on as silence from sample" << c.position;
    inputWait.wakeAll();
}

void ffmpegAudioMixEnc::joinLate(int index, qint64 beginMs, const std::atomic<qint64> *originMs)
{
    QMutexLocker l(&inputLock);
    if (index < 0 || index >= inputCount || m_inputs[index].silent)
        return;
    InputClock &c = m_inputs[index];
    if (m_beginMs < 0)
        m_beginMs = beginMs;
    c.joining = true;
    c.rebased = false;
    c.position = 0;
    c.anchorSamples = 0;
    c.anchorMs = beginMs;
    c.originMs = originMs;
    c.shift = 0;
    c.keepFrom = 0;
    qDebug() << "[AMIX]: input" << index << "joins by the moment its sound was taken";
    inputWait.wakeAll();
}

void ffmpegAudioMixEnc::endAt(qint64 stopMs)
{
    QMutexLocker l(&inputLock);
    m_endMs = stopMs;
    inputWait.wakeAll();
}

void ffmpegAudioMixEnc::endOfInput(int index, quint64 graph)
{
    QMutexLocker l(&inputLock);
    if (graph != m_generation || !taking || index < 0 || index >= inputCount)
        return;
    closeInput(index);
    inputWait.wakeAll();
}

int64_t ffmpegAudioMixEnc::endSamples(int index) const
{
    const InputClock &c = m_inputs[index];
    if (c.params.sample_rate <= 0 || !(c.rebased || c.silent || c.joining))
        return -1;
    const qint64 until = m_endMs >= 0 ? m_endMs : recorderClockMs();
    return std::max<int64_t>(0, c.anchorSamples + (until - c.anchorMs) * c.params.sample_rate / 1000);
}

void ffmpegAudioMixEnc::closeInput(int index)
{
    InputClock &c = m_inputs[index];
    if (c.ended || !bufferSources[index])
        return;
    // An input that stopped short of the end (or never delivered) is
    // silence up to it.
    const int64_t end = endSamples(index);
    const int64_t delivered = c.position;
    if (end >= 0 && c.position < end)
        queueSilence(index, end);
    c.joining = false;
    c.ended = true;
    const int rate = c.params.sample_rate > 0 ? c.params.sample_rate : 1;
    qDebug() << "[AMIX]: input" << index << "ends at" << (c.position * 1000 / rate) << "ms, silence at its end:"
             << ((c.position - delivered) * 1000 / rate) << "ms";
    // The mix drops whatever its first input still holds the moment that
    // input ends (its frames set the pace of the mix): at the stop that
    // input is closed last, once the graph has given out its sound.
    c.closeLater = index == 0 && m_endMs >= 0;
    if (!c.closeLater)
        closeGraphInput(index);
}

void ffmpegAudioMixEnc::closeGraphInput(int index)
{
    InputClock &c = m_inputs[index];
    c.closeLater = false;
    const int rate = c.params.sample_rate > 0 ? c.params.sample_rate : 1;
    const int ret = av_buffersrc_close(bufferSources[index],
                                       av_rescale_q(c.position, AVRational{1, rate}, c.params.time_base), 0);
    if (ret < 0)
        qCritical() << "[AMIX]: Cannot end input" << index << "ret:" << ret;
}

int64_t ffmpegAudioMixEnc::outputLimit() const
{
    if (m_beginMs < 0 || !encoderContext || encoderContext->sample_rate <= 0)
        return -1;
    const qint64 until = m_endMs >= 0 ? m_endMs : recorderClockMs();
    return std::max<int64_t>(0, (until - m_beginMs) * encoderContext->sample_rate / 1000);
}

bool ffmpegAudioMixEnc::inputsEnded() const
{
    for (int i = 0; i < inputCount; ++i)
        if (!m_inputs[i].silent && !m_inputs[i].ended)
            return false;
    return true;
}

void ffmpegAudioMixEnc::placeJoiningFrame(int index, const AVFrame *frame, int64_t start)
{
    InputClock &c = m_inputs[index];
    c.joining = false;
    c.rebased = true;
    const int rate = c.params.sample_rate;
    const qint64 origin = c.originMs ? c.originMs->load() : -1;
    const qint64 takenMs = origin >= 0 && frame->pts != AV_NOPTS_VALUE
                               ? origin + start * 1000 / rate
                               : recorderClockMs() - int64_t(frame->nb_samples) * 1000 / rate;
    const int64_t at = c.anchorSamples + (takenMs - c.anchorMs) * rate / 1000;
    if (at > c.position)
        queueSilence(index, at);
    c.shift = at - start;
    c.keepFrom = c.position;
    qDebug() << "[AMIX]: input" << index << "joins at" << (at * 1000 / rate) << "ms, silence before it:"
             << (c.position * 1000 / rate) << "ms";
}

bool ffmpegAudioMixEnc::queueSilence(int index, int64_t upTo)
{
    InputClock &c = m_inputs[index];
    while (c.position < upTo) {
        const int n = int(std::min<int64_t>(kSilenceFrameSamples, upTo - c.position));
        AVFrame *f = av_frame_alloc();
        if (!f)
            return false;
        f->format = c.params.sample_fmt;
        f->sample_rate = c.params.sample_rate;
        if (c.params.channel_layout)
            av_channel_layout_from_mask(&f->ch_layout, c.params.channel_layout);
        else
            av_channel_layout_default(&f->ch_layout, c.params.channels);
        f->nb_samples = n;
        if (av_frame_get_buffer(f, 0) < 0) {
            av_frame_free(&f);
            return false;
        }
        av_samples_set_silence(f->extended_data, 0, n, f->ch_layout.nb_channels,
                               static_cast<AVSampleFormat>(f->format));
        f->pts = av_rescale_q(c.position, AVRational{1, c.params.sample_rate}, c.params.time_base);
        f->time_base = c.params.time_base;
        c.position += n;
        const int ret = av_buffersrc_add_frame(bufferSources[index], f);
        av_frame_free(&f);
        if (ret < 0) {
            qCritical() << "[AMIX]: Error while feeding silence ret:" << ret;
            return false;
        }
    }
    return true;
}

void ffmpegAudioMixEnc::topUpSilence()
{
    const qint64 now = recorderClockMs();
    for (int i = 0; i < inputCount; ++i) {
        InputClock &c = m_inputs[i];
        if (!(c.silent || c.joining) || c.ended || !bufferSources[i] || c.params.sample_rate <= 0
            || c.params.channels <= 0)
            continue;
        // An input still to join stays behind the clock after the stop as
        // well: its first sound may come late, and its end (or the mixer's
        // limit) gives it its silence to the stop.
        qint64 until = c.joining ? now - kJoinLagMs : now;
        if (m_endMs >= 0)
            until = std::min(until, m_endMs);
        const int64_t target = c.anchorSamples + (until - c.anchorMs) * c.params.sample_rate / 1000;
        if (!queueSilence(i, target))
            return;
    }
}

int ffmpegAudioMixEnc::encode(AVFrame *frame, int *gotPacket)
{
    static const QMetaMethod encodedSignal = QMetaMethod::fromSignal(&ffmpegAudioMixEnc::frameEncoded);
    *gotPacket = 0;
    if (frame)
        frame->time_base = encoderContext->time_base;
    int ret = avcodec_send_frame(encoderContext, frame);
    if (ret < 0)
        return ret;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return AVERROR(ENOMEM);
    for (;;) {
        ret = avcodec_receive_packet(encoderContext, pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            qDebug("ENCPKT[A]: ret=%d", ret);
            break;
        }
        pkt->time_base = encoderContext->time_base;
        pkt->stream_index = outputStreamIndex;
        *gotPacket = 1;
        if (!handOnPacket(pkt, isSignalConnected(encodedSignal), [this](AVPacket *p) { emit frameEncoded(p); }))
            return AVERROR(ENOMEM);
    }
    av_packet_free(&pkt);
    return ret;
}

void ffmpegAudioMixEnc::run()
{
    platform::holdOffTermination();
    AVFrame *frame = av_frame_alloc();
    // Encodes what the graph has ready, never past the clock (a source that
    // hands over its sound ahead of time waits in the graph) nor past the
    // stop; `final`: the last samples too. The sink's last answer.
    const auto drain = [this, frame](bool final) {
        for (;;) {
            platform::acceptTermination();
            int ret;
            int64_t limit;
            {
                QMutexLocker l(&inputLock);
                limit = outputLimit();
                if (!final && limit >= 0 && m_encodedSamples + 1024 > limit)
                    return AVERROR(EAGAIN);
                ret = bufferSink ? av_buffersink_get_samples(bufferSink, frame, 1024) : AVERROR_EOF;
            }
            if (ret < 0) {
                if (ret == AVERROR_EOF)
                    running = 0;
                return ret;
            }
            if (limit >= 0 && m_encodedSamples + frame->nb_samples > limit) {
                // Past the stop: cut off.
                if (m_encodedSamples >= limit) {
                    av_frame_unref(frame);
                    continue;
                }
                frame->nb_samples = int(limit - m_encodedSamples);
            }
            m_encodedSamples += frame->nb_samples;
            // The frames the graph gives out after its inputs were closed
            // may come unstamped: they follow on from the one before.
            if (frame->pts == AV_NOPTS_VALUE)
                frame->pts = m_nextPts;
            if (frame->pts != AV_NOPTS_VALUE && encoderContext->sample_rate > 0)
                m_nextPts = frame->pts + av_rescale_q(frame->nb_samples, AVRational{1, encoderContext->sample_rate},
                                                      encoderContext->time_base);
            int got = 0;
            ret = encode(frame, &got);
            av_frame_unref(frame);
            if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
                return ret;
        }
    };
    if (!frame || !filterGraph || !bufferSink || !encoderContext) {
        av_frame_free(&frame);
        goto end;
    }

    running = 1;
    taking = true;
    do {
        platform::acceptTermination();
        {
            QMutexLocker l(&inputLock);
            inputWait.wait(&inputLock, 20);
            topUpSilence();
        }
        drain(false);
        started = 1;
    } while (running);

    // Terminated meanwhile: it ends here rather than flush.
    platform::acceptTermination();
    if (!stopRequest && filterGraph) {
        // The inputs hand over the sound they took up to the stop, each
        // input's end following its last frame; then every input is
        // closed and the graph gives out all it holds, down to the last
        // samples, so that the sound reaches the end of the recording.
        QDeadlineTimer limit(kInputEndWaitMs);
        for (bool closed = false; !closed;) {
            platform::acceptTermination();
            {
                QMutexLocker l(&inputLock);
                topUpSilence();
                closed = m_endMs < 0 || inputsEnded() || limit.hasExpired();
                if (closed) {
                    for (int i = 0; i < inputCount; ++i) {
                        if (!m_inputs[i].ended && !m_inputs[i].silent && m_endMs >= 0)
                            qDebug() << "[AMIX]: input" << i << "did not end in time";
                        closeInput(i);
                    }
                } else {
                    inputWait.wait(&inputLock, 20);
                }
            }
            drain(false);
        }
        // The first input's sound, all in the graph now, is given out before
        // that input is closed.
        drain(true);
        {
            QMutexLocker l(&inputLock);
            if (m_inputs[0].closeLater && bufferSources[0])
                closeGraphInput(0);
        }
        // Every input is closed: the graph runs dry and ends.
        for (int i = 0; i < 100 && drain(true) == AVERROR(EAGAIN); ++i) {
        }
    }
    taking = false;
    av_frame_free(&frame);
    if (!filterGraph) {
        qCritical() << "[AMIX]: No FilterGraph";
        goto end;
    }
    if (!stopRequest) {
        qDebug() << "[AMIX]: Flushing stream";
        if (encoderContext->codec->capabilities & AV_CODEC_CAP_DELAY) {
            int got = 0;
            do {
                platform::acceptTermination();
                const int ret = encode(nullptr, &got);
                if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
                    qCritical() << "[AMIX]: Flushing stream failed";
                    reportErrorEvent(kLogger, QStringLiteral("Flushing stream failed"));
                    qCritical() << "[AMIX]: Flushing encoder failed";
                    break;
                }
            } while (got);
        }
    }

end:
    taking = false;
    qDebug() << "[AMIX]: exit";
    started = 0;
}
