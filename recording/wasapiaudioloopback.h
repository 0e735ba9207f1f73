#pragma once
#include "recording/mediaparams.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>

struct AVFrame;

namespace platform {
class PulseConnection;
class PulseStream;
}

// The recorder's system-sound worker: records what the default playback
// device plays (the monitor of the default sink) as signed 16-bit frames at
// the device's own rate and channel count, measures their level and, once
// forwarding, hands them to the mixer.
class wasapiAudioLoopback : public QThread
{
    Q_OBJECT
public:
    explicit wasapiAudioLoopback(QObject *parent = nullptr);
    ~wasapiAudioLoopback() override;

    // Waits up to about 500 ms for the device opened by run; 1 with out
    // filled, 0 when no device is ready.
    int fillAudioParams(AudioParams *out);
    // Called right after running was cleared: returns once run has ended
    // (bounded); -1 when the capture could not be stopped.
    int stop();
    void freeUnused();
    // The mixer input the recorder assigned to system sound for this recording.
    void setStreamIndex(int index) { streamIndex = index; }

    std::atomic<double> level{0.0};
    std::atomic<bool> mute{false};
    std::atomic<int> volume{100};
    std::atomic<int> started{0};
    std::atomic<bool> stopRequest{false};
    QString name;
    std::atomic<bool> ready{false};
    std::atomic<bool> forwarding{false};
    std::atomic<int> running{0};
    // Only logged by the recorder; owned, allocated with malloc (strdup).
    char *deviceName = nullptr;
    std::atomic<bool> deviceReady{false};
    std::atomic<bool> clientStarted{false};
    std::atomic<int> streamIndex{0};
    // When the sample the frames' stamps count from was taken
    // (recorderClockMs); -1 before it is known.
    std::atomic<qint64> originMs{-1};
    // The moment the recording stopped (recorderClockMs), set by the
    // recorder before it clears running: the capture then goes on until it
    // has handed over the sound taken up to that moment, for a bounded time.
    // -1: it ends at once.
    std::atomic<qint64> stopAtMs{-1};

signals:
    void passAudioToMixEnc(void *frame, int stream_index);
    void audioPopup(int devid, QString msg);

protected:
    void run() override;

private:
    int openDevice();
    int capturePass();
    // After the stop: whether the sound up to the stop is still to come.
    bool handOverGoesOn();
    void releaseClients();

    QMutex runLock;
    // The format captured: the default sink's rate and channels, 16-bit.
    std::atomic<int> sampleRate{0};
    std::atomic<int> channelCount{0};
    uint32_t bufferFrames = 0;
    // Hands over the frames held for their stamps once those are decided
    // (`all`: every one; the capture ends), or frees them when not
    // forwarding.
    void forwardHeld(bool all);
    void dropHeld();

    // Where each captured block belongs by when its sound was taken.
    CaptureTimeline m_timeline;
    // Captured frames waiting for their stamps, with their first sample's
    // number.
    QList<QPair<int64_t, AVFrame *>> m_held;
    // Blocks read after the stop, and of them those the server did not
    // tell when they were taken.
    int m_afterStop = 0;
    int m_afterStopUnmeasured = 0;
    std::unique_ptr<platform::PulseConnection> connection;
    std::unique_ptr<platform::PulseStream> captureClient;
    // The last piece taken from the server, a copy of our own.
    QByteArray m_piece;
};
