#include "ffmpegvideocap.h"

#include "core/crashevents.h"
#include "platform/pointerstate.h"
#include "platform/screengrab.h"
#include "platform/threadtermination.h"
#include "recording/ffthumbcreator.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/detection_bbox.h>
#include <libavutil/dict.h>
#include <libavutil/time.h>
}

namespace {

constexpr int kFrameRate = 25;
constexpr int kWarmupFrames = 10;
constexpr int kThumbFrameLimit = 15;
constexpr int kActivityFrames = 12;
constexpr int kRingFrames = 6;
// How far a frame's stamp may lie from the wall clock when it is handed on:
// it was taken moments before, at most a stalled X server's wait.
constexpr int64_t kWallStampSlackMs = 60000;

int metadataInt(const AVFrame *frame, const char *key)
{
    const AVDictionaryEntry *e = av_dict_get(frame->metadata, key, nullptr, 0);
    if (!e || !e->value)
        return -1;
    return int(std::strtol(e->value, nullptr, 10));
}

// The grabber stamps each frame with the wall clock, in its stream's time
// base, at the moment it took the picture; the recording's moments are on
// the recorder's clock. Where such a moment falls on the grabber's clock.
int64_t onGrabberClock(qint64 recorderMs, AVRational timeBase)
{
    const int64_t wallMinusRecorderMs = av_gettime() / 1000 - recorderClockMs();
    return av_rescale_q(recorderMs + wallMinusRecorderMs, AVRational{1, 1000}, timeBase);
}

void setBox(AVDetectionBBoxHeader *header, unsigned idx, int x, int y, int w, int h)
{
    AVDetectionBBox *b = av_get_detection_bbox(header, idx);
    b->x = x;
    b->y = y;
    b->w = w;
    b->h = h;
}

} // namespace

// ---------------------------------------------------------------------------
// Click highlight

void ClickHighlight::reset()
{
    m_prevX = 0;
    m_prevY = 0;
    m_prevButtons = 0;
    m_activity = kActivityFrames;
    m_ring = 0;
    m_releaseX = 0;
    m_releaseY = 0;
}

void ClickHighlight::mark(AVFrame *frame)
{
    int x = -1, y = -1, s = -1;
    if (av_dict_get(frame->metadata, "cursor_x", nullptr, 0)) {
        x = metadataInt(frame, "cursor_x");
        y = metadataInt(frame, "cursor_y");
        s = metadataInt(frame, "mouse_state");
    }
    const int b = s & 3;
    if (x != m_prevX || y != m_prevY || b != m_prevButtons)
        m_activity = kActivityFrames;

    if (x < 0 || y < 0 || m_activity == 0) {
        if (x == m_prevX && y == m_prevY && m_activity > 0)
            --m_activity;
        return;
    }

    int px = x, py = y;
    if (s & 4) {
        px += 10;
        py += 10;
    }

    if (b) {
        if (AVDetectionBBoxHeader *h = av_detection_bbox_create_side_data(frame, 2)) {
            setBox(h, 0, px, py, 28, 0);
            setBox(h, 1, px, py, 34, 2);
            m_ring = kRingFrames;
            m_releaseX = px;
            m_releaseY = py;
        }
        if (b != m_prevButtons)
            qDebug("[VCAP]: mouse_click: %d", b);
    } else if (m_ring > 0) {
        if (AVDetectionBBoxHeader *h = av_detection_bbox_create_side_data(frame, 1))
            setBox(h, 0, m_releaseX, m_releaseY, (22 - m_ring) * 2, 2);
        --m_ring;
    } else {
        if (AVDetectionBBoxHeader *h = av_detection_bbox_create_side_data(frame, 1))
            setBox(h, 0, px, py, 24, 0);
    }
    m_prevX = x;
    m_prevY = y;
    m_prevButtons = b;
    --m_activity;
}

// ---------------------------------------------------------------------------
// Screen capture

ffmpegVideoCap::ffmpegVideoCap(QObject *parent)
    : QThread(parent)
{
    avdevice_register_all();
}

ffmpegVideoCap::~ffmpegVideoCap()
{
    qDebug() << "[VCAP]: destroying...";
    running = 0;
    wait(5000);
    closeInput();
}

