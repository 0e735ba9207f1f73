#pragma once
#include <QMutex>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {
class PulseConnection;
class PulseStream;
}

// Plays silence on the default playback device for the whole recording, so
// that the device stays active and the system-sound capture keeps delivering
// while nothing else plays.
class wasapiAudioSilence : public QThread
{
    Q_OBJECT
public:
    explicit wasapiAudioSilence(QObject *parent = nullptr);
    ~wasapiAudioSilence() override;

    // Called right after running was cleared: ends the rendering loop.
    void stop();
    void freeUnused();

    std::atomic<int> running{0};
    std::atomic<int> playing{0};
    std::atomic<bool> deviceReady{false};
    std::atomic<bool> clientStarted{false};

protected:
    void run() override;

private:
    int openDevice();
    void releaseClients();
    // Queues bytes of silence; false after logging the failed step with the
    // given format (which takes the error code).
    bool writeSilence(long bytes, const char *getBufferFailed, const char *releaseFailed);

    QMutex runLock;
    uint32_t bufferFrames = 0;
    std::unique_ptr<platform::PulseConnection> connection;
    std::unique_ptr<platform::PulseStream> renderClient;
};
