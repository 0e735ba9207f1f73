/*
 * Encodes the recorder's captured video into H.264 on its own thread. Frames arrive through
 * passVideoToEnc and enter a filter graph that rebases time stamps, may draw click circles,
 * scales, converts the pixel format and sets the time base. The run loop pulls frames from the
 * graph's sink, encodes them and hands each packet on through frameEncoded. Setup runs
 * init_video_codec (choose encoder, fill context), then addToOutput_crop (open encoder, add
 * stream), then init_video_filters (build graph), then start. `mutex` guards the graph and the
 * m_queued count, which the sending thread and the worker share; `waitCondition` wakes the worker
 * when a frame is queued.
 */
#include "ffmpegvideoenc.h"

#include "core/crashevents.h"
#include "platform/threadtermination.h"
#include "recording/workerprotocol.h"

#include <QDebug>
#include <QMetaMethod>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/detection_bbox.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Circles come from each frame's detection-box side data, which the capture side attaches.
// init_video_filters swaps this exact text for "null," when the build lacks drawcircle, so the two
// must stay identical.
const char kDrawCircle[] = "drawcircle=circle_source=side_data_detection_bboxes:t=fill:c=yellow@0.5,";

QString errText(int code)
{
    // Messages longer than the 64-byte buffer are cut short.
    char buf[64] = {0};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

const char *pixFmtName(int fmt)
{
    // av_get_pix_fmt_name returns null for AV_PIX_FMT_NONE or an unknown value; "none" keeps log
    // lines and graph text printable.
    const char *n = av_get_pix_fmt_name(AVPixelFormat(fmt));
    return n ? n : "none";
}

} // namespace

ffmpegVideoEnc::ffmpegVideoEnc(QObject *parent)
    : QThread(parent)
{
}

ffmpegVideoEnc::~ffmpegVideoEnc()
{
    qDebug() << "[VENC]:" << "~ffmpegVideoEnc" << " destroying...";
    {
        // Clearing `running` under the lock and waking the worker lets run leave its loop at the
        // next check instead of idling in its 20 ms waits. After at most 10 s of waiting, the
        // graph and context are freed whether or not the thread has ended.
        QMutexLocker lock(&mutex);
        running = 0;
        waitCondition.wakeAll();
    }
    wait(10000);
    release();
}

// ---------------------------------------------------------------------------
// Pure rules

int ffmpegVideoEnc::clampQuality(int quality)
{
    // Only values below -1 fall back to 40. Both -1 and 0 pass unchanged and mean no quality mode,
    // since later rules test for quality >= 1 or q > 0.
    if (quality < -1)
        return 40;
    if (quality > 100)
        return 100;
    return quality;
}

int64_t ffmpegVideoEnc::bitRateFor(int factor, int width, int height)
{
    // Bit rate grows with the square root of the pixel count, times the factor. With a factor of
    // 1000, 1920x1080 gives sqrt(2073600) = 1440, so 1,440,000 bit/s. The int64 product keeps
    // large frames from overflowing int.
    const float root = float(std::sqrt(double(int64_t(width) * height)));
    return int64_t(root * float(factor));
}

QString ffmpegVideoEnc::presetForQuality(int q)
{
    // Values of 0 and below do not match this range; they fall through to "veryfast".
    if (q >= 1 && q <= 9)
        return QStringLiteral("ultrafast");
    if (q <= 29)
        return QStringLiteral("veryfast");
    if (q <= 74)
        return QStringLiteral("fast");
    return QStringLiteral("medium");
}

void ffmpegVideoEnc::quantiserRange(int quality, int *qmin, int *qmax)
{
    // t moves from 51 at quality 0 down to 10 at quality 100. Quality 50 gives t = 51 - 20 = 31,
    // so qmax = 51 and qmin = 26. Quality 100 gives t = 10, so qmax = 30 and qmin = 10. Quality 1
    // gives t = 51, so qmax = 51 and qmin = 46.
    const int t = 51 - (quality * 41 / 100);
    *qmax = std::min(t + 20, 51);
    *qmin = std::max(t - 5, 10);
}