QString ffmpegVideoCap::ddagrabSource(int w, int h, int offsetX, int offsetY, int outputIndex, int frameRate)
{
    const QString size = QString::asprintf("%dx%d", w, h);
    return QString::asprintf(
        "ddagrab=video_size=%s:offset_x=%d:offset_y=%d:draw_mouse=1:output_idx=%d:framerate=%d,hwdownload,format=bgra",
        size.toUtf8().constData(), offsetX, offsetY, outputIndex, frameRate);
}

int ffmpegVideoCap::nextReadBackoffUs(int previousUs)
{
    if (previousUs <= 0)
        return 15000;
    return std::min(previousUs + 1000, 40000);
}

QList<ScreenMapEntry> ffmpegVideoCap::sortedScreenMap(QList<ScreenMapEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const ScreenMapEntry &a, const ScreenMapEntry &b) {
        const bool aOrigin = a.geometry.topLeft() == QPoint(0, 0);
        const bool bOrigin = b.geometry.topLeft() == QPoint(0, 0);
        if (aOrigin != bOrigin)
            return aOrigin;
        if (a.geometry.top() != b.geometry.top())
            return a.geometry.top() < b.geometry.top();
        if (a.geometry.left() != b.geometry.left())
            return a.geometry.left() < b.geometry.left();
        return a.name.compare(b.name, Qt::CaseSensitive) < 0;
    });
    return entries;
}

int ffmpegVideoCap::mapScreenToOutputIndex(int screenIndex, const QList<QScreen *> &screens)
{
    if (screenIndex < 0 || screenIndex >= screens.size())
        return 0;
    QScreen *screen = screens[screenIndex];
    qDebug() << "[VCAP]: Mapping Qt screen" << screenIndex << screen->name() << screen->geometry();

    // The X server's monitor list stands for the duplication outputs.
    QList<platform::GrabOutput> outputs;
    if (!platform::grabOutputs(&outputs)) {
        qDebug() << "[VCAP]: Failed to create DXGI Factory, fallback to area mapping.";
    } else {
        const int idx = platform::outputNearestTo(outputs, screen->geometry().center());
        if (idx >= 0) {
            qDebug() << "[VCAP]: ddagrab_idx" << idx << "-> Qt screen" << screenIndex << "using DXGI method";
            return idx;
        }
    }

    QList<ScreenMapEntry> entries;
    for (int i = 0; i < screens.size(); ++i)
        entries.append({i, screens[i], screens[i]->geometry(), screens[i]->name()});
    const QList<ScreenMapEntry> sorted = sortedScreenMap(entries);
    for (int pos = 0; pos < sorted.size(); ++pos) {
        if (sorted[pos].screen != screen)
            continue;
        qDebug() << "[VCAP]: Qt screen" << screenIndex << "mapped to ddagrab output_idx:" << pos;
        qDebug() << "[VCAP]: Complete screen mapping:";
        for (int j = 0; j < sorted.size(); ++j)
            qDebug() << "[VCAP]:   ddagrab_idx" << j << sorted[j].name << sorted[j].geometry;
        return pos;
    }
    qWarning() << "[VCAP]: Failed to map Qt screen index" << screenIndex
               << "to ddagrab output_idx, using fallback:" << screenIndex;
    return screenIndex;
}

