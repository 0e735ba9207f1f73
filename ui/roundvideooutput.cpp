/*
 * Turns each video frame that reaches the item's sink into one image covering the part of the item
 * inside its window, and hands that image to the scene graph as a textured node. The setters,
 * setFrame and geometry or window changes only mark the picture dirty and schedule an update.
 * updatePaintNode then rebuilds through picture: it crops the frame so it covers the item, scales
 * it with libswscale in scaleInto, falls back to QVideoFrame::toImage and QPainter for layouts the
 * scaler does not read, and cuts the disk with a cached mask when round. The swscale context and
 * the mask live on between frames and are rebuilt only when their inputs change.
 */
#include "ui/roundvideooutput.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The scaler's name for a frame's pixel layout, or none for the layouts it
// does not read. Alpha is read as opaque: a camera's picture has none, and
// the disk is cut afterwards.
AVPixelFormat scalerFormat(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
        return AV_PIX_FMT_0RGB;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
        return AV_PIX_FMT_BGR0;
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
        return AV_PIX_FMT_0BGR;
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        return AV_PIX_FMT_RGB0;
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: // the same with its chroma planes swapped
        return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_YUV422P:
        return AV_PIX_FMT_YUV422P;
    case QVideoFrameFormat::Format_UYVY:
        return AV_PIX_FMT_UYVY422;
    case QVideoFrameFormat::Format_YUYV:
        return AV_PIX_FMT_YUYV422;
    case QVideoFrameFormat::Format_NV12:
        return AV_PIX_FMT_NV12;
    case QVideoFrameFormat::Format_NV21:
        return AV_PIX_FMT_NV21;
    case QVideoFrameFormat::Format_Y8:
        return AV_PIX_FMT_GRAY8;
    case QVideoFrameFormat::Format_Y16:
        return AV_PIX_FMT_GRAY16LE;
    case QVideoFrameFormat::Format_P010:
        return AV_PIX_FMT_P010LE;
    case QVideoFrameFormat::Format_P016:
        return AV_PIX_FMT_P016LE;
    case QVideoFrameFormat::Format_YUV420P10:
        return AV_PIX_FMT_YUV420P10LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// YUV coefficients of the frame; a frame that names none is taken as
// standard definition's up to 576 lines and high definition's above.
int scalerColorSpace(const QVideoFrameFormat &format)
{
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT601:
        return SWS_CS_ITU601;
    case QVideoFrameFormat::ColorSpace_BT709:
        return SWS_CS_ITU709;
    case QVideoFrameFormat::ColorSpace_BT2020:
        return SWS_CS_BT2020;
    default:
        // A frame with no named colour space and 720 lines gets ITU709; one with exactly 576 lines
        // gets ITU601.
        return format.frameHeight() > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The picture's node and the texture it shows, which it owns.
class PictureNode : public QSGNode
{
public:
    explicit PictureNode(QSGImageNode *image) : image(image) { appendChildNode(image); }
    ~PictureNode() override
    {
        // The image node goes before the texture it draws.
        removeChildNode(image);
        // The texture's unique_ptr is destroyed only after this body runs, so the image node is
        // always gone before its texture.
        delete image;
    }

    void setTexture(QSGTexture *next)
    {
        // The image points at the new texture before reset deletes the old one, so it never refers
        // to a freed texture.
        image->setTexture(next);
        texture.reset(next);
    }

    QSGImageNode *const image;

private:
    std::unique_ptr<QSGTexture> texture;
};

} // namespace

// The sink is a child of the item and is destroyed with it; every frame it receives goes to
// setFrame.
RoundVideoOutput::RoundVideoOutput(QQuickItem *parent) : QQuickItem(parent), sink(new QVideoSink(this))
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents);
    connect(sink, &QVideoSink::videoFrameChanged, this, &RoundVideoOutput::setFrame);
}

RoundVideoOutput::~RoundVideoOutput()
{
    // The scaler stays null until the first scaled frame; sws_freeContext accepts null.
    sws_freeContext(scaler);
}

void RoundVideoOutput::setRound(bool round)
{
    // An unchanged value neither repaints nor emits, so bindings that write the same value back
    // stop here.
    if (round == isRound)
        return;
    isRound = round;
    repaint();
    emit roundChanged(round);
}

