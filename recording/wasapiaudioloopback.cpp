#include "wasapiaudioloopback.h"

#include "platform/pulseconnection.h"
#include "platform/threadtermination.h"

#include <QDebug>
#include <QMetaMethod>
#include <cstdlib>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

const char *const kSysDisabled = "<h1>WARNING: System Sound Recording is DISABLED!</h1>";
// A step of opening the device that the server does not answer within this
// time fails; clearing running ends it earlier.
constexpr int kOpenTimeoutMs = 2000;
// Stopping the capture at the end of a run.
constexpr int kCloseTimeoutMs = 200;
// Longest wait for captured data in one pass, so that running is seen soon.
constexpr int kIdleWaitMs = 40;
// The stop routine's wait for run to end.
constexpr int kStopWaitMs = 3000;
// After the stop, how long the capture waits at most for the sound it took
// up to the stop (the server hands it over fragment by fragment).
constexpr qint64 kHandOverMs = 1200;
// How long a pass waits for the server's account of the stream's timing.
constexpr int kTimingWaitMs = 50;
// The most sound one block takes (ms): the server hands it over in pieces
// of a few milliseconds, and each block asks the server when it was taken.
constexpr int kBlockUpToMs = 100;
// The server's buffer for the stream (s).
constexpr uint32_t kBufferSeconds = 8;

} // namespace

wasapiAudioLoopback::wasapiAudioLoopback(QObject *parent) : QThread(parent), name("[ASYS]:") {}

wasapiAudioLoopback::~wasapiAudioLoopback()
{
    stopAtMs = -1;
    running = 0;
    if (isRunning() && !wait(kStopWaitMs)) {
        terminate();
        wait(1000);
    }
    free(deviceName);
    deviceName = nullptr;
    freeUnused();
    qDebug() << "[WASA]: destroying...";
    releaseClients();
}

int wasapiAudioLoopback::fillAudioParams(AudioParams *out)
{
    for (int i = 0; i < 100 && !deviceReady; ++i)
        QThread::usleep(5000);
    const int rate = sampleRate;
    const int channels = channelCount;
    if (!deviceReady || rate <= 0 || channels <= 0)
        return 0;
    out->channels = channels;
    out->channel_layout = defaultChannelMask(channels);
    out->time_base = AVRational{1, rate};
    out->sample_fmt = AV_SAMPLE_FMT_S16;
    out->sample_rate = rate;
    return 1;
}

int wasapiAudioLoopback::stop()
{
    // run holds runLock for its whole life: having it means the capture loop
    // has ended and released the device.
    if (!runLock.tryLock(kStopWaitMs)) {
        qDebug() << "[WASA]: Failed to stop audio client.";
        return -1;
    }
    clientStarted = false;
    runLock.unlock();
    return 0;
}

void wasapiAudioLoopback::freeUnused()
{
    qDebug() << "[WASA]: " << "freeUnused";
    dropHeld();
    ready = false;
    forwarding = false;
    deviceReady = false;
}

void wasapiAudioLoopback::releaseClients()
{
    captureClient.reset();
    connection.reset();
}

int wasapiAudioLoopback::openDevice()
{
    qDebug() << "[WASA]: Open device";
    ready = false;
    forwarding = false;
    if (deviceReady)
        return 0;
    // A run ended by termination leaves its clients behind: the stream goes
    // before the connection it uses.
    releaseClients();

    auto fail = [this](const char *text) {
        qDebug() << text;
        releaseClients();
        sampleRate = 0;
        channelCount = 0;
        // A stop while opening is no device failure.
        if (running)
            emit audioPopup(1, QString::fromUtf8(kSysDisabled));
        return -1;
    };

    connection = std::make_unique<platform::PulseConnection>();
    connection->setAbortFlag(&running);
    if (!connection->connect("Vellaro system sound", kOpenTimeoutMs))
        return fail("[WASA]: Failed to create instance.");
    platform::PulseDeviceInfo sink;
    if (!connection->sinkInfo("@DEFAULT_SINK@", &sink, kOpenTimeoutMs))
        return fail("[WASA]: Failed to create device.");
    captureClient = std::make_unique<platform::PulseStream>(*connection);
    if (sink.rate <= 0 || sink.channels <= 0)
        return fail("[WASA]: Failed to get mix format.");
    // Whatever the device mixes in, capture 16-bit integers at its own rate
    // and channel count, in FFmpeg's default channel order.
    if (!captureClient->create(platform::PulseStream::Record, sink.rate, sink.channels,
                               defaultChannelMask(sink.channels)))
        return fail("[WASA]: Failed to activate device.");
    const uint32_t frameBytes = uint32_t(2 * sink.channels);
    const uint32_t secondBytes = frameBytes * uint32_t(sink.rate);
    // Delivered in 40 ms fragments (a frame of the picture at 25/s):
    // smaller ones only wake this thread and the mixer more often, and the
    // mixer waits for the microphone's larger blocks. The server's buffer
    // holds what comes while the reads are late: a server that stalled
    // hands the stall's sound over at once when it goes on, and behind a
    // buffer shorter than that the sound after a stall was measured as
    // taken up to seconds from when it was (a gap where there was none).
    if (!captureClient->connect("@DEFAULT_MONITOR@", kBufferSeconds * secondBytes,
                                frameBytes * uint32_t(sink.rate / 25), kOpenTimeoutMs))
        return fail("[WASA]: Failed to initialize audio client.");
    bufferFrames = captureClient->bufferBytes() / frameBytes;
    if (bufferFrames == 0)
        return fail("[WASA]: Failed to get buffer size.");

    sampleRate = sink.rate;
    channelCount = sink.channels;
    deviceReady = true;
    qDebug() << "[WASA]: SR:" << sink.rate << "CH:" << sink.channels << "TB:"
             << double(bufferFrames) / sink.rate;
    return 1;
}

