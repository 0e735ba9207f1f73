#include "recording/ffthumbcreator.h"
#include "recording/gifwriter.h"
#include "testmedia.h"
#include "tests/fixtures/logcapture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A capture-like frame (bgr0, as the screen input delivers) filled by
// fill(x, y) -> 0xRRGGBB.
FramePtr makeFrame(int w, int h, const std::function<uint32_t(int, int)> &fill)
{
    FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_BGR0;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f.get(), 0);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < w; ++x) {
            const uint32_t c = fill(x, y);
            row[x * 4 + 0] = uint8_t(c);
            row[x * 4 + 1] = uint8_t(c >> 8);
            row[x * 4 + 2] = uint8_t(c >> 16);
            row[x * 4 + 3] = 0;
        }
    }
    return f;
}

FramePtr flatFrame(int w, int h, uint32_t rgb)
{
    return makeFrame(w, h, [rgb](int, int) { return rgb; });
}

// RGBA picture for the encoder.
std::vector<uint8_t> makeImage(int w, int h, const std::function<uint32_t(int, int)> &fill)
{
    std::vector<uint8_t> img(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = fill(x, y);
            uint8_t *p = &img[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = 255;
        }
    return img;
}

// Pictures whose encoding is pinned: each stresses one part of the encoder.
uint32_t pinnedPixel(const QByteArray &kind, int n, int x, int y)
{
    // A small hash of the position and frame, for noise that every run repeats.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(n + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    if (kind == "flat colours") {
        // Few colours sharing component values: many pixels tie at the
        // median of the split; a block moves from frame to frame.
        static const uint32_t colours[] = {0x3366cc, 0x33cc66, 0xcc6633, 0x666666, 0xffffff};
        if (x >= n * 9 && x < n * 9 + 20 && y >= 10 && y < 30)
            return 0x00aa88;
        return colours[(x / 12 + y / 8) % 5];
    }
    if (kind == "noise")
        return h & 0xffffff;
    if (kind == "greys")
        // Equal components: many entries at the same distance.
        return (((x + y * 3 + n * 5) * 255 / 300) & 0xff) * 0x010101u ^ (h & 0x010101u);
    if (kind == "bright")
        // Near white: the spread error pushes colours past 255.
        return 0xf0f0f0u | (h & 0x0f0f0fu);
    // Gradient with a noisy band and a moving black block.
    if (x >= n * 3 && x < n * 3 + 4 && y < 4)
        return 0;
    if (y % 7 == 3)
        return h & 0xffffff;
    return uint32_t(x * 255 / 80) << 16 | uint32_t(y * 255 / 60) << 8 | uint32_t(n * 60);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Offsets where each frame (its graphic control extension) begins, walking
// the block structure this writer produces; -1 at the end when it is broken.
QList<int> frameOffsets(const QByteArray &gif)
{
    QList<int> offsets;
    int pos = 13 + 6 + 19;
    while (pos < gif.size() && uchar(gif[pos]) == 0x21) {
        offsets << pos;
        pos += 8 + 10 + 768 + 1;
        while (pos < gif.size() && gif[pos] != 0)
            pos += 1 + uchar(gif[pos]);
        ++pos;
    }
    if (pos != gif.size() - 1 || gif[pos] != ';')
        offsets << -1;
    return offsets;
}

// A decoder for the first stream of an opened input; null when it fails.
AVCodecContext *openDecoder(const AVFormatContext *ic)
{
    const AVCodecParameters *par = ic->streams[0]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    if (avcodec_open2(dec, codec, nullptr) < 0)
        avcodec_free_context(&dec);
    return dec;
}

// The GIF as a player shows it: every frame composited, through FFmpeg's
// own demuxer and decoder.
struct DecodedGif {
    QString error;
    QList<QImage> frames;
};

DecodedGif decodeGif(const QString &path)
{
    DecodedGif out;
    AVFormatContext *ic = nullptr;
    if (avformat_open_input(&ic, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        out.error = "cannot open";
        return out;
    }
    avformat_find_stream_info(ic, nullptr);
    AVCodecContext *dec = openDecoder(ic);
    if (!dec) {
        out.error = "no decoder";
        avformat_close_input(&ic);
        return out;
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto receive = [&]() {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            if (frame->format != AV_PIX_FMT_RGB32) {
                out.error = "unexpected pixel format";
            } else {
                // RGB32 is 0xAARRGGBB in native order, like ARGB32.
                QImage img(frame->width, frame->height, QImage::Format_ARGB32);
                for (int y = 0; y < frame->height; ++y)
                    memcpy(img.scanLine(y), frame->data[0] + y * frame->linesize[0],
                           size_t(frame->width) * 4);
                out.frames << img;
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(ic, pkt) >= 0) {
        if (avcodec_send_packet(dec, pkt) < 0)
            out.error = "decode error";
        av_packet_unref(pkt);
        receive();
    }
    avcodec_send_packet(dec, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return out;
}

const QByteArray emptyGif320x240 = QByteArray::fromHex("474946383961"       // GIF89a
                                                      "a000" "7800"          // 160 x 120
                                                      "f00000" "000000000000"
                                                      "21ff0b" "4e45545343415045322e30" "0301000000"
                                                      "3b");

} // namespace

class tst_RecordingPreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // The encoder.
    void gifHeaderAndFrameLayout();
    void gifDecodesToWhatTheEncoderWrote_data();
    void gifDecodesToWhatTheEncoderWrote();
    void unchangedPixelsAreTransparent();
    void paletteKeepsEntryZeroBlackAndUnused();
    void gifBytesArePinned_data();
    void gifBytesArePinned();

    // The preview writer.
    void previewSize_data();
    void previewSize();
    void sixteenFramesAndJpegOfTheFirst();
    void noFrameGivesEmptyGifAndNoJpeg();
    void stopBeforeTheThreadRuns();
    void destroyedWhileWaiting();
    void jpegOfTheFirstWhenTwoFramesWaitAtItsConversion();
    void sizeLimitEndsTheGif();
    void unwritableFolder();
    void decodedRecordingFrames();
    void screenFrames();
    void previewIsTheBicubicRgbaPicture_data();
    void previewIsTheBicubicRgbaPicture();

private:
    QString path(const QString &name) const { return dir.filePath(name); }
    // A writer of name.gif and name.jpg into folder (the temporary folder by
    // default), as the screen worker sets one up.
    std::unique_ptr<ffThumbCreator> makeWriter(int width, int height, const QString &name,
                                               int pixelFormat = AV_PIX_FMT_BGR0,
                                               const QString &folder = {}) const
    {
        auto tc = std::make_unique<ffThumbCreator>(nullptr, 15, width, height, pixelFormat);
        tc->outputDir = folder.isEmpty() ? dir.path() : folder;
        tc->gifName = name + ".gif";
        tc->jpegName = name + ".jpg";
        return tc;
    }
    // Decodes up to maxPackets packets of the input's first stream (and
    // closes it) into a started writer of name, passing the frames whose
    // count chosen() accepts, as the capture does: the first one is converted
    // before the next comes. Returns the writer, ended, or null.
    std::unique_ptr<ffThumbCreator> previewOf(AVFormatContext *ic, const QString &name, int maxPackets,
                                              const std::function<bool(int)> &chosen, int *decoded) const
    {
        std::unique_ptr<ffThumbCreator> tc;
        if (AVCodecContext *dec = openDecoder(ic)) {
            tc = makeWriter(dec->width, dec->height, name, dec->pix_fmt);
            tc->start(QThread::LowPriority);
            AVPacket *pkt = av_packet_alloc();
            FramePtr frame(av_frame_alloc());
            int count = 0;
            auto take = [&]() {
                while (avcodec_receive_frame(dec, frame.get()) >= 0) {
                    if (chosen(count)) {
                        const int before = tc->processedFrames();
                        tc->passFrameToThumbCreator(frame.get());
                        if (before == 0 && !QTest::qWaitFor([&] { return tc->processedFrames() > 0; }, 10000))
                            qWarning("the first frame was not converted in time");
                    }
                    ++count;
                    av_frame_unref(frame.get());
                }
            };
            for (int n = 0; n < maxPackets && av_read_frame(ic, pkt) >= 0; ++n) {
                avcodec_send_packet(dec, pkt);
                av_packet_unref(pkt);
                take();
            }
            avcodec_send_packet(dec, nullptr);
            take();
            av_packet_free(&pkt);
            avcodec_free_context(&dec);
            *decoded = count;
            tc->setPriority(QThread::HighestPriority);
            tc->stopAccepting();
            if (!tc->wait(30000))
                tc.reset();
        }
        avformat_close_input(&ic);
        return tc;
    }
    QTemporaryDir dir;
};

void tst_RecordingPreview::initTestCase()
{
    QVERIFY(dir.isValid());
    av_log_set_level(AV_LOG_ERROR);
}

void tst_RecordingPreview::gifHeaderAndFrameLayout()
{
    GifWriter empty;
    QVERIFY(gifBegin(&empty, path("empty.gif"), 160, 120));
    gifEnd(&empty);
    QCOMPARE(readAll(path("empty.gif")), emptyGif320x240);

    const int w = 5, h = 3;
    const auto img = makeImage(w, h, [](int x, int y) { return uint32_t(x * 40) << 16 | uint32_t(y * 90); });
    GifWriter gw;
    QVERIFY(gifBegin(&gw, path("one.gif"), w, h));
    gifWriteFrame(&gw, img.data(), w, h, 20);
    gifEnd(&gw);
    const QByteArray bytes = readAll(path("one.gif"));
    const int frame = 38;
    QCOMPARE(bytes.mid(0, 13).toHex(), QByteArray("474946383961050003" "00f00000"));
    // Graphic control: keep the previous frame, transparent index 0, 20/100 s.
    QCOMPARE(bytes.mid(frame, 8).toHex(), QByteArray("21f9040514000000"));
    // Descriptor at 0,0 with a local table of 256 entries, entry 0 black.
    QCOMPARE(bytes.mid(frame + 8, 10).toHex(), QByteArray("2c0000000005000300" "87"));
    QCOMPARE(bytes.mid(frame + 18, 3).toHex(), QByteArray("000000"));
    const int lzw = frame + 18 + 256 * 3;
    QCOMPARE(int(uchar(bytes[lzw])), 8); // minimum code size
    // One sub-block, then the block terminator and the trailer.
    const int subBlock = uchar(bytes[lzw + 1]);
    QCOMPARE(bytes.size(), lzw + 2 + subBlock + 2);
    QCOMPARE(bytes.right(2).toHex(), QByteArray("003b"));
    // The codes begin with a clear code (256 in 9 bits).
    QCOMPARE(int(uchar(bytes[lzw + 2])), 0);
    QCOMPARE(int(uchar(bytes[lzw + 3])) & 1, 1);
}

void tst_RecordingPreview::gifDecodesToWhatTheEncoderWrote_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("noise");
    // Smooth gradients with a moving block; noise makes the LZW dictionary
    // fill up and restart many times and the sub-blocks run long.
    QTest::newRow("gradient") << 96 << 64 << false;
    QTest::newRow("noise") << 200 << 150 << true;
    QTest::newRow("odd size") << 37 << 23 << true;
}

void tst_RecordingPreview::gifDecodesToWhatTheEncoderWrote()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, noise);

    const QString file = path(QString("roundtrip-%1.gif").arg(QTest::currentDataTag()).replace(' ', '_'));
    GifWriter gw;
    QVERIFY(gifBegin(&gw, file, width, height));
    QList<QByteArray> written;
    uint32_t seed = 7;
    for (int n = 0; n < 5; ++n) {
        const auto img = makeImage(width, height, [&](int x, int y) -> uint32_t {
            if (x >= n * 6 && x < n * 6 + 12 && y >= 4 && y < 20)
                return 0xffcc00;
            if (noise && (x + y + n) % 3 != 0) {
                seed = seed * 1664525u + 1013904223u;
                return seed >> 8;
            }
            return uint32_t(x * 255 / width) << 16 | uint32_t(y * 255 / height) << 8 | uint32_t(n * 40);
        });
        gifWriteFrame(&gw, img.data(), width, height, 20);
        written << QByteArray(reinterpret_cast<const char *>(gw.oldImage), width * height * 4);
    }
    gifEnd(&gw);

    const DecodedGif gif = decodeGif(file);
    QCOMPARE(gif.error, QString());
    QCOMPARE(gif.frames.size(), written.size());
    for (int n = 0; n < written.size(); ++n) {
        const QImage &img = gif.frames[n];
        QCOMPARE(img.size(), QSize(width, height));
        int mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto *w = reinterpret_cast<const uchar *>(written[n].constData()) + (y * width + x) * 4;
                const QRgb got = img.pixel(x, y);
                if (qRed(got) != w[0] || qGreen(got) != w[1] || qBlue(got) != w[2])
                    ++mismatches;
            }
        QVERIFY2(mismatches == 0, qPrintable(QString("frame %1: %2 pixels differ").arg(n).arg(mismatches)));
    }
    // The first frame has nothing to show through.
    for (int k = 0; k < width * height; ++k)
        QVERIFY(written[0][k * 4 + 3] != 0);
}

