#pragma once
// Helpers shared by the screen-capture and encoder tests: pointer control
// with xdotool, a window painted in one colour, and a frame collector.
#include <QColor>
#include <QList>
#include <QObject>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QStringList>

extern "C" {
#include <libavutil/frame.h>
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
