/*
 * Provides QML tests with a wait that asks a window for a fresh frame and returns once one has
 * been swapped, and with pixel grabs packed into a flat RGBA byte buffer alongside their width and
 * height.
 */
#include "tests/qml/harness/frames.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <atomic>

bool Frames::drawn(QObject *target, int timeout)
{
    // An item resolves to its window; any other object, or an item in no window, gives false at
    // once.
    QQuickWindow *window = qobject_cast<QQuickWindow *>(target);
    if (!window)
        if (auto *item = qobject_cast<QQuickItem *>(target))
            window = item->window();
    if (!window)
        return false;
    // Counted from before the request: nothing can draw the requested frame
    // until events are handled below. The signal may come from a render
    // thread.
    auto frames = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection connection =
        connect(window, &QQuickWindow::frameSwapped, this, [frames] { ++*frames; }, Qt::DirectConnection);
    window->update();
    const QDeadlineTimer deadline(timeout);
    while (frames->load() == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (frames->load() == 0)
            QThread::msleep(2);
    }
    disconnect(connection);
    return frames->load() > 0;
}

QVariantMap Frames::pixels(QQuickItem *item)
{
    if (!item || !item->window())
        return {};
    const QImage shot = item->window()->grabWindow();
    const qreal ratio = shot.devicePixelRatio();
    // Maps the item to scene coordinates, then scales to device pixels. An item at (10, 10) of 100
    // by 50 with ratio 2 becomes (20, 20, 200, 100), clipped to the grabbed image.
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect area = QRectF(scene.x() * ratio, scene.y() * ratio, scene.width() * ratio, scene.height() * ratio)
                           .toAlignedRect()
                           .intersected(shot.rect());
    return buffer(shot.copy(area).convertToFormat(QImage::Format_RGBA8888_Premultiplied));
}

QVariantMap Frames::imagePixels(const QVariant &image)
{
    return buffer(image.value<QImage>().convertToFormat(QImage::Format_RGBA8888));
}

QVariantMap Frames::buffer(const QImage &part)
{
    QByteArray data;
    data.reserve(qsizetype(part.width()) * part.height() * 4);
    for (int y = 0; y < part.height(); ++y)
        data.append(reinterpret_cast<const char *>(part.constScanLine(y)), qsizetype(part.width()) * 4);
    return {{QStringLiteral("width"), part.width()}, {QStringLiteral("height"), part.height()},
            {QStringLiteral("data"), data}};
}