void tst_RecordingPreview::unchangedPixelsAreTransparent()
{
    // A screen-like picture of flat colours; then the same picture with one
    // block changed.
    const int w = 160, h = 120;
    auto screen = [](int x, int y) -> uint32_t {
        static const uint32_t colours[] = {0xffffff, 0x202020, 0x3366cc, 0xdddddd, 0x99cc00, 0xcc3333};
        return colours[(x / 20 + y / 15) % 6];
    };
    const auto first = makeImage(w, h, screen);
    const QRect block(40, 30, 24, 18);
    const auto second = makeImage(w, h, [&](int x, int y) {
        return block.contains(x, y) ? 0x00aa88u : screen(x, y);
    });

    GifWriter gw;
    QVERIFY(gifBegin(&gw, path("static.gif"), w, h));
    QList<QByteArray> written;
    for (const auto *img : {&first, &first, &second, &second}) {
        gifWriteFrame(&gw, img->data(), w, h, 20);
        written << QByteArray(reinterpret_cast<const char *>(gw.oldImage), w * h * 4);
    }
    gifEnd(&gw);

    auto index = [&](int n, int x, int y) { return uchar(written[n][(y * w + x) * 4 + 3]); };
    int transparent[4] = {};
    for (int n = 0; n < 4; ++n)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                transparent[n] += index(n, x, y) == 0;
    QCOMPARE(transparent[0], 0);
    QCOMPARE(transparent[1], w * h);               // a still screen
    for (int y = 0; y < h; ++y)                     // only the block is drawn
        for (int x = 0; x < w; ++x)
            QCOMPARE(index(2, x, y) != 0, block.contains(x, y));
    QCOMPARE(transparent[3], w * h);
    QCOMPARE(decodeGif(path("static.gif")).frames.size(), 4);
}

