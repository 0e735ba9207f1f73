#include "mediaparams.h"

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
