#pragma once
#include "recording/mediaparams.h"
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <cstdint>

struct AVFormatContext;
struct AVCodecContext;
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

// The recorder's audio back end: mixes the frames of up to two inputs in one
// filter graph into a single stream at the output rate, encodes it as AAC and
// hands every packet on through `frameEncoded`.
//
// Every recording has an audio stream: without inputs the graph gets one
// stand-in input, and an input whose source is lost during the recording
// goes on as silence. The mixer itself fills such inputs with silent frames,
// paced by the clock, so that the sound keeps step with the picture.
class ffmpegAudioMixEnc : public QThread
{
    Q_OBJECT
public:
    explicit ffmpegAudioMixEnc(QObject *parent = nullptr);
    ~ffmpegAudioMixEnc() override;

    // Adds the AAC stream `streamIndex` to the output and opens the encoder;
    // writes the encoder's sample format into `out` when it needs another.
    // 1 on success, a negative code on failure.
    int addToOutput(AVFormatContext *output, int streamIndex, AudioParams *out);
    // Builds the mixing graph for `count` inputs (default channel masks are
    // written back into the input records). With no input the graph gets
    // one stand-in input in the output's rate and layout, to be filled with
    // silence (fillWithSilence(0)). 0 or a negative code.
    int init_audio_filters(AudioParams *inputs, int count, AudioParams *out);
    void freeUnused();
    // From now on input `index` is silence: from its last frame on, or from
    // now when it has delivered none. Its own frames are dropped after this.
    void fillWithSilence(int index);
    // The recording begins at `beginMs` (recorderClockMs): input `index`,
    // from which nothing has been taken yet, is silence from there on until
    // its first frame, which then takes its place by the moment it was
    // taken (sound taken before the silence reached it is left out), and the
    // input's frames follow on from it. `originMs` tells when the sample its
    // frames' stamps count from was taken (-1 while unknown: the frame is
    // then taken to end as it arrives); it may be null.
    void joinLate(int index, qint64 beginMs, const std::atomic<qint64> *originMs);
    // The recording stopped at `stopMs` (recorderClockMs): every input's
    // sound ends there. Sound placed after it is cut off, and an input that
    // ends short of it is filled up with silence.
    void endAt(qint64 stopMs);
    // Input `index` has handed over all its sound. Called once the input's
    // worker has ended, so nothing of the input arrives after it; its frames
    // after this are dropped.
    // `graph`: graphGeneration() when the end was sent; the end of an input
    // of an earlier graph is ignored.
    void endOfInput(int index, quint64 graph);
    // Counts the graphs built; names the recording an input's end belongs to.
    quint64 graphGeneration() const { return m_generation; }

    // Raised by the recorder when it ends a recording for too few audio
    // packets: the final encoder flush is skipped.
    std::atomic<bool> stopRequest{false};
    int bitRate = 64000;
    int outputStreamIndex = 0;
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    // Frames are taken from the start of run until its last drain, also
    // after the recorder cleared running: the frames an input sent before it
    // ended may still be on their way.
    std::atomic<bool> taking{false};
    AVFilterContext *bufferSink = nullptr;
    AVFilterContext *bufferSources[2] = {nullptr, nullptr};
    int inputCount = 0;
    AVFilterGraph *filterGraph = nullptr;
    QWaitCondition inputWait;
    QMutex inputLock;
    AVCodecContext *encoderContext = nullptr;

public slots:
    // Takes ownership of one AVFrame for input `stream_index`.
    void passAudioToMixEnc(void *f, int stream_index);

signals:
    // One encoded AVPacket; the receiver owns it.
    void frameEncoded(void *s);

protected:
    void run() override;

private:
    // Encodes one frame, or flushes with none; `gotPacket` tells whether a
    // packet came out. Returns the last encoder result.
    int encode(AVFrame *frame, int *gotPacket);
    void releaseAll();
    // Queues silence into the inputs that are filled so, up to the clock
    // or the stop (inputs still to join: up to a little behind it). Called
    // with inputLock held.
    void topUpSilence();
    // Queues silence into input `index` from its position up to `upTo`
    // samples. Called with inputLock held; false on failure.
    bool queueSilence(int index, int64_t upTo);
    // Where input `index` ends, in its samples: the stop moment, or now
    // before the stop; -1 for an input whose samples are not placed by the
    // clock. Called with inputLock held.
    int64_t endSamples(int index) const;
    // Fills input `index` up to its end and closes its graph input, so that
    // the graph hands out everything it holds. Called with inputLock held.
    void closeInput(int index);
    // Closes the graph input `index`. Called with inputLock held.
    void closeGraphInput(int index);
    // Every input that delivers sound of its own has ended (endOfInput).
    bool inputsEnded() const;
    // How many samples of the mix may be encoded by now: up to the clock
    // while recording, up to the stop after it; -1 without a clock (the
    // inputs are not placed by time). Called with inputLock held.
    int64_t outputLimit() const;
    // Places the first frame of an input that joins late (see joinLate).
    void placeJoiningFrame(int index, const AVFrame *frame, int64_t start);

    // Where each input stands, guarded by inputLock.
    struct InputClock {
        AudioParams params;
        int64_t position = 0;    // end of the last frame, in samples
        qint64 lastFrameMs = -1; // when that frame arrived (clock below)
        bool silent = false;     // filled with silence by the mixer
        bool joining = false;    // silence until its first frame (joinLate)
        bool rebased = false;    // its frames are placed by `shift` and `keepFrom`
        int64_t anchorSamples = 0;
        qint64 anchorMs = 0;     // recorderClockMs
        const std::atomic<qint64> *originMs = nullptr;
        int64_t shift = 0;       // from the input's own sample count to the position
        int64_t keepFrom = 0;    // samples placed before this are dropped
        bool ended = false;      // it takes no more sound; its graph input is closed
        bool closeLater = false; // ended, its graph input closed once the graph has given out its sound
    };
    InputClock m_inputs[2];
    qint64 m_endMs = -1;         // endAt; -1 while recording
    qint64 m_beginMs = -1;       // when the recording began (joinLate), -1 unknown
    int64_t m_encodedSamples = 0; // samples of the mix handed to the encoder
    int64_t m_nextPts = INT64_MIN; // stamp that follows the last frame encoded, INT64_MIN: none
    std::atomic<quint64> m_generation{0};
};
