// AppController's life: construction in two phases, the periodic tick, power
// suspend and resume, the wake-up message of a second instance, quitting and
// destruction.
#include "appcontroller.h"

#include "buildconfig.h"

#include "core/database.h"
#include "core/ffmpeglogcallback.h"
#include "core/settingsmanager.h"
#include "core/startupoptions.h"
#include "core/systemprobes.h"
#include "gallery/apicalls.h"
#include "gallery/webwarmup.h"
#include "recording/ffmpegmux.h"
#include "lib/hotkey/qhotkey.h"
#include "recording/micdevicewatcher.h"
#include "recording/playbackdevicewatcher.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"
#include "upload/uploadqueue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QAuthenticator>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSysInfo>
#include <QWebEngineProfile>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

namespace {
// 10800000 ms is three hours between update passes; eventFilter restarts the timer on each event,
// so it counts from the last use.
constexpr int kUpdateIntervalMs = 10800000;
// How long quit waits for a running recording to be finalised.
constexpr int kQuitRecordingWaitMs = 10000;
// After the interface has loaded: the web windows are made ready in the idle time.
constexpr int kWebWarmupDelayMs = 1500;
} // namespace

// Read by the detached watchdog thread, hence atomic; nothing here clears it once it is set.
std::atomic<bool> AppController::s_eventLoopReturned {false};

// Only what needs no recorder, interface or uploader happens here; runTasks creates those, so the
// destructor checks each for null.
AppController::AppController(QObject *parent) : QObject(parent)
{
    // Created without a parent, like the three timers below; the destructor deletes each of them.
    serviceNetworkManager = new QNetworkAccessManager();
    // Loaded here so that QNetworkInformation::instance() in runTasks can return an object to
    // connect to.
    QNetworkInformation::loadDefaultBackend();

    tickTimer = new QTimer();
    updateTimer = new QTimer();
    skinTimer = new QTimer();
    proxyTestManager = new QNetworkAccessManager(this);
    proxyTestTimer = new QTimer(this);
    proxyTestTimer->setSingleShot(true);
    lastMeterTime = QTime::currentTime();

    hotkey = new QHotkey();
    connect(hotkey, &QHotkey::activated, this, &AppController::captureScreenSkins);

    connect(updateTimer, &QTimer::timeout, this, &AppController::processUpdateFile);
    updateTimer->setInterval(kUpdateIntervalMs);
    updateTimer->start();

    connect(skinTimer, &QTimer::timeout, this, &AppController::toggleSkinType);
    skinTimer->setSingleShot(true);
    skinTimer->setInterval(5000);
    // Queued: the editor has left the interface's list, and nothing of the
    // interface is still running, when the rebuild may start.
    connect(this, &AppController::hideImageEditorDialogSignal, this, &AppController::rebuildInterfaceWhenFree,
            Qt::QueuedConnection);
    connect(this, &AppController::videoStateChanged, this, &AppController::rebuildInterfaceWhenFree,
            Qt::QueuedConnection);

    connect(proxyTestTimer, &QTimer::timeout, this, &AppController::onProxyTestTimeout);

    // The controller filters its own events, which eventFilter uses to restart the update timer.
    installEventFilter(this);

    SettingsManager *settings = SettingsManager::instance();
    connect(settings, &SettingsManager::enableProxyChanged, this, &AppController::toggleProxyServer);
    connect(settings, &SettingsManager::currentProxyChanged, this, &AppController::proxyChanged);
    connect(settings, &SettingsManager::serverChanged, this, &AppController::proxyChanged);
    connect(settings, &SettingsManager::portChanged, this, &AppController::proxyChanged);
    connect(settings, &SettingsManager::nameChanged, this, &AppController::proxyChanged);
    connect(settings, &SettingsManager::pasChanged, this, &AppController::proxyChanged);
    connect(settings, &SettingsManager::autoUploadChanged, this, &AppController::toggleAutoUpload);

    // Same 150 MiB test as toggleCamera; here the webcam is only ever turned off, never on.
    if (isLowMemory() && !settings->muteCamera()) {
        settings->setMuteCamera(true);
        qDebug() << "[AC]: startup -> Low RAM, webcam muted automatically";
    }

    // Sets the playback flag and the baseline count before the watcher can report a change.
    refreshPlaybackDevices();

    playbackWatcher = new PlaybackDeviceWatcher(this);
    // Queued, so the handler runs on the controller's thread and after the current handler
    // returns.
    connect(playbackWatcher, &PlaybackDeviceWatcher::devicesChanged, this, &AppController::handlePlaybackDeviceChange,
            Qt::QueuedConnection);
    playbackWatcher->start();
}

