// The video encoder on real frames: the output stream it creates, the
// packets it hands on, the 16-frame queue, dropped duplicates, the last
// picture held to the stop, a bounded stop, and the whole road from the test
// world's screen to H.264 with and without the click highlight.
#include <QtTest>

#include "recording/ffmpegvideocap.h"
#include "recording/ffmpegmux.h"
#include "recording/ffmpegvideoenc.h"
#include "tests/fixtures/logcapture.h"
#include "videotestsupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// A grey captured frame with a moving bright bar, as the capture hands it on.
AVFrame *makeFrame(int w, int h, int64_t pts)
{
    AVFrame *f = av_frame_alloc();
    f->format = AV_PIX_FMT_BGR0;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 0);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < w; ++x) {
            const uint8_t v = (x / 16 == pts % (w / 16)) ? 230 : 60;
            row[4 * x] = v;
            row[4 * x + 1] = v;
            row[4 * x + 2] = v;
            row[4 * x + 3] = 0;
        }
    }
    f->pts = pts;
    f->time_base = {1, 25};
    return f;
}

// Level and profile of the first SPS in Annex B or avcC extradata.
bool spsProfileLevel(const AVCodecParameters *par, int *profile, int *level)
{
    const uint8_t *d = par->extradata;
    const int n = par->extradata_size;
    if (n > 4 && d[0] == 1) { // avcC
        *profile = d[1];
        *level = d[3];
        return true;
    }
    for (int i = 0; i + 4 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1f) == 7 && i + 6 < n) {
            *profile = d[i + 4];
            *level = d[i + 6];
            return true;
        }
    }
    return false;
}

void stopEncoder(ffmpegVideoEnc &enc)
{
    QMutexLocker lock(&enc.mutex);
    enc.running = 0;
    enc.waitCondition.wakeAll();
}

// Decodes the packets and returns the pictures as RGB images.
QList<QImage> decode(const AVCodecParameters *par, const QList<AVPacket *> &packets)
{
    QList<QImage> images;
    const AVCodec *dec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, par);
    if (avcodec_open2(ctx, dec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return images;
    }
    AVFrame *f = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, f) >= 0) {
            QImage img(f->width, f->height, QImage::Format_RGB888);
            SwsContext *sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                             AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t *dst[4] = {img.bits(), nullptr, nullptr, nullptr};
            int dstStride[4] = {int(img.bytesPerLine()), 0, 0, 0};
            sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
            sws_freeContext(sws);
            images << img;
            av_frame_unref(f);
        }
    };
    for (AVPacket *p : packets) {
        avcodec_send_packet(ctx, p);
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return images;
}

bool yellowish(const QColor &c)
{
    return c.red() > 90 && c.green() > 90 && c.blue() < 50;
}

} // namespace

class TestVideoEncoder : public QObject
{
    Q_OBJECT
private slots:
    void encodesToH264_data();
    void encodesToH264();
    void queueDropsSeventeenthFrame();
    void duplicateTimestampIsNotEncoded();
    void lastPictureHeldToTheStop_data();
    void lastPictureHeldToTheStop();
    void screenToH264Highlight_data();
    void screenToH264Highlight();

private:
    struct Prepared {
        ffmpegVideoEnc enc;
        AVFormatContext *out = nullptr;
        ~Prepared() { avformat_free_context(out); }
    };
    bool prepare(Prepared &p, const VideoParams &in, const VideoParams &out, int quality);
};

bool TestVideoEncoder::prepare(Prepared &p, const VideoParams &in, const VideoParams &outIn, int quality)
{
    VideoParams out = outIn;
    if (avformat_alloc_output_context2(&p.out, nullptr, "mp4", nullptr) < 0)
        return false;
    return p.enc.init_video_codec(QString(), out, quality, false) == 1 && p.enc.init_video_filters(in, out) == 0
           && p.enc.addToOutput_crop(p.out, 0, out.width, out.height) == 1;
}

void TestVideoEncoder::encodesToH264_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("maxW");
    QTest::addColumn<int>("maxH");
    QTest::addColumn<int>("outW");
    QTest::addColumn<int>("outH");
    QTest::addColumn<int>("level");
    QTest::newRow("SD 1366x768") << 1366 << 768 << 1280 << 800 << 1280 << 718 << 31;
    QTest::newRow("HD 1920x1080") << 1920 << 1080 << 1920 << 1200 << 1920 << 1080 << 40;
}