void tst_RecordingPreview::paletteKeepsEntryZeroBlackAndUnused()
{
    // Black in the picture is matched by a palette entry other than 0, so it
    // never turns transparent by accident.
    const int w = 64, h = 32;
    const auto img = makeImage(w, h, [](int x, int y) -> uint32_t {
        return x < 16 ? 0x000000 : uint32_t(x * 4) << 16 | uint32_t(y * 8) << 8 | 0x40;
    });
    GifPalette pal;
    gifMakePalette(img.data(), w, h, 8, true, &pal);
    QCOMPARE(pal.r[0] | pal.g[0] | pal.b[0], 0);
    for (int c = 0; c < 256; c += 17) {
        int best = 0, dist = 1000000;
        gifClosestPaletteColor(&pal, c, 255 - c, c / 2, best, dist);
        QVERIFY(best > 0);
    }
    int best = 0, dist = 1000000;
    gifClosestPaletteColor(&pal, 0, 0, 0, best, dist);
    QVERIFY(best > 0);
    QCOMPARE(dist, 0);
    // Entry 1 is the darkest colour in the picture.
    QCOMPARE(pal.r[1] | pal.g[1] | pal.b[1], 0);
}

void tst_RecordingPreview::gifBytesArePinned_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QByteArray>("sha1");
    // Digests of the file and of every frame's buffer as the encoder wrote
    // them; any change of palette, tie breaking, dithering or transparency
    // shows here. Sizes with fewer pixels than entries leave parts of the
    // palette tree empty; one pixel wide makes a pixel its own lower-left
    // neighbour.
    QTest::newRow("flat colours") << QByteArray("flat colours") << 160 << 90 << 4
                                  << QByteArray("c0fd503ea83324a3cf6c285dcf6f88dd36115087");
    QTest::newRow("noise") << QByteArray("noise") << 128 << 96 << 3
                           << QByteArray("140c0e2f71590b36449373c4d66e8538f8270e35");
    QTest::newRow("greys") << QByteArray("greys") << 100 << 60 << 3
                           << QByteArray("1c748d579971a933071ea60dab339c2c3c5daa68");
    QTest::newRow("bright") << QByteArray("bright") << 64 << 48 << 2
                            << QByteArray("a055299e7ae0b58982762c7b88d778dfdda0c928");
    QTest::newRow("gradient") << QByteArray("gradient") << 80 << 60 << 3
                              << QByteArray("353bc92a407b4ea3ebfb6caf288f9586dfe4660d");
    QTest::newRow("one pixel wide") << QByteArray("noise") << 1 << 600 << 3
                                    << QByteArray("39a8c5fc36672e0549306f98542971e47facc171");
    QTest::newRow("one pixel high") << QByteArray("noise") << 200 << 1 << 2
                                    << QByteArray("2902f0fb35782519f3263951d1bf118148a8f761");
    QTest::newRow("fewer pixels than entries") << QByteArray("gradient") << 7 << 5 << 3
                                               << QByteArray("724b923fd0328877b149612f485f7a2d42a66edf");
}

