// The video encoder's rules as tables: output size, bit rate, quantisers,
// presets, encoder options, graph text, encoder choice and its fallbacks.
#include <QtTest>

#include "recording/ffmpegmux.h"
#include "recording/ffmpegvideoenc.h"
#include "tests/fixtures/logcapture.h"
#include "videotestsupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace {
// Builds captured parameters with a microsecond time base and square pixels; graphText expects
// both to appear verbatim in the buffer source as time_base=1/1000000 and pixel_aspect=1/1.
VideoParams captured(int w, int h)
{
    return capturedParams(w, h, {1, 1000000}, {1, 1});
}
} // namespace

class TestVideoEncRules : public QObject
{
    Q_OBJECT
private slots:
    void outputSize_data();
    void outputSize();
    void bitRate_data();
    void bitRate();
    void quality_data();
    void quality();
    void encoderOptions_data();
    void encoderOptions();
    void graphText();
    void encoderChoice_data();
    void encoderChoice();
    void contextSettings_data();
    void contextSettings();
};

// The 1365x1000 row needs two steps: fitting the width to 1280 leaves the height at about 937,
// which is still above 800, so the height step gives 800 high and 1092 wide (1365×800/1000). In
// the 1366x768 row the fitted height is 719, which is made even to 718.
void TestVideoEncRules::outputSize_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("maxW");
    QTest::addColumn<int>("maxH");
    QTest::addColumn<int>("outW");
    QTest::addColumn<int>("outH");
    QTest::newRow("2560x1440 SD") << 2560 << 1440 << 1280 << 800 << 1280 << 720;
    QTest::newRow("1365x1000 SD: width then height step") << 1365 << 1000 << 1280 << 800 << 1092 << 800;
    QTest::newRow("1001x601 HD: made even only") << 1001 << 601 << 1920 << 1200 << 1000 << 600;
    QTest::newRow("2560x1600 HD") << 2560 << 1600 << 1920 << 1200 << 1920 << 1200;
    QTest::newRow("2560x1600 SD") << 2560 << 1600 << 1280 << 800 << 1280 << 800;
    QTest::newRow("1366x768 SD: 719 made even") << 1366 << 768 << 1280 << 800 << 1280 << 718;
    QTest::newRow("3840x2160 4K unchanged") << 3840 << 2160 << 3840 << 2400 << 3840 << 2160;
}

// Besides the size, every output is checked for the same fixed format: a 1/12800 time base,
// yuv420p, 25 frames per second and square pixels, whatever the input's time base.
void TestVideoEncRules::outputSize()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, maxW);
    QFETCH(int, maxH);
    QFETCH(int, outW);
    QFETCH(int, outH);
    const VideoParams out = ffmpegMux::outputVideoParams(captured(w, h), maxW, maxH);
    QCOMPARE(out.width, outW);
    QCOMPARE(out.height, outH);
    QCOMPARE(out.time_base.num, 1);
    QCOMPARE(out.time_base.den, 12800);
    QCOMPARE(out.pix_fmt, int(AV_PIX_FMT_YUV420P));
    QCOMPARE(out.frame_rate.num, 25);
    QCOMPARE(out.sample_aspect_ratio.num, 1);
}

// The rows equal the factor times the square root of the pixel count. For example, 1920×1080 has a
// root of 1440, and 1440×2100 = 3024000. For 1000x600 the root is about 774.597, and ×2100 gives
// 1626653.1, which becomes 1626653.
void TestVideoEncRules::bitRate_data()
{
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<qint64>("bitRate");
    QTest::newRow("HD 1920x1080") << 2100 << 1920 << 1080 << qint64(3024000);
    QTest::newRow("SD 1280x720") << 1100 << 1280 << 720 << qint64(1056000);
    QTest::newRow("4K 3840x2160") << 3200 << 3840 << 2160 << qint64(9216000);
    // A size whose root is not whole: truncated after the multiplication.
    QTest::newRow("HD 1000x600") << 2100 << 1000 << 600 << qint64(1626653);
}

void TestVideoEncRules::bitRate()
{
    QFETCH(int, factor);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(qint64, bitRate);
    QCOMPARE(qint64(ffmpegVideoEnc::bitRateFor(factor, w, h)), bitRate);
}

