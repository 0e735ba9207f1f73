#include "mediaparams.h"

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

qint64 recorderClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t SampleClockDrift::update(int64_t before, int samples, int rate, qint64 arrivalMs)
{
    constexpr qint64 kWindowMs = 5000;
    if (rate <= 0 || samples <= 0)
        return correction();
    if (!m_started) {
        m_started = true;
        m_originMs = double(arrivalMs) - double(samples) * 1000.0 / rate;
        m_windowStartMs = arrivalMs;
    }
    // Samples the clock says should have come by now, less those that came.
    const double at = (double(arrivalMs) - m_originMs) / 1000.0;
    const double lead = at * rate - double(before + samples);
    if (!m_haveWindow || lead < m_windowLead) {
        m_windowLead = lead;
        m_windowAt = at;
    }
    m_haveWindow = true;
    if (arrivalMs - m_windowStartMs >= kWindowMs) {
        m_n += 1;
        m_st += m_windowAt;
        m_sl += m_windowLead;
        m_stt += m_windowAt * m_windowAt;
        m_stl += m_windowAt * m_windowLead;
        m_windowStartMs = arrivalMs;
        m_haveWindow = false;
    }
    double target = 0;
    const double spread = m_n * m_stt - m_st * m_st;
    if (m_n >= 3 && spread > 0)
        target = (m_n * m_stl - m_st * m_sl) / spread * at; // the line's slope, from the start on
    const double step = double(samples) / 1000.0;
    m_correction += std::clamp(target - m_correction, -step, step);
    return correction();
}

uint64_t defaultChannelMask(int channels)
{
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

QString ffErrorText(int code)
{
    char buf[64] = {0};
    av_strerror(code, buf, sizeof buf);
    return QString::asprintf("(%d  %s)", code, buf);
}