void RoundVideoOutput::setMirrored(bool mirrored)
{
    if (mirrored == isMirrored)
        return;
    isMirrored = mirrored;
    repaint();
    emit mirroredChanged(mirrored);
}

void RoundVideoOutput::setFrame(const QVideoFrame &next)
{
    frame = next;
    repaint();
}

void RoundVideoOutput::repaint()
{
    // pictureDirty is what makes updatePaintNode build a new texture instead of returning the old
    // node as it is.
    pictureDirty = true;
    update();
}

void RoundVideoOutput::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A new size changes both the shown area and the pixel count of the picture.
    repaint();
}

void RoundVideoOutput::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) {
        // The previous window's size connections are dropped first, because shownRect depends only
        // on the current window's size.
        disconnect(windowWidth);
        disconnect(windowHeight);
        if (value.window) {
            windowWidth = connect(value.window, &QWindow::widthChanged, this, &RoundVideoOutput::repaint);
            windowHeight = connect(value.window, &QWindow::heightChanged, this, &RoundVideoOutput::repaint);
        }
        repaint();
    } else if (change == ItemDevicePixelRatioHasChanged) {
        // The same area at a new device pixel ratio needs a picture with a different number of
        // pixels.
        repaint();
    }
    QQuickItem::itemChange(change, value);
}

QRectF RoundVideoOutput::shownRect() const
{
    if (!window())
        return {};
    // With no transform, a 400x400 item at the scene origin in a 400x300 window shows 400x300.
    return boundingRect() & mapRectFromScene(QRectF(QPointF(0, 0), window()->size()));
}

QSGNode *RoundVideoOutput::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // This cast holds because this method returns no node of any other type.
    auto *node = static_cast<PictureNode *>(oldNode);
    const QRectF shown = shownRect();
    // For example, a 400x300 shown area at a ratio of 1.5 needs a 600x450 picture.
    const QSize pixels = (shown.size() * window()->effectiveDevicePixelRatio()).toSize();
    // With no frame or nothing visible, the node is dropped so nothing draws.
    if (!frame.isValid() || pixels.isEmpty()) {
        delete node;
        return nullptr;
    }
    if (node && !pictureDirty)
        return node;

    // What shows mirrored is the other side's picture, drawn flipped.
    const QRectF area = isMirrored ? QRectF(width() - shown.right(), shown.top(), shown.width(), shown.height())
                                   : shown;
    const QImage image = picture(area, pixels);
    if (image.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node)
        node = new PictureNode(window()->createImageNode());
    node->setTexture(window()->createTextureFromImage(
        image, isRound ? QQuickWindow::TextureHasAlphaChannel : QQuickWindow::TextureIsOpaque));
    node->image->setFiltering(QSGTexture::Linear);
    node->image->setTextureCoordinatesTransform(isMirrored ? QSGImageNode::MirrorHorizontally
                                                           : QSGImageNode::NoTransform);
    node->image->setRect(shown);
    // A new mirroring rebuilds the node's vertices without saying so to
    // the OpenGL renderer, which would keep drawing the old ones.
    node->image->markDirty(QSGNode::DirtyGeometry);
    pictureDirty = false;
    return node;
}

QImage RoundVideoOutput::picture(const QRectF &area, QSize pixels)
{
    // The frame scaled to cover the item, centred: the part under `area`.
    const QSizeF frameSize = frame.size();
    // Taking the larger ratio makes the frame cover the item. For a 640x480 frame and a 400x400
    // item, scale is 0.833, the item spans 480 frame pixels across, and itemOrigin is (80, 0).
    const qreal scale = std::max(width() / frameSize.width(), height() / frameSize.height());
    const QPointF itemOrigin((frameSize.width() - width() / scale) / 2,
                             (frameSize.height() - height() / scale) / 2);
    const QRectF source(itemOrigin + area.topLeft() / scale, area.size() / scale);

    // Both formats keep a 32-bit BGRA layout in memory, which scaleInto writes to directly.
    QImage image(pixels, isRound ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (!scaleInto(image, source)) {
        // A layout the scaler does not read: the frame's own conversion,
        // then one scaled draw.
        const QImage whole = frame.toImage();
        if (whole.isNull())
            return {};
        // The fill leaves any pixel the draw does not reach black, because the image's memory
        // starts uninitialized.
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), whole, source);
    }
    if (isRound) {
        QPainter painter(&image);
        // DestinationIn keeps the picture only where the mask is opaque, scaled by the mask's
        // alpha at antialiased edges.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, diskMask(area, pixels));
    }
    return image;
}

