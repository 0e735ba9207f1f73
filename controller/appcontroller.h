#pragma once
#include "core/common.h"
#include "ui/uicontroller.h"
#include "upload/iuploadqueuehost.h"

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QNetworkInformation>
#include <QObject>
#include <QPointer>
#include <QPixmap>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <QVariant>
#include <atomic>

class ApiCalls;
class MicDeviceWatcher;
class PlaybackDeviceWatcher;
class QAuthenticator;
class QHotkey;
class QMenu;
class QNetworkAccessManager;
class QNetworkProxy;
class QNetworkReply;
class UploadQueue;
class ffmpegAudioCap;
class ffmpegMux;

// The upload queue asks its owner for the service network manager; the
// controller's field of that name answers through this step.
class UploadQueueHostBase : public IUploadQueueHost
{
public:
    QNetworkAccessManager *serviceNetworkManager() override { return uploadNetworkManager(); }

protected:
    virtual QNetworkAccessManager *uploadNetworkManager() = 0;
};

// The application's one controller: every user action passes through its
// slots. Built in two phases: the constructor, then runTasks once the
// catalogue is open. Lives on the GUI thread.
class AppController : public QObject, public UploadQueueHostBase
{
    Q_OBJECT
    Q_PROPERTY(QStringList micsModel MEMBER adevs WRITE setMicsModel NOTIFY micsModelChanged)
    Q_PROPERTY(int currentMic MEMBER currentMic WRITE setCurrentMic NOTIFY currentMicChanged)
    Q_PROPERTY(QString keySequence MEMBER keySequence WRITE setKeySequence NOTIFY keySequenceChanged)
    Q_PROPERTY(Common::VideoRecordingState videoState MEMBER videoState WRITE setVideoState NOTIFY videoStateChanged)
    Q_PROPERTY(bool hasBlackHole READ isContainsBlackHole NOTIFY blackHoleStatusChanged)
    Q_PROPERTY(bool hasBlackHole2ch READ isContainsBlackHole2ch NOTIFY blackHoleStatusChanged)
    Q_PROPERTY(bool hasBlackHole16ch READ isContainsBlackHole16ch NOTIFY blackHoleStatusChanged)
    // Read-only to QML: the meters and the device count are the controller's to set.
    Q_PROPERTY(int micLevel READ getMicLevel NOTIFY micLevelChanged)
    Q_PROPERTY(int sysLevel READ getSysLevel NOTIFY sysLevelChanged)
    Q_PROPERTY(bool hasPlaybackAudioDevices READ getHasPlaybackAudioDevices NOTIFY hasPlaybackAudioDevicesChanged)

public:
    explicit AppController(QObject *parent = nullptr);
    ~AppController() override;

    // Second phase: recorder, upload queue, web bridge, UI, device lists.
    void runTasks();
    // Registers the start/stop hotkey and builds the tray icon and its menu.
    void readFromConfig();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void suspendPower();
    void resumePower();
    QPixmap grabScreenPixmap(int index);
    // The UI controller's login state (OFFLINE before the UI exists).
    UIController::LoginState uiLoginState();
    uint recordingFileId();
    QString rewriteNameLineIfNeeded(QString name);
    void checkStartup4KCapability();
    int listInAudioDevices(QStringList &names, QStringList &paths);
    int listOutAudioDevices(QStringList *names = nullptr, QStringList *paths = nullptr);
    QStringList listInCameraDevices();
    QString currentMicName();
    bool isLowMemory();
    void stopLevelPollingIfMuted();
    bool isAutoUploadAllowed() override;
    // The text of the notice for a cloud deletion the service refused.
    static QString removeFileNoticeText(const QString &ret, const QString &msg);
    void createTrayIcon();
    void setLastSharedVideoId(uint id);
    Q_INVOKABLE bool openBrowser(QString url);
    static bool isDwmCompositionEnabled();
    // The OpenH264 library beside the executable: true when it was found,
    // loaded and its version read into version (written only then).
    static bool checkForOpenH264Version(QString &version);
    int getMicLevel() const { return micLevel; }
    int getSysLevel() const { return sysLevel; }
    bool getHasPlaybackAudioDevices() const { return hasPlaybackAudioDevices; }

    // The quit watchdog ends the process unless the event loop has returned
    // by then; main disarms it as soon as the loop is back.
    static void disarmQuitWatchdog();

    // The recorder's CPU average after one more sample: the first sample of a
    // recording is taken as it is, later ones weigh a quarter; 0 while idle.
    static int nextAverageCpu(bool recorderStarted, int average, int cpu);

    // The recording meter's level (0 to 1) for the microphone's rms: its dB
    // value clamped to -45..0 and scaled.
    static double meterLevel(double rms);

    // What the upload queue uses of its owner.
    bool isUserActualized() const override { return userActualized; }
    void setUserActualized(bool actualized) override { userActualized = actualized; }
    void updateUserState() override;
    bool isManualUpload() const override { return manualUpload; }