void tst_RecordingPreview::gifBytesArePinned()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, frames);
    QFETCH(QByteArray, sha1);

    const QString file = path(QString("pinned-%1.gif").arg(QTest::currentDataTag()).replace(' ', '_'));
    GifWriter gw;
    QVERIFY(gifBegin(&gw, file, width, height));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int n = 0; n < frames; ++n) {
        const auto img = makeImage(width, height, [&](int x, int y) { return pinnedPixel(kind, n, x, y); });
        gifWriteFrame(&gw, img.data(), width, height, 20);
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(gw.oldImage), width * height * 4));
    }
    gifEnd(&gw);
    hash.addData(readAll(file));
    QCOMPARE(hash.result().toHex(), sha1);
}

void tst_RecordingPreview::previewSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("preview");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(960, 540);
    QTest::newRow("2560x1440") << QSize(2560, 1440) << QSize(853, 480);
    QTest::newRow("1280x1602") << QSize(1280, 1602) << QSize(426, 534);
    QTest::newRow("2050x1000") << QSize(2050, 1000) << QSize(683, 333);
    QTest::newRow("2049x1601") << QSize(2049, 1601) << QSize(1024, 800);
    QTest::newRow("2048x1600") << QSize(2048, 1600) << QSize(1024, 800);
    QTest::newRow("1001x601") << QSize(1001, 601) << QSize(500, 300);
}

