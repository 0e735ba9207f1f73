#include "ui/screenshotimageprovider.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

ScreenshotImageProvider::ScreenshotImageProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

ScreenshotImageProvider::~ScreenshotImageProvider() = default;

QPixmap ScreenshotImageProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    Q_UNUSED(requestedSize)
    qDebug() << "[SIP]:" << "requestPixmap";
    const int index = id.toInt();
    if (size) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        if (index >= 0 && index < screens.size())
            *size = screens.at(index)->geometry().size();
    }
    return getScreenshot(index);
}

QPixmap &ScreenshotImageProvider::grabScreenshot(int index)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (index >= 0 && index < screens.size())
        cache.insert(key(index), screens.at(index)->grabWindow(0));
    return getScreenshot(index);
}

QPixmap &ScreenshotImageProvider::getScreenshot(int index)
{
    qDebug() << "[SIP]:" << "getScreenshot" << index;
    return cache[key(index)];
}

void ScreenshotImageProvider::clearScreenshotsMap()
{
    qDebug() << "[SIP]:" << "clearScreenshotsMap";
    cache.clear();
}
