// The hand-over between the real workers: frames reach the mixer and the
// video encoder from a worker thread through queued signals, and each frame
// is freed exactly once, whether the receiver takes it or drops it; the
// mixer hands its packets on only to a listener.
#include "recording/ffmpegaudiomixenc.h"
#include "recording/ffmpegmux.h"
#include "recording/ffmpegvideoenc.h"
#include "recording/workerprotocol.h"

#include <QThread>
#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr int kRate = 44100;

AudioParams stereo()
{
    AudioParams p;
    p.sample_rate = kRate;
    p.channels = 2;
    p.channel_layout = AV_CH_LAYOUT_STEREO;
    p.time_base = AVRational{1, kRate};
    p.sample_fmt = AV_SAMPLE_FMT_S16;
    return p;
}

// A frame of silence whose samples live in `pool` (one reference more).
AVFrame *audioFrame(AVBufferRef *pool, int samples, int64_t pts)
{
    AVFrame *f = av_frame_alloc();
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = kRate;
    av_channel_layout_default(&f->ch_layout, 2);
    f->nb_samples = samples;
    f->buf[0] = av_buffer_ref(pool);
    f->data[0] = f->buf[0]->data;
    f->extended_data = f->data;
    f->linesize[0] = samples * 4;
    f->pts = pts;
    return f;
}

// Emits prepared frames from its own thread, as a capture worker does.
class Source : public QThread
{
    Q_OBJECT
public:
    QList<AVFrame *> frames;
    int index = 0;
signals:
    void passAudioToMixEnc(void *frame, int stream_index);
    void passVideoToEnc(void *frame, int stream_index);

protected:
    void run() override
    {
        for (AVFrame *f : std::as_const(frames)) {
            if (f->width > 0)
                emit passVideoToEnc(f, index);
            else
                emit passAudioToMixEnc(f, index);
        }
    }
};

} // namespace

class tst_WorkerProtocol : public QObject
{
    Q_OBJECT
private slots:
    void mixerFreesWhatItReceives_data();
    void mixerFreesWhatItReceives();
    void encoderFreesWhatItReceives_data();
    void encoderFreesWhatItReceives();
    void mixerHandsPacketsOnlyToAListener_data();
    void mixerHandsPacketsOnlyToAListener();
    void stopWakesTheReceivingLoop();
};

void tst_WorkerProtocol::mixerFreesWhatItReceives_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("empty");
    QTest::newRow("taken into the graph") << true << 0 << false;
    QTest::newRow("not running: dropped") << false << 0 << false;
    QTest::newRow("no such input: dropped") << true << 1 << false;
    QTest::newRow("no samples: dropped") << true << 0 << true;
}

void tst_WorkerProtocol::mixerFreesWhatItReceives()
{
    QFETCH(bool, running);
    QFETCH(int, index);
    QFETCH(bool, empty);
    ffmpegAudioMixEnc mixer;
    AudioParams in = stereo();
    AudioParams out = stereo();
    QCOMPARE(mixer.init_audio_filters(&in, 1, &out), 0);
    // As run() does: frames are taken while `taking` is set (from the start
    // of run to its last drain, past the clearing of `running`).
    mixer.running = running ? 1 : 0;
    mixer.taking = running;
    AVBufferRef *pool = av_buffer_allocz(1024 * 4);

    Source source;
    source.index = index;
    for (int i = 0; i < 3; ++i)
        source.frames << audioFrame(pool, empty ? 0 : 1024, i * 1024);
    connect(&source, &Source::passAudioToMixEnc, &mixer, &ffmpegAudioMixEnc::passAudioToMixEnc);
    source.start();
    QVERIFY(source.wait(5000));
    // Delivered on this thread, where the mixer lives: a dropped frame is
    // freed at once, a taken one is held by the graph.
    QTest::qWait(100);
    const bool taken = running && index == 0 && !empty;
    if (taken)
        QVERIFY(av_buffer_get_ref_count(pool) > 1);
    else
        QCOMPARE(av_buffer_get_ref_count(pool), 1);
    // What the graph took goes with the graph.
    mixer.freeUnused();
    QTRY_COMPARE(av_buffer_get_ref_count(pool), 1);
    av_buffer_unref(&pool);
}

void tst_WorkerProtocol::encoderFreesWhatItReceives_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("taken into the graph") << true;
    QTest::newRow("not running: dropped") << false;
}