AppController::~AppController()
{
    qDebug() << "[AC]:" << "~AppController";
    if (uploader) {
        // The process-wide queue outlives the controller: it is let go, not
        // deleted, and hears nothing more from here.
        uploader->is_running = 0;
        disconnect(uploader, &UploadQueue::uploadFinished, this, nullptr);
        disconnect(uploader, &UploadQueue::uploadFileDone, this, nullptr);
        disconnect(uploader, &UploadQueue::gotRemoveFileCall, this, nullptr);
        disconnect(uploader, &UploadQueue::showAuthMessage, this, nullptr);
        uploader->setParent(nullptr);
        qDebug() << "[AC]:" << "wait uploader thread...";
        uploader = nullptr;
    }
    closeThreadDatabase();
    // Each hotkey is unregistered before deletion and its member nulled; after finishQuit both are
    // already null and skipped.
    for (QHotkey **key : {&hotkey, &escHotkey}) {
        if (*key) {
            (*key)->setRegistered(false);
            delete *key;
            *key = nullptr;
        }
    }
    // The watchers are stopped but not deleted here; both are children of the controller.
    if (micWatcher)
        micWatcher->stop();
    if (playbackWatcher)
        playbackWatcher->stop();
    // The parentless timers and network manager are not used once the event
    // loop has ended.
    delete tickTimer;
    tickTimer = nullptr;
    delete updateTimer;
    updateTimer = nullptr;
    delete skinTimer;
    skinTimer = nullptr;
    delete serviceNetworkManager;
    serviceNetworkManager = nullptr;
    // Only the menu is deleted here; finishQuit hides and releases the tray icon.
    delete trayMenu;
    trayMenu = nullptr;
}

