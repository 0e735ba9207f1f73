// Proves the test world works: the private X screen and the test microphone
// can be recorded through FFmpeg's device inputs, and the file reads back.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {
// Owns one FFmpeg format context for the length of a scope, so that every early return from a
// failed QCOMPARE or QVERIFY still releases it. `input` chooses how it is torn down. A demuxer
// context is closed with avformat_close_input. A muxer context needs its AVIO handle closed first
// and is then freed with avformat_free_context.
struct FormatCtx {
    AVFormatContext *ctx = nullptr;
    bool input = true;
    ~FormatCtx()
    {
        // Stays null when the open call was never reached or failed, so there is nothing to
        // release.
        if (!ctx)
            return;
        if (input) {
            avformat_close_input(&ctx);
        } else {
            // pb is set only once avio_open succeeds, so an output context that was allocated but
            // never opened skips this close.
            if (ctx->pb)
                avio_closep(&ctx->pb);
            avformat_free_context(ctx);
        }
    }
};
}

class TestEnvironment : public QObject
{
    Q_OBJECT
private slots:
    // Registers the device demuxers; without this call av_find_input_format returns null for
    // "x11grab" and "pulse".
    void initTestCase() { avdevice_register_all(); }
    void recordsScreenAndMicrophone();
};

void TestEnvironment::recordsScreenAndMicrophone()
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray mic = qgetenv("VELLARO_TEST_MIC");
    // Both variables come from the environment script, so outside it the test is skipped rather
    // than failed.
    if (display.isEmpty() || mic.isEmpty())
        QSKIP("needs the private world of tests/env/with-x11.sh");

    // Feed the test microphone a tone while recording.
    QProcess tone;
    tone.start(QStringLiteral(VELLARO_SOURCE_DIR "/tests/env/play-tone.sh"),
               {"440", "4"});
    QVERIFY(tone.waitForStarted());

    // Destructors run in reverse order of declaration: out, then audio, then screen. Marking out
    // as an output makes its destructor free the context instead of closing an input.
    FormatCtx screen, audio, out;
    out.input = false;
    AVDictionary *vopts = nullptr;
    // Requests 10 frames per second of a 320x240 region; the read-back checks this size and
    // expects frames at about this rate.
    av_dict_set(&vopts, "framerate", "10", 0);
    av_dict_set(&vopts, "video_size", "320x240", 0);
    // The URL is the DISPLAY value. avformat_open_input consumes the options it recognises and
    // leaves the rest in vopts, so the dictionary is freed on the next line in either case.
    QCOMPARE(avformat_open_input(&screen.ctx, display.constData(), av_find_input_format("x11grab"), &vopts), 0);
    av_dict_free(&vopts);
    QCOMPARE(avformat_find_stream_info(screen.ctx, nullptr) >= 0, true);

    // Record only once the tone plays into the microphone's feed.
    auto tonePlaying = [] {
        // A non-empty list of sink inputs means some stream is playing into a sink. The lambda is
        // polled until it returns true or 10 seconds pass.
        QProcess pactl;
        pactl.start("pactl", {"list", "short", "sink-inputs"});
        pactl.waitForFinished(2000);
        return !pactl.readAllStandardOutput().trimmed().isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(tonePlaying(), 10000);
    // The microphone is opened only after the tone plays, so the one recorded second is not
    // silence before playback begins.
    QCOMPARE(avformat_open_input(&audio.ctx, mic.constData(), av_find_input_format("pulse"), nullptr), 0);
    QCOMPARE(avformat_find_stream_info(audio.ctx, nullptr) >= 0, true);

    QTemporaryDir dir;
    const QByteArray path = (dir.path() + "/env.nut").toUtf8();
    // Packets are copied into NUT without re-encoding, so the output keeps the raw codecs of the
    // devices.
    QCOMPARE(avformat_alloc_output_context2(&out.ctx, nullptr, "nut", path.constData()), 0);
    AVStream *vs = avformat_new_stream(out.ctx, nullptr);
    AVStream *as = avformat_new_stream(out.ctx, nullptr);
    QCOMPARE(avcodec_parameters_copy(vs->codecpar, screen.ctx->streams[0]->codecpar), 0);
    QCOMPARE(avcodec_parameters_copy(as->codecpar, audio.ctx->streams[0]->codecpar), 0);
    // These are only requests. avformat_write_header may pick other time bases, which is why
    // packets are rescaled to os->time_base after the header is written.
    vs->time_base = screen.ctx->streams[0]->time_base;
    as->time_base = audio.ctx->streams[0]->time_base;
    // NUT writes through an AVIO handle, so the file must be opened before the header is written.
    QCOMPARE(avio_open(&out.ctx->pb, path.constData(), AVIO_FLAG_WRITE), 0);
    QCOMPARE(avformat_write_header(out.ctx, nullptr), 0);

    // Interleave by wall clock for one second; both inputs block in real time.
    const int64_t end = av_gettime_relative() + 1000000;
    AVPacket *pkt = av_packet_alloc();
    int64_t vfirst = AV_NOPTS_VALUE, afirst = AV_NOPTS_VALUE;
    // Last written DTS per output stream. It starts at -1 so that a first packet rebased to 0
    // passes the monotonic check.
    int64_t lastDts[2] = {-1, -1};
    while (av_gettime_relative() < end) {
        // Reads one packet from each device per pass. Each av_read_frame blocks until its device
        // delivers, so the pace follows the slower device.
        for (int i = 0; i < 2; ++i) {
            AVFormatContext *in = i == 0 ? screen.ctx : audio.ctx;
            AVStream *os = i == 0 ? vs : as;
            int64_t &first = i == 0 ? vfirst : afirst;
            QCOMPARE(av_read_frame(in, pkt), 0);
            // Rebases each stream to start at zero. For example, a first pts of 1700000123456
            // becomes 0, and the next pts of 1700000223456 becomes 100000 in the input time base.
            if (first == AV_NOPTS_VALUE)
                first = pkt->pts;
            pkt->pts -= first;
            pkt->dts = pkt->pts;
            av_packet_rescale_ts(pkt, in->streams[0]->time_base, os->time_base);
            // Device clocks can repeat a time stamp after rescaling; the muxer
            // wants strictly increasing ones.
            if (pkt->dts <= lastDts[i])
                pkt->dts = lastDts[i] + 1;
            // pts follows the bumped dts. For example, with lastDts at 5 and a rescaled dts of 5,
            // both become 6.
            pkt->pts = pkt->dts;
            lastDts[i] = pkt->dts;
            // The output index replaces the input's index 0, so audio packets land on stream 1.
            pkt->stream_index = os->index;
            // av_interleaved_write_frame takes over the packet's data and leaves pkt blank, so the
            // same packet can be reused on the next read.
            QCOMPARE(av_interleaved_write_frame(out.ctx, pkt), 0);
        }
    }
    av_packet_free(&pkt);
    // The trailer finishes the file before it is opened again for reading.
    QCOMPARE(av_write_trailer(out.ctx), 0);
    // Waits up to 5 seconds for the tone script to end; the result is not checked.
    tone.waitForFinished(5000);

    // Read the file back: a 320x240 video stream with frames and an audio
    // stream whose samples carry the tone rather than silence.
    FormatCtx check;
    // With a null format, the container is probed from the file's contents.
    QCOMPARE(avformat_open_input(&check.ctx, path.constData(), nullptr, nullptr), 0);
    QVERIFY(avformat_find_stream_info(check.ctx, nullptr) >= 0);
    // nb_streams is unsigned, hence the 2u.
    QCOMPARE(check.ctx->nb_streams, 2u);
    QCOMPARE(check.ctx->streams[0]->codecpar->width, 320);
    QCOMPARE(check.ctx->streams[0]->codecpar->height, 240);
    // The audio stream was copied without re-encoding, so the codec stored is the one the pulse
    // device delivered.
    QCOMPARE(check.ctx->streams[1]->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
    AVPacket *rp = av_packet_alloc();
    int frames = 0;
    double peak = 0;
    while (av_read_frame(check.ctx, rp) == 0) {
        if (rp->stream_index == 0) {
            ++frames;
        } else {
            // Reads the packet as 16-bit samples, size/2 of them. The channel layout does not
            // matter for a peak.
            const auto *s = reinterpret_cast<const int16_t *>(rp->data);
            for (int i = 0; i < rp->size / 2; ++i)
                peak = std::max(peak, std::abs(s[i]) / 32768.0);
        }
        av_packet_unref(rp);
    }
    av_packet_free(&rp);
    // At 10 frames per second, one second yields about 10 frames; the bound of 5 leaves room for
    // device start-up.
    QVERIFY2(frames >= 5, qPrintable(QString("only %1 video frames").arg(frames)));
    // A peak above a tenth of full scale separates the tone from near-silence.
    QVERIFY2(peak > 0.1, qPrintable(QString("microphone peak %1: no tone recorded").arg(peak)));
}

// The test needs no widgets, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestEnvironment)
#include "tst_environment.moc"
