#include "mediaparams.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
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