void AppController::runTasks()
{
    qDebug() << "[AC]:" << "runTasks";

    // One recorder for the whole run; its signals arrive queued from its thread.
    coder = new ffmpegMux();
    connect(coder, &ffmpegMux::recordingFailed, this, &AppController::handleRecordFail);
    connect(coder, &ffmpegMux::recordingDone, this, &AppController::handleRecordDone);
    connect(coder, &ffmpegMux::recordingStarted, this, &AppController::handleRecordingStarted);
    connect(coder, &ffmpegMux::updateLevelDuration, this, &AppController::handleUpdateLevelDuration);
    connect(coder, &ffmpegMux::recordingAudioFails, this, &AppController::handleRecordingAudioFails);
    connect(coder, &ffmpegMux::AudioPopup, this, &AppController::handleAudioPopup);
    // After handleRecordDone: a quit that waited for the recording goes on.
    connect(coder, &ffmpegMux::recordingDone, this, &AppController::continueQuitAfterRecording);

    // Diagnostics only: the application path, whether QtWebEngineProcess sits next to it, the
    // override variable and the system name.
    const QString appDir = QCoreApplication::applicationDirPath();
    qDebug() << "[AC]:" << "runTasks" << "Vellaro application path:" << appDir;
    qDebug() << "[AC]:" << "runTasks" << "QtWebEngineProcess.exe exists in Vellaro directory:"
             << QFileInfo::exists(appDir + QStringLiteral("/QtWebEngineProcess"));
    if (qEnvironmentVariableIsSet("QTWEBENGINEPROCESS_PATH"))
        qDebug() << "[AC]:" << "runTasks" << "QTWEBENGINEPROCESS_PATH environment variable:"
                 << qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    else
        qDebug() << "[AC]:" << "runTasks" << "QTWEBENGINEPROCESS_PATH environment variable is not set in the system";
    qDebug() << "[AC]:" << "runTasks" << "Operating system:" << QSysInfo::prettyProductName() << "kernel version:"
             << QSysInfo::kernelVersion();

    // The web views keep no cache on disk.
    try {
        qDebug() << "[AC]:" << "runTasks" << "Step 1";
        // The engine is prepared before the default profile is taken, inside the try, so a failure
        // loses only the cache setting.
        WebWarmup::prepareEngine();
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        qDebug() << "[AC]:" << "runTasks" << "Step 2";
        if (profile) {
            qDebug() << "[AC]:" << "runTasks" << "Step 3";
            profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
            qDebug() << "[AC]:" << "runTasks" << "Step 4";
            qDebug() << "[AC]: HTTP cache set to memory-only mode";
        } else {
            qWarning() << "[AC]: Failed to get default QWebEngineProfile";
        }
        qDebug() << "[AC]:" << "runTasks" << "Step 5";
    } catch (const std::exception &e) {
        qWarning() << "[AC]: Failed to set HTTP cache type:" << e.what();
    } catch (...) {
        qWarning() << "[AC]: Unknown exception while setting HTTP cache type";
    }

    connect(serviceNetworkManager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &AppController::serviceProxyAuthRequired);
    // Without a network information backend, instance() is null and reachability changes are not
    // followed.
    if (QNetworkInformation *information = QNetworkInformation::instance())
        connect(information, &QNetworkInformation::reachabilityChanged, this, &AppController::reachabilityChanged);

    SettingsManager *settings = SettingsManager::instance();
    // The queue is a process-wide instance; parenting it here is undone by the destructor, so it
    // is not deleted with the controller.
    uploader = UploadQueue::instance();
    uploader->setParent(this);
    uploader->init(settings, settings);

    apiCalls = new ApiCalls(settings, settings, this, uploader);

    uiController.reset(new UIController(this, nullptr));
    // The version becomes a link to the changelog page under accountPagesRoot; the URL is fully
    // encoded and HTML-escaped before insertion.
    const QUrl changelog = accountPagesRoot().resolved(QUrl(QStringLiteral("/changelog/")));
    uiController->setVersion(QStringLiteral("<html><head></head><body><a href=\"%1\">%2</a></body></html>")
                                 .arg(changelog.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                      QStringLiteral(VELLARO_VERSION)));
    // The interface starts offline, with app updates disabled, before loadMainUI builds it.
    uiController->setLoginState(UIController::OFFLINE);
    uiController->setEnableUpdateApp(false);
    uiController->setDwmIsCompositionEnabled(isDwmCompositionEnabled());
    uiController->loadMainUI();
    // The first gallery or player window opens without waiting for the web
    // engine; a little after the start, so as not to slow the start itself.
    WebWarmup::start(kWebWarmupDelayMs);

    // 100 ms later, from the event loop, once the interface has been loaded.
    QTimer::singleShot(100, this, &AppController::checkStartup4KCapability);

    // UniqueConnection makes a second identical connect do nothing.
    connect(apiCalls, &ApiCalls::activateUploader, this, &AppController::activateUploader, Qt::UniqueConnection);

    // Starts with no recording in progress; quit and suspendPower read this flag.
    uploader->isRecording = false;
    connect(uploader, &UploadQueue::uploadFinished, this, &AppController::uploadFinished);
    connect(uploader, &UploadQueue::uploadFileDone, this, &AppController::uploadFileDone);
    connect(uploader, &UploadQueue::gotRemoveFileCall, this, &AppController::gotRemoveFileCall);
    connect(uploader, &UploadQueue::showAuthMessage, this,
            qOverload<QString, QString>(&AppController::showAuthMessage));

    // FFmpeg's messages go to the log unless asked for on standard error or
    // the log is echoed to the terminal anyway ("-console").
    const bool console = readStartupOptions(QCoreApplication::arguments()).console;
    // Started without the variable and without -console, messages go through ffmpegLogCallback at
    // info level; otherwise they go to standard error and FFmpeg's level is left as it is.
    if (qEnvironmentVariableIsEmpty("FFMPEG_LOG_STDERR") && !console) {
        av_log_set_callback(ffmpegLogCallback);
        av_log_set_level(AV_LOG_INFO);
    } else {
        av_log_set_callback(ffmpegStandardErrorLogCallback);
    }
    // Registered before updateMikeList and the device code below, which may lead to a capture
    // device being opened.
    avdevice_register_all();
    avformat_network_init();

    uploader->setUserCredentials(settings->readSettingStr(QStringLiteral("login")),
                                 settings->readSettingStr(QStringLiteral("password")),
                                 settings->readSettingStr(QStringLiteral("salt")));
    uploader->filesPath = settings->readSettingStr(QStringLiteral("files_path"));

    manualUpload = false;
    micMonitor = nullptr;

    // Single-shot 1 s: the first tick runs once, and tick itself does not restart the timer.
    tickTimer->setInterval(1000);
    tickTimer->setSingleShot(true);
    connect(tickTimer, &QTimer::timeout, this, &AppController::tick, Qt::UniqueConnection);
    tickTimer->start();

    // Shown once, because the flag is written false right after the first-start dialog is
    // signalled.
    if (settings->readSettingBool(QStringLiteral("is_first_start"))) {
        emit uiController->showFirstDialogSignal();
        settings->writeSetting(QStringLiteral("is_first_start"), false);
        QString version;
        checkForOpenH264Version(version);
    }

    // The microphone list is filled before the level poll is set up, so currentMic and adev_addrs
    // are ready for the first startMicMonitor.
    updateMikeList();
    updateCameraListAndCurrentCameraIndex();
    // 50 ms between meter readings, 20 a second.
    levelPollTimer.setInterval(50);
    connect(&levelPollTimer, &QTimer::timeout, this, &AppController::levelsPollTick, Qt::UniqueConnection);
    QStringList names;
    QStringList paths;
    // This first count, possibly -1 or 0, is the baseline handleMicDeviceChange compares against;
    // it is taken before the watcher starts.
    m_lastMicCount = listInAudioDevices(names, paths);
    qDebug() << "init m_lastMicCount=" << m_lastMicCount;
    micWatcher = new MicDeviceWatcher(this);
    connect(micWatcher, &MicDeviceWatcher::devicesChanged, this, &AppController::handleMicDeviceChange,
            Qt::QueuedConnection);
    micWatcher->start();
    // A non-negative baseline means handleCamDeviceChange warns about an empty list from the first
    // change on.
    m_lastCamCount = listInCameraDevices().size();
    qDebug() << "init m_lastCamCount=" << m_lastCamCount;
    auto *mediaDevices = new QMediaDevices(this);
    connect(mediaDevices, &QMediaDevices::videoInputsChanged, this, &AppController::handleCamDeviceChange);
}

