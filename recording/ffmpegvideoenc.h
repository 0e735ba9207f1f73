#pragma once
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <cstdint>

#include "recording/mediaparams.h"

struct AVCodec;
struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;

// Video-encoder worker of the recorder: scales the captured frames through a
// filter graph (with the click-highlight circles when enabled), encodes them
// as H.264 and hands every packet on with frameEncoded.
class ffmpegVideoEnc : public QThread
{
    Q_OBJECT
public:
    using OptionList = QList<QPair<QByteArray, QByteArray>>;

    static constexpr int kMaxQueued = 16;

    explicit ffmpegVideoEnc(QObject *parent = nullptr);
    ~ffmpegVideoEnc() override;

    // 1, or a negative FFmpeg error code; may change out.pix_fmt.
    int init_video_codec(QString preferVideoCodec, VideoParams &out, int quality, bool hardware);
    // 0, or a negative FFmpeg error code.
    int init_video_filters(const VideoParams &in, const VideoParams &out);
    // Creates the output stream and opens the encoder: 1, or a negative code.
    int addToOutput_crop(AVFormatContext *output, int streamIndex, int targetWidth, int targetHeight);
    void freeUnused();

    static int clampQuality(int quality);
    static int64_t bitRateFor(int factor, int width, int height);
    static QString presetForQuality(int quality);
    // qmin/qmax of the x264-family encoders for a quality of 1 or more.
    static void quantiserRange(int quality, int *qmin, int *qmax);
    // The private options of an encoder, in the order they are set.
    static OptionList encoderOptions(const QString &encoderName, int quality, bool hardware);
    static QString filterGraphText(const VideoParams &in, const VideoParams &out, bool highlight);
    static QString sinkName(bool highlight);
    // The highlight stage: draws the frame's detection boxes as filled
    // discs (height 0) or rings (height = thickness), yellow at half opacity,
    // on packed 8-bit RGB frames. Returns false when nothing could be drawn.
    static bool drawDetectionCircles(AVFrame *frame);

    QString encoderName() const { return m_name; }
    int quality() const { return m_quality; }
    AVCodecContext *codecContext() const { return m_ctx; }
    int queued() const { return m_queued; }
    uint64_t inFrames() const { return m_inFrames; }
    uint64_t outFrames() const { return m_outFrames; }

    // Set by the recorder before a recording.
    std::atomic<bool> clickHighlight{false};
    std::atomic<int> bitRateFactor{2100};
    std::atomic<int> maxWidth{1920};
    std::atomic<int> maxHeight{1200};
    std::atomic<bool> stopRequest{false};

    // Where the picture ends, in ms after its first frame: the recording's
    // stop, set by the recorder at a normal stop. A last frame that came
    // short of it (a grabber starved on a busy machine) is repeated up to
    // it, so that the picture lasts as long as the sound. -1: the picture
    // ends with its last frame. Each run clears it.
    std::atomic<int64_t> endAtMs{-1};

    // Worker flags and the watchdog's drop count.
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    std::atomic<int> dropped{0};

    // Frames of a recording (the recorder clears them at its start): dropped
    // before the encoder (refused by the slot, refused by the graph, out of
    // the graph with a time stamp not after the one before, or left in the
    // graph at the end), sent to the encoder, and of those the repeats of the
    // last picture up to the stop. Unlike `dropped`, never cleared in between.
    std::atomic<uint64_t> framesDropped{0};
    std::atomic<uint64_t> framesEncoded{0};
    std::atomic<uint64_t> framesRepeated{0};

    // Guard the graph's input and wake the loop; the recorder stops the loop
    // by clearing running and waking under this mutex.
    QMutex mutex;
    QWaitCondition waitCondition;

public slots:
    void passVideoToEnc(void *frame, int stream_index);

signals:
    void frameEncoded(void *packet);

protected:
    void run() override;

private:
    int encodeFrame(AVFrame *frame);
    // Repeats the last frame encoded up to the time stamp `endPts`.
    void holdLastPicture(int64_t endPts);
    void release();

    QString m_name;
    int m_quality = -1;
    bool m_hardware = false;
    const AVCodec *m_codec = nullptr;
    AVCodecContext *m_ctx = nullptr;
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_buffersrc = nullptr;
    AVFilterContext *m_buffersink = nullptr;
    std::atomic<bool> m_drawOwnCircles{false};
    int m_streamIndex = 0;
    std::atomic<int> m_queued{0};
    std::atomic<uint64_t> m_inFrames{0};
    std::atomic<uint64_t> m_outFrames{0};
    int64_t m_lastFramePts = -1;
    int64_t m_lastPacketPts = -1;
    // The last frame encoded, for holding the picture to the stop.
    AVFrame *m_lastFrame = nullptr;
};