void TestVideoEncoder::encodesToH264()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, maxW);
    QFETCH(int, maxH);
    QFETCH(int, outW);
    QFETCH(int, outH);
    QFETCH(int, level);
    const VideoParams in = capturedParams(w, h);
    Prepared p;
    LogCapture log;
    QVERIFY(prepare(p, in, ffmpegMux::outputVideoParams(in, maxW, maxH), -1));
    QVERIFY(log.contains(QStringLiteral("[VENC]: Successfully opened encoder for stream  0 with WxH:  %1 x %2")
                             .arg(outW).arg(outH)));

    const AVStream *st = p.out->streams[0];
    QCOMPARE(st->codecpar->codec_id, AV_CODEC_ID_H264);
    QCOMPARE(st->codecpar->width, outW);
    QCOMPARE(st->codecpar->height, outH);
    QCOMPARE(st->codecpar->format, int(AV_PIX_FMT_YUV420P));
    QCOMPARE(st->time_base.num, 1);
    QCOMPARE(st->time_base.den, 12800);
    int profile = 0, spsLevel = 0;
    QVERIFY(spsProfileLevel(st->codecpar, &profile, &spsLevel));
    QCOMPARE(profile, 77); // Main
    // No forced level: x264 chooses the one the size and rate need.
    QCOMPARE(spsLevel, level);

    PacketCollector packets;
    connect(&p.enc, &ffmpegVideoEnc::frameEncoded, &packets, &PacketCollector::take);
    p.enc.start();
    QVERIFY(QTest::qWaitFor([&] { return p.enc.started.load() == 1; }, 5000));
    const int n = 8;
    for (int i = 0; i < n; ++i)
        p.enc.passVideoToEnc(makeFrame(w, h, 100 + i), 0);
    QVERIFY(QTest::qWaitFor([&] { return p.enc.outFrames() >= uint64_t(n); }, 10000));
    stopEncoder(p.enc);
    // Flushing the encoder's look-ahead of large pictures on a busy machine
    // of two cores takes seconds; the bound is only against a hang.
    QVERIFY(p.enc.wait(60000));
    QCoreApplication::processEvents();
    QCOMPARE(p.enc.started.load(), 0);
    QVERIFY(log.contains("[VENC]: Flushing stream"));
    QCOMPARE(log.linesStartingWith("[VENC]: exit").value(0),
             QStringLiteral("[VENC]: exit, in_frames: %1 , out_frames: %1 , queued_frames: 0").arg(n));

    QCOMPARE(packets.packets.size(), n);
    int64_t expectedPts = 0;
    for (const AVPacket *pkt : packets.packets) {
        QCOMPARE(pkt->stream_index, 0);
        QCOMPARE(pkt->time_base.den, 12800);
        QCOMPARE(pkt->pts, expectedPts); // the graph starts at 0 and counts 512 ticks a frame
        QCOMPARE(pkt->duration, int64_t(512));
        expectedPts += 512;
    }
    QVERIFY(packets.packets.first()->flags & AV_PKT_FLAG_KEY);
    const QList<QImage> pictures = decode(st->codecpar, packets.packets);
    QCOMPARE(pictures.size(), n);
    QCOMPARE(pictures.first().size(), QSize(outW, outH));
    p.enc.freeUnused();
}