    // Fields. Neighbouring parts of the application read and set several.
    QString fileNameFormat = QStringLiteral("%d.%m.%Y_%H.%M.%S_REC.mp4");
    bool noShareAfterUpload = false;
    QMenu *trayMenu = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QString currentFileName;
    uint currentFileId = 0;
    // The capture the next playVideo opens. Kept apart from the recording's
    // file above, which the notices' buttons act on.
    QString playerFileName;
    uint playerFileId = 0;
    QTimer *skinTimer = nullptr;
    QTimer *updateTimer = nullptr;
    ApiCalls *apiCalls = nullptr;
    QSharedPointer<UIController> uiController;
    bool quitRequested = false;
    QHotkey *hotkey = nullptr;
    QHotkey *escHotkey = nullptr;
    bool userActualized = false;
    bool manualUpload = false;
    bool suppressWebContextMenu = true;
    QNetworkAccessManager *serviceNetworkManager = nullptr;
    QTimer *tickTimer = nullptr;
    QMutex recordingMutex;
    QRect selectedRect;
    ffmpegMux *coder = nullptr;
    UploadQueue *uploader = nullptr;
    QTime lastMeterTime;
    QTimer levelPollTimer;
    int micLevel = 0;
    int sysLevel = 0;
    bool hasPlaybackAudioDevices = true;
    QStringList adevs;
    QStringList adev_addrs;
    QStringList asysdevs;
    QStringList asysdev_addrs;
    int currentMic = 0;
    ffmpegAudioCap *micMonitor = nullptr;
    bool updateDownloaded = false;
    // How long a final update-button state shows before the button is ready again.
    int updateButtonResetMs = 5000;
    bool is_stopping = false;
    bool is_starting = false;
    bool keySequenceEditing = false;
    // The start/stop hotkey is released during a capture in the shortcut
    // field and registered again when the capture ends.
    bool hotkeyReleasedForEditing = false;
    bool awake = true;
    Common::MsgType lastPopupType = Common::MsgInfo;
    uint lastSharedVideoId = 0;
    QString keySequence;
    QString lastSavedFile;
    Common::VideoRecordingState videoState = Common::VideoRecordingState::Idle;
    QNetworkAccessManager *proxyTestManager = nullptr;
    QTimer *proxyTestTimer = nullptr;
    // The proxy test under way and a digest of the values it tests: an answer
    // (or time-out) of an earlier test, or for values edited since, is not
    // the current values' result.
    QPointer<QNetworkReply> proxyTestReply;
    QByteArray proxyTestValues;
    // How long the proxy test waits for an answer before it reports a time-out.
    int proxyTestTimeoutMs = 15000;
    int m_lastMicCount = -1;
    int m_lastCamCount = -1;
    int m_lastPlaybackCount = -1;
    MicDeviceWatcher *micWatcher = nullptr;
    PlaybackDeviceWatcher *playbackWatcher = nullptr;

signals:
    void playerFileUploaded(uint file_id);
    void micsModelChanged(QStringList mics);
    void currentMicChanged(int index);
    void hideImageEditorDialogSignal(int id);
    void showPopupSignal(Common::MsgType msg, QString description);
    void keySequenceChanged(QString keySequence);
    void videoStateChanged(Common::VideoRecordingState state);
    void blackHoleStatusChanged();
    void micLevelChanged(int level);
    void sysLevelChanged(int level);
    void hasPlaybackAudioDevicesChanged(bool available);

public slots:
    // Life cycle.
    void tick();
    void GotMsgFromAnotherInstance(const QString &msg);
    void slotAboutToQuit();
    void quit();
    void serviceProxyAuthRequired(const QNetworkProxy &proxy, QAuthenticator *auth) override;

    // Recording control.
    void captureScreenSkins();
    void showScreenCaptureImageDialog();
    void showScreenCaptureVideoDialog();
    void showScreenDialogs(Common::RunState runState);
    void showScreenDialogs();
    void showVideoRecordingDialog(int x, int y, int width, int height, int screenIndex);
    void toggleRecordingSkin(bool is_select);
    void toggleRecordingSkin();
    void rectangleSelectSkin(QRect rect);
    void showCountdownAndRecord();
    void startStreamingSkin();
    void stopStreaming();
    void setVideoState(Common::VideoRecordingState state);
    void handleRecordDone(int ret);
    void handleRecordFail(int reason);
    void handleRecordingAudioFails(int reason);
    void handleRecordingStarted(int ret);
    void handleUpdateLevelDuration(qlonglong d, double rms);
    void handleAudioPopup(int devid, QString msg);
    void buttonClickedSD();
    void buttonClickedHD();
    void buttonClicked4K();
    void playVideo();
    void saveVideoPlayerFileClicked(uint f_id);
    QString saveFileWithReformatting(QString filename, QString file_pseudoname, bool reformat) override;
    QString saveFileWithReformatting(QString filename, QString file_pseudoname);

