#pragma once
#include "core/common.h"

#include <QImage>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

class AppController;
class GalleryWeb;
class KeyboardHandBack;
class RegionSelect;
class ScreenshotImageProvider;

// The host of the account pages (sign-in, sign-up): the setting "web_host"
// (a host name, optionally with a port), else the build's default. Only
// pages on https at exactly this host get the web-channel script.
QUrl accountPagesRoot();

// The bridge between the application objects and the QML interface: owns the
// QML engine with its context objects, the state the windows bind to, one
// selection overlay per screen, the frozen-screen pictures and the gallery
// window. GUI thread only.
class UIController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString xmlMessage READ getXmlMessage WRITE setXmlMessage NOTIFY xmlMessageChanged)
    Q_PROPERTY(QStringList webcamsModel READ getWebcamsModel WRITE setWebcamsModel NOTIFY webcamsModelChanged)
    Q_PROPERTY(int currentWebcam READ getCurrentWebcam NOTIFY currentWebcamChanged)
    Q_PROPERTY(QStringList proxysModel READ getProxysModel NOTIFY proxysModelChanged)
    Q_PROPERTY(LoginState loginState READ getLoginState WRITE setLoginState NOTIFY loginStateChanged)
    Q_PROPERTY(bool quality4KVisible READ getQuality4KVisible WRITE setQuality4KVisible NOTIFY quality4KVisibleChanged)
    Q_PROPERTY(bool enableUpdateApp READ getEnableUpdateApp WRITE setEnableUpdateApp NOTIFY enableUpdateAppChanged)
    Q_PROPERTY(bool dwmIsCompositionEnabled READ getDwmIsCompositionEnabled WRITE setDwmIsCompositionEnabled
                   NOTIFY dwmIsCompositionEnabledChanged)
    Q_PROPERTY(UpdateAppStatus updateAppStatus READ getUpdateAppStatus WRITE setUpdateAppStatus
                   NOTIFY updateAppStatusChanged)
    Q_PROPERTY(QString version READ getVersion WRITE setVersion NOTIFY versionChanged)
    Q_PROPERTY(QString recTime READ getRecTime WRITE setRecTime NOTIFY recTimeChanged)
    Q_PROPERTY(QString shortRecTime READ getShortRecTime WRITE setShortRecTime NOTIFY shortRecTimeChanged)

public:
    enum LoginState { LOGIN = 0, NOLOGIN = 1, OFFLINE = 2 };
    Q_ENUM(LoginState)
    enum UpdateAppStatus {
        NoNewVersion = 0,
        UpdateAborted3 = 1,
        UpdateAborted2 = 2,
        UpdateFailed = 3,
        UpdateApp = 4,
        Checking = 5,
        Downloading = 6,
        Installing = 7,
        NewVersionAvaliable = 8
    };
    Q_ENUM(UpdateAppStatus)

    UIController(AppController *appController, QObject *parent);
    ~UIController() override;

    // Builds (or rebuilds) the QML engine with its context objects and the
    // image provider; a rebuild deletes every QML object of the old engine.
    void qmlApplicationEngineInit();
    void loadMainUI();
    // How many image-editor windows the loaded interface has open.
    int openEditorCount() const;
    // Whether the selection shows, or is about to (its start waits for the
    // screen to be drawn without our windows).
    bool selectionShown() const;
    // Whether building the interface anew would take away something the
    // user has open: the selection, whose frozen pictures the interface
    // holds, or a window of the interface other than tips and the floating
    // panel (an editor, the settings window, a question, the notice).
    bool userWindowsOpen() const;

    // Only application code calls these.
    void clearScreenshots();
    QPixmap &grabScreenPixmap(int index);
    // Takes the application's own floating windows off the screen before a
    // selection freezes it, then runs showOverlays (in context) once what
    // they covered has been drawn again. A selection closed meanwhile
    // (hideScreenDialogSignal) drops the pending start.
    void clearScreenForSelection(QObject *context, std::function<void()> showOverlays);

    QString getXmlMessage() const { return xmlMessage; }
    QStringList getWebcamsModel() const { return webcamsModel; }
    int getCurrentWebcam() const { return currentWebcam; }
    QStringList getProxysModel() const { return proxysModel; }
    LoginState getLoginState() const { return loginState; }
    bool getQuality4KVisible() const { return quality4KVisible; }
    bool getEnableUpdateApp() const { return enableUpdateApp; }
    bool getDwmIsCompositionEnabled() const { return dwmIsCompositionEnabled; }
    UpdateAppStatus getUpdateAppStatus() const { return updateAppStatus; }
    QString getVersion() const { return version; }
    QString getRecTime() const { return recTime; }
    QString getShortRecTime() const { return shortRecTime; }

    // State, in declaration order.
    QSharedPointer<QQmlApplicationEngine> engine;
    AppController *appController = nullptr;
    QString fileNamePattern = QStringLiteral("%d.%m.%Y_%H.%M.%S_REC.mp4");
    QString xmlMessage;
    QStringList webcamsModel;
    int currentWebcam = 0;
    QStringList proxysModel;
    LoginState loginState = NOLOGIN;
    bool quality4KVisible = true;
    bool enableUpdateApp = true;
    // The button starts as "update" until the updater reports a state.
    UpdateAppStatus updateAppStatus = UpdateApp;
    QString version = QStringLiteral("1.0.75");
    QString recTime = QStringLiteral("00:00");
    QString shortRecTime = QStringLiteral("00:00");
    QRect selectedRectangleValue;
    qint64 lastRecSeconds = -1; // no time formatted yet
    ScreenshotImageProvider *screenshotProvider = nullptr;
    GalleryWeb *galleryWeb = nullptr;
    QMap<int, QSharedPointer<RegionSelect>> regionSelects;
    bool dwmIsCompositionEnabled = true;
    // The composition state the loaded interface was built for: its windows
    // follow a later change at once, the interface is built anew only when
    // nothing the user works on would go with it.
    bool interfaceComposition = true;
    // Gives the keyboard to our windows as they open and back as they close.
    KeyboardHandBack *keyboardHandBack = nullptr;
    // A selection's start waiting for the screen to be drawn again.
    QPointer<QTimer> selectionStart;