void TestVideoEncoder::queueDropsSeventeenthFrame()
{
    const VideoParams in = capturedParams(320, 240);
    Prepared p;
    QVERIFY(prepare(p, in, ffmpegMux::outputVideoParams(in, 1280, 800), 40));

    // Not running: every frame is refused and counted.
    p.enc.passVideoToEnc(makeFrame(320, 240, 0), 0);
    QCOMPARE(p.enc.dropped.load(), 1);
    QCOMPARE(p.enc.queued(), 0);
    QCOMPARE(p.enc.framesDropped.load(), uint64_t(1));

    // Running, but the loop has not drained yet: 16 wait, the 17th is dropped.
    p.enc.dropped = 0;
    p.enc.running = 1;
    for (int i = 0; i < 17; ++i)
        p.enc.passVideoToEnc(makeFrame(320, 240, i), 0);
    QCOMPARE(p.enc.queued(), ffmpegVideoEnc::kMaxQueued);
    QCOMPARE(p.enc.dropped.load(), 1);
    QCOMPARE(p.enc.inFrames(), uint64_t(16));
    // The watchdog clears its own count; the recording's count goes on.
    QCOMPARE(p.enc.framesDropped.load(), uint64_t(2));

    // A malformed frame is refused with its description and the sender.
    LogCapture log;
    p.enc.running = 1;
    AVFrame *empty = av_frame_alloc();
    p.enc.dropped = 0;
    p.enc.passVideoToEnc(empty, 0); // queue full: dropped before any check
    QCOMPARE(p.enc.dropped.load(), 1);
    QCOMPARE(p.enc.framesDropped.load(), uint64_t(3));

    PacketCollector packets;
    connect(&p.enc, &ffmpegVideoEnc::frameEncoded, &packets, &PacketCollector::take);
    p.enc.start();
    QVERIFY(QTest::qWaitFor([&] { return p.enc.outFrames() >= 16; }, 10000));
    QCOMPARE(p.enc.queued(), 0);

    AVFrame *bad = av_frame_alloc();
    bad->width = 0;
    bad->height = 240;
    p.enc.passVideoToEnc(bad, 0);
    QVERIFY(log.contains("[VENC]: sender: none"));
    QCOMPARE(log.linesStartingWith("[VENC]: frame:").size(), 1);
    QCOMPARE(p.enc.framesDropped.load(), uint64_t(4));

    stopEncoder(p.enc);
    QVERIFY(p.enc.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(packets.packets.size(), 16);
    QCOMPARE(p.enc.framesEncoded.load(), uint64_t(16));
    QCOMPARE(p.enc.framesDropped.load(), uint64_t(4));
    QCOMPARE(p.enc.framesRepeated.load(), uint64_t(0));
}

void TestVideoEncoder::duplicateTimestampIsNotEncoded()
{
    const VideoParams in = capturedParams(320, 240);
    Prepared p;
    QVERIFY(prepare(p, in, ffmpegMux::outputVideoParams(in, 1280, 800), 40));
    PacketCollector packets;
    connect(&p.enc, &ffmpegVideoEnc::frameEncoded, &packets, &PacketCollector::take);
    LogCapture log;
    p.enc.stopRequest = true; // after a failure: no flush
    p.enc.start();
    QVERIFY(QTest::qWaitFor([&] { return p.enc.started.load() == 1; }, 5000));
    for (int64_t pts : {0, 1, 1, 2})
        p.enc.passVideoToEnc(makeFrame(320, 240, pts), 0);
    QVERIFY(QTest::qWaitFor([&] { return p.enc.outFrames() >= 4; }, 10000));
    stopEncoder(p.enc);
    QVERIFY(p.enc.wait(10000));
    QCoreApplication::processEvents();
    const QStringList dup = log.linesStartingWith("[VENC]: OUT [");
    QCOMPARE(dup.size(), 1);
    QVERIFY2(dup.first().endsWith("]: DUP/BWT  512 / 512"), qPrintable(dup.first()));
    QVERIFY(!log.contains("[VENC]: Flushing stream"));
    QCOMPARE(log.linesStartingWith("[VENC]: exit").value(0),
             QStringLiteral("[VENC]: exit, in_frames: 4 , out_frames: 4 , queued_frames: 0"));
    p.enc.stopRequest = false;
}

void TestVideoEncoder::lastPictureHeldToTheStop_data()
{
    // Five frames, 40 ms apart (the last one at 160 ms), then the stop.
    QTest::addColumn<int>("stopMs");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("endMs");
    QTest::newRow("no stop given: the picture ends with its last frame") << -1 << 0 << 200;
    QTest::newRow("stop a frame after the last one") << 200 << 0 << 200;
    QTest::newRow("stop within the last frame") << 180 << 0 << 200;
    QTest::newRow("stop a second after the grabber's last frame") << 1160 << 24 << 1160;
    QTest::newRow("stop 70 ms after it: one repeat halfway") << 230 << 1 << 230;
    // A long stall is held with wider steps: one still picture all the same.
    QTest::newRow("stop 12 s after it") << 12160 << 50 << 12160;
}

void TestVideoEncoder::lastPictureHeldToTheStop()
{
    QFETCH(int, stopMs);
    QFETCH(int, repeats);
    QFETCH(int, endMs);
    const VideoParams in = capturedParams(320, 240);
    Prepared p;
    QVERIFY(prepare(p, in, ffmpegMux::outputVideoParams(in, 1280, 800), 40));
    PacketCollector packets;
    connect(&p.enc, &ffmpegVideoEnc::frameEncoded, &packets, &PacketCollector::take);
    p.enc.start();
    QVERIFY(QTest::qWaitFor([&] { return p.enc.started.load() == 1; }, 5000));
    for (int64_t pts = 0; pts < 5; ++pts)
        p.enc.passVideoToEnc(makeFrame(320, 240, pts), 0);
    QVERIFY(QTest::qWaitFor([&] { return p.enc.outFrames() >= 5; }, 10000));
    p.enc.endAtMs = stopMs;
    stopEncoder(p.enc);
    QVERIFY(p.enc.wait(30000));
    QCoreApplication::processEvents();

    // The picture ends where its last packet does (time stamp and duration,
    // in the encoder's 1/12800 s), at the stop; the repeats follow the last
    // frame evenly, never closer than half a frame.
    QVERIFY(!packets.packets.isEmpty());
    const AVPacket *last = packets.packets.last();
    QCOMPARE(last->pts + last->duration, int64_t(endMs) * 12800 / 1000);
    QCOMPARE(packets.packets.size(), 5 + repeats);
    QCOMPARE(p.enc.framesRepeated.load(), uint64_t(repeats));
    QCOMPARE(p.enc.framesEncoded.load(), uint64_t(5 + repeats));
    for (int i = 5; i < packets.packets.size(); ++i) {
        const int64_t gap = packets.packets[i]->pts - packets.packets[i - 1]->pts;
        QVERIFY2(gap >= 256 && (gap <= 512 || repeats == 50), qPrintable(QString::number(gap)));
    }
    // A repeat shows the last picture again.
    const QList<QImage> pictures = decode(p.out->streams[0]->codecpar, packets.packets);
    QCOMPARE(pictures.size(), 5 + repeats);
    QCOMPARE(pictures.last().pixelColor(4 * 16 + 8, 120), pictures.at(4).pixelColor(4 * 16 + 8, 120));
    p.enc.freeUnused();
}

void TestVideoEncoder::screenToH264Highlight_data()
{
    QTest::addColumn<bool>("highlight");
    QTest::newRow("with highlight") << true;
    QTest::newRow("without highlight") << false;
}

void TestVideoEncoder::screenToH264Highlight()
{
    QFETCH(bool, highlight);
    ColourWindow backdrop(QRect(0, 700, 640, 360), Qt::black);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
    QVERIFY(xdotool({"mousemove", "320", "880"}));

    ffmpegVideoCap cap;
    QCOMPARE(openCapture(cap, QRect(0, 700, 640, 360), highlight), 1);
    VideoParams in;
    QCOMPARE(cap.getVideoParams(in), 1);

    Prepared p;
    p.enc.clickHighlight = highlight;
    p.enc.bitRateFactor = 1100;
    QVERIFY(prepare(p, in, ffmpegMux::outputVideoParams(in, 1280, 800), -1));
    PacketCollector packets;
    connect(&p.enc, &ffmpegVideoEnc::frameEncoded, &packets, &PacketCollector::take);
    connect(&cap, &ffmpegVideoCap::passVideoToEnc, &p.enc, &ffmpegVideoEnc::passVideoToEnc);
    p.enc.start();
    QVERIFY(QTest::qWaitFor([&] { return p.enc.started.load() == 1; }, 5000));
    cap.start();
    QVERIFY(QTest::qWaitFor([&] { return cap.ready.load(); }, 10000));
    cap.forwarding = true;
    QTest::qWait(200);
    QVERIFY(xdotool({"mousedown", "1", "sleep", "0.3", "mouseup", "1"}));
    QTest::qWait(200);

    // The capture ends first, then the encoder; both within their bounds.
    cap.running = 0;
    QVERIFY(cap.wait(3000));
    QCoreApplication::processEvents();
    stopEncoder(p.enc);
    QVERIFY(p.enc.wait(10000));
    QCoreApplication::processEvents();
    cap.freeUnused();

    const QList<QImage> pictures = decode(p.out->streams[0]->codecpar, packets.packets);
    QVERIFY(pictures.size() >= 10);
    int marked = 0;
    for (const QImage &img : pictures) {
        QCOMPARE(img.size(), QSize(640, 360));
        // 11 px left of and above the hotspot: inside the press disc, beside the cursor glyph.
        if (yellowish(img.pixelColor(309, 180)) && yellowish(img.pixelColor(320, 169)))
            ++marked;
        QVERIFY(!yellowish(img.pixelColor(360, 180))); // well outside every circle
    }
    if (highlight)
        QVERIFY2(marked >= 3, qPrintable(QString::number(marked)));
    else
        QCOMPARE(marked, 0);
    p.enc.freeUnused();
}

QTEST_MAIN(TestVideoEncoder)
#include "tst_videoencoder.moc"
