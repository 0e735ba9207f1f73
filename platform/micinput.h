#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>

#include <cstddef>
#include <cstdint>
#include <memory>

// The microphone is named and configured as a DirectShow capture device
// ("audio=<device>" with the "dshow" input's options); here it is a PulseAudio
// source, recorded through a stream of our own that tells when each piece of
// its sound was taken.
namespace platform {

class PulseConnection;
class PulseStream;

using InputOptions = QList<QPair<QByteArray, QByteArray>>;

// What to record: the source and the format asked for, 16-bit samples.
struct CaptureInput {
    QByteArray url; // the PulseAudio source
    int sampleRate = 0;
    int channels = 0;
    // How much sound the server hands over at once.
    int fragmentBytes = 0;
    // The system sound's marker device: the monitor of the default output.
    // Any other monitor is refused, as a device that cannot be opened.
    bool systemSound = false;
};

// The DirectShow marker device of the system-sound capture filter.
inline constexpr char kSystemSoundMarker[] = "audio={8E146464-DB61-4309-AFA1-3578E927E935}";

// "audio=<source>" becomes the PulseAudio source name (the marker device the
// default sink's monitor); "ar" and "ac" become the sample rate and channel
// count. The server hands the sound over in fragments of 10 ms, whatever
// buffer the device options ask for: a stretch it leaves out is found to
// within a fragment, and the sound up to a stop comes a fragment after it.
// Options the PulseAudio source has no use for are dropped.
CaptureInput microphoneInput(const QByteArray &url, const InputOptions &dshowOptions);

// The error of a failed open of that input as a capture device reports it:
// a sound server that cannot be reached (or does not answer) leaves the
// device unopenable, which is AVERROR(EIO) there, like a missing device.
// Other codes pass unchanged. The recorder then records without the
// microphone.
int microphoneOpenError(int code);

// The microphone's sound from the sound server, read on the calling thread.
// No read waits longer than it is asked to, whatever the server does: a
// server that stalls leaves the reads empty, never holds them.
class MicrophoneStream
{
public:
    MicrophoneStream();
    ~MicrophoneStream();
    MicrophoneStream(const MicrophoneStream &) = delete;
    MicrophoneStream &operator=(const MicrophoneStream &) = delete;

    // Opens the source and starts taking its sound; 0, or a negative error
    // code: -EIO when the source does not exist or is the monitor of an
    // output (as a capture device that cannot be opened reports it),
    // -ECONNREFUSED when no sound server can be reached, -ETIMEDOUT when the
    // server does not answer in time. "@DEFAULT_SOURCE@" is the source the
    // server takes by default at this moment; the stream stays on the
    // source it opened.
    int open(const CaptureInput &in, int timeoutMs);
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }

    // The next piece of sound, waiting up to waitMs for it: 1 with its
    // bytes (a stretch the server marks as missing comes as silence), and
    // when its first sample was taken by the server's account of the
    // stream, in microseconds on the steady clock (-1 when the server did
    // not tell it in time); 0 when none came; -1 when the stream failed:
    // the server is gone, or the source is (the stream never follows the
    // server to another source). The piece stays valid until the next call.
    int read(int waitMs, const void **data, size_t *bytes, int64_t *takenUs);
    // Why the stream failed, as the sound server tells it.
    QByteArray failure() const;

private:
    std::unique_ptr<PulseConnection> m_connection;
    std::unique_ptr<PulseStream> m_stream;
    int m_rate = 0;
    int m_channels = 0;
    // The last piece read, a copy: nothing of the server's memory is held
    // between reads.
    QByteArray m_piece;
};

} // namespace platform
