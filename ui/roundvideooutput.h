#pragma once
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QVideoFrame>
#include <QVideoSink>

struct SwsContext;

// A video output that fills the item with the video (aspect kept, the
// overflow cropped), mirrored on request, and cut to the inscribed disk when
// `round`. Each new frame is converted and scaled once, straight to the
// pixels the item shows, and handed to the scene graph as one picture; so it
// draws with every scene graph backend, the software one included (the
// multimedia module's own output and masks need shaders).
class RoundVideoOutput : public QQuickItem
{
    Q_OBJECT
    // Where the frames go: a capture session's video output.
    Q_PROPERTY(QVideoSink *videoSink READ videoSink CONSTANT)
    Q_PROPERTY(bool round READ round WRITE setRound NOTIFY roundChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)

public:
    explicit RoundVideoOutput(QQuickItem *parent = nullptr);
    ~RoundVideoOutput() override;

    QVideoSink *videoSink() const { return sink; }
    bool round() const { return isRound; }
    void setRound(bool round);
    bool mirrored() const { return isMirrored; }
    void setMirrored(bool mirrored);

signals:
    void roundChanged(bool round);
    void mirroredChanged(bool mirrored);

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void setFrame(const QVideoFrame &frame);
    void repaint();
    // The part of the item inside its window: only that is drawn (the full
    // frame's square reaches below a window lower than wide).
    QRectF shownRect() const;
    // The frame as the item shows it over `area` (item coordinates, before
    // mirroring), `pixels` large.
    QImage picture(const QRectF &area, QSize pixels);
    bool scaleInto(QImage &target, const QRectF &source);
    const QImage &diskMask(const QRectF &area, QSize pixels);

    QVideoSink *sink = nullptr;
    QVideoFrame frame;
    bool isRound = true;
    bool isMirrored = false;
    bool pictureDirty = true;
    QMetaObject::Connection windowWidth;
    QMetaObject::Connection windowHeight;

    SwsContext *scaler = nullptr;
    QImage mask;
    QRectF maskArea;
    QSizeF maskItemSize;
};
