#include "micinput.h"

#include "pulseconnection.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <pulse/def.h>
#include <pulse/error.h>

namespace platform {

namespace {

// How long a read waits for the server's account of the stream's timing.
constexpr int kTimingWaitMs = 50;
// The most sound one read takes (ms): the server hands it over in pieces of
// a few milliseconds, and each read asks the server when its sound was
// taken; after a stall, reads of this size catch up many times faster than
// real time while a stretch the server left out is still found to within
// one read.
constexpr int kReadUpToMs = 100;

} // namespace

CaptureInput microphoneInput(const QByteArray &url, const InputOptions &dshowOptions)
{
    CaptureInput in;
    in.systemSound = url == kSystemSoundMarker;
    if (in.systemSound)
        in.url = "@DEFAULT_MONITOR@";
    else if (url.startsWith("audio="))
        in.url = url.mid(6);
    else
        in.url = url;

    for (const auto &o : dshowOptions) {
        if (o.first == "ar")
            in.sampleRate = o.second.toInt();
        else if (o.first == "ac")
            in.channels = o.second.toInt();
    }
    if (in.sampleRate > 0 && in.channels > 0)
        in.fragmentBytes = in.sampleRate / 100 * in.channels * 2;
    return in;
}

int microphoneOpenError(int code)
{
    // FFmpeg error codes are negated errno values.
    if (code == -ESRCH || code == -ECONNREFUSED || code == -ETIMEDOUT)
        return -EIO;
    return code;
}

MicrophoneStream::MicrophoneStream() = default;

MicrophoneStream::~MicrophoneStream()
{
    // The stream goes before the connection it uses.
    m_stream.reset();
    m_connection.reset();
}

int MicrophoneStream::open(const CaptureInput &in, int timeoutMs)
{
    if (in.sampleRate <= 0 || in.channels <= 0)
        return -EINVAL;
    // One time-out for the whole opening, whichever step the server is slow in.
    const QDeadlineTimer deadline(timeoutMs);
    const auto left = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    m_connection = std::make_unique<PulseConnection>();
    if (!m_connection->connect("Vellaro microphone", left()))
        return m_connection->error() == PA_OK ? -ETIMEDOUT : -ECONNREFUSED;
    const auto failed = [this] {
        return m_connection->error() == PA_ERR_NOENTITY ? -EIO
               : m_connection->error() == PA_OK        ? -ETIMEDOUT
                                                       : -ECONNREFUSED;
    };
    // The source by its own name (the server resolves a default one now):
    // the stream is tied to it. An output's monitor is the system sound; as
    // the microphone it would record that twice (the server's default
    // source is a monitor where no microphone exists).
    PulseDeviceInfo source;
    if (!m_connection->sourceInfo(in.url.constData(), &source, left()))
        return failed();
    if (source.isMonitor && !in.systemSound)
        return -EIO;
    m_stream = std::make_unique<PulseStream>(*m_connection);
    if (!m_stream->create(PulseStream::Record, in.sampleRate, in.channels, 0, -1, "Microphone"))
        return -EINVAL;
    // The server's own buffer holds what comes while the reads are late.
    // When the source goes, the stream ends with it rather than follow the
    // server to another source.
    if (!m_stream->connect(source.name.toUtf8().constData(), 0, uint32_t(in.fragmentBytes), left(), true))
        return failed();
    if (!m_stream->setCorked(false, left()))
        return -ETIMEDOUT;
    m_rate = in.sampleRate;
    m_channels = in.channels;
    return 0;
}

int MicrophoneStream::read(int waitMs, const void **data, size_t *bytes, int64_t *takenUs)
{
    if (!m_stream)
        return -1;
    const size_t upTo = size_t(m_rate) * size_t(m_channels) * 2 * kReadUpToMs / 1000;
    int r = m_stream->take(&m_piece, upTo);
    if (r == 0) {
        if (!m_connection->iterate(waitMs))
            return -1;
        r = m_stream->take(&m_piece, upTo);
    }
    if (r <= 0)
        return r;
    *data = m_piece.constData();
    *bytes = size_t(m_piece.size());
    // Asked for every read: a stretch the server left out (it stalled,
    // the device overran) shows at the first read after it.
    if (!m_stream->readTakenAt(kTimingWaitMs, takenUs, *bytes))
        *takenUs = -1;
    return 1;
}

QByteArray MicrophoneStream::failure() const
{
    return QByteArray(pa_strerror(m_connection ? m_connection->error() : PA_ERR_CONNECTIONREFUSED));
}

} // namespace platform