int ffmpegVideoCap::openGrabInput(const QString &url)
{
    const QString size = QString::asprintf("%dx%d", width, height);
    // The desktop grabbing options; the X11 input names the offsets grab_x/grab_y
    // and ignores what it does not know (copyts).
    const QString gdiText = QString::asprintf("video_size=%s:framerate=%d:show_region=0:offset_x=%d:offset_y=%d:copyts=true",
                                              size.toUtf8().constData(), kFrameRate, x, y);
    qDebug() << "[VCAP]: gdigrab" << deviceName << gdiText << "->" << platform::screenGrabFormat() << url;

    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "video_size", size.toUtf8().constData(), 0);
    av_dict_set(&opts, "framerate", QByteArray::number(kFrameRate).constData(), 0);
    av_dict_set(&opts, "show_region", "0", 0);
    av_dict_set(&opts, "grab_x", QByteArray::number(x).constData(), 0);
    av_dict_set(&opts, "grab_y", QByteArray::number(y).constData(), 0);
    av_dict_set(&opts, "copyts", "true", 0);
    // Size, pixel format and rate are set here: one frame confirms them, and
    // probing for more (rate estimation) only holds up the start.
    av_dict_set(&opts, "probesize", "32", 0);
    av_dict_set(&opts, "fpsprobesize", "0", 0);
    av_dict_set(&opts, "analyzeduration", "100000", 0);

    const AVInputFormat *fmt = av_find_input_format(platform::screenGrabFormat().toUtf8().constData());
    int ret = fmt ? avformat_open_input(&m_input, url.toUtf8().constData(), fmt, &opts) : AVERROR_DEMUXER_NOT_FOUND;
    av_dict_free(&opts);
    if (ret < 0) {
        qCritical() << "[VCAP]: Cannot open input: " << url;
        reportFatalEvent(QStringLiteral("[VCAP]"), QStringLiteral("Cannot open input: ") + url);
        if (ret == AVERROR(EIO))
            qCritical() << "[VCAP]: Video is disabled";
        return ret;
    }
    m_grabX = x;
    m_grabY = y;
    return 0;
}

int ffmpegVideoCap::open_input_device(const char *devName)
{
    closeInput();
    deviceName = QString::fromUtf8(devName ? devName : "");
    int ret = 0;

    if (useDdagrab) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        int w = width, h = height;
        int offX = x, offY = y;
        int screenIdx = 0;
        int outputIdx = 0;
        QScreen *target = nullptr;
        for (int i = 0; i < screens.size(); ++i) {
            const QRect g = screens[i]->geometry();
            qDebug() << "[VCAP]: Checking screen" << i << screens[i]->name() << g;
            if (g.contains(QPoint(x, y))) {
                target = screens[i];
                screenIdx = i;
                offX = x - g.left();
                offY = y - g.top();
                qDebug() << "[VCAP]: Found capture area on display" << i << screens[i]->name();
                break;
            }
        }
        qDebug() << "[VCAP]: Available screens:";
        for (int i = 0; i < screens.size(); ++i)
            qDebug() << "[VCAP]:  " << i << screens[i]->name() << screens[i]->geometry()
                     << (screens[i] == QGuiApplication::primaryScreen() ? "primary" : "");
        if (screens.isEmpty()) {
            qWarning() << "[VCAP]: Display detection failed, using fallback settings";
        } else {
            if (!target)
                target = screens.first();
            const QRect g = target->geometry();
            if (offX + w > g.width()) {
                const int nw = g.width() - offX;
                qWarning() << "[VCAP]: Capture width reduced from" << w << "to" << nw << "to fit within display";
                w = nw;
            }
            if (offY + h > g.height()) {
                const int nh = g.height() - offY;
                qWarning() << "[VCAP]: Capture height reduced from" << h << "to" << nh << "to fit within display";
                h = nh;
            }
            outputIdx = mapScreenToOutputIndex(screenIdx, screens);
        }
        const QString source = ddagrabSource(w, h, offX, offY, outputIdx, kFrameRate);
        qDebug() << "[VCAP]: Generated ddagrab filter:" << source;
        qDebug() << "[VCAP]: Qt screen" << screenIdx << "-> ddagrab output_idx" << outputIdx;
        const AVInputFormat *lavfi = av_find_input_format("lavfi");
        ret = lavfi ? avformat_open_input(&m_input, source.toUtf8().constData(), lavfi, nullptr)
                    : AVERROR_DEMUXER_NOT_FOUND;
        if (ret < 0) {
            qWarning() << "[VCAP]: Desktop Duplication API is not avaliable, using GDI instead: " << source;
            useDdagrab = false;
        } else {
            m_grabX = x;
            m_grabY = y;
        }
    }

    if (!m_input) {
        ret = openGrabInput(platform::screenGrabUrl());
        if (ret < 0)
            return ret;
    }

    m_input->flags |= AVFMT_FLAG_GENPTS | AVFMT_FLAG_DISCARD_CORRUPT;
    ret = avformat_find_stream_info(m_input, nullptr);
    if (ret < 0) {
        qCritical() << "[VCAP]: Cannot find stream information";
        reportErrorEvent(QStringLiteral("[VCAP]"), QStringLiteral("Cannot find stream information"));
        return ret;
    }

    for (unsigned i = 0; i < m_input->nb_streams; ++i) {
        AVStream *st = m_input->streams[i];
        const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!dec) {
            qCritical("[VCAP]: Failed to find decoder for stream #%u\n", i);
            reportErrorEvent(QStringLiteral("[VCAP]"), QStringLiteral("Failed to find decoder for stream"));
            return AVERROR_DECODER_NOT_FOUND;
        }
        AVCodecContext *ctx = avcodec_alloc_context3(dec);
        if (!ctx) {
            qCritical("[VCAP]: Failed to allocate the decoder context for stream #%u\n", i);
            reportErrorEvent(QStringLiteral("[VCAP]"), QStringLiteral("Failed to allocate the decoder context for stream"));
            return AVERROR(ENOMEM);
        }
        m_decoders.push_back(ctx);
        m_timeBases.push_back(st->time_base);
        ret = avcodec_parameters_to_context(ctx, st->codecpar);
        if (ret < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Failed to copy decoder parameters to input decoder context for stream #%u\n", i);
            return ret;
        }
        const AVMediaType type = ctx->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) {
            ctx->time_base = st->time_base;
            ctx->framerate = st->avg_frame_rate;
            if (ctx->framerate.den == 0)
                ctx->framerate = av_guess_frame_rate(m_input, st, nullptr);
            if (ctx->framerate.den == 0) {
                ctx->framerate = AVRational{kFrameRate, 1};
                qWarning() << "[VCAP]: Unable to find framerate, giving-up by forcing it to 25/1, video timing could be wrong";
            }
        }
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        ctx->pkt_timebase = st->time_base;
        ret = avcodec_open2(ctx, dec, nullptr);
        if (ret < 0) {
            qCritical("[VCAP]: Failed to open decoder for stream #%u\n", i);
            reportErrorEvent(QStringLiteral("[VCAP]"), QStringLiteral("Failed to open decoder for stream"));
            return ret;
        }
        ++m_decoderCount;
        if (type == AVMEDIA_TYPE_VIDEO) {
            m_timeBases[i] = st->time_base;
            m_videoStream = int(i);
        } else {
            m_timeBases[i] = ctx->time_base;
        }
    }

    av_dump_format(m_input, 0, m_input->url, 0);
    qDebug() << "[VCAP]: STREAMS:" << m_decoderCount;
    qDebug() << "[VCAP]: num streams " << m_input->nb_streams;
    return m_decoderCount;
}

