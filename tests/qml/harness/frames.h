#pragma once
#include <QImage>
#include <QObject>
#include <QVariantMap>

class QQuickItem;

// Waits for a window to draw what it shows now. TestCase's waitForRendering()
// waits for whatever frame comes next, and none comes when the one showing
// the change was drawn already (events handled inside a key click or a poll
// can draw it): this asks the window for a frame first, then waits for that
// one, so the wait always ends with the window's present state on screen.
class Frames : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // `target`: a window or an item in one. False when no frame came within
    // `timeout` ms (a hidden window draws none).
    Q_INVOKABLE bool drawn(QObject *target, int timeout = 10000);

    // The item as its window draws it now, for a test that reads many of its
    // pixels (one grabImage().pixel() call each takes seconds over a large
    // item): { width, height, data }, data an ArrayBuffer of 4 bytes a pixel
    // (red, green, blue, alpha; premultiplied, as grabImage() gives them),
    // row by row, in device pixels. Empty when the item is in no window.
    Q_INVOKABLE QVariantMap pixels(QQuickItem *item);
    // The same for a picture handed over as a QImage, not premultiplied (as
    // QImage::pixelColor() gives them).
    Q_INVOKABLE QVariantMap imagePixels(const QVariant &image);

private:
    static QVariantMap buffer(const QImage &rgba);
};