// The table fixes the preset bands: 1 to 9 give ultrafast, -1 to 29 give veryfast, 30 to 74 give
// fast, and 75 and above give medium. It also fixes the clamp: values below -1 become 40, values
// above 100 become 100, and -1 passes through unchanged.
void TestVideoEncRules::quality_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("clamped");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("qmin");
    QTest::addColumn<int>("qmax");
    // qmin/qmax -1: the x264-family defaults (10/51) stay.
    QTest::newRow("-5 -> 40") << -5 << 40 << "fast" << 30 << 51;
    QTest::newRow("-1 (SD)") << -1 << -1 << "veryfast" << -1 << -1;
    QTest::newRow("0") << 0 << 0 << "veryfast" << -1 << -1;
    QTest::newRow("1") << 1 << 1 << "ultrafast" << 46 << 51;
    QTest::newRow("9") << 9 << 9 << "ultrafast" << 43 << 51;
    QTest::newRow("10") << 10 << 10 << "veryfast" << 42 << 51;
    QTest::newRow("29") << 29 << 29 << "veryfast" << 35 << 51;
    QTest::newRow("30") << 30 << 30 << "fast" << 34 << 51;
    QTest::newRow("40") << 40 << 40 << "fast" << 30 << 51;
    QTest::newRow("74") << 74 << 74 << "fast" << 16 << 41;
    QTest::newRow("75") << 75 << 75 << "medium" << 16 << 41;
    QTest::newRow("100") << 100 << 100 << "medium" << 10 << 30;
    QTest::newRow("150 -> 100") << 150 << 100 << "medium" << 10 << 30;
}

// The quantiser range is checked only where the row gives one. For -1 and 0 the row pins just the
// clamp and the preset.
void TestVideoEncRules::quality()
{
    QFETCH(int, quality);
    QFETCH(int, clamped);
    QFETCH(QString, preset);
    QFETCH(int, qmin);
    QFETCH(int, qmax);
    const int q = ffmpegVideoEnc::clampQuality(quality);
    QCOMPARE(q, clamped);
    QCOMPARE(ffmpegVideoEnc::presetForQuality(q), preset);
    if (qmin >= 0) {
        int lo = 0, hi = 0;
        ffmpegVideoEnc::quantiserRange(q, &lo, &hi);
        QCOMPARE(lo, qmin);
        QCOMPARE(hi, qmax);
    }
}

// The hardware flag changes only the h264_mf rows, adding hw_encoding=1 and switching coder from 0
// to 1; the libx264 q80 row passes true and gets the same options as without it. For libopenh264
// the profile moves from constrained_baseline (q5) to main (SD, q80) to high (q81 and up), and a
// qp appears only for a given quality. An unlisted encoder gets no options.
void TestVideoEncRules::encoderOptions_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("hardware");
    QTest::addColumn<QString>("options");
    QTest::newRow("libx264 SD") << "libx264" << -1 << false
        << "rc-lookahead=40 chromaoffset=0 x264-params=weightp=2 vprofile=main profile=main preset=veryfast pixel_format=yuv420p";
    QTest::newRow("libx264 q5") << "libx264" << 5 << false
        << "rc-lookahead=40 chromaoffset=0 x264-params=weightp=2 vprofile=main profile=main preset=ultrafast pixel_format=yuv420p";
    QTest::newRow("libx264 q80") << "libx264" << 80 << true
        << "rc-lookahead=40 chromaoffset=0 x264-params=weightp=2 vprofile=main profile=main preset=medium pixel_format=yuv420p";
    QTest::newRow("h264_mf q60 hw") << "h264_mf" << 60 << true
        << "rate_control=quality scenario=archive quality=60 hw_encoding=1 level=30 coder=1";
    QTest::newRow("h264_mf q50") << "h264_mf" << 50 << false
        << "rate_control=quality scenario=archive quality=50 level=30 coder=0";
    QTest::newRow("h264_mf SD") << "h264_mf" << -1 << false
        << "rate_control=quality scenario=archive quality=-1 level=30 coder=0";
    QTest::newRow("libopenh264 SD") << "libopenh264" << -1 << false
        << "loopfilter=0 profile=main allow_skip_frames=1 coder=cavlc rc_mode=quality rc=vbr";
    QTest::newRow("libopenh264 q5") << "libopenh264" << 5 << false
        << "loopfilter=0 profile=constrained_baseline allow_skip_frames=1 coder=cavlc rc_mode=quality rc=vbr qp=49";
    QTest::newRow("libopenh264 q80") << "libopenh264" << 80 << false
        << "loopfilter=0 profile=main allow_skip_frames=1 coder=cavlc rc_mode=quality rc=vbr qp=11";
    QTest::newRow("libopenh264 q81") << "libopenh264" << 81 << false
        << "loopfilter=0 profile=high allow_skip_frames=1 coder=cavlc rc_mode=quality rc=vbr qp=10";
    QTest::newRow("libopenh264 q100") << "libopenh264" << 100 << false
        << "loopfilter=0 profile=high allow_skip_frames=1 coder=cavlc rc_mode=quality rc=vbr qp=0";
    QTest::newRow("other encoder") << "h264_vaapi" << 50 << true << "";
}