int ffmpegVideoCap::getVideoParams(VideoParams &out)
{
    for (size_t i = 0; i < m_decoders.size(); ++i) {
        const AVCodecContext *ctx = m_decoders[i];
        if (!ctx || ctx->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        out.width = ctx->width;
        out.height = ctx->height;
        out.time_base = m_timeBases[i];
        out.frame_rate = ctx->framerate;
        out.sample_aspect_ratio = ctx->sample_aspect_ratio;
        out.pix_fmt = ctx->pix_fmt;
        qDebug() << "[VCAP]: time base!!!!!! " << out.time_base.num << "/" << out.time_base.den;
        return 1;
    }
    return 0;
}

void ffmpegVideoCap::writeCursorMetadata(AVFrame *frame)
{
    // The X11 input does not report the pointer: ask the X server, in frame pixels.
    if (av_dict_get(frame->metadata, "cursor_x", nullptr, 0))
        return;
    const platform::PointerState p = platform::queryPointer();
    if (!p.valid)
        return;
    av_dict_set_int(&frame->metadata, "cursor_x", p.x - m_grabX, 0);
    av_dict_set_int(&frame->metadata, "cursor_y", p.y - m_grabY, 0);
    av_dict_set_int(&frame->metadata, "mouse_state", p.buttons, 0);
}

bool ffmpegVideoCap::processFrame(int streamIndex, AVFrame *&frame)
{
    AVCodecContext *dec = m_decoders[streamIndex];
    const bool isVideo = dec->codec_type == AVMEDIA_TYPE_VIDEO;
    // Only the highlight reads the pointer: without it, no round trip to the
    // X server per frame.
    if (isVideo && clickHighlight)
        writeCursorMetadata(frame);

    const int64_t pts = frame->best_effort_timestamp;
    frame->pts = pts;
    if (pts == AV_NOPTS_VALUE) {
        qDebug() << "[VCAP]: no PTS [" << streamIndex << 0 << "], discard frame!";
        av_frame_unref(frame);
        return true;
    }
    if (m_havePts && pts <= m_lastPts) {
        if (ready && forwarding)
            qDebug("[VCAP]: Non-monolitic PTS [%d:%d], discard this frame! %lld <= %lld\n", streamIndex, 0,
                   (long long)pts, (long long)m_lastPts);
        else
            qDebug() << "[VCAP]: bad PTS [" << streamIndex << 0 << "], discard frame! " << pts << m_lastPts;
        av_frame_unref(frame);
        return true;
    }
    m_lastPts = pts;
    if (!m_havePts && pts >= 0) {
        m_havePts = true;
        m_firstPts = pts;
    }

    if (isVideo) {
        if (m_thumbs && m_videoFrames <= 90 && m_videoFrames % 5 == 0 && m_videoFrames >= 15) {
            m_thumbs->passFrameToThumbCreator(frame);
            if (m_videoFrames == 90)
                m_thumbs->stopAccepting();
        }
        if (m_thumbs && m_thumbs->isFinished()) {
            delete m_thumbs;
            m_thumbs = nullptr;
        }
        ++m_videoFrames;
    }

    frame->time_base = m_timeBases[streamIndex];

    if (isVideo) {
        if (m_warmup > 0)
            --m_warmup;
        else
            ready = true;
        if (clickHighlight)
            m_highlight.mark(frame);
        return forwardVideo(dec, frame);
    }

    if (forwarding && dec->codec_type == AVMEDIA_TYPE_AUDIO
        && isSignalConnected(QMetaMethod::fromSignal(&ffmpegVideoCap::passAudioToMixEnc))) {
        emit passAudioToMixEnc(frame, 0);
        frame = av_frame_alloc();
        return frame != nullptr;
    }
    av_frame_unref(frame);
    return true;
}

void ffmpegVideoCap::stampAtGrabEnd(AVPacket *pkt, int64_t grabEndUs) const
{
    // The grabber stamps a picture with the wall clock when its turn comes,
    // before it asks the X server for the pointer and then for the picture;
    // on a busy machine, or with a busy X server, the picture is taken a
    // tenth of a second and more after that stamp. By the time the grab has
    // returned the picture was taken: that moment is its stamp, so that no
    // frame stands before what it shows. (A grabber stamping otherwise keeps
    // its own stamps.)
    if (pkt->pts == AV_NOPTS_VALUE)
        return;
    const AVRational tb = m_input->streams[pkt->stream_index]->time_base;
    const int64_t end = av_rescale_q(grabEndUs, AV_TIME_BASE_Q, tb);
    const int64_t slack = av_rescale_q(kWallStampSlackMs, AVRational{1, 1000}, tb);
    if (std::llabs(pkt->pts - end) < slack && pkt->pts < end)
        pkt->pts = pkt->dts = end;
}

bool ffmpegVideoCap::handOnVideo(AVFrame *&frame)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&ffmpegVideoCap::passVideoToEnc))) {
        av_frame_unref(frame);
        return true;
    }
    ++framesPassed;
    emit passVideoToEnc(frame, 0);
    frame = av_frame_alloc();
    return frame != nullptr;
}