bool RoundVideoOutput::scaleInto(QImage &target, const QRectF &source)
{
    const AVPixelFormat format = scalerFormat(frame.pixelFormat());
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    // AV_PIX_FMT_NONE has no descriptor, which sends the caller to its fallback.
    if (!desc)
        return false;

    // The crop starts on a whole chroma block (two pixels across, and two
    // lines down for 4:2:0).
    const int alignX = 1 << desc->log2_chroma_w;
    const int alignY = 1 << desc->log2_chroma_h;
    // For YUV420P, a source left of 81.3 floors to 81 and aligns down to 80. Right and bottom
    // always stay at least one pixel past left and top, so the crop is never empty.
    const int left = std::clamp(int(std::floor(source.left())), 0, frame.width() - 1) / alignX * alignX;
    const int top = std::clamp(int(std::floor(source.top())), 0, frame.height() - 1) / alignY * alignY;
    const int right = std::clamp(int(std::ceil(source.right())), left + 1, frame.width());
    const int bottom = std::clamp(int(std::ceil(source.bottom())), top + 1, frame.height());

    QVideoFrame mapped = frame;
    // Only a mapped frame exposes its bytes. Every later return unmaps it.
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    const uint8_t *planes[4] = {};
    int strides[4] = {};
    for (int p = 0; p < std::min(mapped.planeCount(), 4); ++p) {
        planes[p] = mapped.bits(p);
        strides[p] = mapped.bytesPerLine(p);
    }
    if (frame.pixelFormat() == QVideoFrameFormat::Format_YV12) {
        // YV12 keeps V before U; swapping presents it to the scaler as YUV420P.
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    // Each plane from the crop's corner.
    bool moved[4] = {};
    // Each plane moves once, even when several components share it. In NV12, U and V share plane 1
    // with a step of 2, so a left of 80 moves it by 40 * 2 bytes.
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor &component = desc->comp[c];
        if (moved[component.plane] || !planes[component.plane])
            continue;
        // Only the second and third components of a non-RGB layout are subsampled.
        const bool chroma = (c == 1 || c == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int x = chroma ? left >> desc->log2_chroma_w : left;
        const int y = chroma ? top >> desc->log2_chroma_h : top;
        planes[component.plane] += y * strides[component.plane] + x * component.step;
        moved[component.plane] = true;
    }

    // Straight to the shown pixels. BGRA is the memory of QImage's 32-bit
    // formats; from a source without alpha its alpha comes out opaque (to
    // BGR0 a source of the same layout would keep its fourth byte as it is).
    scaler = sws_getCachedContext(scaler, right - left, bottom - top, format, target.width(), target.height(),
                                  AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) {
        mapped.unmap();
        return false;
    }
    if (!(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
        const QVideoFrameFormat surface = frame.surfaceFormat();
        // The source's YUV coefficients and full or limited range are given; the destination uses
        // default coefficients and full range, with brightness 0 and unity contrast and saturation
        // (1 << 16).
        sws_setColorspaceDetails(scaler, sws_getCoefficients(scalerColorSpace(surface)),
                                 surface.colorRange() == QVideoFrameFormat::ColorRange_Full,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    // A QImage of these formats is a single plane.
    uint8_t *const targetPlanes[4] = {target.bits()};
    const int targetStrides[4] = {int(target.bytesPerLine())};
    // The whole crop is passed as one slice, starting at its first row.
    sws_scale(scaler, planes, strides, 0, bottom - top, targetPlanes, targetStrides);
    mapped.unmap();
    return true;
}

const QImage &RoundVideoOutput::diskMask(const QRectF &area, QSize pixels)
{
    // The mask is rebuilt only when the output size, the area or the item's size changes;
    // otherwise every frame reuses it.
    if (mask.size() != pixels || maskArea != area || maskItemSize != size()) {
        mask = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // These two steps map the area's item coordinates onto the mask's pixels. The ellipse
        // filling the item is a disk for a square item.
        painter.scale(pixels.width() / area.width(), pixels.height() / area.height());
        painter.translate(-area.topLeft());
        painter.drawEllipse(boundingRect());
        maskArea = area;
        maskItemSize = size();
    }
    return mask;
}