void tst_RecordingPreview::previewSize()
{
    QFETCH(QSize, source);
    QFETCH(QSize, preview);
    QCOMPARE(ffThumbCreator::previewSizeFor(source.width(), source.height()), preview);
    ffThumbCreator tc(nullptr, 15, source.width(), source.height(), AV_PIX_FMT_BGR0);
    QCOMPARE(tc.previewSize(), preview);
}

void tst_RecordingPreview::sixteenFramesAndJpegOfTheFirst()
{
    LogCapture log;
    auto tc = makeWriter(320, 240, "rec.mp4");
    tc->start(QThread::LowPriority);
    QVERIFY(tc->isRunning());

    // Frame 15 of the capture is red, the later ones shades of blue; more
    // frames are offered than the writer takes.
    for (int n = 0; n < 20; ++n) {
        const FramePtr f = n == 0 ? flatFrame(320, 240, 0xc83028)
                                  : makeFrame(320, 240, [n](int x, int) { return uint32_t(x / 2) << 8 | uint32_t(100 + n * 8); });
        tc->passFrameToThumbCreator(f.get());
        // The capture delivers every fifth frame: the first is converted
        // before the second comes.
        if (n == 0)
            QTRY_COMPARE_WITH_TIMEOUT(tc->processedFrames(), 1, 30000);
    }
    QVERIFY(tc->wait(20000));
    QCOMPARE(tc->processedFrames(), 16);
    QVERIFY(log.contains("[TC]: preview is saved with  16  frames to \"rec.mp4.gif\""));
    QVERIFY(log.contains("[TC]: run processed: 0 collected: 1"));

    const QByteArray gif = readAll(path("rec.mp4.gif"));
    QCOMPARE(gif.left(6), QByteArray("GIF89a"));
    QCOMPARE(gif.mid(6, 4).toHex(), QByteArray("a0007800"));
    QCOMPARE(gif.mid(19, 19).toHex(), QByteArray("21ff0b4e45545343415045322e300301000000"));
    QCOMPARE(gif.right(1), QByteArray(";"));
    const DecodedGif decoded = decodeGif(path("rec.mp4.gif"));
    QCOMPARE(decoded.error, QString());
    QCOMPARE(decoded.frames.size(), 16);
    QCOMPARE(frameOffsets(gif).size(), 16);
    QCOMPARE(decoded.frames[0].size(), QSize(160, 120));
    QCOMPARE(decoded.frames[0].pixel(80, 60) & 0xffffff, QRgb(0xc83028));

    QImage jpeg(path("rec.mp4.jpg"));
    QCOMPARE(jpeg.size(), QSize(160, 120));
    const QRgb centre = jpeg.pixel(80, 60);
    QVERIFY2(qAbs(qRed(centre) - 0xc8) < 8 && qAbs(qGreen(centre) - 0x30) < 8 && qAbs(qBlue(centre) - 0x28) < 8,
             qPrintable(QString::number(centre, 16)));
}

