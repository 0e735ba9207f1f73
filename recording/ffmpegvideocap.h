#pragma once
#include <QList>
#include <QRect>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <vector>

#include "recording/mediaparams.h"

class QScreen;
class ffThumbCreator;
struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// One screen of the area-sorted output mapping.
struct ScreenMapEntry {
    int index = 0;
    QScreen *screen = nullptr;
    QRect geometry;
    QString name;
};

// Marks the cursor and mouse clicks of captured frames as detection boxes
// (one circle each) for the highlight stage of the encoder. Driven by the
// frames' "cursor_x", "cursor_y" and "mouse_state" metadata.
class ClickHighlight
{
public:
    void reset();
    // Reads the frame's cursor metadata, attaches the boxes for this frame
    // and advances the state.
    void mark(AVFrame *frame);

private:
    int m_prevX = 0;
    int m_prevY = 0;
    int m_prevButtons = 0;
    int m_activity = 12;
    int m_ring = 0;
    int m_releaseX = 0;
    int m_releaseY = 0;
};

// Screen-capture worker of the recorder: opens the capture rectangle as an
// FFmpeg input, decodes it, checks time stamps, marks cursor and clicks,
// feeds the preview writer and forwards frames to the video encoder.
class ffmpegVideoCap : public QThread
{
    Q_OBJECT
public:
    explicit ffmpegVideoCap(QObject *parent = nullptr);
    ~ffmpegVideoCap() override;

    // Number of decoders opened, or a negative FFmpeg error code.
    int open_input_device(const char *deviceName);
    // 1 with out filled from the first video stream's decoder, 0 without video.
    int getVideoParams(VideoParams &out);
    int mapScreenToOutputIndex(int screenIndex, const QList<QScreen *> &screens);
    void freeUnused();

    // The area-sorted order of the fallback mapping: position of each entry.
    static QList<ScreenMapEntry> sortedScreenMap(QList<ScreenMapEntry> entries);
    // The Desktop Duplication source text.
    static QString ddagrabSource(int width, int height, int offsetX, int offsetY, int outputIndex, int frameRate);
    // Sleep after an AVERROR(EAGAIN) read, given the previous one (0: none yet).
    static int nextReadBackoffUs(int previousUs);

    // Set by the recorder before a recording.
    QString deviceName;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::atomic<bool> clickHighlight{false};
    std::atomic<bool> useDdagrab{false};
    QString jpegName;
    QString gifName;
    QString outputDir;

    // Worker flags.
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> forwarding{false};
    std::atomic<bool> stopRequest{false};

    // The recording's first moment (recorderClockMs), set by the recorder
    // before `forwarding`; -1 while unknown. Its first picture is what the
    // screen showed then, stamped at that moment, so that the picture
    // begins where the sound does. Each run clears it.
    std::atomic<qint64> beginMs{-1};
    // The moment the recording stopped (recorderClockMs), set by the
    // recorder at a normal stop before it clears `running`: a frame grabbed
    // after it is not part of the recording. -1 while recording.
    std::atomic<qint64> stopAtMs{-1};
    // Video frames of a recording (the recorder clears them at its start):
    // the moments taken from the grabber for it, from its first moment to
    // the stop (the frames a late grab owes at once show one moment and
    // count once), and the frames handed to the encoder.
    std::atomic<uint64_t> framesGrabbed{0};
    std::atomic<uint64_t> framesPassed{0};

    int decoderCount() const { return m_decoderCount; }
    int videoStreamIndex() const { return m_videoStream; }

signals:
    void passVideoToEnc(void *frame, int stream_index);
    void passAudioToMixEnc(void *frame, int stream_index);

protected:
    void run() override;

private:
    int openGrabInput(const QString &urlForLog);
    void closeInput();
    void finishThumbCreator();
    void writeCursorMetadata(AVFrame *frame);
    bool processFrame(int streamIndex, AVFrame *&frame);
    // Stamps a grabbed picture with the moment its grab returned (wall
    // clock, microseconds).
    void stampAtGrabEnd(AVPacket *pkt, int64_t grabEndUs) const;
    // Places an accepted video frame in the recording and hands on what
    // belongs to it. False when no new frame could be allocated.
    bool forwardVideo(AVCodecContext *dec, AVFrame *&frame);
    // Hands on the frame waiting for the next grab (the first one of the
    // recording after the picture the screen showed at its first moment).
    bool handOnPending(int64_t beginPts, int64_t minGap);
    // Emits a frame when the encoder listens (it then owns it; `frame`
    // becomes a fresh one), else empties it. False when no new frame could
    // be allocated.
    bool handOnVideo(AVFrame *&frame);

    AVFormatContext *m_input = nullptr;
    std::vector<AVCodecContext *> m_decoders;
    // The time base each decoder was given. libavcodec resets a video
    // decoder's own field to one frame period on open and on every received
    // frame; the grabber stamps in microseconds of wall-clock time, and
    // rounding those to whole periods makes neighbouring frames collide.
    std::vector<AVRational> m_timeBases;
    int m_decoderCount = 0;
    int m_videoStream = -1;
    int m_grabX = 0;
    int m_grabY = 0;

    int64_t m_lastPts = 0;
    bool m_havePts = false;
    int64_t m_firstPts = 0;
    // The frame taken last, waiting for the next grab: one begun moments
    // after it shows the same moment, newer, and takes its place. When the
    // grabs of the frame being decided and of the waiting one began.
    AVFrame *m_pending = nullptr;
    int64_t m_grabStartPts = 0;
    int64_t m_pendingGrabStart = 0;
    // A frame of this recording has been handed on, the last one so.
    bool m_handedOn = false;
    int64_t m_lastHandedPts = 0;
    // The newest video frame grabbed before the recording began: the
    // picture on the screen at its first moment.
    AVFrame *m_before = nullptr;
    uint64_t m_videoFrames = 0;
    int m_warmup = 10;
    ClickHighlight m_highlight;
    ffThumbCreator *m_thumbs = nullptr;
    // Set while the loop waits in its grab; still set after the thread has
    // ended when a termination cut the grab off.
    std::atomic<bool> m_inGrab{false};
};
