#pragma once
// Helpers shared by the screen-capture and encoder tests: pointer control
// with xdotool, a window painted in one colour, and a frame collector.
// The tests that look at the screen work in its lower left part, away from
// centred windows and the tray, and hold the CTest lock "x11_pointer".
#include <QColor>
#include <QList>
#include <QObject>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QStringList>

#include "recording/ffmpegvideocap.h"
#include "recording/mediaparams.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// What the screen capture reports for a rectangle of the X server.
inline VideoParams capturedParams(int w, int h, AVRational timeBase = {1, 25}, AVRational aspect = {0, 1})
{
    VideoParams p;
    p.width = w;
    p.height = h;
    p.time_base = timeBase;
    p.frame_rate = {25, 1};
    p.sample_aspect_ratio = aspect;
    p.pix_fmt = AV_PIX_FMT_BGR0;
    return p;
}

// Opens the capture of a rectangle of the test world's screen.
inline int openCapture(ffmpegVideoCap &cap, const QRect &r, bool highlight = false)
{
    cap.x = r.x();
    cap.y = r.y();
    cap.width = r.width();
    cap.height = r.height();
    cap.clickHighlight = highlight;
    return cap.open_input_device("desktop");
}

// Log lines without those of the preview writer, a neighbour stubbed here.
inline QStringList ownLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        if (!l.startsWith(QLatin1String("[TC]")))
            out << l;
    return out;
}

inline bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

class ColourWindow : public QRasterWindow
{
public:
    ColourWindow(const QRect &geometry, const QColor &colour)
        : m_colour(colour)
    {
        setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(QPoint(0, 0), size()), m_colour);
    }

private:
    QColor m_colour;
};

// Receives frames or packets the way the recorder's workers do: queued, and
// owning what arrives.
class FrameCollector : public QObject
{
    Q_OBJECT
public:
    ~FrameCollector() override { clear(); }
    void clear()
    {
        for (AVFrame *f : frames)
            av_frame_free(&f);
        frames.clear();
    }
    QList<AVFrame *> frames;
    QList<int> streamIndexes;

public slots:
    void take(void *frame, int streamIndex)
    {
        frames << static_cast<AVFrame *>(frame);
        streamIndexes << streamIndex;
    }
};

extern "C" {
#include <libavcodec/packet.h>
}

class PacketCollector : public QObject
{
    Q_OBJECT
public:
    ~PacketCollector() override
    {
        for (AVPacket *p : packets)
            av_packet_free(&p);
    }
    QList<AVPacket *> packets;

public slots:
    void take(void *packet) { packets << static_cast<AVPacket *>(packet); }
};