bool ffmpegVideoCap::forwardVideo(AVCodecContext *dec, AVFrame *&frame)
{
    // Frames are placed by the recording's moments only while their stamps
    // are the wall clock's (a grabber stamping otherwise hands on every
    // frame, as before the recording had moments).
    const AVRational tb = frame->time_base;
    const bool wallStamped = std::llabs(frame->pts - onGrabberClock(recorderClockMs(), tb))
                             < av_rescale_q(kWallStampSlackMs, AVRational{1, 1000}, tb);
    const qint64 begin = wallStamped ? qint64(beginMs) : -1;
    const qint64 stop = wallStamped ? qint64(stopAtMs) : -1;
    const int64_t beginPts = begin >= 0 ? onGrabberClock(begin, frame->time_base) : AV_NOPTS_VALUE;
    if (!forwarding || (beginPts != AV_NOPTS_VALUE && frame->pts < beginPts)) {
        // Taken before the recording began: the newest such frame is what
        // the screen showed at its first moment.
        av_frame_unref(m_before);
        av_frame_move_ref(m_before, frame);
        return true;
    }
    const int64_t stopPts = stop >= 0 ? onGrabberClock(stop, frame->time_base) : AV_NOPTS_VALUE;
    if (stopPts != AV_NOPTS_VALUE && frame->pts >= stopPts) {
        // Taken after the stop (a grab that waited for a busy X server):
        // not part of the recording, whose picture ends at the stop.
        av_frame_unref(frame);
        return true;
    }
    // Grabs begun moments apart show one moment, which is one frame: a
    // grab read late is followed at once by the frames the grabber owes.
    // Of those the newest picture is kept, so each frame waits for the
    // next grab before it is handed on. Frames stand at least half a frame
    // apart: one stamped late (its grab returned late) moves the next one
    // on by as much as that takes.
    const AVRational rate = dec->framerate.num > 0 && dec->framerate.den > 0 ? dec->framerate
                                                                             : AVRational{kFrameRate, 1};
    const int64_t minGap = av_rescale_q(1, av_mul_q(av_inv_q(rate), AVRational{1, 2}), frame->time_base);
    const int64_t grabStart = m_grabStartPts;
    const bool sameMoment = m_pending->data[0] && grabStart - m_pendingGrabStart < minGap;
    if (m_pending->data[0] && !sameMoment && !handOnPending(beginPts, minGap))
        return false;
    if (m_handedOn)
        frame->pts = std::max(frame->pts, m_lastHandedPts + minGap);
    if (stopPts != AV_NOPTS_VALUE && frame->pts >= stopPts) {
        // Moved on past the stop: the picture before it is held to it.
        av_frame_unref(frame);
        return true;
    }
    av_frame_unref(m_pending);
    av_frame_move_ref(m_pending, frame);
    if (!sameMoment)
        m_pendingGrabStart = grabStart;
    return true;
}

