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

// Follows how far a sound source's own sample clock strays from the
// recorder's clock (a device's crystal runs some parts per million fast or
// slow: tens of milliseconds in ten minutes), so that its sound stays in step
// with the picture. Fed every block as it arrives; gives the number of
// samples to add to the stamp of the block's first sample. Arrival times
// jitter by up to a block, late only: the earliest arrival of every five
// seconds is kept, and the line through them gives the drift. The correction
// moves by at most one sample in a thousand, far below what an ear hears as
// a change of pitch.
class SampleClockDrift
{
public:
    void reset() { *this = SampleClockDrift(); }
    // `before`: samples delivered before this block; `samples`: in it.
    int64_t update(int64_t before, int samples, int rate, qint64 arrivalMs);
    int64_t correction() const { return int64_t(m_correction + (m_correction < 0 ? -0.5 : 0.5)); }

private:
    bool m_started = false;
    double m_originMs = 0;
    qint64 m_windowStartMs = 0;
    bool m_haveWindow = false;
    double m_windowLead = 0;
    double m_windowAt = 0;
    // Sums of the line through the windows' earliest arrivals (seconds, samples).
    double m_n = 0, m_st = 0, m_sl = 0, m_stt = 0, m_stl = 0;
    double m_correction = 0;
};

// FFmpeg's default channel mask for a channel count (0 when it has none).
uint64_t defaultChannelMask(int channels);

// "(code  text)": an FFmpeg error code with its av_strerror text (64-byte
// buffer), as every failed step of the recording engine logs it.
QString ffErrorText(int code);
