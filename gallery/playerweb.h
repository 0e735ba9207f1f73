#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSurfaceFormat>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineView>
#include <QtGlobal>

class AppController;
class ApiCallsPlayer;
class ISettingsReader;
class PageApiCalls;
class QQuickWidget;

// The player window of one recording: a QML title bar (drag, close) above
// and a QML action bar (rename, share, save, delete) below the local player
// page, which reaches the application as "api" and "player" over a web
// channel. One per file id; it deletes itself when closed.
class PlayerWeb : public QMainWindow
{
    Q_OBJECT
public:
    PlayerWeb(ISettingsReader *reader, QWidget *parent, AppController *appController, uint file_id);
    ~PlayerWeb() override;

    // The window's place on a screen whose available area is `available`.
    static QRect initialGeometry(const QRect &available);

    QWebEngineView *webView() const { return view; }
    // The title bar's root: the bar the window talks to (title, composition,
    // signals, tooltip, full-screen notice).
    QObject *barRoot() const { return root; }
    // The action bar's root; it acts through the title bar's root.
    QObject *actionBarRoot() const { return actionRoot; }
    bool inFullScreen() const { return isFullScreen; }

    // The file the window shows; fixed at construction.
    const uint fileId;
    // Set by the page's player object: the file is deleted when the window goes.
    bool deleteFileLater = false;

signals:
    // The user works in the window: pointer, keys, wheel or focus, over its
    // bars or its page.
    void activityMade();

public slots:
    void shareValueUpdate(uint file_id);
    void shareClicked();
    void exitClicked();
    void saveFileClicked();
    void deleteClicked();
    void videoNameChanged(QString newname);
    void headerPressed(int mouseX, int mouseY);
    void headerMouseXChanged(int mouseX);
    void headerMouseYChanged(int mouseY);
    void bottomMenuHeightChanged();
    void fullScreenRequested(QWebEngineFullScreenRequest request);
    void showNormalWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The web view between the title bar and the action bar.
    void layoutWebView();
    // The bars above and below the web view, the frame beside it, and the
    // web view; in full screen the web view alone, over the whole window.
    void layoutWindow();
    void setBarsVisible(bool visible);
    // Back from full screen to the normal window; the page is not told.
    void restoreNormalWindow();

    ISettingsReader *settingsReader;
    AppController *appController;
    bool resizeCursorShown = false;
    QObject *root = nullptr;
    QPointer<QWebEngineView> view;
    QQuickWidget *bar = nullptr;
    QQuickWidget *actionBar = nullptr;
    QObject *actionRoot = nullptr;
    // The window's outline beside the web view.
    QQuickWidget *leftEdge = nullptr;
    QQuickWidget *rightEdge = nullptr;
    QSurfaceFormat format;
    int pressX = 0;
    int pressY = 0;
    bool isFullScreen = false;
    int bottomMenuHeight = 49;
    ApiCallsPlayer *playerApi = nullptr;
    PageApiCalls *pageApi = nullptr;
};
