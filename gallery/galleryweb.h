#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSurfaceFormat>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineView>

class AppController;
class PageApiCalls;
class QQuickWidget;

// The gallery window: a QML header (title, drag, close) above the local
// gallery page, which reaches the application as "api" over a web channel,
// and the window's QML frame beside and below it. Made by
// UIController::showGallery, one at a time.
class GalleryWeb : public QMainWindow
{
    Q_OBJECT
public:
    GalleryWeb(QWidget *parent, AppController *appController, QString webChannelScript);
    ~GalleryWeb() override;

    // The window's place on a screen whose available area is `available`.
    static QRect initialGeometry(const QRect &available);
    // The script a page function call runs: "<function>(<id>); null ".
    static QString pageCall(const char *function, uint file_id);

    QWebEngineView *webView() const { return view; }
    QObject *headerRoot() const { return root; }

signals:
    // The user works in the window: pointer, keys, wheel or focus, over its
    // bars or its page.
    void activityMade();
    void galleryWebClosed();

public slots:
    void shareValueUpdate(uint file_id);
    void updateItem(uint file_id);
    void removeItem(uint file_id);
    void refreshGallery();
    void exitClicked();
    void headerPressed(int mouseX, int mouseY);
    void headerMouseXChanged(int mouseX);
    void headerMouseYChanged(int mouseY);
    void fullScreenRequested(QWebEngineFullScreenRequest request);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Runs the script in the page and logs its result with `logPrefix`.
    void runPageScript(const QString &script, const QString &logPrefix);

    AppController *appController;
    QObject *root = nullptr;
    QPointer<QWebEngineView> view;
    QQuickWidget *header = nullptr;
    // The rest of the window's frame: its outline beside the page, its
    // rounded lower corners below it.
    QQuickWidget *leftEdge = nullptr;
    QQuickWidget *rightEdge = nullptr;
    QQuickWidget *bottomEdge = nullptr;
    QSurfaceFormat format;
    // Desktop composition as the window was made.
    bool composition = false;
    PageApiCalls *pageApi = nullptr;
    bool resizeCursorShown = false;
    int pressX = 0;
    int pressY = 0;
};