// Each pair is joined as key=value and the pairs are joined with spaces. The single string
// comparison therefore checks the order and the count of options as well as their values.
void TestVideoEncRules::encoderOptions()
{
    QFETCH(QString, encoder);
    QFETCH(int, quality);
    QFETCH(bool, hardware);
    QFETCH(QString, options);
    QStringList got;
    for (const auto &kv : ffmpegVideoEnc::encoderOptions(encoder, quality, hardware))
        got << QString::fromUtf8(kv.first + '=' + kv.second);
    QCOMPARE(got.join(QLatin1Char(' ')), options);
}

// The sink names follow libavfilter's Parsed_<filter>_<index> naming. In the plain chain, buffer,
// fifo, setpts, scale, format and settb take indices 0 to 5, so buffersink is 6. The highlight
// chain inserts drawcircle after setpts, which pushes buffersink to 7.
void TestVideoEncRules::graphText()
{
    const VideoParams in = captured(1366, 768);
    const VideoParams out = ffmpegMux::outputVideoParams(in, 1280, 800);
    QCOMPARE(ffmpegVideoEnc::filterGraphText(in, out, false),
             QStringLiteral("buffer=width=1366:height=768:pix_fmt=bgr0:time_base=1/1000000:pixel_aspect=1/1:"
                            "frame_rate=25/1,fifo,setpts=PTS-STARTPTS,scale=width=1280:height=718,"
                            "format=yuv420p,settb=expr=1/12800,buffersink"));
    QCOMPARE(ffmpegVideoEnc::filterGraphText(in, out, true),
             QStringLiteral("buffer=width=1366:height=768:pix_fmt=bgr0:time_base=1/1000000:pixel_aspect=1/1:"
                            "frame_rate=25/1,fifo,setpts=PTS-STARTPTS,"
                            "drawcircle=circle_source=side_data_detection_bboxes:t=fill:c=yellow@0.5,"
                            "scale=width=1280:height=718,format=yuv420p,settb=expr=1/12800,buffersink"));
    QCOMPARE(ffmpegVideoEnc::sinkName(false), QStringLiteral("Parsed_buffersink_6"));
    QCOMPARE(ffmpegVideoEnc::sinkName(true), QStringLiteral("Parsed_buffersink_7"));

    // Both graphs build here, the highlight one with its own circle stage in place.
    for (bool highlight : {false, true}) {
        // Each pass uses a fresh encoder so that init_video_filters reads that pass's
        // clickHighlight. The logged graph string shows that the graph actually built is exactly
        // the text filterGraphText returns.
        ffmpegVideoEnc enc;
        enc.clickHighlight = highlight;
        LogCapture log;
        QCOMPARE(enc.init_video_filters(in, out), 0);
        QVERIFY(log.contains(QStringLiteral("[VENC]: graph string:  \"%1\"")
                                 .arg(ffmpegVideoEnc::filterGraphText(in, out, highlight))));
    }
}

// The fallback rows expect a preferred encoder that cannot be found to be logged first, followed
// by tries in a fixed order (h264_mf, libopenh264, libx264). Here the chain ends at libx264. An
// empty name goes straight to libx264 with no chain.
void TestVideoEncRules::encoderChoice_data()
{
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("logLines");
    QTest::newRow("empty means libx264") << "" << "libx264"
        << QStringList{"[VENC]: init_video_codec preferVideoCodec: \"\" quality:  -1"};
    QTest::newRow("libx264") << "libx264" << "libx264"
        << QStringList{"[VENC]: init_video_codec preferVideoCodec: \"libx264\" quality:  -1"};
    const QStringList chain{
        "[VENC]: init_video_codec Trying h264_mf",
        "[VENC]: init_video_codec Trying libopenh264",
        "[VENC]: init_video_codec Trying libx264",
        "[VENC]: init_video_codec Using another encoder instead:  \"libx264\" \"(libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)\""};
    QTest::newRow("h264_mf falls through") << "h264_mf" << "libx264"
        << (QStringList{"[VENC]: init_video_codec preferVideoCodec: \"h264_mf\" quality:  -1",
                        "[VENC]: init_video_codec Necessary encoder  \"h264_mf\"  - is not found"} + chain);
    QTest::newRow("unknown name") << "no_such_encoder" << "libx264"
        << (QStringList{"[VENC]: init_video_codec preferVideoCodec: \"no_such_encoder\" quality:  -1",
                        "[VENC]: init_video_codec Necessary encoder  \"no_such_encoder\"  - is not found"} + chain);
}

