#pragma once
#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "recording/mediaparams.h"

class ffmpegVideoCap;
class ffmpegVideoEnc;
class ffmpegAudioCap;
class ffmpegAudioMixEnc;
class wasapiAudioLoopback;
class wasapiAudioSilence;
class ffmpegMux;
struct AVFormatContext;
struct AVIOContext;

// A catalogue statement waiting to be written, with its bound values.
struct PendingRow {
    QString sql;
    QVariantList values;
};

// Where the muxer's bytes go: the recording's file and its catalogue rows.
// One process-wide sink (one recording at a time); tests make their own.
struct OutputSink {
    quint32 fileId = 0;
    quint32 segmentIndex = 0;
    QString path;
    FILE *file = nullptr;
    quint64 writePosition = 0;
    // Its mutex guards pendingRows.
    ffmpegMux *owner = nullptr;
    // Rows the write callback produced, written in order by
    // writePendingRows: the packets must never wait for a catalogue another
    // process holds.
    QList<PendingRow> pendingRows;
    // errno of the first failed write; the output takes nothing after it.
    int error = 0;
};

// The recorder: turns one recording request into one fragmented MP4 file with
// its catalogue rows. Each recording is one run of the thread; the six
// workers are created once with it.
class ffmpegMux : public QThread
{
    Q_OBJECT
public:
    explicit ffmpegMux(QObject *parent = nullptr);
    ~ffmpegMux() override;

    // Capture rectangle in virtual-desktop pixels.
    void setCaptureParams(int x, int y, int width, int height);
    // Prepares the next recording; quality: 0 SD, 1 HD, 2 4K.
    void setInputOutput(const char *videoDevice, const char *audioDevice, const QString &fileName,
                        quint32 continueFileId, const QString &outputDir, int quality);

    // The encoded size for a capture: width cap, then height cap, then even.
    // Logs the scaling steps as the start sequence does.
    static void fitVideoSize(int &width, int &height, int maxWidth, int maxHeight);
    // The encoded stream for a captured one: its size fitted as above, the
    // encoder's time base and pixel format.
    static VideoParams outputVideoParams(const VideoParams &in, int maxWidth, int maxHeight);
    // The finishing time-out base T for a smoothed processor load.
    static int failureTimeoutBase(int averageCpu);

    // The output (fragmented MP4 over a custom write callback).
    int open_output_dest(const QString &fileName, quint32 continueFileId);
    static int write_packet(void *opaque, uint8_t *buf, int buf_size);
    static quint64 getFileSize(OutputSink *sink);
    // Writes the sink's pending rows in order on the calling thread's
    // connection; a busy or locked catalogue is tried again until the
    // deadline. True when none is left.
    static bool writePendingRows(OutputSink *sink, QDeadlineTimer deadline);
    // Last segment row and the finalised files row; closes the file.
    // False when the row was left unfinalised.
    bool finishOutput(qint64 durationSeconds);
    // Frees the muxer and its I/O context (after the trailer).
    void releaseOutput();

    // The process-wide sink of the recording being written.
    static OutputSink sink;
    static constexpr int kIoBufferSize = 0x1fc000;
    static constexpr int kWarnBlockSize = 2097152;
    static constexpr int kMaxBlockSize = 134217728;
    // How long the finishing step keeps trying a catalogue another process
    // holds.
    static constexpr int kLateCatalogueWaitMs = 5000;

    // Fields, set by the controller unless noted.
    bool uploadAfterRecording = false;
    std::atomic<bool> clickHighlight{false};
    std::atomic<bool> micMute{false};
    std::atomic<int> micLevel{100};
    bool disableSys = false;
    std::atomic<bool> sysMute{false};
    std::atomic<int> sysLevel{100};
    std::atomic<int> averageCpu{0};
    std::atomic<quint32> fileId{0};
    QMutex mutex;
    QString preferredCodec;
    int codecQuality = -1;
    bool hwAccel = false;
    bool useDdagrab = false;
    std::atomic<AVFormatContext *> outputContext{nullptr};
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    QString fileName;
    quint32 continueFileId = 0;
    std::atomic<bool> firstPacketWritten{false};
    std::atomic<int64_t> videoEnd{0};
    std::atomic<int64_t> streamDuration[3] = {{0}, {0}, {0}};
    std::atomic<int64_t> startTimeMs{0};
    std::atomic<uint64_t> videoPackets{0};
    std::atomic<uint64_t> audioPackets{0};
    std::atomic<uint64_t> otherPackets{0};
    bool comInitialized = false;

