#include "wasapiaudiosilence.h"

#include "platform/pulseconnection.h"
#include "platform/threadtermination.h"

#include <QDebug>

namespace {

// A step of opening the device that the server does not answer within this
// time fails; clearing running ends it earlier.
constexpr int kOpenTimeoutMs = 2000;
// Stopping the rendering at the end of a run.
constexpr int kCloseTimeoutMs = 200;
// Longest wait for the server's next request, so that a stop is seen soon;
// the first pass comes quickly, as the recorder waits for playing to start.
constexpr int kFirstWaitMs = 10;
constexpr int kEventWaitMs = 100;
// freeUnused's and the destructor's wait for run to end.
constexpr int kLockWaitMs = 3000;

} // namespace

wasapiAudioSilence::wasapiAudioSilence(QObject *parent) : QThread(parent) {}

wasapiAudioSilence::~wasapiAudioSilence()
{
    qDebug() << "[WPLY]: destroying...";
    running = 0;
    clientStarted = false;
    if (isRunning() && !wait(kLockWaitMs)) {
        terminate();
        wait(1000);
    }
    freeUnused();
    releaseClients();
}

void wasapiAudioSilence::stop()
{
    clientStarted = false;
}

void wasapiAudioSilence::freeUnused()
{
    qDebug() << "[WPLY]: " << "freeUnused";
    // Bounded: a renderer thread that was given up (terminated, it never came
    // back from the sound server) never gives the lock back.
    const bool locked = runLock.tryLock(kLockWaitMs);
    deviceReady = false;
    if (locked)
        runLock.unlock();
}

void wasapiAudioSilence::releaseClients()
{
    renderClient.reset();
    connection.reset();
}

int wasapiAudioSilence::openDevice()
{
    qDebug() << "[WPLY]: Open device";
    if (deviceReady)
        return 0;
    // A run ended by termination leaves its clients behind: the stream goes
    // before the connection it uses.
    releaseClients();

    auto fail = [this](const char *text) {
        qDebug() << text;
        releaseClients();
        return -1;
    };

    connection = std::make_unique<platform::PulseConnection>();
    connection->setAbortFlag(&running);
    if (!connection->connect("Vellaro silence", kOpenTimeoutMs))
        return fail("[WPLY]: Failed to create instance.");
    platform::PulseDeviceInfo sink;
    if (!connection->sinkInfo("@DEFAULT_SINK@", &sink, kOpenTimeoutMs))
        return fail("[WPLY]: Failed to create device.");
    renderClient = std::make_unique<platform::PulseStream>(*connection);
    if (sink.rate <= 0 || sink.channels <= 0)
        return fail("[WPLY]: Failed to get mix format.");
    // The device's own format, unchanged.
    if (!renderClient->create(platform::PulseStream::Playback, sink.rate, sink.channels, 0,
                              sink.sampleFormat))
        return fail("[WPLY]: Failed to activate device.");
    // A second of silence, topped up a quarter at a time: what is played
    // does not matter, only that something is, so the server may ask
    // rarely (its default asks every 20 ms).
    const size_t frameBytes = renderClient->frameBytes();
    const uint32_t second = uint32_t(frameBytes) * uint32_t(sink.rate);
    if (!renderClient->connect("@DEFAULT_SINK@", second, second / 4, kOpenTimeoutMs))
        return fail("[WPLY]: Failed to initialize audio client.");
    bufferFrames = frameBytes ? uint32_t(renderClient->bufferBytes() / frameBytes) : 0;
    if (bufferFrames == 0)
        return fail("[WPLY]: Failed to get buffer size.");

    deviceReady = true;
    clientStarted = false;
    qDebug() << "[WPLY]: SR:" << sink.rate << "CH:" << sink.channels << "TB:"
             << double(bufferFrames) / sink.rate;
    return 1;
}

bool wasapiAudioSilence::writeSilence(long bytes, const char *getBufferFailed, const char *releaseFailed)
{
    if (bytes <= 0)
        return true;
    size_t n = size_t(bytes);
    void *buffer = renderClient->beginWrite(&n);
    if (!buffer) {
        qDebug(getBufferFailed, connection->error());
        return false;
    }
    renderClient->fillSilence(buffer, n);
    if (!renderClient->write(buffer, n)) {
        qDebug(releaseFailed, connection->error());
        return false;
    }
    return true;
}

void wasapiAudioSilence::run()
{
    platform::holdOffTermination();
    running = 1;
    playing = 0;
    QMutexLocker lock(&runLock);

    if (openDevice() > 0 && deviceReady && !clientStarted) {
        // Pre-fill what the server takes with silence before starting.
        bool ok = true;
        const long prefill = renderClient->writableBytes();
        if (!writeSilence(prefill, "[WPLY]: IAudioRenderClient::GetBuffer failed on pre-fill: hr = 0x%08x\n",
                          "[WPLY]: IAudioRenderClient::ReleaseBuffer failed on pre-fill: hr = 0x%08x\n"))
            ok = false;
        bool raised = false;
        if (ok) {
            unsigned error = 0;
            raised = platform::raiseAudioThreadPriority(&error);
            if (!raised)
                qDebug("[WPLY]: AvSetMmThreadCharacteristics failed: last error = %u\n", error);
            if (!renderClient->setCorked(false, kOpenTimeoutMs)) {
                qDebug("[WPLY]: IAudioClient::Start failed: hr = 0x%08x\n", connection->error());
                ok = false;
            }
        }
        if (ok) {
            qDebug() << "[WPLY]: Running...";
            clientStarted = true;
            unsigned long long runs = 0;
            bool normalEnd = true;
            // Silence is topped up when the server asks for it (its request
            // size, as the audio engine's period), not whenever a little of
            // the buffer has played: the renderer then wakes a few times a
            // second instead of a hundred.
            const long request = long(renderClient->requestBytes());
            while (running) {
                platform::acceptTermination();
                // Wakes on the server's request for data, or after a short
                // time to look at running again.
                if (!connection->iterate(runs == 0 ? kFirstWaitMs : kEventWaitMs)) {
                    qDebug("[WPLY]: Unexpected WaitForMultipleObjects return value %u\n",
                           unsigned(connection->error()));
                    normalEnd = false;
                    break;
                }
                const long writable = renderClient->writableBytes();
                if (writable < 0) {
                    qDebug("[WPLY]: IAudioClient::GetCurrentPadding failed: hr = 0x%08x\n",
                           connection->error());
                    normalEnd = false;
                    break;
                }
                if (!writeSilence(writable >= request ? writable : 0,
                                  "[WPLY]: IAudioRenderClient::GetBuffer failed: hr = 0x%08x - glitch?\n",
                                  "[WPLY]: IAudioRenderClient::ReleaseBuffer failed: hr = 0x%08x - glitch?\n")) {
                    normalEnd = false;
                    break;
                }
                playing = 1;
                ++runs;
                if (!clientStarted)
                    break;
            }
            // Terminated meanwhile: it ends here, its clients are released
            // by the next run.
            platform::acceptTermination();
            if (normalEnd)
                qDebug("[WPLY]: Stopped after %llu runs...", runs);
            connection->setAbortFlag(nullptr);
            renderClient->setCorked(true, kCloseTimeoutMs);
        }
        if (raised)
            platform::restoreAudioThreadPriority();
    }
    releaseClients();
    playing = 0;
    clientStarted = false;
}