int AppController::nextAverageCpu(bool recorderStarted, int average, int cpu)
{
    // A stopped recorder resets the average to 0, so the next recording seeds it with its first
    // sample.
    if (!recorderStarted)
        return 0;
    // The new sample weighs one quarter: average 40 and cpu 80 give (80 + 120) / 4 = 50.
    return average == 0 ? cpu : (cpu + 3 * average) / 4;
}

void AppController::tick()
{
    // Both start at 1, so if memoryStatus leaves them untouched the percentage reads 100 instead
    // of dividing by zero.
    quint64 total = 1;
    quint64 available = 1;
    memoryStatus(total, available);
    // cpuLoad is scaled by 100 and truncated: 0.237 gives 23.
    const int cpu = static_cast<int>(cpuLoad() * 100.0);

    // The recorder's watchdog reads the average.
    if (coder)
        coder->averageCpu = nextAverageCpu(coder->started != 0, coder->averageCpu, cpu);

    // Guards a total of 0; 4 GiB available out of 16 GiB gives 25.
    const quint64 ramPercent = total == 0 ? 0 : available * 100 / total;
    SettingsManager *settings = SettingsManager::instance();
    qDebug() << "[AC]: tick" << QDateTime::currentSecsSinceEpoch() << "s"
             << (settings->readSettingBool(QStringLiteral("is_authenticated_user")) ? 1 : 0) << "u"
             << (isAutoUploadAllowed() ? 1 : 0) << "f" << (manualUpload ? 1 : 0) << "avRAM:" << ramPercent << "% CPU:"
             << cpu << "%";

    // Only during a recording does low memory turn the webcam off here, and it is never turned
    // back on.
    if (videoState == Common::VideoRecordingState::Recording) {
        if (isLowMemory() && !settings->muteCamera()) {
            settings->setMuteCamera(true);
            qDebug() << "[AC]: tick -> Low RAM, webcam muted automatically";
        }
    }

    if (!uploader)
        return;
    // A pass still running is left alone; processQueue is called only when is_running is 0.
    if (uploader->is_running != 0) {
        // The pass that runs re-arms the tick when it ends.
        qDebug() << "[AC]:" << "UploadQueue() still running...";
        return;
    }
    uploader->processQueue();
}

bool AppController::eventFilter(QObject *, QEvent *)
{
    // Any event means the application is in use: the update pass waits. The
    // timer does not run during a recording, and an event must not start it.
    if (updateTimer && updateTimer->isActive())
        updateTimer->start();
    // Returning false lets every event continue to its target.
    return false;
}

