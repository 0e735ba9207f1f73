#pragma once
#include <QMap>
#include <QPixmap>
#include <QQuickImageProvider>
#include <QString>

// The frozen screen pictures of an area selection, one per screen index,
// kept at device-pixel size with their screen's device-pixel ratio.
// Registered with the QML engine as the image provider "screenshot", which
// owns it. GUI thread only.
class ScreenshotImageProvider : public QQuickImageProvider
{
public:
    ScreenshotImageProvider();
    ~ScreenshotImageProvider() override;

    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Grabs the whole screen into the cache, replacing an older picture.
    QPixmap &grabScreenshot(int index);
    // The cached picture; a null one is inserted when there is none.
    QPixmap &getScreenshot(int index);
    void clearScreenshotsMap();

private:
    static QString key(int index) { return QStringLiteral("screenshot%1").arg(index); }
    QMap<QString, QPixmap> cache;
};