void tst_RecordingPreview::noFrameGivesEmptyGifAndNoJpeg()
{
    LogCapture log;
    auto tc = makeWriter(320, 240, "short");
    // Nothing is taken before the thread runs.
    const FramePtr early = flatFrame(320, 240, 0x778899);
    tc->passFrameToThumbCreator(early.get());
    tc->start(QThread::LowPriority);
    QVERIFY(tc->isRunning());

    // A frame of another size is refused with its description.
    const FramePtr odd = flatFrame(100, 80, 0x112233);
    tc->passFrameToThumbCreator(odd.get());
    QVERIFY(log.contains(QString::asprintf("[TC]: frame:%p, data:%p, width:100, height:80",
                                           static_cast<void *>(odd.get()), static_cast<void *>(odd->data[0]))));
    QVERIFY(log.contains("[TC]: sender: none"));

    tc->stopAccepting();
    QVERIFY(tc->wait(5000));
    QCOMPARE(tc->processedFrames(), 0);
    QCOMPARE(readAll(path("short.gif")), emptyGif320x240);
    QVERIFY(!QFile::exists(path("short.jpg")));
    QVERIFY(log.contains("[TC]: preview is saved with  0  frames to \"short.gif\""));

    // Once finished, frames are no longer taken.
    const FramePtr late = flatFrame(320, 240, 0x445566);
    tc->passFrameToThumbCreator(late.get());
    QCOMPARE(tc->processedFrames(), 0);
}

void tst_RecordingPreview::stopBeforeTheThreadRuns()
{
    // The owner may end the writer before its thread got to run at all; the
    // thread must not wait for frames that will never come.
    auto tc = makeWriter(320, 240, "early");
    {
        // As the screen worker ends it.
        QMutexLocker locker(&tc->mutex);
        tc->accepting = false;
        tc->waitCondition.wakeAll();
    }
    tc->start(QThread::LowPriority);
    QVERIFY(tc->wait(5000));
    QCOMPARE(readAll(path("early.gif")), emptyGif320x240);
}

void tst_RecordingPreview::destroyedWhileWaiting()
{
    LogCapture log;
    auto tc = makeWriter(320, 240, "dtor");
    tc->start(QThread::LowPriority);
    QVERIFY(tc->isRunning());
    tc.reset();
    QCOMPARE(log.lines().first(), QString("[TC]: ~ffThumbCreator  destroying..."));
    QVERIFY(log.contains("[TC]: preview is saved with  0  frames to \"dtor.gif\""));
    QCOMPARE(readAll(path("dtor.gif")), emptyGif320x240);
}

void tst_RecordingPreview::jpegOfTheFirstWhenTwoFramesWaitAtItsConversion()
{
    auto tc = makeWriter(320, 240, "two");
    tc->start(QThread::LowPriority);
    QVERIFY(tc->isRunning());
    {
        // Both frames arrive before the writer gets to convert the first.
        QMutexLocker locker(&tc->mutex); // as passFrameToThumbCreator does
        const FramePtr a = flatFrame(320, 240, 0x102030);
        const FramePtr b = flatFrame(320, 240, 0x405060);
        tc->frames[0] = av_frame_clone(a.get());
        tc->frames[1] = av_frame_clone(b.get());
        tc->collected = 2;
        tc->waitCondition.wakeAll();
    }
    tc->stopAccepting();
    QVERIFY(tc->wait(5000));
    QCOMPARE(tc->processedFrames(), 2);
    QCOMPARE(decodeGif(path("two.gif")).frames.size(), 2);
    // The JPEG shows the first frame, not the second.
    const QImage jpeg(path("two.jpg"));
    QCOMPARE(jpeg.size(), QSize(160, 120));
    const QColor c = jpeg.pixelColor(80, 60);
    QVERIFY2(qAbs(c.red() - 0x10) <= 6 && qAbs(c.green() - 0x20) <= 6 && qAbs(c.blue() - 0x30) <= 6,
             qPrintable(c.name()));
}

