/*
 * Fills one video frame with vertical colour bands and hands it to a video sink. Each pixel takes
 * the band its column falls in; the YUV layouts get their values from toYuv(), and the subsampled
 * ones take chroma from the top-left pixel of each 2×2 block.
 */
#include "tests/qml/harness/videofeed.h"

#include <QColor>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

namespace {

struct Yuv {
    int y, u, v;
};

// BT.601, video range.
Yuv toYuv(const QColor &c)
{
    // White (1, 1, 1) gives Y 235, U 128, V 128; black gives 16, 128, 128.
    const double r = c.redF(), g = c.greenF(), b = c.blueF();
    return {int(std::lround(16 + 65.481 * r + 128.553 * g + 24.966 * b)),
            int(std::lround(128 - 37.797 * r - 74.203 * g + 112.0 * b)),
            int(std::lround(128 + 112.0 * r - 93.786 * g - 18.214 * b))};
}

} // namespace

bool VideoFeed::send(QObject *target, const QString &layout, int width, int height,
                     const QVariantList &bands) const
{
    auto *sink = qobject_cast<QVideoSink *>(target);
    // Even sizes keep every 2×2 chroma block and every YUYV pixel pair complete.
    if (!sink || bands.isEmpty() || width % 2 || height % 2)
        return false;
    QVideoFrameFormat::PixelFormat format;
    if (layout == QLatin1String("BGRA8888"))
        format = QVideoFrameFormat::Format_BGRA8888;
    else if (layout == QLatin1String("NV12"))
        format = QVideoFrameFormat::Format_NV12;
    else if (layout == QLatin1String("YUYV"))
        format = QVideoFrameFormat::Format_YUYV;
    else if (layout == QLatin1String("YUV420P"))
        format = QVideoFrameFormat::Format_YUV420P;
    else
        return false;

    const auto colourAt = [&](int x) {
        // Band index is column times band count over width: with 640 columns and 3 bands, column
        // 213 gives 0, 214 gives 1 and 639 gives 2; the min keeps the index inside the list.
        return QColor(bands.at(std::min<qsizetype>(qsizetype(x) * bands.size() / width, bands.size() - 1)).toString());
    };
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), format));
    // Nothing is sent when the frame cannot be mapped for writing.
    if (!frame.map(QVideoFrame::WriteOnly))
        return false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor c = colourAt(x);
            const Yuv yuv = toYuv(c);
            switch (format) {
            case QVideoFrameFormat::Format_BGRA8888: {
                uchar *p = frame.bits(0) + y * frame.bytesPerLine(0) + 4 * x;
                p[0] = uchar(c.blue());
                p[1] = uchar(c.green());
                p[2] = uchar(c.red());
                p[3] = 255;
                break;
            }
            case QVideoFrameFormat::Format_YUYV: {
                uchar *p = frame.bits(0) + y * frame.bytesPerLine(0) + 2 * x;
                p[0] = uchar(yuv.y);
                // Bytes run Y0 U Y1 V, so an even column carries U after its Y and an odd one
                // carries V.
                p[1] = uchar(x % 2 ? yuv.v : yuv.u);
                break;
            }
            case QVideoFrameFormat::Format_NV12:
                frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(yuv.y);
                if (x % 2 == 0 && y % 2 == 0) {
                    // Interleaved UV plane with one row per two luma rows; at an even x the U,V
                    // pair starts at byte x.
                    uchar *p = frame.bits(1) + y / 2 * frame.bytesPerLine(1) + x;
                    p[0] = uchar(yuv.u);
                    p[1] = uchar(yuv.v);
                }
                break;
            default: // YUV420P
                frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(yuv.y);
                if (x % 2 == 0 && y % 2 == 0) {
                    // Separate U and V planes, each with one byte per 2×2 block at half the column
                    // and row.
                    frame.bits(1)[y / 2 * frame.bytesPerLine(1) + x / 2] = uchar(yuv.u);
                    frame.bits(2)[y / 2 * frame.bytesPerLine(2) + x / 2] = uchar(yuv.v);
                }
                break;
            }
        }
    }
    // Unmapped before the sink is given the frame.
    frame.unmap();
    sink->setVideoFrame(frame);
    return true;
}