ffmpegVideoEnc::OptionList ffmpegVideoEnc::encoderOptions(const QString &name, int q, bool hardware)
{
    OptionList o;
    // Options are returned as name/value byte pairs; addToOutput_crop turns them into the
    // dictionary for avcodec_open2. An unknown encoder name gets an empty list.
    if (name == QLatin1String("libx264")) {
        // No forced level: x264 picks the one that fits the size and rate.
        o << qMakePair(QByteArray("rc-lookahead"), QByteArray("40"))
          << qMakePair(QByteArray("chromaoffset"), QByteArray("0"))
          << qMakePair(QByteArray("x264-params"), QByteArray("weightp=2"))
          << qMakePair(QByteArray("vprofile"), QByteArray("main"))
          << qMakePair(QByteArray("profile"), QByteArray("main"))
          << qMakePair(QByteArray("preset"), presetForQuality(q).toUtf8())
          << qMakePair(QByteArray("pixel_format"), QByteArray("yuv420p"));
    } else if (name == QLatin1String("h264_mf")) {
        // For this encoder the clamped quality value is passed straight through as its quality
        // setting.
        o << qMakePair(QByteArray("rate_control"), QByteArray("quality"))
          << qMakePair(QByteArray("scenario"), QByteArray("archive"))
          << qMakePair(QByteArray("quality"), QByteArray::number(q));
        if (hardware)
            o << qMakePair(QByteArray("hw_encoding"), QByteArray("1"));
        o << qMakePair(QByteArray("level"), QByteArray("30"))
          << qMakePair(QByteArray("coder"), QByteArray(q > 50 ? "1" : "0"));
    } else if (name == QLatin1String("libopenh264")) {
        // Quality 1 to 9 gives the lightest profile and above 80 the high one; everything else,
        // including 0 and -1, gets main.
        const char *profile = (q >= 1 && q <= 9) ? "constrained_baseline" : (q > 80 ? "high" : "main");
        o << qMakePair(QByteArray("loopfilter"), QByteArray("0"))
          << qMakePair(QByteArray("profile"), QByteArray(profile))
          << qMakePair(QByteArray("allow_skip_frames"), QByteArray("1"))
          << qMakePair(QByteArray("coder"), QByteArray("cavlc"))
          << qMakePair(QByteArray("rc_mode"), QByteArray("quality"))
          << qMakePair(QByteArray("rc"), QByteArray("vbr"));
        // A fixed qp is set only in quality mode. For example q = 50 gives 51 - 25 = 26, and q =
        // 100 gives 0.
        if (q > 0)
            o << qMakePair(QByteArray("qp"), QByteArray::number(std::clamp(51 - (q * 51 / 100), 0, 51)));
    }
    return o;
}

QString ffmpegVideoEnc::filterGraphText(const VideoParams &in, const VideoParams &out, bool highlight)
{
    // snprintf returns the length it would have written. Once text is cut short, n reaches or
    // passes the buffer size and the later appends are skipped, so the result is a truncated
    // string rather than a write past the end.
    char buf[4096];
    int n = snprintf(buf, sizeof buf,
                     "buffer=width=%d:height=%d:pix_fmt=%s:time_base=%d/%d:pixel_aspect=%d/%d:frame_rate=%d/%d,fifo,setpts=PTS-STARTPTS,",
                     in.width, in.height, pixFmtName(in.pix_fmt), in.time_base.num, in.time_base.den,
                     in.sample_aspect_ratio.num, in.sample_aspect_ratio.den, in.frame_rate.num, in.frame_rate.den);
    // setpts=PTS-STARTPTS before this point makes the encoder's time stamps start at zero from the
    // first frame fed.
    if (highlight && n >= 0 && size_t(n) < sizeof buf)
        n += snprintf(buf + n, sizeof buf - n, "%s", kDrawCircle);
    if (n >= 0 && size_t(n) < sizeof buf)
        n += snprintf(buf + n, sizeof buf - n, "scale=width=%d:height=%d,", out.width, out.height);
    if (n >= 0 && size_t(n) < sizeof buf)
        snprintf(buf + n, sizeof buf - n, "format=%s,settb=expr=%d/%d,buffersink", pixFmtName(out.pix_fmt),
                 out.time_base.num, out.time_base.den);
    return QString::fromUtf8(buf);
}

QString ffmpegVideoEnc::sinkName(bool highlight)
{
    // Parsed filters are numbered in chain order: buffer 0, fifo 1, setpts 2, then drawcircle 3
    // when highlighting, then scale, format, settb and buffersink. That puts the sink at 7 with
    // the circle stage and 6 without it.
    return QString::asprintf("Parsed_buffersink_%d", highlight ? 7 : 6);
}

