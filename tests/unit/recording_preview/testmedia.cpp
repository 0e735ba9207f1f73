/*
 * Writes the test recording the options describe: H.264 pictures at 25 frames per second and, if
 * asked, a 440 Hz stereo sine in AAC, muxed into fragmented MP4. Each stream's codec, stream,
 * frame and position live in an Encoder. The main loop picks whichever stream is behind in time,
 * fills its next frame, sends it and drains the ready packets into the muxer. When a stream runs
 * out of input, a null frame flushes it and marks it done. Returns from the scoped Closer onward
 * release the output context through it.
 */
#include "testmedia.h"

#include <QFile>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

// Builds a message of the failing step, the numeric code and FFmpeg's text for it.
QString fail(const char *what, int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return QString::asprintf("%s: %d %s", what, code, buf);
}

// nextPts counts in the codec time base, so frames for video and samples for audio. done is set
// once the null flush frame has been sent, and the loop ends when both are done.
struct Encoder {
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    int64_t nextPts = 0;
    bool done = false;
    ~Encoder()
    {
        avcodec_free_context(&codec);
        av_frame_free(&frame);
    }
};

// Hands every ready packet to the muxer, rescaled from codec to stream time base. EAGAIN means the
// encoder wants more input and EOF means it is fully flushed, so both count as success.
int drain(AVFormatContext *oc, Encoder &enc, AVPacket *pkt)
{
    int ret;
    while ((ret = avcodec_receive_packet(enc.codec, pkt)) >= 0) {
        av_packet_rescale_ts(pkt, enc.codec->time_base, enc.stream->time_base);
        pkt->stream_index = enc.stream->index;
        ret = av_interleaved_write_frame(oc, pkt);
        if (ret < 0)
            return ret;
    }
    return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? 0 : ret;
}

} // namespace