void tst_RecordingPreview::sizeLimitEndsTheGif()
{
    // Noise at 1024 x 800 gives GIF frames of about a megabyte: the writer
    // stops after the frame that passes the limit and drops the rest.
    LogCapture log;
    const int w = 2048, h = 1600;
    auto tc = makeWriter(w, h, "big");
    tc->start(QThread::LowPriority);
    QVERIFY(tc->isRunning());
    uint32_t seed = 99;
    std::vector<FramePtr> noise;
    for (int i = 0; i < 3; ++i)
        noise.push_back(makeFrame(w, h, [&](int, int) { return (seed = seed * 1664525u + 1013904223u) >> 8; }));
    for (int n = 0; n < 16; ++n) {
        tc->passFrameToThumbCreator(noise[size_t(n % 3)].get());
        if (n == 0)
            QTRY_COMPARE_WITH_TIMEOUT(tc->processedFrames(), 1, 30000);
    }
    QVERIFY(tc->wait(60000));

    const int processed = tc->processedFrames();
    QVERIFY2(processed >= 1 && processed < 16, qPrintable(QString::number(processed)));
    const QByteArray gif = readAll(path("big.gif"));
    QVERIFY(gif.size() > ffThumbCreator::gifSizeLimit);
    QCOMPARE(gif.right(1), QByteArray(";"));
    const DecodedGif decoded = decodeGif(path("big.gif"));
    QCOMPARE(decoded.frames.size(), processed);
    // Without its last frame the GIF was still within the limit.
    const QList<int> offsets = frameOffsets(gif);
    QCOMPARE(offsets.size(), processed);
    QVERIFY(offsets.last() <= ffThumbCreator::gifSizeLimit);
    QVERIFY(log.contains(QString("[TC]: preview is saved with  %1  frames to \"big.gif\"").arg(processed)));
    QVERIFY(QFile::exists(path("big.jpg")));
}

void tst_RecordingPreview::unwritableFolder()
{
    LogCapture log;
    auto tc = makeWriter(320, 240, "x", AV_PIX_FMT_BGR0, path("missing-folder"));
    tc->start(QThread::LowPriority);
    QVERIFY(tc->isRunning());
    const FramePtr f = flatFrame(320, 240, 0x808080);
    tc->passFrameToThumbCreator(f.get());
    QTRY_COMPARE_WITH_TIMEOUT(tc->processedFrames(), 1, 30000);
    tc->passFrameToThumbCreator(f.get());
    tc->stopAccepting();
    QVERIFY(tc->wait(5000));
    // The frames are still taken and converted; only the files are missing.
    QCOMPARE(tc->processedFrames(), 2);
    QVERIFY(log.contains("[TC]: image.save() error!"));
    QVERIFY(log.contains("[TC]: preview is saved with  2  frames to \"x.gif\""));
    QVERIFY(!QFile::exists(path("missing-folder")));
}

void tst_RecordingPreview::decodedRecordingFrames()
{
    // Frames as a decoder delivers them (yuv420p from an H.264 recording),
    // handed over like the capture does: frames 15, 20, ..., 90.
    TestMediaOptions options;
    options.frames = 100;
    options.width = 640;
    options.height = 360;
    options.audio = false;
    const QString clip = path("clip.mp4");
    QCOMPARE(writeFragmentedMp4(clip, options), QString());

    AVFormatContext *ic = nullptr;
    QVERIFY(avformat_open_input(&ic, QFile::encodeName(clip).constData(), nullptr, nullptr) >= 0);
    avformat_find_stream_info(ic, nullptr);
    LogCapture log;
    int count = 0;
    const auto tc = previewOf(ic, "clip.mp4", INT_MAX, [](int n) { return n >= 15 && n <= 90 && n % 5 == 0; }, &count);
    QVERIFY(tc);
    QCOMPARE(count, 100);
    QCOMPARE(tc->processedFrames(), 16);
    const DecodedGif gif = decodeGif(path("clip.mp4.gif"));
    QCOMPARE(gif.error, QString());
    QCOMPARE(gif.frames.size(), 16);
    QCOMPARE(gif.frames[0].size(), QSize(320, 180));
    QCOMPARE(QImage(path("clip.mp4.jpg")).size(), QSize(320, 180));
    QVERIFY(log.contains("[TC]: preview is saved with  16  frames to \"clip.mp4.gif\""));
    QVERIFY(log.linesStartingWith("[TC]: frame:").isEmpty());
}

void tst_RecordingPreview::screenFrames()
{
    // The whole 1920 x 1080 screen of the test display, grabbed as the
    // capture does: sixteen frames give a 960 x 540 preview.
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        QSKIP("no display");
    avdevice_register_all();
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "video_size", "1920x1080", 0);
    av_dict_set(&opts, "framerate", "25", 0);
    AVFormatContext *ic = nullptr;
    const int opened = avformat_open_input(&ic, display.constData(), av_find_input_format("x11grab"), &opts);
    av_dict_free(&opts);
    QVERIFY(opened >= 0);
    int count = 0;
    const auto tc = previewOf(ic, "screen.mp4", 16, [](int) { return true; }, &count);
    QVERIFY(tc);
    QCOMPARE(tc->processedFrames(), 16);
    const QByteArray gif = readAll(path("screen.mp4.gif"));
    QVERIFY(gif.size() <= ffThumbCreator::gifSizeLimit);
    const DecodedGif decoded = decodeGif(path("screen.mp4.gif"));
    QCOMPARE(decoded.error, QString());
    QCOMPARE(decoded.frames.size(), 16);
    QCOMPARE(decoded.frames[0].size(), QSize(960, 540));
    QCOMPARE(QImage(path("screen.mp4.jpg")).size(), QSize(960, 540));
}

