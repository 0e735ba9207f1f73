/*
 * Copies an MP4's video, audio and subtitle packets unchanged into a new MP4 written with
 * faststart, calling a progress callback as the bytes read pass each further MiB. The copy lambda
 * stops at the first failure, leaving its error in a static message buffer that is also printed to
 * stderr. The shared tail then writes the trailer, closes both files and frees everything, whether
 * or not the copy succeeded, and folds the status into 0, 1 or 2.
 */
#include "remuxfile.h"

#include <cstdarg>
#include <cstdio>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

// Shared by every remux: remuxFile empties it at the start, setMessage overwrites it, and
// remuxMessage hands out a pointer into it, so its text holds only until the next remux.
char remuxMessageBuffer[1024];

void setMessage(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters plus the terminator.
    std::vsnprintf(remuxMessageBuffer, sizeof remuxMessageBuffer, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", remuxMessageBuffer);
}

std::string errorText(int code)
{
    char buf[256] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

void setErrorMessage(const char *what, int code)
{
    setMessage("%s: error:%d (\"%s\")", what, code, errorText(code).c_str());
}

// One MiB: the progress callback fires when the bytes read pass another multiple of it.
constexpr int64_t progressStepBytes = 1048576;

} // namespace

const char *remuxMessage()
{
    return remuxMessageBuffer;
}

int remuxFile(const char *inPath, const char *outPath, void *context,
              int (*progress)(void *context, int step))
{
    // Emptied first, so that an empty buffer after a failure means no step has written a message
    // yet, which the end checks.
    remuxMessageBuffer[0] = '\0';

    AVFormatContext *input = nullptr;
    AVFormatContext *output = nullptr;
    AVPacket *packet = nullptr;
    int *streamMap = nullptr;
    int streamMapSize = 0;
    bool headerWritten = false;
    bool outputOpened = false;
    bool interrupted = false;
    int64_t bytesCopied = 0;
    int64_t threshold = 0;
    int step = 0;

    // Everything up to the end of the copy; returns the last status.
    auto copy = [&]() -> int {
        // The input is read as MP4 whatever its file name says.
        int ret = avformat_open_input(&input, inPath, av_find_input_format("mp4"), nullptr);
        if (ret < 0) {
            setMessage("Could not open input file '%s': error:%d (\"%s\")", inPath, ret,
                       errorText(ret).c_str());
            return ret;
        }
        ret = avformat_find_stream_info(input, nullptr);
        if (ret < 0) {
            setErrorMessage("Failed to retrieve input stream information", ret);
            return ret;
        }
        av_dump_format(input, 0, inPath, 0);

        avformat_alloc_output_context2(&output, nullptr, "mp4", outPath);
        if (!output) {
            setErrorMessage("Could not create output context", AVERROR_UNKNOWN);
            return AVERROR_UNKNOWN;
        }
        av_opt_set(output->priv_data, "movflags", "faststart", AV_OPT_SEARCH_CHILDREN);

        streamMapSize = int(input->nb_streams);
        streamMap = static_cast<int *>(av_calloc(size_t(streamMapSize), sizeof(int)));
        packet = av_packet_alloc();
        if (!streamMap || !packet) {
            setErrorMessage("Could not allocate memory", AVERROR(ENOMEM));
            return AVERROR(ENOMEM);
        }

        // Streams of other kinds map to -1 and their packets are dropped; kept ones are numbered
        // densely. For example, input streams video, data, audio become outputs 0, -1, 1.
        int nextIndex = 0;
        for (int i = 0; i < streamMapSize; ++i) {
            const AVCodecParameters *par = input->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO &&
                par->codec_type != AVMEDIA_TYPE_SUBTITLE) {
                streamMap[i] = -1;
                continue;
            }
            streamMap[i] = nextIndex++;
            AVStream *out = avformat_new_stream(output, nullptr);
            if (!out) {
                setErrorMessage("Failed allocating output stream", AVERROR(ENOMEM));
                return AVERROR(ENOMEM);
            }
            ret = avcodec_parameters_copy(out->codecpar, par);
            if (ret < 0) {
                setErrorMessage("Failed to copy codec parameters", ret);
                return ret;
            }
            // With the tag cleared, the MP4 muxer picks its own tag instead of carrying over the
            // input's.
            out->codecpar->codec_tag = 0;
        }
        av_dump_format(output, 0, outPath, 1);

        // Formats with AVFMT_NOFILE do their own I/O; outputOpened records that pb was opened here
        // and must be closed at the end.
        if (!(output->oformat->flags & AVFMT_NOFILE)) {
            ret = avio_open(&output->pb, outPath, AVIO_FLAG_WRITE);
            if (ret < 0) {
                setMessage("Could not open output file '%s': error:%d (\"%s\")", outPath, ret,
                           errorText(ret).c_str());
                return ret;
            }
            outputOpened = true;
        }

        ret = avformat_write_header(output, nullptr);
        if (ret < 0) {
            setErrorMessage("Error occurred when writing output file", ret);
            return ret;
        }
        // From here on, the trailer is written even after a failure.
        headerWritten = true;

        while (true) {
            ret = av_read_frame(input, packet);
            if (ret < 0)
                return ret; // AVERROR_EOF at the end; anything else is a failure

            const int inIndex = packet->stream_index;
            if (inIndex < 0 || inIndex >= streamMapSize || streamMap[inIndex] < 0) {
                av_packet_unref(packet);
                continue;
            }
            const AVStream *in = input->streams[inIndex];
            const AVStream *out = output->streams[streamMap[inIndex]];
            packet->stream_index = streamMap[inIndex];
            // PASS_MINMAX leaves AV_NOPTS_VALUE as it is instead of rescaling it.
            const auto rounding = AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
            packet->pts = av_rescale_q_rnd(packet->pts, in->time_base, out->time_base, rounding);
            packet->dts = av_rescale_q_rnd(packet->dts, in->time_base, out->time_base, rounding);
            packet->duration = av_rescale_q(packet->duration, in->time_base, out->time_base);
            packet->pos = -1;

            // The threshold starts at 0, so the first non-empty packet gives step 1 and sets the
            // threshold to 1 MiB. Step 2 comes once more than 1,048,576 bytes have been counted. A
            // packet that crosses several MiB advances only one step.
            bytesCopied += packet->size ? packet->size : (packet->buf ? int64_t(packet->buf->size) : 0);
            if (bytesCopied > threshold) {
                ++step;
                threshold += progressStepBytes;
                if (progress) {
                    const int answer = progress(context, step);
                    // This packet is never written, so it is unreferenced here before returning.
                    if (answer < 0) {
                        setMessage("Interrupted by user: code:%d", answer);
                        interrupted = true;
                        av_packet_unref(packet);
                        return answer;
                    }
                }
            }

            ret = av_interleaved_write_frame(output, packet);
            if (ret < 0) {
                setErrorMessage("Error muxing packet to output file", ret);
                av_packet_unref(packet);
                return ret;
            }
            av_packet_unref(packet);
        }
    };

    int status = copy();
    // AVERROR_EOF from av_read_frame is the normal end of the copy, so it counts as success.
    const bool copied = status >= 0 || status == AVERROR_EOF;

    // The trailer also after a cancel or a muxing error: the partial output
    // stays a playable file. With faststart it moves the index to the front.
    if (headerWritten) {
        const int ret = av_write_trailer(output);
        // A trailer failure replaces only a successful status, so the first error is the one
        // reported.
        if (ret < 0 && copied)
            status = ret;
    }

    avformat_close_input(&input);
    if (outputOpened) {
        // The last buffered bytes reach the file here: a failure means an
        // incomplete file.
        const int ret = avio_closep(&output->pb);
        // As with the trailer, this replaces only a successful status.
        if (ret < 0 && (status >= 0 || status == AVERROR_EOF))
            status = ret;
    }
    avformat_free_context(output);
    av_freep(&streamMap);
    av_packet_free(&packet);

    if (status >= 0 || status == AVERROR_EOF)
        return 0;
    // Some failures return without a message, such as a read error other than EOF; they get a
    // generic one here.
    if (!remuxMessageBuffer[0])
        setErrorMessage("Error occurred", status);
    // A cancel keeps its negative status through the tail, so it returns 2 even if the trailer or
    // the close then fails too.
    return interrupted ? 2 : 1;
}