void tst_WorkerProtocol::encoderFreesWhatItReceives()
{
    QFETCH(bool, running);
    ffmpegVideoEnc encoder;
    VideoParams in;
    in.width = 64;
    in.height = 48;
    in.time_base = AVRational{1, 1000000};
    in.frame_rate = AVRational{25, 1};
    in.sample_aspect_ratio = AVRational{1, 1};
    in.pix_fmt = AV_PIX_FMT_BGR0;
    const VideoParams out = ffmpegMux::outputVideoParams(in, 1280, 800);
    QVERIFY(encoder.init_video_filters(in, out) >= 0);
    encoder.running = running ? 1 : 0;
    AVBufferRef *pool = av_buffer_allocz(64 * 48 * 4);

    Source source;
    for (int i = 0; i < 3; ++i) {
        AVFrame *f = av_frame_alloc();
        f->format = AV_PIX_FMT_BGR0;
        f->width = 64;
        f->height = 48;
        f->buf[0] = av_buffer_ref(pool);
        f->data[0] = f->buf[0]->data;
        f->linesize[0] = 64 * 4;
        f->pts = i * 40000;
        source.frames << f;
    }
    connect(&source, &Source::passVideoToEnc, &encoder, &ffmpegVideoEnc::passVideoToEnc);
    source.start();
    QVERIFY(source.wait(5000));
    QTest::qWait(100);
    encoder.freeUnused();
    QTRY_COMPARE(av_buffer_get_ref_count(pool), 1);
    QCOMPARE(int(encoder.dropped), running ? 0 : 3);
    av_buffer_unref(&pool);
}

void tst_WorkerProtocol::mixerHandsPacketsOnlyToAListener_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("handed on") << true;
    QTest::newRow("nobody listens") << false;
}

void tst_WorkerProtocol::mixerHandsPacketsOnlyToAListener()
{
    // A mixer without inputs encodes its silence; its packets reach a
    // listener on this thread, stamped for its output stream.
    QFETCH(bool, listening);
    AVFormatContext *output = nullptr;
    QVERIFY(avformat_alloc_output_context2(&output, nullptr, "mp4", nullptr) >= 0);
    ffmpegAudioMixEnc mixer;
    AudioParams out = stereo();
    QCOMPARE(mixer.addToOutput(output, 1, &out), 1);
    QCOMPARE(mixer.init_audio_filters(nullptr, 0, &out), 0);
    int packets = 0;
    int wrongStream = 0;
    if (listening) {
        connect(&mixer, &ffmpegAudioMixEnc::frameEncoded, this, [&](void *p) {
            AVPacketPtr pkt = takePacket(p);
            ++packets;
            if (pkt->stream_index != 1)
                ++wrongStream;
        });
    }
    mixer.start();
    QTRY_VERIFY(mixer.started);
    mixer.fillWithSilence(0);
    QTest::qWait(500);
    stopReceivingWorker(mixer.inputLock, mixer.inputWait, mixer.running);
    QVERIFY(mixer.wait(5000));
    QCoreApplication::processEvents();
    if (listening)
        QVERIFY2(packets >= 10, qPrintable(QString::number(packets)));
    else
        QCOMPARE(packets, 0);
    QCOMPARE(wrongStream, 0);
    mixer.freeUnused();
    avformat_free_context(output);
}

void tst_WorkerProtocol::stopWakesTheReceivingLoop()
{
    // The mixer waits for input; the stop wakes it at once.
    ffmpegAudioMixEnc mixer;
    AudioParams in = stereo();
    AudioParams out = stereo();
    AVFormatContext *output = nullptr;
    QVERIFY(avformat_alloc_output_context2(&output, nullptr, "mp4", nullptr) >= 0);
    QCOMPARE(mixer.addToOutput(output, 1, &out), 1);
    QCOMPARE(mixer.init_audio_filters(&in, 1, &out), 0);
    mixer.start();
    QTRY_VERIFY(mixer.started);
    stopReceivingWorker(mixer.inputLock, mixer.inputWait, mixer.running);
    QVERIFY(mixer.wait(5000));
    QCOMPARE(mixer.running.load(), 0);
    mixer.freeUnused();
    avformat_free_context(output);
}

QTEST_GUILESS_MAIN(tst_WorkerProtocol)
#include "tst_workerprotocol.moc"
