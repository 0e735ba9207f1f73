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
};

// The DirectShow marker device of the system-sound capture filter.
inline constexpr char kSystemSoundMarker[] = "audio={8E146464-DB61-4309-AFA1-3578E927E935}";

// "audio=<source>" becomes the PulseAudio source name (the marker device the
// default sink's monitor); "ar" and "ac" become the sample rate and channel
// count, "audio_buffer_size" (milliseconds) the fragment size in bytes of
// 16-bit samples. Options the PulseAudio input has no use for are dropped.
CaptureInput microphoneInput(const QByteArray &url, const InputOptions &dshowOptions);

} // namespace platform