int wasapiAudioLoopback::capturePass()
{
    const size_t upTo = size_t(sampleRate) * size_t(channelCount) * 2 * kBlockUpToMs / 1000;
    int r = captureClient->take(&m_piece, upTo);
    if (r < 0) {
        qDebug() << "[WASA]: Faild to get next data packet size.";
        return -1;
    }
    if (r == 0) {
        // Nothing pending: wait for the server's next fragment.
        if (!connection->iterate(kIdleWaitMs)) {
            qDebug() << "[WASA]: Faild to get next data packet size.";
            return -1;
        }
        return 0;
    }

    const int channels = channelCount;
    const int rate = sampleRate;
    const size_t blockAlign = size_t(2 * channels);
    if (m_timeline.rate() != rate)
        m_timeline.reset(rate);

    while (r > 0) {
        // When the piece's sound was taken, by the server's account of the
        // stream asked for now (for every piece: a stretch the server left
        // out shows at the first piece after it), on the steady clock that
        // is the recorder's; unknown when the server does not answer in
        // time. Asked once the piece is a copy of our own.
        int64_t takenUs = 0;
        const double takenMs = captureClient->readTakenAt(kTimingWaitMs, &takenUs, size_t(m_piece.size()))
                                   ? double(takenUs) / 1000.0
                                   : qQNaN();
        const int frames = int(size_t(m_piece.size()) / blockAlign);
        AVFrame *frame = frames > 0 ? av_frame_alloc() : nullptr;
        if (frames > 0) {
            if (frame) {
                av_channel_layout_default(&frame->ch_layout, channels);
                frame->sample_rate = rate;
                frame->format = AV_SAMPLE_FMT_S16;
                frame->nb_samples = frames;
                if (av_frame_get_buffer(frame, 1) < 0)
                    av_frame_free(&frame);
            }
            if (!frame) {
                qDebug() << "[WASA]: can't allocate frame";
                return 0;
            }
            const size_t n = size_t(frames) * blockAlign;
            // A gap in the stream comes as silence; so are muted packets.
            if (mute || volume == 0)
                memset(frame->data[0], 0, n);
            else
                memcpy(frame->data[0], m_piece.constData(), n);
        }
        if (frame) {
            started = 1;
            ready = true;

            const int16_t *s = reinterpret_cast<const int16_t *>(frame->data[0]);
            const int count = frames * channels;
            double sum = 0.0;
            for (int i = 0; i < count; ++i)
                sum += std::abs(int(s[i]));
            level = count ? sum / count / 32768.0 : 0.0;

            const int64_t first = m_timeline.read();
            const int jumps = m_timeline.jumps();
            m_timeline.add(frames, takenMs);
            if (!running) {
                ++m_afterStop;
                if (qIsNaN(takenMs))
                    ++m_afterStopUnmeasured;
            }
            if (m_timeline.jumps() != jumps)
                qDebug() << qUtf8Printable(name) << "sound placed by when it was taken moves by"
                         << (m_timeline.lastJump() * 1000 / rate) << "ms";
            const double origin = m_timeline.originMs();
            if (!qIsNaN(origin))
                originMs = qint64(std::floor(origin));
            if (forwarding)
                m_held.append({first, frame});
            else
                av_frame_free(&frame);
        }
        r = captureClient->take(&m_piece, upTo);
        if (r < 0) {
            qDebug() << "[WASA]: Failed to get next data packet size.";
            return -1;
        }
    }
    forwardHeld(false);
    return 0;
}