    ffmpegVideoCap *vcap = nullptr;
    ffmpegAudioCap *arec = nullptr;
    wasapiAudioLoopback *asys = nullptr;
    wasapiAudioSilence *asil = nullptr;
    ffmpegAudioMixEnc *amix = nullptr;
    ffmpegVideoEnc *venc = nullptr;

    QString outputDir;
    VideoParams inputVideo;
    VideoParams outputVideo;
    AudioParams audioInputs[2];
    AudioParams outputAudio;

    // Supervision timing in 10 ms ticks: the first watchdog after the go,
    // the later ones, and the longest wait for all inputs. Fixed in the
    // application; the headless driver shortens them for fault tests.
    int firstWatchdogTicks = 1000;
    int watchdogTicks = 2000;
    int startWaitTicks = 300;

    // Set when a worker still ran after it was terminated: every later start
    // fails rather than reuse a thread that never came back.
    std::atomic<bool> unusable{false};
    // Set when a block could not be written whole: the recording ends as a
    // failure and its row stays unfinalised.
    std::atomic<bool> outputFailed{false};
    // errno of the failed write (ENOSPC for a full disk, ENOENT for a file
    // removed while written), 0 when the file took every block.
    std::atomic<int> outputError{0};
    // Set when the catalogue stayed locked past the finishing wait: the file
    // is whole, its row is finalised from the disk at the next start.
    std::atomic<bool> catalogueBehind{false};

public slots:
    void setMute(bool val);
    void setMikeLevel(int val);
    void setSys(bool val);
    void setSysLevel(int val);
    void handleAudioPopup(int devid, QString msg);
    // The packet writer: interleaves the encoders' packets into the output.
    // The recorder thread calls it for every packet the encoders handed over.
    void handleEncodedFrame(void *p_enc_pkt);

signals:
    void recordingStarted(int s);
    void recordingDone(int s);
    void recordingFailed(int s);
    void updateLevelDuration(qlonglong d, double level);
    void recordingAudioFails(int s);
    void AudioPopup(int devid, QString msg);

protected:
    void run() override;

private:
    void runExit(int ret, int reason);
    int finishWorker(QThread *worker, int timeoutMs, int bit);
    // On the encoder's thread: keeps one packet for the recorder thread, or
    // frees it once the output takes no more.
    void takeEncodedPacket(void *p_enc_pkt);
    // On the recorder thread: writes the packets taken so far, in the order
    // they came.
    void writeTakenPackets();
    // The output takes no more packets; those still kept are freed.
    void dropTakenPackets();
    void freeUnused();
    void setThumbnailPaths(ffmpegVideoCap *worker, const QString &dir, const QString &gifName,
                           const QString &jpegName);
    // Ends the workers started before a start-up failure and closes the
    // output, before their resources are released.
    void abandonStart();
    // Clears the inputs' running flags and calls their stop routines; the
    // screen first, so that the picture ends at the stop while the sound
    // inputs hand over what they took up to it.
    void stopInputs();
    // Tells the mixer that its input `index` has ended. Called once the
    // input's worker has ended (or was given up): every frame it sent is in
    // the mixer by then, and any later one is dropped.
    void endMixerInput(int index);
    // Ends the workers in their order with their time-outs (the failure
    // column after a failure), cutting their connections; the bits of the
    // workers that had to be terminated.
    int finishWorkers(bool afterFailure);
    // During the recording: a sound source lost goes on as silence.
    void checkSoundSources();
    // The end-of-recording line: frames grabbed, dropped before encoding
    // and encoded.
    void logFrameCounts();
    double micLevelNow() const;
    int64_t videoSeconds(int64_t ticks) const;

    AVIOContext *m_avio = nullptr;
    AVFormatContext *m_muxer = nullptr;
    QMutex m_writerLock;
    // The encoders' packets on their way to the file: the encoders hand them
    // over on their own threads and the recorder thread writes them, so the
    // file never waits for the GUI thread. Guarded by m_packetLock.
    QMutex m_packetLock;
    QList<void *> m_takenPackets;
    bool m_takingPackets = false;
    // Finish bits of the workers that still ran after their termination;
    // their resources are never touched again (the recorder is unusable from
    // then on).
    int m_givenUp = 0;
    bool m_openedOutput = false;
    // Per run: which inputs take part.
    bool m_micTakesPart = false;
    bool m_sysLeftOut = false;
    bool m_silenceFinishedAtStart = false;
    int m_sysInput = -1; // system sound's mixer input, -1 when it takes no part
    bool m_micLost = false;
    bool m_sysLost = false;
    bool m_lostNoticeSent = false;
    // The recording's first moment (recorderClockMs), -1 before it.
    qint64 m_beginMs = -1;
};
