#pragma once
#include <QList>
#include <QUrl>
#include <QWebEnginePage>

// The page of a window that shows one of our local pages with the web
// channel: it stays on that page. Frames may load only the listed local
// files; a clicked web link (also one asking for a new window) opens in the
// outside browser, and nothing else is navigated to.
class LocalWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    LocalWebPage(const QUrl &page, const QList<QUrl> &frames, const char *logTag, QObject *parent);

    // The address of a file in the application directory.
    static QUrl applicationFile(const QString &name);
    // The web attributes our local pages are shown with.
    static void applySettings(QWebEnginePage *page);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    const QUrl page;
    const QList<QUrl> frames;
    const char *logTag;
};