void tst_RecordingPreview::previewIsTheBicubicRgbaPicture_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("source");
    // The capture's format; a decoder's; one with its own alpha. Odd preview
    // widths take other paths through the scaler than even ones.
    QTest::newRow("bgr0") << int(AV_PIX_FMT_BGR0) << QSize(480, 270);
    QTest::newRow("bgr0 odd preview width") << int(AV_PIX_FMT_BGR0) << QSize(322, 202);
    QTest::newRow("yuv420p") << int(AV_PIX_FMT_YUV420P) << QSize(320, 180);
    QTest::newRow("bgra with alpha") << int(AV_PIX_FMT_BGRA) << QSize(322, 202);
}

void tst_RecordingPreview::previewIsTheBicubicRgbaPicture()
{
    // The writer's GIF and JPEG hold, byte for byte, what the bicubic
    // scaling of each frame to RGBA gives through the same encoders.
    QFETCH(int, format);
    QFETCH(QSize, source);
    const int w = source.width(), h = source.height();
    const QSize preview = ffThumbCreator::previewSizeFor(w, h);

    std::vector<FramePtr> frames;
    for (int n = 0; n < 4; ++n) {
        const FramePtr bgr0 = makeFrame(w, h, [n](int x, int y) {
            return pinnedPixel(n % 2 ? "noise" : "gradient", n, x + 3 * n, y);
        });
        FramePtr f(av_frame_alloc());
        f->format = format;
        f->width = w;
        f->height = h;
        QVERIFY(av_frame_get_buffer(f.get(), 0) >= 0);
        SwsContext *conv = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AVPixelFormat(format), SWS_POINT,
                                          nullptr, nullptr, nullptr);
        QVERIFY(conv);
        sws_scale(conv, bgr0->data, bgr0->linesize, 0, h, f->data, f->linesize);
        sws_freeContext(conv);
        if (format == AV_PIX_FMT_BGRA)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    f->data[0][y * f->linesize[0] + x * 4 + 3] = uint8_t(x * 5 + y * 3 + n * 40);
        frames.push_back(std::move(f));
    }

    const QString name = QString("pinned-%1").arg(QTest::currentDataTag()).replace(' ', '_');
    QByteArray expectedJpeg;
    {
        SwsContext *scaler = sws_getContext(w, h, AVPixelFormat(format), preview.width(), preview.height(),
                                            AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        QVERIFY(scaler);
        int lines[4] = {};
        av_image_fill_linesizes(lines, AV_PIX_FMT_RGBA, preview.width());
        QImage image(preview, QImage::Format_RGBA8888);
        GifWriter gw;
        QVERIFY(gifBegin(&gw, path(name + "-expected.gif"), preview.width(), preview.height()));
        for (const FramePtr &f : frames) {
            uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
            sws_scale(scaler, f->data, f->linesize, 0, h, dst, lines);
            if (expectedJpeg.isEmpty()) {
                QBuffer buffer(&expectedJpeg);
                buffer.open(QIODevice::WriteOnly);
                QVERIFY(image.save(&buffer, "jpg", -1));
            }
            gifWriteFrame(&gw, image.constBits(), preview.width(), preview.height(), 20);
        }
        gifEnd(&gw);
        sws_freeContext(scaler);
    }

    auto tc = makeWriter(w, h, name, format);
    tc->start(QThread::LowPriority);
    for (size_t n = 0; n < frames.size(); ++n) {
        tc->passFrameToThumbCreator(frames[n].get());
        QTRY_COMPARE_WITH_TIMEOUT(tc->processedFrames(), int(n + 1), 30000);
    }
    tc->stopAccepting();
    QVERIFY(tc->wait(20000));
    QCOMPARE(tc->processedFrames(), 4);
    const QByteArray gif = readAll(path(name + ".gif"));
    QVERIFY(!gif.isEmpty());
    QVERIFY(gif == readAll(path(name + "-expected.gif")));
    QVERIFY(readAll(path(name + ".jpg")) == expectedJpeg);
}

QTEST_GUILESS_MAIN(tst_RecordingPreview)
#include "tst_recordingpreview.moc"
