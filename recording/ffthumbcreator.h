#pragma once
#include <QMutex>
#include <QSize>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <vector>

struct AVFrame;
struct SwsContext;
struct GifWriter;
class QImage;

// The preview writer of one recording: scales the frames it is given down,
// saves the first one as the JPEG and appends each to the looping GIF. The
// screen worker creates it per recording, sets the names, starts it, passes
// frames from its own thread, ends it by clearing accepting and waking it
// under its mutex (stopAccepting()), and deletes it.
class ffThumbCreator : public QThread
{
    Q_OBJECT
public:
    // The GIF is not grown further once it is larger than this.
    static constexpr long gifSizeLimit = 1900000;

    ffThumbCreator(QObject *parent, int frameLimit, int width, int height, int pixelFormat);
    ~ffThumbCreator() override;

    // No more frames: those already collected are still written, then the
    // thread ends. Safe from any thread, also before the thread has run.
    void stopAccepting();

    bool isAccepting() const { return accepting.load(); }
    int processedFrames() const { return processed.load(); }
    QSize previewSize() const { return QSize(previewWidth, previewHeight); }

    // Half the source size, or a third for sources whose half would be wider
    // than 1024 or at least 801 high.
    static QSize previewSizeFor(int width, int height);

    // Set by the owner before start(): the files inside outputDir.
    QString jpegName;
    QString gifName;
    QString outputDir;

    // Frames are taken while set and the thread runs while set. Set from the
    // start, so that an owner who clears it before the thread got to run
    // ends the thread rather than leaving it waiting; frames are taken only
    // while the thread runs.
    std::atomic<bool> accepting{true};
    // Guard the hand-over of frames and the end.
    QMutex mutex;
    QWaitCondition waitCondition;

public slots:
    // Called on the screen worker's thread with a frame it keeps; stores a
    // reference-counted copy.
    void passFrameToThumbCreator(void *f);

protected:
    void run() override;

private:
    void freeStoredFrames(int from);

    const int sourceWidth;
    const int sourceHeight;
    const int sourcePixelFormat;
    std::atomic<int> processed{0};
    SwsContext *scaler = nullptr;
    GifWriter *writer = nullptr;
    QImage *image = nullptr;
    const int frameLimit;
    std::atomic<int> collected{0};
    std::vector<AVFrame *> frames;
    int previewWidth = 0;
    int previewHeight = 0;
    int lineSizes[4] = {};
    // The source has no alpha: the scaler writes RGB0, whose colours are the
    // RGBA output's, and the opaque alpha is filled in after.
    bool opaqueSource = false;

    friend class tst_RecordingPreview;
};
