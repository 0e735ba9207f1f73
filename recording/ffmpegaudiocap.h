#pragma once
#include "recording/mediaparams.h"
#include <QList>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

struct AVFormatContext;
struct AVCodecContext;
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
struct AVPacket;
struct AVCodecParameters;

namespace platform {
class MicrophoneStream;
}

// Microphone worker: opens one capture device (or a silent stand-in when the
// device cannot be opened), cuts its sound into frames of 4096 samples,
// applies mute and volume, measures each frame's level and, while the
// recorder allows it, hands the frames to the audio mixer as input 0. The
// idle microphone level meter uses the same class and only reads `level`.
class ffmpegAudioCap : public QThread
{
    Q_OBJECT
public:
    explicit ffmpegAudioCap(QObject *parent = nullptr);
    ~ffmpegAudioCap() override;

    // Opens the input, its decoder and filter graph. Returns the number of
    // streams (1) on success, the non-negative stream-information result when
    // the input does not hold exactly one stream, a negative code on failure.
    int open_input_device(const char *url);
    // 1 with `out` filled from the graph's sink (or the decoder), 0 when
    // nothing is open.
    int fillAudioParams(AudioParams *out);
    void freeUnused();
    // Replaces `deviceName` with a copy of `url`.
    void setDeviceName(const char *url);

    // Builds the per-input graph for the decoder's parameters.
    int init_filters(AVCodecContext *decoder);
    // Mute, volume and level of one frame, in place; -1 for a sample format
    // it does not know.
    int processAudioFrame(AVFrame *frame);

    // Raised by the recorder after a failure; the loop ends through `running`.
    std::atomic<bool> stopRequest{false};
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    char *deviceName = nullptr; // owned copy of the input URL (new[])
    int64_t lastPts = 0;
    std::atomic<double> level{0.0};
    std::atomic<bool> mute{false};
    std::atomic<int> volume{100};
    QString name;
    std::atomic<bool> ready{false};
    std::atomic<bool> forwarding{false};
    // When the sample the frames' stamps count from was taken
    // (recorderClockMs); -1 while unknown, and for inputs that do not tell
    // when their sound was taken.
    std::atomic<qint64> originMs{-1};
    // The first read waits this long once the loop runs, as on a machine
    // too busy to run the capture thread (the headless driver reproduces
    // that with it); 0 in the application.
    std::atomic<int> firstReadHoldMs{0};
    // The moment the recording stopped (recorderClockMs), set by the
    // recorder before it clears running: the loop then goes on until it has
    // handed over the sound taken up to that moment (for a bounded time) and
    // what its graph still holds. -1: the loop ends at once.
    std::atomic<qint64> stopAtMs{-1};
    // How long after the stop the loop waits at most for that sound: a
    // device hands it over within a buffer or two, a source that hands over
    // its sound in large blocks (the server tells it by its latency) as late
    // as its sound has come so far. Kept up to date by the loop.
    static constexpr qint64 kLeastHandOverMs = 1200;
    std::atomic<qint64> handOverMs{kLeastHandOverMs};
    AVFormatContext *formatContext = nullptr;
    AVCodecContext *decoderContext = nullptr;
    AVFilterGraph *filterGraph = nullptr;
    AVFilterContext *bufferSource = nullptr;
    AVFilterContext *bufferSink = nullptr;
    // Set while the loop waits in its read from the device; still set after
    // the thread has ended when a termination cut the read off.
    std::atomic<bool> inDeviceRead{false};

signals:
    void passAudioToMixEnc(void *frame, int stream_index);
    void audioPopup(int devid, QString msg);

protected:
    void run() override;

private:
    // Takes every frame the sink has ready, processes and forwards it; false
    // after a failure that ends the capture. `idle`: outside a decoded packet.
    bool drainSink(AVFrame *&filtered, bool idle, bool ending = false);
    // After the stop: whether the sound taken up to the stop moment is still
    // to come (and the time allowed for it has not run out).
    bool handOverGoesOn();

    // Hands over the frames held for their stamps once those are decided;
    // `all`: every one, deciding what is left (the capture ends).
    bool forwardHeld(bool all);
    void dropHeld();

    // Reads the next packet: from the sound server's source (waiting a
    // little at most: AVERROR(EAGAIN) when nothing came), with when its
    // first sample was taken in *takenMs, or from the FFmpeg input.
    int readPacket(AVPacket *packet, double *takenMs);

    // The sound server's source (the FFmpeg input is the silent stand-in),
    // what it delivers and in which time base its packets are numbered.
    std::unique_ptr<platform::MicrophoneStream> m_source;
    AVCodecParameters *sourceParams = nullptr;
    AVRational sourceTimeBase{0, 1};
    // The source's sound placed by when it was taken: its packets go to the
    // decoder numbered by their samples, and the frames that leave the
    // graph are stamped by the timeline.
    CaptureTimeline m_timeline;
    // Frames out of the graph that wait for their stamps (ready to forward).
    QList<AVFrame *> m_held;
    // When the last packet arrived (recorderClockMs).
    qint64 lastArrivalMs = -1;
};
