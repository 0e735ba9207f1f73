#include "micinput.h"

#include <cerrno>

namespace platform {

CaptureInput microphoneInput(const QByteArray &url, const InputOptions &dshowOptions)
{
    CaptureInput in;
    in.format = "pulse";
    in.stampBySamples = true;
    in.formatStated = true;
    if (url == kSystemSoundMarker)
        in.url = "@DEFAULT_MONITOR@";
    else if (url.startsWith("audio="))
        in.url = url.mid(6);
    else
        in.url = url;

    QByteArray rate, channels, bufferMs;
    for (const auto &o : dshowOptions) {
        if (o.first == "ar")
            rate = o.second;
        else if (o.first == "ac")
            channels = o.second;
        else if (o.first == "audio_buffer_size")
            bufferMs = o.second;
    }
    if (!rate.isEmpty())
        in.options.append({"sample_rate", rate});
    if (!channels.isEmpty())
        in.options.append({"channels", channels});
    if (!bufferMs.isEmpty() && rate.toLongLong() > 0 && channels.toLongLong() > 0) {
        const qint64 bytes = rate.toLongLong() * channels.toLongLong() * 2 * bufferMs.toLongLong() / 1000;
        if (bytes > 0)
            in.options.append({"fragment_size", QByteArray::number(bytes)});
    }
    return in;
}

int microphoneOpenError(int code)
{
    // FFmpeg error codes are negated errno values.
    if (code == -ESRCH || code == -ECONNREFUSED)
        return -EIO;
    return code;
}

} // namespace platform