bool ffmpegVideoCap::handOnPending(int64_t beginPts, int64_t minGap)
{
    if (!m_handedOn && beginPts != AV_NOPTS_VALUE) {
        // The first picture stands at the recording's first moment, where
        // its sound begins: what the screen showed then is the frame taken
        // last before it, unless this one was taken right at it.
        if (m_before->data[0] && m_pending->pts - beginPts >= minGap) {
            m_before->pts = beginPts;
            ++framesGrabbed;
            if (!handOnVideo(m_before))
                return false;
        } else {
            m_pending->pts = beginPts;
        }
    }
    m_handedOn = true;
    m_lastHandedPts = m_pending->pts;
    ++framesGrabbed;
    return handOnVideo(m_pending);
}

void ffmpegVideoCap::run()
{
    platform::holdOffTermination();
    AVFrame *frame = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    m_before = av_frame_alloc();
    m_pending = av_frame_alloc();
    beginMs = -1;
    stopAtMs = -1;
    m_lastPts = 0;
    m_havePts = false;
    m_firstPts = 0;
    m_handedOn = false;
    m_videoFrames = 0;
    m_highlight.reset();
    running = 1;
    ready = false;
    forwarding = false;
    m_warmup = kWarmupFrames;

    if (m_videoStream >= 0 && m_videoStream < int(m_decoders.size())) {
        qDebug() << "[VCAP]: thumbcreator create";
        const AVCodecContext *vd = m_decoders[m_videoStream];
        m_thumbs = new ffThumbCreator(nullptr, kThumbFrameLimit, vd->width, vd->height, vd->pix_fmt);
        m_thumbs->jpegName = jpegName;
        m_thumbs->gifName = gifName;
        m_thumbs->outputDir = outputDir;
        m_thumbs->start(QThread::LowPriority);
    }

    int backoffUs = 0;
    while (running && m_input && frame && pkt && m_before && m_pending) {
        platform::acceptTermination();
        int ret;
        {
            // A stalled X server keeps the grab waiting for its answer.
            m_inGrab = true;
            platform::TerminableCall call;
            ret = av_read_frame(m_input, pkt);
        }
        m_inGrab = false;
        const int64_t grabEndUs = av_gettime();
        if (ret == AVERROR(EAGAIN)) {
            backoffUs = nextReadBackoffUs(backoffUs);
            QThread::usleep(backoffUs);
            continue;
        }
        if (ret < 0) {
            qDebug() << "[VCAP]: read frame returned " << ffErrorText(ret).toUtf8().constData();
            if (ret == AVERROR(EIO))
                QThread::msleep(40);
            break;
        }
        backoffUs = 0;

        const int si = pkt->stream_index;
        AVCodecContext *dec = (si >= 0 && si < int(m_decoders.size())) ? m_decoders[si] : nullptr;
        if (!dec || !avcodec_is_open(dec)) {
            av_packet_unref(pkt);
            started = 1;
            continue;
        }
        const AVRational stb = m_input->streams[si]->time_base;
        pkt->time_base = stb;
        if (si == m_videoStream) {
            if (pkt->pts != AV_NOPTS_VALUE)
                m_grabStartPts = av_rescale_q(pkt->pts, stb, m_timeBases[si]);
            stampAtGrabEnd(pkt, grabEndUs);
        }
        av_packet_rescale_ts(pkt, stb, m_timeBases[si]);
        ret = avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
        if (ret < 0) {
            av_log(nullptr, AV_LOG_ERROR, "Decoding failed\n");
            break;
        }
        bool failed = false;
        for (;;) {
            ret = avcodec_receive_frame(dec, frame);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                break;
            if (ret < 0 || !processFrame(si, frame)) {
                failed = true;
                break;
            }
        }
        if (failed)
            break;
        started = 1;
    }

    // The last frame taken before the stop waited for a next one.
    if (m_pending && m_pending->data[0] && forwarding) {
        const AVRational tb = m_pending->time_base;
        const bool wallStamped = std::llabs(m_pending->pts - onGrabberClock(recorderClockMs(), tb))
                                 < av_rescale_q(kWallStampSlackMs, AVRational{1, 1000}, tb);
        const qint64 begin = wallStamped ? qint64(beginMs) : -1;
        handOnPending(begin >= 0 ? onGrabberClock(begin, tb) : AV_NOPTS_VALUE, 0);
    }
    av_frame_free(&frame);
    av_frame_free(&m_before);
    av_frame_free(&m_pending);
    av_packet_free(&pkt);
    // Terminated meanwhile: it ends here; the preview writer is ended with
    // the input.
    platform::acceptTermination();
    finishThumbCreator();
    qDebug() << "[VCAP]: exit";
    started = 0;
}

