#pragma once
#include <QObject>
#include <QVariantList>

// Hands pictures to a video sink as a camera would: vertical bands of
// colours across a frame of the given size, in one of the pixel layouts
// cameras deliver ("BGRA8888", "NV12", "YUYV", "YUV420P"; the YUV ones in
// BT.601 video range).
class VideoFeed : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False when `sink` is no video sink or the layout is unknown.
    Q_INVOKABLE bool send(QObject *sink, const QString &layout, int width, int height,
                          const QVariantList &bands) const;
};