void wasapiAudioLoopback::forwardHeld(bool all)
{
    static const QMetaMethod passSignal = QMetaMethod::fromSignal(&wasapiAudioLoopback::passAudioToMixEnc);
    if (all)
        m_timeline.decideAll();
    const int rate = m_timeline.rate();
    QList<CaptureTimeline::Piece> pieces;
    while (!m_held.isEmpty()) {
        const int64_t from = m_held.first().first;
        AVFrame *frame = m_held.first().second;
        if (!m_timeline.stamps(from, frame->nb_samples, &pieces)) {
            if (!all)
                break;
            pieces = {CaptureTimeline::Piece{from, frame->nb_samples, from}};
        }
        m_held.removeFirst();
        m_timeline.release(from + frame->nb_samples);
        if (!forwarding || !isSignalConnected(passSignal)) {
            av_frame_free(&frame);
            continue;
        }
        // A jump lands on a block's start, and every block is a frame: its
        // stamps follow on inside it.
        frame->pts = pieces.first().stamp;
        frame->time_base = AVRational{1, rate};
        emit passAudioToMixEnc(frame, streamIndex);
    }
    // Before the recording takes its frames, none are held.
    if (m_held.isEmpty())
        m_timeline.release(m_timeline.read());
}

void wasapiAudioLoopback::dropHeld()
{
    for (auto &h : m_held)
        av_frame_free(&h.second);
    m_held.clear();
}

bool wasapiAudioLoopback::handOverGoesOn()
{
    const qint64 stopAt = stopAtMs;
    const double placedEnd = m_timeline.endMs();
    // Nothing placed yet: there is no sound of this recording to finish.
    if (stopAt < 0 || !forwarding || qIsNaN(placedEnd))
        return false;
    const qint64 takenUpTo = qint64(std::floor(placedEnd));
    if (takenUpTo >= stopAt)
        return false;
    if (recorderClockMs() >= stopAt + kHandOverMs) {
        qDebug() << qUtf8Printable(name) << "the sound up to the stop did not come in time, missing"
                 << (stopAt - takenUpTo) << "ms";
        return false;
    }
    return true;
}

void wasapiAudioLoopback::run()
{
    platform::holdOffTermination();
    ready = false;
    forwarding = false;
    running = 1;
    QMutexLocker lock(&runLock);
    // Cleared by the stop routine, or left set by a run ended by termination.
    clientStarted = false;
    originMs = -1;
    m_timeline.reset(0);
    dropHeld();
    m_afterStop = 0;
    m_afterStopUnmeasured = 0;

    if (openDevice() > 0 && deviceReady && !clientStarted) {
        unsigned error = 0;
        const bool raised = platform::raiseAudioThreadPriority(&error);
        // Real-time scheduling is a privilege here, not a given: capture
        // goes on without it.
        if (!raised)
            qDebug("[WASA]: AvSetMmThreadCharacteristics failed: last error = %u\n", error);
        if (!captureClient->setCorked(false, kOpenTimeoutMs)) {
            qDebug() << "[WASA]: Failed to start audio client.";
        } else {
            clientStarted = true;
            // Stopped, the capture still reads the sound taken up to the stop
            // (for a bounded time), and asks when each piece was taken: its
            // waits end early only when it is to end at once.
            connection->setAbortFlag(nullptr);
            connection->setAbortWhen([this] { return running == 0 && (stopAtMs < 0 || !forwarding); });
            // After the stop, on until the sound taken up to it is handed
            // over.
            while ((running || handOverGoesOn()) && clientStarted) {
                platform::acceptTermination();
                if (capturePass() < 0)
                    break;
            }
            // Terminated meanwhile: it ends here, its clients are released
            // by the next run.
            platform::acceptTermination();
            // After the stop, the frames waiting for their stamps take them
            // from what came.
            if (stopAtMs >= 0 && forwarding) {
                qDebug() << qUtf8Printable(name) << "read after the stop:" << m_afterStop << "blocks,"
                         << m_afterStopUnmeasured << "of them without the time they were taken";
                forwardHeld(true);
            }
            dropHeld();
            // running is clear by now: the stop must not count as aborted.
            connection->setAbortWhen({});
            if (!captureClient->setCorked(true, kCloseTimeoutMs))
                qDebug() << "[WASA]: Failed to stop audio client.";
        }
        if (raised)
            platform::restoreAudioThreadPriority();
    }
    releaseClients();
    // The format goes with the device: no parameters after the run.
    sampleRate = 0;
    channelCount = 0;
    started = 0;
    clientStarted = false;
}