void ffmpegVideoCap::finishThumbCreator()
{
    if (!m_thumbs)
        return;
    if (m_thumbs->isRunning())
        m_thumbs->setPriority(QThread::HighestPriority);
    m_thumbs->stopAccepting();
    qDebug() << "[VCAP]: waiting for thumbcreator to finish...";
    if (!m_thumbs->wait(2000)) {
        m_thumbs->terminate();
        if (!m_thumbs->wait(2000)) {
            // Deleting a thread object that still runs would abort the process.
            m_thumbs = nullptr;
            return;
        }
    }
    delete m_thumbs;
    m_thumbs = nullptr;
}

void ffmpegVideoCap::closeInput()
{
    finishThumbCreator();
    for (AVCodecContext *&ctx : m_decoders)
        avcodec_free_context(&ctx);
    m_decoders.clear();
    m_timeBases.clear();
    m_decoderCount = 0;
    m_videoStream = -1;
    if (m_input && m_inGrab) {
        // The run was terminated inside its grab: the X connection may have
        // been cut off holding its own locks. The input is left as it is.
        qWarning() << "[VCAP]: closeInput: the grab was cut off, the input is left open";
        m_input = nullptr;
    }
    m_inGrab = false;
    avformat_close_input(&m_input);
    m_lastPts = 0;
    m_havePts = false;
    m_firstPts = 0;
    ready = false;
    forwarding = false;
}

void ffmpegVideoCap::freeUnused()
{
    qDebug() << "[VCAP]:" << "freeUnused";
    closeInput();
}
