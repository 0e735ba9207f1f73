#pragma once
#include <QString>
#include <QList>
#include <QtGlobal>
#include <QtNumeric>
#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

// Description of a video stream as the screen worker reports it and the
// encoder takes it.
struct VideoParams {
    int width = 0;
    int height = 0;
    AVRational time_base{0, 1};
    AVRational frame_rate{0, 1};
    AVRational sample_aspect_ratio{0, 1};
    int pix_fmt = -1; // AVPixelFormat
};

// Description of an audio stream as the capture workers report it and the
// mixer takes and writes back.
struct AudioParams {
    int sample_rate = 0;
    int channels = 0;
    uint64_t channel_layout = 0; // channel mask
    AVRational time_base{0, 1};
    int sample_fmt = -1; // AVSampleFormat
};

// Milliseconds on the monotonic clock the recording workers share
// (std::chrono::steady_clock): when a sound input's first sample was taken
// and when the recording began are compared on it.
qint64 recorderClockMs();
// The same clock with its fractions.
double recorderClockMsExact();

// Places the blocks of one sound input on the recorder's clock by when their
// sound was taken. Each block comes with the moment its first sample was
// taken as the capture's own timing tells it (the sound server's latency and
// the stream's position); a sample's stamp is its number counted from the
// input's origin, the moment the first measured sample was taken.
// Blocks follow on from each other, and their stamps move by at most one
// sample in a thousand (inaudibly) towards where the measurements put them:
// a device clock that runs fast or slow, an offset left from the start.
// Where a block was taken far from where it would follow on (sound the
// server never delivered, or handed over twice), its stamp jumps there: a
// gap becomes silence at its place, an overlap is cut. A block's place is
// decided once two more have come, and a jump is believed only when both
// confirm it, so that stray measurements never move the sound (the first
// one neither: the stamps start where the first three measurements put
// them, unless the next two put the sound later, past a gap) and a jump
// lands on the block where it begins. The last blocks of an input are
// decided by those that came after them.
class CaptureTimeline
{
public:
    // Samples [from, from + samples) of the input whose stamps follow on
    // from `stamp`.
    struct Piece {
        int64_t from = 0;
        int samples = 0;
        int64_t stamp = 0;
    };

    void reset(int rate);
    int rate() const { return m_rate; }
    // The next block read: `samples` long, its first sample taken at
    // `takenMs` (recorderClockMsExact); NaN when the capture could not tell.
    // `readMs`: when it was read (NaN: not known).
    void add(int samples, double takenMs, double readMs = qQNaN());
    // Decides every block still waiting: the input ends.
    void decideAll();
    // Samples read, and of them those whose stamps are decided.
    int64_t read() const { return m_read; }
    int64_t decided() const { return m_decided; }
    // The stamps of samples [from, from + samples), in pieces that each
    // follow on inside (more than one only where a jump lies inside); false
    // until all of them are decided.
    bool stamps(int64_t from, int samples, QList<Piece> *out) const;
    // The blocks that end at or before `upTo` are no longer asked about.
    void release(int64_t upTo);
    // When the sample stamped 0 was taken; NaN before a block was measured.
    double originMs() const { return m_originMs; }
    // When the sample that follows the last one read is taken, by the
    // stamps given and those to come; NaN before a block was measured.
    double endMs() const;
    // How long the sound waits to be read at most: the longest time
    // between a block's first sample being taken and the block being read,
    // over the reads of the last seconds (a source that hands its sound over
    // in large blocks makes it long). 0 before a block was measured.
    double readLagMs() const;
    // How many jumps were made, and the last one (samples; positive: a gap).
    int jumps() const { return m_jumps; }
    int64_t lastJump() const { return m_lastJump; }

private:
    struct Block {
        int64_t from = 0;
        int samples = 0;
        double measured = 0; // stamp less sample number, as measured; NaN: none
        double offset = 0;   // stamp less sample number, once decided
        bool decided = false;
    };
    void decide(size_t i);

    int m_rate = 0;
    QList<Block> m_blocks;
    qsizetype m_undecided = 0; // index of the first block not decided
    int64_t m_read = 0;
    int64_t m_decided = 0;
    double m_originMs = qQNaN();
    // Stamp less sample number for the samples being decided now, and
    // where the measurements of the last stretch put it.
    double m_offset = 0;
    double m_target = 0;
    QList<double> m_window;
    int64_t m_windowSamples = 0;
    // The first measured block has been decided: where the stamps start.
    bool m_placed = false;
    int m_jumps = 0;
    int64_t m_lastJump = 0;
    // When blocks were read and how long their first samples had waited,
    // over the last seconds.
    struct Lag {
        double readMs = 0;
        double lagMs = 0;
    };
    QList<Lag> m_lags;
};

struct AVFrame;
// A new frame holding samples [from, from + count) of an audio frame, with
// its format, rate, layout and time base; null on failure.
AVFrame *audioFramePart(const AVFrame *frame, int from, int count);

// FFmpeg's default channel mask for a channel count (0 when it has none).
uint64_t defaultChannelMask(int channels);

// "(code  text)": an FFmpeg error code with its av_strerror text (64-byte
// buffer), as every failed step of the recording engine logs it.
QString ffErrorText(int code);