bool ffmpegVideoEnc::drawDetectionCircles(AVFrame *frame)
{
    // Boxes are drawn only when the frame carries detection side data and is packed 8-bit RGB. In
    // every other case the frame is left untouched and false is returned.
    const AVFrameSideData *sd = av_frame_get_side_data(frame, AV_FRAME_DATA_DETECTION_BBOXES);
    if (!sd)
        return false;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_RGB) || (desc->flags & AV_PIX_FMT_FLAG_PLANAR)
        || desc->nb_components < 3)
        return false;
    // All three components must share plane 0 and one byte step, so each pixel is addressed as row
    // + x * step plus a per-channel offset.
    const int step = desc->comp[0].step;
    for (int c = 0; c < 3; ++c)
        if (desc->comp[c].plane != 0 || desc->comp[c].depth != 8 || desc->comp[c].shift != 0
            || desc->comp[c].step != step)
            return false;
    if (av_frame_make_writable(frame) < 0)
        return false;
    // Side data survives make_writable; look it up again in case it moved.
    sd = av_frame_get_side_data(frame, AV_FRAME_DATA_DETECTION_BBOXES);
    if (!sd)
        return false;

    // Each box is read as a circle. x,y is the centre and w the diameter. A positive h is the
    // ring's thickness, with the inner radius clamped at 0; h <= 0 means a filled disc.
    const auto *header = reinterpret_cast<const AVDetectionBBoxHeader *>(sd->data);
    const int offR = desc->comp[0].offset, offG = desc->comp[1].offset, offB = desc->comp[2].offset;
    for (uint32_t i = 0; i < header->nb_bboxes; ++i) {
        const AVDetectionBBox *b = av_get_detection_bbox(header, i);
        if (b->w <= 0)
            continue;
        const double outer = b->w / 2.0;
        const double inner = b->h > 0 ? std::max(0.0, outer - b->h) : -1.0;
        const double outer2 = outer * outer, inner2 = inner < 0 ? -1.0 : inner * inner;
        // The scan is limited to the circle's bounding square clipped to the frame. Pixels inside
        // the square are kept only when their squared distance lies between the inner and outer
        // radius.
        const int x0 = std::max(0, int(std::floor(b->x - outer)));
        const int x1 = std::min(frame->width - 1, int(std::ceil(b->x + outer)));
        const int y0 = std::max(0, int(std::floor(b->y - outer)));
        const int y1 = std::min(frame->height - 1, int(std::ceil(b->y + outer)));
        for (int py = y0; py <= y1; ++py) {
            uint8_t *row = frame->data[0] + int64_t(py) * frame->linesize[0];
            const double dy = py - b->y;
            for (int px = x0; px <= x1; ++px) {
                const double dx = px - b->x;
                const double d2 = dx * dx + dy * dy;
                if (d2 > outer2 || (inner2 >= 0 && d2 < inner2))
                    continue;
                uint8_t *p = row + int64_t(px) * step;
                // Each channel is averaged with yellow (255,255,0), rounding up. A black pixel
                // becomes (128,128,0), a white one (255,255,128).
                p[offR] = uint8_t((p[offR] + 255 + 1) / 2);
                p[offG] = uint8_t((p[offG] + 255 + 1) / 2);
                p[offB] = uint8_t((p[offB] + 0 + 1) / 2);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Preparation

int ffmpegVideoEnc::init_video_codec(QString preferVideoCodec, VideoParams &out, int quality, bool hardware)
{
    qInfo() << "[VENC]:" << "init_video_codec" << "preferVideoCodec:" << preferVideoCodec << "quality: " << quality;
    // Calling this again frees any context from an earlier call first, so only one encoder context
    // is ever held.
    avcodec_free_context(&m_ctx);
    m_name = preferVideoCodec.isEmpty() ? QStringLiteral("libx264") : preferVideoCodec;
    m_quality = clampQuality(quality);
    m_hardware = hardware;

    m_codec = avcodec_find_encoder_by_name(m_name.toUtf8().constData());
    if (!m_codec) {
        qDebug() << "[VENC]:" << "init_video_codec" << "Necessary encoder " << m_name << " - is not found";
        // When the wanted encoder is missing, the first of these that exists is taken, and m_name
        // follows it so later name checks see the real encoder.
        for (const char *candidate : {"h264_mf", "libopenh264", "libx264"}) {
            qDebug() << "[VENC]:" << "init_video_codec" << "Trying" << candidate;
            if (const AVCodec *c = avcodec_find_encoder_by_name(candidate)) {
                m_codec = c;
                m_name = QString::fromUtf8(candidate);
                qDebug() << "[VENC]:" << "init_video_codec" << "Using another encoder instead: "
                         << QString::fromUtf8(c->name)
                         << QStringLiteral("(%1)").arg(QString::fromUtf8(c->long_name ? c->long_name : ""));
                break;
            }
        }
        if (!m_codec) {
            qCritical() << "[VENC]:" << "init_video_codec" << "No video encoder is found!";
            reportFatalEvent(QStringLiteral("[VENC]"), QStringLiteral("Necessary encoder not found"));
            return AVERROR_INVALIDDATA;
        }
    }

    // The encoder's frame rate is always 25/1 whatever out.frame_rate says. It sets the one-period
    // duration for the first packet and the step in holdLastPicture.
    const AVRational fr{25, 1};
    qDebug() << "[VENC]: time_base=" << out.time_base.num << "/" << out.time_base.den
             << ", framerate=" << out.frame_rate.num << "/" << out.frame_rate.den
             << ", name:" << QString::fromUtf8(m_codec->name)
             << ", long_name:" << QString::fromUtf8(m_codec->long_name ? m_codec->long_name : "")
             << ", preferVideoQuality:" << m_quality << ", forceHWAccel:" << m_hardware;
    m_ctx = avcodec_alloc_context3(m_codec);
    if (!m_ctx) {
        av_log(nullptr, AV_LOG_FATAL, "Failed to allocate the encoder context\n");
        return AVERROR(ENOMEM);
    }

    m_ctx->codec_id = AV_CODEC_ID_H264;
    // Setting NV12 here, and replacing an unlisted format with the encoder's first one, writes
    // back into out. The filter graph built later converts to that format.
    if (m_name == QLatin1String("h264_mf"))
        out.pix_fmt = AV_PIX_FMT_NV12;
    QStringList formats;
    bool listed = false;
    if (m_codec->pix_fmts) {
        for (const AVPixelFormat *p = m_codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
            formats << QString::fromUtf8(pixFmtName(*p));
            if (*p == out.pix_fmt)
                listed = true;
        }
    }
    if (!listed && m_codec->pix_fmts && m_codec->pix_fmts[0] != AV_PIX_FMT_NONE) {
        out.pix_fmt = m_codec->pix_fmts[0];
        qDebug() << "[VENC]: encoder does not matching requested pixel format, using"
                 << pixFmtName(out.pix_fmt) << "instead";
    }
    qDebug() << "[VENC]: encoder pixel formats:" << formats.join(QStringLiteral(", "));
    m_ctx->pix_fmt = AVPixelFormat(out.pix_fmt);

    m_ctx->sample_aspect_ratio = out.sample_aspect_ratio;
    m_ctx->time_base = out.time_base;
    m_ctx->framerate = fr;
    m_ctx->profile = FF_PROFILE_H264_MAIN;
    m_ctx->thread_count = std::min(QThread::idealThreadCount(), 8);
    // With a zero width or height, the allocated context's size is kept, and the bit rate is
    // computed from it.
    if (out.width && out.height) {
        m_ctx->width = out.width;
        m_ctx->height = out.height;
    }
    m_ctx->bit_rate = bitRateFor(bitRateFactor, m_ctx->width, m_ctx->height);
    // Tolerance is 30 % of the bit rate. For 1,440,000 this gives 432,000, so below the rate
    // buffer is 2,304,000 and the maximum rate 1,872,000.
    m_ctx->bit_rate_tolerance = int(m_ctx->bit_rate * 30 / 100);
    m_ctx->max_b_frames = 0;
    m_ctx->has_b_frames = 0;
    m_ctx->gop_size = 100;
    m_ctx->keyint_min = 25;

    if (m_name == QLatin1String("libx264") || m_name == QLatin1String("libopenh264")) {
        m_ctx->qmin = 10;
        m_ctx->qmax = 51;
        m_ctx->max_qdiff = 10;
        m_ctx->refs = 1;
        m_ctx->me_cmp = 1;
        m_ctx->me_subpel_quality = 5;
        m_ctx->trellis = 0;
        m_ctx->rc_buffer_size = int(m_ctx->bit_rate + 2 * int64_t(m_ctx->bit_rate_tolerance));
        m_ctx->rc_max_rate = m_ctx->bit_rate + m_ctx->bit_rate_tolerance;
        // In quality mode the quantiser range from quality replaces the wide 10..51 range, and
        // steps between frames are limited to 5.
        if (m_quality >= 1) {
            if (m_name == QLatin1String("libopenh264") && m_quality < 10)
                m_ctx->profile = FF_PROFILE_H264_CONSTRAINED_BASELINE;
            quantiserRange(m_quality, &m_ctx->qmin, &m_ctx->qmax);
            m_ctx->max_qdiff = 5;
            qDebug() << "[VENC]: Setting H264 qmin/qmax to" << m_ctx->qmin << "/" << m_ctx->qmax << "for quality"
                     << m_quality;
        }
    }
    qDebug() << "[VENC]: pixel format: " << pixFmtName(m_ctx->pix_fmt) << ", bitrate=" << qint64(m_ctx->bit_rate)
             << ", WxH:" << m_ctx->width << "x" << m_ctx->height;
    // 1 is success; errors come back as negative FFmpeg codes.
    return 1;
}

int ffmpegVideoEnc::addToOutput_crop(AVFormatContext *output, int streamIndex, int targetWidth, int targetHeight)
{
    // targetWidth and targetHeight are only logged; the stream takes its size from the context
    // that init_video_codec filled.
    m_streamIndex = streamIndex;
    qDebug() << "[VENC]: addToOutput for stream: " << streamIndex << "target WxH: " << targetWidth << "x"
             << targetHeight;
    if (!m_ctx || !output)
        return AVERROR(EINVAL);
    AVStream *st = avformat_new_stream(output, nullptr);
    if (!st) {
        qCritical() << "[VENC]:" << "addToOutput_crop" << "Failed allocating output stream";
        reportFatalEvent(QStringLiteral("[VENC]"), QStringLiteral("Failed allocating output stream"));
        return AVERROR_UNKNOWN;
    }
    st->id = streamIndex;
    // The global-header flag must be set before avcodec_open2, so the stream parameters copied
    // below carry the header as extradata.
    if (output->oformat && (output->oformat->flags & AVFMT_GLOBALHEADER))
        m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *opts = nullptr;
    for (const auto &kv : encoderOptions(m_name, m_quality, m_hardware))
        av_dict_set(&opts, kv.first.constData(), kv.second.constData(), 0);
    // The encoder is opened here, not in init_video_codec. encodeFrame and run therefore need this
    // call to have succeeded first.
    int ret = avcodec_open2(m_ctx, m_codec, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        qCritical() << "[VENC]: Cannot open encoder for stream " << streamIndex << ". Error: " << errText(ret);
        reportFatalEvent(QStringLiteral("[VENC]"), QStringLiteral("Cannot open encoder"));
        return ret;
    }
    qInfo() << "[VENC]: Successfully opened encoder for stream " << streamIndex << "with WxH: " << m_ctx->width
            << "x" << m_ctx->height;
    // Copying happens after opening, so codecpar holds what the opened encoder settled on.
    ret = avcodec_parameters_from_context(st->codecpar, m_ctx);
    if (ret < 0) {
        qCritical() << "[VENC]: " << "Failed to copy encoder parameters to output stream";
        return ret;
    }
    st->time_base = m_ctx->time_base;
    return 1;
}

int ffmpegVideoEnc::init_video_filters(const VideoParams &in, const VideoParams &out)
{
    // Rebuilding under the mutex keeps passVideoToEnc and the run loop from touching a graph being
    // freed. Frames left in the old graph are gone, so the queue count starts again from zero.
    QMutexLocker lock(&mutex);
    m_buffersrc = nullptr;
    m_buffersink = nullptr;
    avfilter_graph_free(&m_graph);
    m_queued = 0;
    m_graph = avfilter_graph_alloc();
    if (!m_graph) {
        qCritical() << "[VENC]: Cannot allocate filter graph.";
        reportFatalEvent(QStringLiteral("[VENC]"), QStringLiteral("Cannot allocate filter graph"));
        return AVERROR(ENOMEM);
    }
    // The flag is read once, so the graph text and the sink name below agree even if
    // clickHighlight changes meanwhile.
    const bool highlight = clickHighlight;
    const QString text = filterGraphText(in, out, highlight);
    qDebug() << "[VENC]: graph string: " << text;

    // Without a drawcircle filter in this FFmpeg build the circles are drawn
    // on the frames before they enter the graph; a null filter keeps the
    // place so the sink keeps its number.
    QString parsed = text;
    m_drawOwnCircles = false;
    if (highlight && !avfilter_get_by_name("drawcircle")) {
        parsed.replace(QLatin1String(kDrawCircle), QLatin1String("null,"));
        m_drawOwnCircles = true;
    }

    AVFilterInOut *inputs = nullptr, *outputs = nullptr;
    // The chain ends in buffersink, so it has no open inputs or outputs; the lists are freed
    // unused.
    int ret = avfilter_graph_parse2(m_graph, parsed.toUtf8().constData(), &inputs, &outputs);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (ret < 0) {
        qCritical() << "[VENC]: Cannot parse graph ret=" << ret;
        reportFatalEvent(QStringLiteral("[VENC]"), QStringLiteral("Cannot parse graph"));
        return ret;
    }
    ret = avfilter_graph_config(m_graph, nullptr);
    if (ret < 0) {
        qCritical() << "[VENC]: Cannot configure graph ret=" << ret;
        reportFatalEvent(QStringLiteral("[VENC]"), QStringLiteral("Cannot configure graph"));
        return ret;
    }
    // Both ends are looked up by their automatic names. sinkName supplies the sink's number, which
    // depends on whether the circle stage is present.
    m_buffersrc = avfilter_graph_get_filter(m_graph, "Parsed_buffer_0");
    m_buffersink = avfilter_graph_get_filter(m_graph, sinkName(highlight).toUtf8().constData());
    if (!m_buffersrc) {
        qCritical() << "[VENC]: graph error: can't open filter_ctx.buffersrc_ctx";
        reportFatalEvent(QStringLiteral("[VENC]"), QStringLiteral("graph error: can't open filter_ctx.buffersrc_ctx"));
        return AVERROR_UNKNOWN;
    }
    if (!m_buffersink) {
        qCritical() << "[VENC]: graph error: can't open filter_ctx.buffersink_ctx";
        reportFatalEvent(QStringLiteral("[VENC]"), QStringLiteral("graph error: can't open filter_ctx.buffersink_ctx"));
        return AVERROR_UNKNOWN;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Frames in

void ffmpegVideoEnc::passVideoToEnc(void *p, int stream_index)
{
    Q_UNUSED(stream_index); // one video input: the graph's single buffer source
    AVFrame *frame = static_cast<AVFrame *>(p);
    // Takes ownership of the frame. While the encoder is not running, or the graph already holds
    // kMaxQueued frames, the frame is freed and counted as dropped. This first check is done
    // without the lock and repeated under it below.
    if (!running || m_queued >= kMaxQueued) {
        if (frame) {
            ++dropped;
            ++framesDropped;
            av_frame_free(&frame);
        }
        return;
    }
    // Frames that are empty or have no picture data are logged with their sender, counted as
    // dropped and freed.
    if (!frame || frame->width < 1 || frame->height < 1 || !frame->data[0]) {
        qDebug("[VENC]: frame:%p, data:%p, width:%d, height:%d", static_cast<void *>(frame),
               frame ? static_cast<void *>(frame->data[0]) : nullptr, frame ? frame->width : 0,
               frame ? frame->height : 0);
        // Delivered directly, the call runs on the sending worker's thread.
        if (QObject *s = QThread::currentThread() == thread() ? sender() : QThread::currentThread())
            qDebug() << "[VENC]: sender: " << s->objectName();
        else
            qDebug() << "[VENC]: sender: none";
        if (frame)
            ++framesDropped;
        av_frame_free(&frame);
        return;
    }
    // Circles are drawn in place only when the graph holds a null filter in their stage.
    if (m_drawOwnCircles && clickHighlight)
        drawDetectionCircles(frame);
    {
        QMutexLocker lock(&mutex);
        if (m_queued >= kMaxQueued) {
            qDebug() << "[VENC]: queue is full! postedEvents: " << 0;
            ++framesDropped;
        } else {
            // Without a buffer source (graph not built or released) the frame counts as a failed
            // feed.
            const int ret = m_buffersrc ? av_buffersrc_add_frame_flags(m_buffersrc, frame, 0) : AVERROR(EINVAL);
            if (ret >= 0) {
                ++m_queued;
            } else {
                ++framesDropped;
                qCritical() << "[VENC]: Error while feeding the filtergraph ret:" << ret << "errstr:" << errText(ret);
            }
        }
        // m_inFrames counts every frame that reached this point, including those dropped because
        // the queue was full or the feed failed. The wake lets run drain the sink at once instead
        // of after its 20 ms wait.
        ++m_inFrames;
        waitCondition.wakeAll();
    }
    // The frame object is freed here on every path, so the caller must not use it after the call.
    av_frame_free(&frame);
}

// ---------------------------------------------------------------------------
// Encoding

int ffmpegVideoEnc::encodeFrame(AVFrame *frame)
{
    if (frame) {
        // Clearing these lets the encoder choose key frames and picture types itself.
        frame->key_frame = 0;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        frame->time_base = m_ctx->time_base;
    }
    // A null frame starts the flush. Once flushing has begun, avcodec_send_frame returns
    // AVERROR_EOF, which is handed back as a negative result.
    int ret = avcodec_send_frame(m_ctx, frame);
    if (ret < 0)
        return ret;
    if (frame)
        ++framesEncoded;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return AVERROR(ENOMEM);
    // Checked once per call and passed to handOnPacket with every packet of this call.
    const bool connected = isSignalConnected(QMetaMethod::fromSignal(&ffmpegVideoEnc::frameEncoded));
    int count = 0;
    for (;;) {
        ret = avcodec_receive_packet(m_ctx, pkt);
        // Running out of packets for now, or the end of the stream, ends the loop without error.
        // The call then returns the number of packets handed on.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            ret = 0;
            break;
        }
        if (ret < 0)
            break;
        pkt->stream_index = m_streamIndex;
        pkt->time_base = m_ctx->time_base;
        // A packet without a duration takes the gap since the previous packet, or one frame period
        // for the first. At time base 1/1000 and 25 fps that period is 40.
        if (pkt->duration == 0) {
            if (m_lastPacketPts < 0)
                pkt->duration = av_rescale_q(1, av_inv_q(m_ctx->framerate), pkt->time_base);
            else
                pkt->duration = pkt->pts - m_lastPacketPts;
        }
        m_lastPacketPts = pkt->pts;
        ++count;
        // If handOnPacket fails, the call returns ENOMEM at once, leaving any remaining packets
        // inside the encoder.
        if (!handOnPacket(pkt, connected, [this](AVPacket *p) { emit frameEncoded(p); }))
            return AVERROR(ENOMEM);
    }
    av_packet_free(&pkt);
    return ret < 0 ? ret : count;
}

void ffmpegVideoEnc::holdLastPicture(int64_t endPts)
{
    // A packet takes its duration from the gap before it, so the picture
    // ends a gap after the last one: the repeats are spread evenly from the
    // last frame to the end, at most a frame period apart (a long starved
    // stretch with wider gaps: it shows one still picture all the same).
    constexpr int64_t kMaxRepeats = 50;
    const int64_t period = av_rescale_q(1, av_inv_q(m_ctx->framerate), m_ctx->time_base);
    const int64_t last = m_lastFramePts;
    const int64_t span = endPts - last;
    if (!m_lastFrame || !m_lastFrame->data[0] || last < 0 || period <= 0 || span <= period)
        return;
    // Example: period 40, last 1000, end 1200. The span is 200, so steps = 5 and repeats land at
    // 1040, 1080, 1120 and 1160, each 40 apart. The last packet's duration, taken from its gap,
    // then reaches 1200. Steps are capped at 51, so at most 50 repeats are made.
    const int64_t steps = std::min((span + period - 1) / period, kMaxRepeats + 1);
    for (int64_t k = 1; k < steps; ++k) {
        platform::acceptTermination();
        AVFrame *repeat = av_frame_clone(m_lastFrame);
        if (!repeat)
            return;
        repeat->pts = last + span * k / steps;
        const int ret = encodeFrame(repeat);
        av_frame_free(&repeat);
        if (ret < 0)
            return;
        m_lastFramePts = last + span * k / steps;
        ++framesRepeated;
    }
}

void ffmpegVideoEnc::run()
{
    // Termination stays held off except at acceptTermination points, so the thread is never cut
    // off inside FFmpeg calls.
    platform::holdOffTermination();
    m_lastFramePts = -1;
    m_lastPacketPts = -1;
    dropped = 0;
    endAtMs = -1;
    AVFrame *frame = av_frame_alloc();
    m_lastFrame = av_frame_alloc();
    // Without both frames and an opened context, nothing is encoded and the thread only frees and
    // exits.
    if (frame && m_lastFrame && m_ctx) {
        running = 1;
        for (;;) {
            platform::acceptTermination();
            // Running from its first pass on, however long the frames it
            // finds take to encode.
            started = 1;
            bool woken = true;
            {
                QMutexLocker lock(&mutex);
                // When nothing is queued, the loop waits up to 20 ms, so `running` is checked at
                // least that often.
                if (m_queued <= 0)
                    woken = waitCondition.wait(&mutex, 20);
            }
            bool allocFailed = false;
            while (m_graph && m_buffersink) {
                platform::acceptTermination();
                int ret;
                {
                    QMutexLocker lock(&mutex);
                    // Pulling a frame lowers m_queued under the same lock that passVideoToEnc uses
                    // to raise it.
                    ret = av_buffersink_get_frame(m_buffersink, frame);
                    if (ret >= 0) {
                        --m_queued;
                        ++m_outFrames;
                    }
                }
                if (ret < 0) {
                    // Only the end of the graph's stream stops the worker. EAGAIN just means the
                    // sink is empty for now.
                    if (ret == AVERROR_EOF)
                        running = 0;
                    break;
                }
                bool encodeFailed = false;
                // Frames whose time stamp does not move past the last encoded one are counted as
                // dropped, so packet time stamps strictly increase.
                if (frame->pts <= m_lastFramePts) {
                    qDebug() << "[VENC]: OUT [" << int(m_queued) << " S:" << (woken ? 1 : 0) << "]: DUP/BWT "
                             << qint64(frame->pts) << "/" << qint64(m_lastFramePts);
                    ++framesDropped;
                } else {
                    frame->pict_type = AV_PICTURE_TYPE_NONE;
                    encodeFailed = encodeFrame(frame) < 0;
                    // The time stamp is recorded even if encoding failed, so a retry of the same
                    // stamp is dropped.
                    m_lastFramePts = frame->pts;
                    if (!encodeFailed) {
                        // The last encoded frame is kept for holdLastPicture; the move leaves
                        // `frame` empty.
                        av_frame_unref(m_lastFrame);
                        av_frame_move_ref(m_lastFrame, frame);
                    }
                }
                // Allocating a fresh frame for each pull keeps later pulls from writing into a
                // frame that may still be referenced.
                av_frame_free(&frame);
                frame = av_frame_alloc();
                if (!frame) {
                    allocFailed = true;
                    break;
                }
                if (encodeFailed)
                    break;
            }
            if (allocFailed)
                break;
            // `running` is cleared by the destructor, by graph EOF, or by whoever else owns the
            // flag.
            if (!running)
                break;
        }
        av_frame_free(&frame);
        // Terminated meanwhile: it ends here rather than flush.
        platform::acceptTermination();
        if (!m_graph) {
            qCritical() << "[VENC]: No FilterGraph";
        } else if (!stopRequest) {
            const int64_t endMs = endAtMs;
            // endAtMs is in milliseconds and is rescaled to the encoder time base. At time base
            // 1/1000, 1200 ms gives pts 1200.
            if (endMs >= 0)
                holdLastPicture(av_rescale_q(endMs, AVRational{1, 1000}, m_ctx->time_base));
            qDebug() << "[VENC]: Flushing stream";
            if (m_codec->capabilities & AV_CODEC_CAP_DELAY) {
                int ret;
                // The first null send drains every delayed packet and returns their count. The
                // next send returns AVERROR_EOF, which ends the loop and is accepted below.
                do {
                    platform::acceptTermination();
                    ret = encodeFrame(nullptr);
                } while (ret > 0);
                if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
                    qDebug() << "[VENC]: Flushing stream failed";
                    reportErrorEvent(QStringLiteral("[VENC]"), QStringLiteral("Flushing stream failed"));
                    qDebug() << "[VENC]: Flushing encoder failed";
                }
            }
        }
    }
    av_frame_free(&frame);
    av_frame_free(&m_lastFrame);
    // What the graph still holds at the end never reaches the encoder.
    framesDropped += uint64_t(std::max(0, int(m_queued)));
    qDebug() << "[VENC]: exit, in_frames:" << quint64(m_inFrames) << ", out_frames:" << quint64(m_outFrames)
             << ", queued_frames:" << int(m_queued);
    // Cleared last, after frames and counters are settled.
    started = 0;
}

void ffmpegVideoEnc::release()
{
    QMutexLocker lock(&mutex);
    // Like init_video_filters, this works under the mutex so a concurrent passVideoToEnc sees
    // either the whole graph or none.
    avfilter_graph_free(&m_graph);
    m_buffersrc = nullptr;
    m_buffersink = nullptr;
    // Frames still in the freed graph are gone with it.
    m_queued = 0;
    // After this, init_video_codec and addToOutput_crop must run again before the encoder can be
    // used.
    avcodec_free_context(&m_ctx);
}

void ffmpegVideoEnc::freeUnused()
{
    qDebug() << "[VENC]:" << "freeUnused";
    // Frees the graph and encoder context exactly as the destructor does after its wait.
    release();
}
