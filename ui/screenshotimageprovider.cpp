/*
 * Grabs the whole picture of a screen on request and keeps it in a map under "screenshot" plus the
 * screen index, so QML image requests and application code read the same frozen picture.
 * requestPixmap and grabScreenshot both grab again before answering through getScreenshot, which
 * hands out a reference into the map. clearScreenshotsMap drops every entry those references point
 * to.
 */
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
    const int index = id.toInt(); // an id that is no number means screen 0
    const QList<QScreen *> screens = QGuiApplication::screens();
    // An index beyond the screens grabs nothing and answers the cached (or a
    // null) picture.
    if (index >= 0 && index < screens.size()) {
        QScreen *screen = screens.at(index);
        cache.insert(QStringLiteral("screenshot") + id, screen->grabWindow(0));
        // Reports the screen's logical size, not the pixmap's device-pixel size; an index out of
        // range leaves *size untouched.
        if (size)
            *size = screen->geometry().size();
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
    // For a missing key, operator[] inserts and returns a null QPixmap, so asking for an unknown
    // index leaves an empty entry behind.
    return cache[key(index)];
}

void ScreenshotImageProvider::clearScreenshotsMap()
{
    qDebug() << "[SIP]:" << "clearScreenshotsMap";
    cache.clear();
}