    // Screenshot actions.
    void NewImageSaved(QString &imgName, bool to_share, uint f_id);
    void NewImageEditorUpdate(uint file_id);
    // The editor's grab, transparent where nothing is drawn, and where its
    // picture lies in it (a null rectangle when none is given).
    void copyToClipboardClicked(QImage image, int id, bool isEdited, uint f_id, QString filename,
                                float devicePixelRatio, QRect pictureRect);
    void saveFileClicked(QImage image, int id, bool isEdited, uint f_id, QString filename, float devicePixelRatio,
                         QRect pictureRect);
    void shareClicked(QImage image, int id, bool isEdited, uint f_id, QString filename, float devicePixelRatio,
                      QRect pictureRect);
    void deleteFile(int id, uint f_id, QString filename);

    // Devices, microphone monitor and level meters.
    void setMute(bool mute);
    void setSys(bool sys);
    int getMikeLevel();
    void setMikeLevel(int mikeLevel);
    void setMicsModel(QStringList mics);
    void setCurrentMic(int index);
    bool isContainsBlackHole();
    bool isContainsBlackHole2ch();
    bool isContainsBlackHole16ch();
    void updateAsysList();
    void updateMikeList();
    void updateCameraListAndCurrentCameraIndex();
    void soundSourceChanged(int val);
    void alevelUpdater();
    void levelsPollTick();
    void toggleMike();
    void toggleSys();
    void toggleCamera();
    void startMicMonitor();
    void stopMicMonitor();
    void handleMicDeviceChange();
    void handleCamDeviceChange();
    void handlePlaybackDeviceChange();
    void refreshPlaybackDevices();
    bool checkScreenPermission();
    bool checkAudioPermission();
    bool requestScreenPermission();
    void requestVideoPermission();
    void requestAudioPermission();
    void openScreenPermission();
    void openVideoPermission();
    void openAudioPermission();
    void handleBlackHoleDriverTypeChanged(QString driverType);

    // Account state and upload scheduling.
    void uploadVideo();
    void uploadFinished(int ret);
    void uploadFileDone(uint file_id);
    void reloadUploader();
    bool activateUploader();
    void gotRemoveFileCall(QString ret, QString msg, uint file_id);
    void toggleAutoUpload(bool enabled);
    void showAuthMessage(QString uri, QString title, bool clear_cookies);
    void showAuthMessage(QString uri, QString title);
    void saltUpdated();
    void logIn();
    void logOut();
    void deActualizeUser();
    void signUp();
    void showUnauthWarn();
    void refreshOffline();
    bool refreshAccount();
    void setUserInfo2(QMap<QString, QString> &map, QMap<QString, QVariant> &extra, QString serviceRequestType) override;
    void setTabIndex(int idx) override;
    void shareVideoPlayerClicked(uint f_id);
    void reachabilityChanged(QNetworkInformation::Reachability reachability);

    // Hotkeys, tray menu, notices, proxy test and updater hooks.
    void toggleProxyServer(bool enabled);
    void proxyChanged();
    void testProxyConnection();
    void onProxyTestFinished();
    void onProxyTestTimeout();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void processUpdateFile();
    void forceInstallUpdate();
    void updatedFinishedSuccessfully();
    void updateDownloadFinishedSuccessfully();
    void UpdateButtonLock(int lockInfo);
    void toggleSkinType();
    void SendLogs();
    void sendLogsFvUpdater();
    void logUploadFinished(QString fileDesc);
    void openClickUpReportForm(QString fileDesc);
    void activityTrackerReset();
    void showPopup(Common::MsgType msg, QString description);
    void showPopupSkin(Common::MsgType msg, QString description) override;
    void bottomPopupLeftClicked(Common::MsgType type);
    void bottomPopupRightClicked(Common::MsgType type);
    void showGalleryWeb();
    void openFileLocation();
    void keySequenceEditingStarted();
    void keySequenceEditingFinished();
    void setKeySequence(QString keySequence);
    void setNativeShortcut(QString keySequence, uint key, uint modifier);
    void setNativeShortcut(QString keySequence, uint key);
    void resetShortcutToDefault();
    void setEnabledEscShortKey(bool enabled);
    void setEnabledEscShortKey();
    void setEnabledAltSShortKey(bool enabled);
    void setEnabledAltSShortKey();

protected:
    QNetworkAccessManager *uploadNetworkManager() override { return serviceNetworkManager; }

private slots:
    // A quit that waited for a recording goes on (at its end or time-out).
    void continueQuitAfterRecording();
    // A rebuild of the interface that waited for what the user had open
    // (see interfaceInUse) runs once the last of it has ended.
    void rebuildInterfaceWhenFree();

private:
    // Opens the clipboard's text in the browser when it is a share link.
    void openClipboardShareLink();
    // The rest of quit, once a recording running at the time has ended.
    void finishQuit();
    void armQuitWatchdog();
    // Whether rebuilding the interface would take away what the user works
    // on: a recording under way, the selection, an editor or another window
    // of the interface open (the settings window, a question, the notice).
    bool interfaceInUse() const;
    void rebuildInterface(bool composition);

    // Set while quit waits for a recording to end.
    bool quitAfterRecording = false;
    static std::atomic<bool> s_eventLoopReturned;
};