QString writeFragmentedMp4(const QString &path, const TestMediaOptions &o)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext *oc = nullptr;
    int ret = avformat_alloc_output_context2(&oc, nullptr, "mp4", file.constData());
    if (!oc)
        return fail("output context", ret);
    // Closes the file first if avio_open got that far, then frees the context.
    struct Closer {
        AVFormatContext *oc;
        ~Closer()
        {
            if (oc->pb)
                avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    } closer{oc};

    Encoder video;
    const AVCodec *x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264)
        return "libx264 missing";
    video.codec = avcodec_alloc_context3(x264);
    video.codec->width = o.width;
    video.codec->height = o.height;
    video.codec->time_base = AVRational{1, 25};
    video.codec->framerate = AVRational{25, 1};
    video.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    video.codec->gop_size = o.gop;
    // Codec headers go into extradata, where MP4 sample descriptions keep them.
    video.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video.codec->priv_data, "preset", "ultrafast", 0);
    // With qp 0, x264 encodes losslessly, so noise keeps each packet near raw frame size.
    if (o.noise)
        av_opt_set(video.codec->priv_data, "qp", "0", 0);
    if ((ret = avcodec_open2(video.codec, x264, nullptr)) < 0)
        return fail("open libx264", ret);
    video.stream = avformat_new_stream(oc, nullptr);
    video.stream->time_base = AVRational{1, 12800};
    video.stream->avg_frame_rate = AVRational{25, 1};
    avcodec_parameters_from_context(video.stream->codecpar, video.codec);
    if (o.timecode)
        av_dict_set(&video.stream->metadata, "timecode", "00:00:00:00", 0);
    video.frame = av_frame_alloc();
    video.frame->format = AV_PIX_FMT_YUV420P;
    video.frame->width = o.width;
    video.frame->height = o.height;
    if ((ret = av_frame_get_buffer(video.frame, 0)) < 0)
        return fail("video frame", ret);

    Encoder audio;
    if (o.audio) {
        const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        audio.codec = avcodec_alloc_context3(aac);
        audio.codec->sample_rate = 44100;
        audio.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio.codec->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        audio.codec->bit_rate = 64000;
        audio.codec->time_base = AVRational{1, 44100};
        audio.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((ret = avcodec_open2(audio.codec, aac, nullptr)) < 0)
            return fail("open aac", ret);
        audio.stream = avformat_new_stream(oc, nullptr);
        audio.stream->time_base = AVRational{1, 44100};
        avcodec_parameters_from_context(audio.stream->codecpar, audio.codec);
        audio.frame = av_frame_alloc();
        audio.frame->format = AV_SAMPLE_FMT_FLTP;
        // The frame is sized only after avcodec_open2, which sets the encoder's frame_size.
        audio.frame->nb_samples = audio.codec->frame_size;
        av_channel_layout_copy(&audio.frame->ch_layout, &audio.codec->ch_layout);
        audio.frame->sample_rate = 44100;
        if ((ret = av_frame_get_buffer(audio.frame, 0)) < 0)
            return fail("audio frame", ret);
    } else {
        // The loop then treats audio as already flushed, so only video is encoded.
        audio.done = true;
    }

    if ((ret = avio_open(&oc->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail("open file", ret);
    AVDictionary *opts = nullptr;
    // Fragments start at each keyframe, with an empty moov written up front.
    av_dict_set(&opts, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
    if (o.timecode)
        av_dict_set(&opts, "write_tmcd", "1", 0);
    ret = avformat_write_header(oc, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return fail("write header", ret);

    AVPacket *pkt = av_packet_alloc();
    uint32_t seed = 12345;
    // Audio as long as the video: 30 frames give 30 * 44100 / 25 = 52920 samples. Frames stay
    // whole, so the last one may run past this.
    const int64_t audioEnd = int64_t(o.frames) * 44100 / 25;
    while (!video.done || !audio.done) {
        // Video goes next when its time is not later than audio's. For example, video pts 1 (0.04
        // s) against audio pts 1024 (about 0.023 s) picks audio.
        const bool takeVideo =
            !video.done && (audio.done || av_compare_ts(video.nextPts, video.codec->time_base,
                                                        audio.nextPts, audio.codec->time_base) <= 0);
        Encoder &enc = takeVideo ? video : audio;
        AVFrame *frame = nullptr;
        if (takeVideo && video.nextPts < o.frames) {
            // The encoder may still reference the previous frame's buffers, so they are made
            // writable before drawing.
            av_frame_make_writable(video.frame);
            const int n = int(video.nextPts);
            for (int y = 0; y < o.height; ++y) {
                uint8_t *row = video.frame->data[0] + y * video.frame->linesize[0];
                for (int x = 0; x < o.width; ++x) {
                    if (o.noise) {
                        // A linear congruential step gives noise that repeats on every run.
                        seed = seed * 1664525u + 1013904223u;
                        row[x] = uint8_t(seed >> 24);
                    } else {
                        // A diagonal gradient shifted by 7 per frame, wrapping in uint8_t, so
                        // consecutive frames differ.
                        row[x] = uint8_t(x + y + n * 7);
                    }
                }
            }
            // The chroma planes are half size in both directions for 4:2:0.
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < o.height / 2; ++y)
                    for (int x = 0; x < o.width / 2; ++x)
                        video.frame->data[p][y * video.frame->linesize[p] + x] =
                            uint8_t(p == 1 ? 128 + y + n : 64 + x - n);
            video.frame->pts = video.nextPts++;
            frame = video.frame;
        } else if (!takeVideo && audio.nextPts < audioEnd) {
            av_frame_make_writable(audio.frame);
            for (int c = 0; c < 2; ++c) {
                float *s = reinterpret_cast<float *>(audio.frame->data[c]);
                for (int i = 0; i < audio.frame->nb_samples; ++i)
                    s[i] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(audio.nextPts + i) / 44100.0));
            }
            audio.frame->pts = audio.nextPts;
            audio.nextPts += audio.frame->nb_samples;
            frame = audio.frame;
        }
        // A null frame here starts the encoder's flush; EOF from it is not treated as a failure.
        ret = avcodec_send_frame(enc.codec, frame);
        if (ret < 0 && ret != AVERROR_EOF) {
            av_packet_free(&pkt);
            return fail("encode", ret);
        }
        if (!frame)
            enc.done = true;
        if ((ret = drain(oc, enc, pkt)) < 0) {
            av_packet_free(&pkt);
            return fail("write packet", ret);
        }
    }
    av_packet_free(&pkt);
    if ((ret = av_write_trailer(oc)) < 0)
        return fail("trailer", ret);
    return {};
}
