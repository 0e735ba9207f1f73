#include "mediaparams.h"

extern "C" {
#include <libavutil/error.h>
}

QString ffErrorText(int code)
{
    char buf[64] = {0};
    av_strerror(code, buf, sizeof buf);
    return QString::asprintf("(%d  %s)", code, buf);
}
