#pragma once
#include <QString>
#include <QtGlobal>
#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

// Description of a video stream as the screen worker reports it and the
// encoder takes it.
struct VideoParams {
    int width = 0;
    int height = 0;
    AVRational time_base{0, 1};
    AVRational frame_rate{0, 1};
    AVRational sample_aspect_ratio{0, 1};
    int pix_fmt = -1; // AVPixelFormat
};

// Description of an audio stream as the capture workers report it and the
// mixer takes and writes back.
struct AudioParams {
    int sample_rate = 0;
    int channels = 0;
    uint64_t channel_layout = 0; // channel mask
    AVRational time_base{0, 1};
    int sample_fmt = -1; // AVSampleFormat
};

// Milliseconds on the monotonic clock the recording workers share: when a
// sound input's first sample was taken and when the recording began are
// compared on it.
qint64 recorderClockMs();

// FFmpeg's default channel mask for a channel count (0 when it has none).
uint64_t defaultChannelMask(int channels);

// "(code  text)": an FFmpeg error code with its av_strerror text (64-byte
// buffer), as every failed step of the recording engine logs it.
QString ffErrorText(int code);
