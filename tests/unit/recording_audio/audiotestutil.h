#pragma once
// Small helpers of the audio worker tests: generated tones, tone detection,
// the test microphone's feed and decoding of AAC packets.
#include <QList>
#include <QObject>
#include <QProcess>
#include <QVector>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

struct AVCodecParameters;
struct AVFormatContext;

namespace audiotest {

// An mp4 muxer without a file, holding the video stream 0 the recorder adds
// before the audio stream.
struct Output {
    AVFormatContext *ctx = nullptr;
    Output();
    ~Output();
};

// The packets the mixer hands on, received on the GUI thread as the
// recorder receives them; freed with the sink.
struct PacketSink : QObject {
    QList<AVPacket *> packets;
    ~PacketSink() override;
    void take(void *p) { packets << static_cast<AVPacket *>(p); }
};

// A stereo s16 frame of `samples` samples of a sine (amplitude 0..1) whose
// phase continues from sample number `first`; pts = first.
AVFrame *sineFrame(int rate, double freq, double amplitude, int64_t first, int samples);

// Amplitude of `freq` in a mono signal (Goertzel), 0..1 for a full-scale sine.
double toneAmplitude(const QVector<float> &mono, int rate, double freq);
// The median of toneAmplitude over windows of 2048 samples: robust against
// the few phase jumps a resampler makes when it follows a live clock.
double medianToneAmplitude(const QVector<float> &mono, int rate, double freq);

// True when the test world's microphone and PulseAudio are there.
bool haveTestMicrophone();

// A microphone of this test process alone (a sink whose monitor is remapped
// as a source), so that tests running side by side do not hear each other's
// tones. Removed again by the destructor.
class PrivateMicrophone
{
public:
    PrivateMicrophone();
    ~PrivateMicrophone();
    bool isValid() const { return !m_modules.isEmpty(); }
    QByteArray url() const { return "audio=" + m_source; } // as the recorder names it
    QByteArray sink() const { return m_sink; }

private:
    QByteArray m_sink, m_source;
    QList<QByteArray> m_modules;
};

// Plays a tone into `sink` and returns once it plays there.
std::unique_ptr<QProcess> startTone(const QByteArray &sink, int freq, int seconds);

// Decodes AAC packets (stream parameters from the encoder) into the first
// channel's samples.
QVector<float> decodeAac(const AVCodecParameters *par, const QList<AVPacket *> &packets);

} // namespace audiotest
