#include "ui/windowmask.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <QWindow>

#include <functional>

namespace {

// The pixels of `size` that the painting covers at least `minAlpha` of
// (1: touched at all, antialiased edges included; 255: wholly), as a region.
QRegion rasterise(QSize size, const std::function<void(QPainter &)> &paint, int minAlpha = 1)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paint(painter);
    }
    // One bit per pixel, set where anything was drawn.
    QImage bits(size, QImage::Format_MonoLSB);
    bits.setColorCount(2);
    bits.setColor(0, qRgb(255, 255, 255));
    bits.setColor(1, qRgb(0, 0, 0));
    bits.fill(0);
    for (int y = 0; y < size.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uchar *out = bits.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            if (qAlpha(line[x]) >= minAlpha)
                out[x >> 3] |= uchar(1u << (x & 7));
    }
    return QRegion(QBitmap::fromImage(bits));
}

} // namespace

QRegion WindowMask::roundedRect(QSize size, int radius)
{
    // Only the pixels a rounded rectangle covers wholly: a pixel on the
    // antialiased curve is drawn half over nothing, which shows as a dark
    // pixel in the corner when there is no compositor to blend it.
    return rasterise(
        size,
        [&](QPainter &painter) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
        },
        255);
}

QRegion WindowMask::dashedFrame(QSize size, int lineWidth, int dash, int gap)
{
    const int width = qMax(1, lineWidth);
    return rasterise(size, [&](QPainter &painter) {
        // The same pen the frame's canvas strokes with: dash lengths in
        // multiples of the line width, flat ends, mitred corners.
        QPen pen(Qt::black, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        if (dash > 0 && gap > 0)
            pen.setDashPattern({qreal(dash) / width, qreal(gap) / width});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(size.width(), 0);
        path.lineTo(size.width(), size.height());
        path.lineTo(0, size.height());
        path.lineTo(0, 0);
        painter.drawPath(path);
    });
}

QRegion WindowMask::toolTip(QSize size, const QRect &body, int radius, const QRect &pointer, qreal turn)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(body), radius, radius);
    const QPointF centre = QRectF(pointer).center();
    QTransform turning;
    turning.translate(centre.x(), centre.y());
    turning.rotate(turn);
    turning.translate(-centre.x(), -centre.y());
    path.addPolygon(turning.map(QPolygonF(QRectF(pointer))));
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    // Only wholly covered pixels, as for a rounded rectangle: an edge pixel
    // drawn half over nothing shows dark without a compositor.
    return rasterise(
        size,
        [&](QPainter &painter) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawPath(path);
        },
        255);
}

QRegion WindowMask::fromPath(QSize size, const QPainterPath &path)
{
    return rasterise(size, [&](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(path);
    });
}

void WindowMask::apply(QWindow *window, const QRegion &region)
{
    if (!window)
        return;
    if (!window->handle())
        window->create();
    window->setMask(region);
}

void WindowMask::clear(QWindow *window)
{
    if (window && !window->mask().isEmpty())
        window->setMask(QRegion());
}