signals:
    void xmlMessageChanged(QString xmlMessage);
    void webcamsModelChanged(QStringList webcamsModel);
    void currentWebcamChanged(int currentWebcam);
    void proxysModelChanged();
    void loginStateChanged(UIController::LoginState loginState);
    void quality4KVisibleChanged(bool quality4KVisible);
    void enableUpdateAppChanged(bool enableUpdateApp);
    void dwmIsCompositionEnabledChanged(bool dwmIsCompositionEnabled);
    void updateAppStatusChanged(UIController::UpdateAppStatus updateAppStatus);
    void versionChanged(QString version);
    void recTimeChanged(QString recTime);
    void shortRecTimeChanged(QString shortRecTime);

    void showImageEditorDialogSignal(QString ImgName, int width, int height, uint fid, float devicePixelRatio);
    void currentScreenIndexChangedSignal(int screenIndex);
    void hideScreenDialogSignal();
    void showVideoRecordingDialogSignal(int x, int y, int width, int height, int screenIndex);
    void showSettingsSignal();
    void showFirstDialogSignal();
    void hideFirstDialog();
    void hideForSelectionSignal();
    void showWebBrowser(QString apiScript, QString url);
    void showCredentialsDialog(QString url, QString title);
    void activateCredentialsDialog();
    void closeCredentialsDialog();
    void updateGallery(uint file_id);
    void removeFromGallery(uint file_id);
    void refreshGallery();
    void updateUserState(ulong user_state);
    void uploadedFileId(uint file_id);
    void updateGalleryGotShareURL(QString link, uint file_id);
    void showScreenPermissionDialog();
    void showVideoPermissionDialog();
    void showAudioPermissionDialog();
    // A window of the application was hidden (closed): whatever waited for
    // it may go on.
    void windowHidden();

public slots:
    void setXmlMessage(QString xmlMessage);
    void setWebcamsModel(QStringList webcamsModel);
    void setLoginState(UIController::LoginState loginState);
    void setQuality4KVisible(bool quality4KVisible);
    void setEnableUpdateApp(bool enableUpdateApp);
    void setDwmIsCompositionEnabled(bool dwmIsCompositionEnabled);
    void setUpdateAppStatus(UIController::UpdateAppStatus updateAppStatus);
    void setVersion(QString version);
    void setRecTime(QString recTime);
    void setShortRecTime(QString shortRecTime);

    // Screenshot hand-off.
    void captureImage(int x, int y, int width, int height, int index);
    void showImageEditorDialog(QImage *ImgData, QString *ImgName, uint file_id);
    QString getImagePath();
    QString getAppPath();

    // Account window.
    void showCredentials(QString uri, QString title, bool clear_cookies = false);
    QString credentialsApiScript(QString uri);
    // Whether the address is an account page: https at exactly the account
    // host and port, never a look-alike or a sub-domain.
    bool isAccountPage(QString uri);
    // The maker's contact page, on the host of the account pages.
    QString contactPageUrl();

    // Window masks for frameless windows without desktop composition.
    void clearMaskRecordingRectangle();
    void setDialogMask(QObject *windowDialog, int radius);
    void setImgEditorDialogMask(QObject *windowDialog, int radius, int x, int y, int w, int h);
    // The recording frame: only its dashed line, so the recorded area shows.
    void setRecordingFrameMask(QObject *windowDialog, int lineWidth, int dash, int gap);
    // A tooltip: its rounded body (in window coordinates) and its pointer,
    // the square `pointer` turned by 45 degrees about its centre.
    void setToolTipMask(QObject *windowDialog, QRect body, int radius, QRect pointer);
    // Adds a tooltip's body and pointer (as setToolTipMask takes them) to the
    // shape the window has, for a tooltip drawn inside a shaped window.
    void addToolTipToMask(QObject *windowDialog, QRect body, int radius, QRect pointer);
    // Composition is back: the window is whole again.
    void clearDialogMask(QObject *windowDialog);

    // Gallery window.
    void galleryWebClosed();
    void showGallery();
    void triggerGalleryRefresh();

    // Recording area and time.
    void setCurrentWebcam(int index);
    bool checkSelectedVideoRectangle(int width, int height);
    void setSelectedRectangle(int x, int y, int width, int height, int screenIndex);
    QRect selectedRectangle();
    void updateVolumeTiming(qlonglong t, double v);
    int camera_size_percentage();

    // Selection overlays.
    void showScreenDialog(Common::RunState runState, int screenIndex, int x, int y, int width, int height);
    void hideScreenDialogs();
    void setCurrentScreenIndex(int screenIndex);
    QPoint cursorPos();
    void setOverrideCursor();
    void restoreOverrideCursor();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The resource ":/qwebchannel.js" as Latin-1 text; empty when it cannot be read.
    static bool readWebChannelScript(QString &script);
    // Disconnects the open gallery window (and the item signals when asked)
    // and deletes it later.
    void dropGalleryWeb(bool withGallerySignals);
    // Logs the odd-size error lines; true when both sizes are even.
    static bool checkEvenSize(int width, int height);
};