// Only the first logLines.size() of the encoder's own lines are compared, so any lines logged
// after the choice do not affect the result. The size check first reports all lines if there are
// too few.
void TestVideoEncRules::encoderChoice()
{
    QFETCH(QString, preferred);
    QFETCH(QString, chosen);
    QFETCH(QStringList, logLines);
    ffmpegVideoEnc enc;
    VideoParams out = ffmpegMux::outputVideoParams(captured(1280, 720), 1280, 800);
    LogCapture log;
    QCOMPARE(enc.init_video_codec(preferred, out, -1, false), 1);
    QCOMPARE(enc.encoderName(), chosen);
    const QStringList lines = ownLines(log.lines());
    QVERIFY2(lines.size() >= logLines.size(), qPrintable(lines.join('\n')));
    QCOMPARE(lines.mid(0, logLines.size()), logLines);
}

// The rate-control columns derive from the bit rate. The tolerance is 0.3 of it (3024000 →
// 907200), the buffer is 1.6 times it (4838400) and the maximum rate is 1.3 times it (3931200);
// the SD row scales the same way from 1056000. The SD row's qmin/qmax of 10/51 are the defaults
// that quality -1 leaves.
void TestVideoEncRules::contextSettings_data()
{
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("quality");
    QTest::addColumn<qint64>("bitRate");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<qint64>("maxRate");
    QTest::addColumn<int>("qmin");
    QTest::addColumn<int>("qmax");
    QTest::addColumn<int>("maxQDiff");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("HD q75") << 2100 << 1920 << 1080 << 75 << qint64(3024000) << 907200 << 4838400
                            << qint64(3931200) << 16 << 41 << 5
                            << "[VENC]: pixel format:  yuv420p , bitrate= 3024000 , WxH: 1920 x 1080";
    QTest::newRow("SD") << 1100 << 1280 << 720 << -1 << qint64(1056000) << 316800 << 1689600 << qint64(1372800)
                        << 10 << 51 << 10 << "[VENC]: pixel format:  yuv420p , bitrate= 1056000 , WxH: 1280 x 720";
}

// Beyond the rate control, every context must have the Main profile, no B-frames, a GOP of 100
// with a minimum key interval of 25, one reference frame, the 1/12800 time base and 25 fps. The
// thread count is only bounded to between 1 and 8.
void TestVideoEncRules::contextSettings()
{
    QFETCH(int, factor);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, quality);
    QFETCH(qint64, bitRate);
    QFETCH(int, tolerance);
    QFETCH(int, bufferSize);
    QFETCH(qint64, maxRate);
    QFETCH(int, qmin);
    QFETCH(int, qmax);
    QFETCH(int, maxQDiff);
    QFETCH(QString, lastLine);
    ffmpegVideoEnc enc;
    enc.bitRateFactor = factor;
    // The 3840x2400 limit leaves both row sizes unscaled, so the bit rate is computed on the
    // stated width and height.
    VideoParams out = ffmpegMux::outputVideoParams(captured(w, h), 3840, 2400);
    LogCapture log;
    QCOMPARE(enc.init_video_codec(QString(), out, quality, false), 1);
    const AVCodecContext *c = enc.codecContext();
    QVERIFY(c);
    QCOMPARE(qint64(c->bit_rate), bitRate);
    QCOMPARE(c->bit_rate_tolerance, tolerance);
    QCOMPARE(c->rc_buffer_size, bufferSize);
    QCOMPARE(qint64(c->rc_max_rate), maxRate);
    QCOMPARE(c->qmin, qmin);
    QCOMPARE(c->qmax, qmax);
    QCOMPARE(c->max_qdiff, maxQDiff);
    QCOMPARE(c->profile, FF_PROFILE_H264_MAIN);
    QCOMPARE(c->max_b_frames, 0);
    QCOMPARE(c->gop_size, 100);
    QCOMPARE(c->keyint_min, 25);
    QCOMPARE(c->refs, 1);
    QCOMPARE(c->time_base.den, 12800);
    QCOMPARE(c->framerate.num, 25);
    QVERIFY(c->thread_count >= 1 && c->thread_count <= 8);
    QCOMPARE(ownLines(log.lines()).last(), lastLine);
    // The qmin/qmax log line is expected only for a positive quality. With -1 the context keeps
    // the defaults and nothing is logged for it.
    if (quality >= 1)
        QVERIFY(log.contains(QStringLiteral("[VENC]: Setting H264 qmin/qmax to %1 / %2 for quality %3")
                                 .arg(qmin).arg(qmax).arg(quality)));
}

// No window is shown in these tests, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestVideoEncRules)
#include "tst_videoencrules.moc"
