#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>

// The microphone is named and configured as a DirectShow capture device
// ("audio=<device>" with the "dshow" input's options); here it is recorded
// from a PulseAudio source through FFmpeg's "pulse" input.
namespace platform {

using InputOptions = QList<QPair<QByteArray, QByteArray>>;

struct CaptureInput {
    QByteArray format; // FFmpeg input format name
    QByteArray url;    // what that input opens
    InputOptions options;
    // The input stamps its packets from the wall clock, smoothed; the stamps
    // jitter by a few percent from one packet to the next, and a mixer that
    // follows stamps would bend the pitch and leave gaps to match them.
    // Such packets are to be stamped by their position in samples instead,
    // as a capture device's own clock stamps them.
    bool stampBySamples = false;
    // The input states its format when it opens: probing its stream would
    // only wait for the first packet, which a quiet source may send late.
    bool formatStated = false;
};

// The DirectShow marker device of the system-sound capture filter.
inline constexpr char kSystemSoundMarker[] = "audio={8E146464-DB61-4309-AFA1-3578E927E935}";

// "audio=<source>" becomes the PulseAudio source name (the marker device the
// default sink's monitor); "ar" and "ac" become the sample rate and channel
// count, "audio_buffer_size" (milliseconds) the fragment size in bytes of
// 16-bit samples. Options the PulseAudio input has no use for are dropped.
// The stream is not probed: its format is the one asked for.
CaptureInput microphoneInput(const QByteArray &url, const InputOptions &dshowOptions);

// The error of a failed open of that input as a capture device reports it:
// a sound server that cannot be reached leaves the device unopenable, which
// is AVERROR(EIO) there, like a missing device. Other codes pass unchanged.
// The recorder then records without the microphone.
int microphoneOpenError(int code);

} // namespace platform