void AppController::suspendPower()
{
    qDebug() << "[AC]:" << "suspendPower";
    // awake guards both directions, so repeated suspends or resumes do nothing.
    if (!awake)
        return;
    awake = false;
    tickTimer->stop();
    // A recording in progress is toggled 1 ms later from the event loop, not inside the suspend
    // handler.
    if (uploader && uploader->isRecording)
        QTimer::singleShot(1, this, qOverload<>(&AppController::toggleRecordingSkin));
}

void AppController::resumePower()
{
    qDebug() << "[AC]:" << "resumePower";
    if (awake)
        return;
    awake = true;
    // Update check 60 s after resume; the mic monitor is restarted only if one exists, and the
    // tick resumes after 5 s.
    QTimer::singleShot(60000, this, [] { FvUpdater::instance()->CheckForUpdates(true); });
    soundSourceChanged(0);
    tickTimer->start(5000);
}

void AppController::GotMsgFromAnotherInstance(const QString &msg)
{
    qDebug() << "[AC]: " << "got msg" << msg << "from another instance";
    // A second start of the application brings up the settings window.
    if (msg == QLatin1String("Wake up!") && uiController)
        emit uiController->showSettingsSignal();
}

void AppController::slotAboutToQuit()
{
    qDebug() << "[AC]:" << "slotAboutToQuit";
    if (uiController)
        emit uiController->closeCredentialsDialog();
}

void AppController::quit()
{
    qDebug() << "[AC]:" << "quit" << "accept close:" << quitRequested;
    // A quit already waiting for its recording ignores further quit requests.
    if (quitAfterRecording)
        return;
    if (uploader && uploader->isRecording) {
        // The recording is finalised first; quitting goes on once it is done,
        // or after a bounded wait when the recorder does not answer.
        quitAfterRecording = true;
        // Both this timer and the recorder's recordingDone call continueQuitAfterRecording;
        // finishQuit clears the flag, so only the first of them quits.
        QTimer::singleShot(kQuitRecordingWaitMs, this, &AppController::continueQuitAfterRecording);
        // A stop already under way is not toggled again; the done signal or the time-out still
        // arrives.
        if (!is_stopping)
            toggleRecordingSkin();
        return;
    }
    finishQuit();
}

void AppController::continueQuitAfterRecording()
{
    // Whichever comes first, the end of the recording or the time-out.
    if (quitAfterRecording)
        finishQuit();
}

void AppController::finishQuit()
{
    quitAfterRecording = false;
    QGuiApplication::setQuitOnLastWindowClosed(true);
    // Hotkeys are unregistered, their shortcuts reset, deleted and nulled, so the destructor finds
    // nothing left to release.
    for (QHotkey **key : {&hotkey, &escHotkey}) {
        if (*key) {
            (*key)->setRegistered(false);
            (*key)->resetShortcut();
            delete *key;
            *key = nullptr;
        }
    }
    if (tickTimer)
        tickTimer->stop();
    if (trayIcon) {
        trayIcon->hide();
        trayIcon->deleteLater();
        trayIcon = nullptr;
    }
    quitRequested = true;
    // Queued, so the application's quit runs from the event loop after this slot returns.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
    // The watchdog's 500 ms count starts from here.
    armQuitWatchdog();
}

void AppController::armQuitWatchdog()
{
    // The detached thread sleeps 500 ms and, unless the flag is set by then, ends the process with
    // status 1 through std::_Exit, which runs no destructors and no atexit handlers.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (s_eventLoopReturned.load())
            return;
        qWarning() << "[FW]: Application did not quit gracefully, forcing exit";
        std::_Exit(1);
    }).detach();
}

void AppController::disarmQuitWatchdog()
{
    // Setting the flag within the 500 ms makes the watchdog thread return without ending the
    // process.
    s_eventLoopReturned.store(true);
}

QPixmap AppController::grabScreenPixmap(int index)
{
    // Without an interface controller an empty pixmap is returned.
    return uiController ? uiController->grabScreenPixmap(index) : QPixmap();
}

UIController::LoginState AppController::uiLoginState()
{
    // Without an interface controller the state reads OFFLINE.
    return uiController ? uiController->getLoginState() : UIController::OFFLINE;
}

void AppController::serviceProxyAuthRequired(const QNetworkProxy &, QAuthenticator *)
{
    // The proxy's credentials travel in the proxy settings themselves.
}
