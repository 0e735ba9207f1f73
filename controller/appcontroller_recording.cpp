// AppController: recording control. Asking for a capture, the selection
// overlays, starting and stopping a recording under the recording mutex, the
// recorder's signals, the recording quality, the player and saving a
// recording elsewhere.
#include "appcontroller.h"
#include "savefolder.h"

#include "core/database.h"
#include "core/permission.h"
#include "core/settingsmanager.h"
#include "core/systemprobes.h"
#include "gallery/apicalls.h"
#include "gallery/playerweb.h"
#include "lib/hotkey/qhotkey.h"
#include "recording/ffmpegmux.h"
#include "recording/remuxfile.h"
#include "updater/fvupdater.h"
#include "upload/uploadqueue.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Smallest capture area a recording accepts.
constexpr int kMinRecordWidth = 16;
constexpr int kMinRecordHeight = 8;
// The pause between an accepted selection and startStreamingSkin, through the single-shot timer in
// showCountdownAndRecord.
constexpr int kStartDelayMs = 250;
// The shortest gap between two meter updates in handleUpdateLevelDuration; level reports arriving
// inside that gap are dropped.
constexpr int kMeterIntervalMs = 200;
// Bytes per progress step in the save dialog: a 300 MiB recording gives a dialog range of 0 to
// 300.
constexpr qint64 kMiB = 1048576;
// 16384 bytes times kCopyBlocksPerStep (64) is 1048576, so a plain copy advances the dialog once
// per MiB, the same rate as the remux.
constexpr qint64 kCopyBlock = 16384;
constexpr int kCopyBlocksPerStep = 64;

// Name of a run state for the logs; valueToKey returns null for a value the enum does not list,
// and that is turned into an empty string.
const char *runStateName(Common::RunState runState)
{
    const char *name = QMetaEnum::fromType<Common::RunState>().valueToKey(runState);
    return name ? name : "";
}

// The file-name pattern expanded for the local time now.
QString expandTimePattern(const QString &pattern)
{
    const QByteArray format = pattern.toLocal8Bit();
    // Room for the pattern plus 1024 bytes of expansion; strftime returns 0 when the result does
    // not fit, and the name then comes back empty.
    std::vector<char> buffer(size_t(format.size()) + 1024);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // localtime_r fills the caller's struct, so no shared static tm is involved.
    localtime_r(&now, &local);
    const size_t length = std::strftime(buffer.data(), buffer.size(), format.constData(), &local);
    return QString::fromLocal8Bit(buffer.data(), qsizetype(length));
}

// The remux's progress: one step per MiB; a cancelled dialog stops it.
int remuxProgress(void *context, int step)
{
    // The context is the QProgressDialog that saveFileWithReformatting hands to remuxFile; -1 asks
    // the remux to stop, 0 lets it go on.
    auto *dialog = static_cast<QProgressDialog *>(context);
    if (dialog->wasCanceled())
        return -1;
    // Setting the value runs the dialog's events: an Abort pressed there
    // stops the remux now rather than a MiB later.
    dialog->setValue(step);
    return dialog->wasCanceled() ? -1 : 0;
}

QString savedNotice(const QString &out)
{
    // The file name is HTML-escaped because the notices carry markup such as <br/>, so a name
    // holding '<' or '&' still shows literally.
    return QStringLiteral("File %1 has been saved!").arg(QFileInfo(out).fileName().toHtmlEscaped());
}

QString failedNotice(const QString &out, const QString &why)
{
    // The reason text is escaped as well, since it can come from a file system error string or
    // from the remux.
    return QStringLiteral("Saving %1 failed!<br/>%2").arg(QFileInfo(out).fileName().toHtmlEscaped(), why.toHtmlEscaped());
}

} // namespace

// Permission checks before an overlay or the recording panel opens: false
// (with the platform's permission dialog asked for) when something is missing.
static bool capturePermitted(UIController *ui, Common::RunState runState)
{
    // A fresh Permission object is made on each check, so a permission granted since the last
    // check is seen.
    const QExplicitlySharedDataPointer<Permission> permission = Permission::create();
    if (!permission->checkScreenPermission()) {
        // With no UI the dialog is not asked for, but the check still fails, so the caller stops.
        if (ui)
            emit ui->showScreenPermissionDialog();
        return false;
    }
    // Only a video recording needs the microphone; screenshots and the NONE selection pass on
    // screen permission alone.
    if (runState == Common::VIDERECORDING && !permission->checkAudioPermission()) {
        if (ui)
            emit ui->showAudioPermissionDialog();
        return false;
    }
    return true;
}

// The recording mutex is only ever taken by this thread and held across a
// whole recording; releasing it is safe whether or not it is held.
static void releaseRecordingMutex(QMutex &mutex)
{
    // tryLock either takes a free mutex or fails because this thread holds
    // it already: held either way, so the unlock is always a valid one.
    static_cast<void>(mutex.tryLock());
    mutex.unlock();
}

static bool recordingUnderWay(const UploadQueue *uploader)
{
    // A missing uploader counts as no recording, so the start paths are taken.
    return uploader && uploader->isRecording;
}

void AppController::captureScreenSkins()
{
    qDebug() << "[AC]:" << "captureScreenSkins";
    // While keySequenceEditing is set, a capture hotkey press changes nothing.
    if (keySequenceEditing) {
        qDebug() << "[AC]:" << "captureScreenSkins" << "editing is active";
        return;
    }
    const bool recording = recordingUnderWay(uploader);
    // Stopping always blocks; starting blocks only while the uploader does not yet report a
    // recording; otherwise a running recording is stopped and an idle one opens the overlays.
    if (!is_stopping && (!is_starting || recording)) {
        if (!recording)
            showScreenDialogs(Common::NONE);
        else
            toggleRecordingSkin(true);
    } else {
        qDebug() << "[AC]:" << "captureScreenSkins" << " App is Busy with starting/stopping of recording";
    }
}

void AppController::showScreenCaptureImageDialog()
{
    qDebug() << "[AC]:" << "showScreenCaptureImageDialog";
    showScreenDialogs(Common::SCREENSHOT);
}

void AppController::showScreenCaptureVideoDialog()
{
    qDebug() << "[AC]:" << "showScreenCaptureVideoDialog";
    // A second press during a recording goes to toggleRecordingSkin, which takes its stop path.
    if (videoState != Common::VideoRecordingState::Recording)
        showScreenDialogs(Common::VIDERECORDING);
    else
        toggleRecordingSkin(true);
}

void AppController::showScreenDialogs(Common::RunState runState)
{
    qDebug() << "[AC]:" << "showScreenDialogs" << "runState:" << runStateName(runState);
    // Checked before the null test so the permission dialog is still asked for; capturePermitted
    // copes with a null UI.
    if (!capturePermitted(uiController.data(), runState))
        return;
    if (!uiController)
        return;
    uiController->clearScreenshots();

    // Escape closes the overlays while they show.
    qDebug() << "[AC]:" << "setEnabledEscShortKey" << true;
    // The Escape hotkey is made and connected once, so repeated calls add no duplicate
    // connections.
    if (!escHotkey) {
        escHotkey = new QHotkey(QKeySequence(QKeySequence::Cancel), true);
        connect(escHotkey, &QHotkey::activated, uiController.data(), &UIController::hideScreenDialogSignal);
    }
    // The start/stop hotkey is off until the overlays close.
    qDebug() << "[AC]:" << "setEnabledAltSShortKey" << false;
    // The start/stop hotkey is left unregistered here, so it cannot fire while a selection is
    // being drawn.
    if (hotkey)
        hotkey->setRegistered(false);

    // The first-run banner and the floating panel leave the picture first,
    // whichever way the selection was started.
    QPointer<UIController> ui = uiController.data();
    // The callback captures a QPointer rather than the controller, so it does nothing if the UI
    // controller is gone by the time it runs.
    uiController->clearScreenForSelection(this, [ui, runState] {
        if (!ui)
            return;
        const QList<QScreen *> screens = QGuiApplication::screens();
        // One overlay per screen, with the screen's index and its geometry in desktop coordinates.
        for (int i = 0; i < screens.size(); ++i) {
            const QRect g = screens.at(i)->geometry();
            ui->showScreenDialog(runState, i, g.x(), g.y(), g.width(), g.height());
        }
    });
}

void AppController::showScreenDialogs()
{
    // The argument-free slot opens the plain selection, as a capture hotkey does.
    showScreenDialogs(Common::NONE);
}

void AppController::showVideoRecordingDialog(int x, int y, int width, int height, int screenIndex)
{
    qDebug() << "[AC]:" << "showVideoRecordingDialog";
    // Only an Idle controller opens the panel; the Busy state set below keeps a second request
    // out.
    if (videoState != Common::VideoRecordingState::Idle)
        return;
    if (!capturePermitted(uiController.data(), Common::VIDERECORDING))
        return;

    SettingsManager *settings = SettingsManager::instance();
    // The camera mute is written to the settings, so it outlasts this recording.
    if (isLowMemory() && !settings->muteCamera()) {
        settings->setMuteCamera(true);
        qDebug() << "[AC]: showVideoRecordingDialog -> Low RAM, webcam muted before dialog";
    }
    if (uiController)
        uiController->setRecTime(QStringLiteral("00:00"));
    // Busy until the recording frame reports back through toggleRecordingSkin and the recorder
    // starts.
    setVideoState(Common::VideoRecordingState::Busy);
    // The recording frame stores the area and calls toggleRecordingSkin.
    if (uiController)
        emit uiController->showVideoRecordingDialogSignal(x, y, width, height, screenIndex);
}

void AppController::toggleRecordingSkin(bool is_select)
{
    qDebug() << "[AC]:" << "toggleRecordingSkin";
    // sender() is null on a direct call; the class name only goes to the log.
    if (QObject *caller = sender())
        qDebug() << "sender: hotkey?" << caller->metaObject()->className();
    else
        qDebug() << "sender: button";

    if (recordingUnderWay(uploader)) {
        // This thread never locks the mutex twice, so a failed tryLock means the recording holds
        // it; a success means nothing did.
        if (recordingMutex.tryLock()) {
            // A running recording always holds it.
            qDebug() << "Recording mutex is unlocked! Must not happen!";
            recordingMutex.unlock();
            return;
        }
        // A press during a stop is ignored until handleRecordDone clears is_stopping.
        if (is_stopping) {
            qDebug() << "[AC]: Already stopping, don't do anything for now...";
        } else if (!is_starting) {
            qDebug() << "[AC]: recording is active, stopping...";
            // Busy until the recorder ends and handleRecordDone sets Idle.
            setVideoState(Common::VideoRecordingState::Busy);
            stopStreaming();
        } else {
            // The recorder has not confirmed its start yet.
            qDebug() << "[AC]: recording is starting, error!!!";
        }
    } else {
        // Failing here means an earlier start still holds the mutex without the uploader reporting
        // a recording yet.
        if (!recordingMutex.tryLock()) {
            qDebug() << "Recording mutex is locked! Returning!";
            return;
        }
        // is_starting stays set until handleRecordingStarted or the abandon path in
        // startStreamingSkin clears it.
        is_starting = true;
        if (is_select) {
            // With no UI controller an empty rectangle is stored, which fails the size check
            // below.
            rectangleSelectSkin(uiController ? uiController->selectedRectangle() : QRect());
            qDebug() << "[AC]: select area shown...";
        }
        // A 20x8 area passes; 15x100 or 100x7 fails, and the mutex is given back straight away.
        if (selectedRect.width() >= kMinRecordWidth && selectedRect.height() >= kMinRecordHeight) {
            // The mutex stays held for the whole recording.
            qDebug() << "[AC]: recording started...";
            showCountdownAndRecord();
        } else {
            qDebug() << "[AC]: select area not choosen...";
            is_starting = false;
            recordingMutex.unlock();
            return;
        }
    }
    qDebug() << "[AC]: exit from toggleRecording()...";
}

void AppController::toggleRecordingSkin()
{
    toggleRecordingSkin(true);
}

void AppController::rectangleSelectSkin(QRect rect)
{
    qDebug() << "[AC]:" << "rectangleSelectSkin";
    qDebug() << "[AC]: rectangle selected";
    // selectedRect feeds both the size check in toggleRecordingSkin and setCaptureParams in
    // startStreamingSkin.
    selectedRect = rect;
    qDebug() << "[AC]: selRect: pos: " << rect.x() << "x" << rect.y() << " WxH: " << rect.width() << "x"
             << rect.height();
}

void AppController::showCountdownAndRecord()
{
    qDebug() << "[AC]:" << "showCountdownAndRecord";
    // With this as the context object, the timer does not fire once the controller is destroyed.
    QTimer::singleShot(kStartDelayMs, this, &AppController::startStreamingSkin);
}

void AppController::startStreamingSkin()
{
    qDebug() << "[AC]:" << "startStreamingSkin";
    SettingsManager *settings = SettingsManager::instance();
    // A recorder thread still running gets up to 1000 ms to finish before the start is abandoned.
    if (!coder || (coder->isRunning() && !coder->wait(1000))) {
        // No recorder to start, or the previous run has not ended: the start
        // is given up and the state returns to Idle.
        qWarning() << "[AC]:" << "startStreamingSkin" << "recorder not available, start abandoned";
        is_starting = false;
        setVideoState(Common::VideoRecordingState::Idle);
        // The mutex was taken in toggleRecordingSkin; the abandoned start must give it back or
        // every later start would fail its tryLock.
        releaseRecordingMutex(recordingMutex);
        return;
    }

    if (isLowMemory() && !settings->muteCamera()) {
        settings->setMuteCamera(true);
        qDebug() << "[AC]: startStreamingSkin -> Low RAM, webcam muted before start";
    }
    const QString filesPath = settings->readSettingStr(QStringLiteral("files_path"));
    // Only written to the log; the real name comes from expandTimePattern below.
    const QString pattern = filesPath + QLatin1Char('/') + fileNameFormat;

    coder->uploadAfterRecording = isAutoUploadAllowed();
    coder->clickHighlight = settings->readSettingBool(QStringLiteral("mouse_highlight"));
    {
        // Hand-made keys for the encoder; the application never writes them.
        QSettings store;
        // Missing keys give an empty codec name, no hardware acceleration, quality -1 and no
        // ddagrab input.
        coder->preferredCodec = store.value(QStringLiteral("use_vcodec"), QString()).toString();
        coder->hwAccel = store.value(QStringLiteral("use_vcodec_hwaccel"), false).toBool();
        coder->codecQuality = store.value(QStringLiteral("use_vcodec_quality"), -1).toInt();
        coder->useDdagrab = store.value(QStringLiteral("use_vinput_ddagrab"), false).toBool();
    }

    // The idle meter lets the microphone go.
    stopMicMonitor();

    setVideoState(Common::VideoRecordingState::Busy);
    // Set before the recorder starts so a hotkey press from now on takes the stop path instead of
    // opening overlays.
    if (uploader)
        uploader->isRecording = true;
    noShareAfterUpload = false;

    // The video input name is fixed; the capture area alone chooses what is recorded.
    const char videoDevice[64] = "desktop";
    QStringList names;
    QStringList paths;
    listInAudioDevices(names, paths);
    const QString name = currentMicName();
    QString audio;
    bool mute = settings->muteAudio();
    // indexOf gives -1 for an unknown name, and the lookup is skipped when the name or either list
    // is empty.
    const qsizetype found = (!name.isEmpty() && !names.isEmpty() && !paths.isEmpty()) ? names.indexOf(name) : -1;
    // Also bounded by paths.size() in case the name and path lists differ in length.
    if (found >= 0 && found < paths.size()) {
        audio = QStringLiteral("audio=") + paths.at(found);
    } else {
        qDebug() << "[AC]: Audio device is not avaliable now";
        // No capture device at all: the audio input is empty and the recording is muted, whatever
        // the mute setting says.
        if (names.isEmpty() || paths.isEmpty()) {
            qDebug() << "[AC]: No devices at all, recording silence";
            audio.clear();
            mute = true;
        } else {
            qDebug() << "[AC]: Using first avaliable capture device:" << paths.at(0);
            audio = QStringLiteral("audio=") + paths.at(0);
            // Device names come from the sound system: escaped for the notice.
            handleAudioPopup(-1, QStringLiteral("WARNING: Audio Device \"%1\"<br/> - is not avaliable!<br/>Using \"%2\" "
                                                "instead!")
                                     .arg(name.toHtmlEscaped(), names.at(0).toHtmlEscaped()));
        }
    }
    coder->setMute(mute);
    coder->setSys(settings->systemSounds());

    qDebug() << "[AC]: devName=" << audio;
    // The UTF-8 bytes live in this local for the rest of the function, so the pointer passed to
    // setInputOutput stays valid during that call.
    const QByteArray inAdev = audio.toUtf8();
    qDebug() << "[AC]: in_adev=" << inAdev;

    coder->disableSys = settings->readSettingBool(QStringLiteral("disable_sys"));

    // Only the name pattern is expanded: a folder may hold a '%' itself.
    qDebug() << "[AC]: out_fname1=" << pattern;
    // With fileNameFormat "rec_%H%M.mp4" at 14:05 this gives files_path plus "/rec_1405.mp4".
    const QString outPath = filesPath + QLatin1Char('/') + expandTimePattern(fileNameFormat);
    qDebug() << "[AC]: out_fname2=" << outPath;
    // Only the name part goes to the recorder; the folder is passed separately as filesPath.
    currentFileName = QFileInfo(outPath).fileName();

    coder->setInputOutput(videoDevice, inAdev.constData(), currentFileName, 0, filesPath,
                          settings->readSettingInt(QStringLiteral("recording_quality")));
    // Still the previous recording's id; the new one is known when it is done.
    currentFileId = coder->fileId;

    qDebug() << "[AC]: coder->setCaptureParams()...";
    // The area is the one stored by rectangleSelectSkin and already checked against the minimum
    // size.
    coder->setCaptureParams(selectedRect.x(), selectedRect.y(), selectedRect.width(), selectedRect.height());

    qDebug() << "[AC]: coder->start()...";
    // Set before start(); setVideoState stops level polling here when the inputs are muted.
    setVideoState(Common::VideoRecordingState::Recording);
    coder->start(QThread::InheritPriority);
}

void AppController::stopStreaming()
{
    qDebug() << "[AC]:" << "stopStreaming";
    if (uploader)
        uploader->isRecording = true;
    // While is_stopping is set, captureScreenSkins and toggleRecordingSkin ignore presses until
    // handleRecordDone clears it.
    is_stopping = true;
    is_starting = false;
    noShareAfterUpload = false;
    // The recorder finishes the file on its next pass.
    if (coder)
        coder->running = 0;
}

void AppController::setVideoState(Common::VideoRecordingState state)
{
    qDebug() << "[AC]:" << "setVideoState";
    // Setting the same state again emits nothing and leaves the meters alone.
    if (state == videoState)
        return;
    videoState = state;
    emit videoStateChanged(state);
    if (state == Common::VideoRecordingState::Recording) {
        stopLevelPollingIfMuted();
        return;
    }
    // Any state but Recording stops polling and zeroes both levels, each signalled only if it was
    // not zero already.
    if (levelPollTimer.isActive())
        levelPollTimer.stop();
    if (micLevel != 0) {
        micLevel = 0;
        emit micLevelChanged(0);
    }
    if (sysLevel != 0) {
        sysLevel = 0;
        emit sysLevelChanged(0);
    }
}

void AppController::handleRecordingStarted(int ret)
{
    qDebug() << "[AC]:" << "handleRecordingStarted" << "(" << ret << "): 100% started!!!";
    // No update check while recording.
    if (updateTimer)
        updateTimer->stop();
    if (uiController) {
        uiController->setRecTime(QStringLiteral("00:00"));
        uiController->setShortRecTime(QStringLiteral("00:00"));
    }
    setVideoState(Common::VideoRecordingState::Recording);
    // Clearing both flags opens the stop path in toggleRecordingSkin.
    is_starting = false;
    is_stopping = false;
}

void AppController::handleUpdateLevelDuration(qlonglong d, double rms)
{
    qDebug() << "[AC]:" << "handleUpdateLevelDuration";
    const QTime now = QTime::currentTime();
    // lastMeterTime holds the earliest time of the next update; a report before it is dropped.
    if (lastMeterTime > now)
        return;
    lastMeterTime = now.addMSecs(kMeterIntervalMs);
    if (uiController)
        uiController->updateVolumeTiming(d, meterLevel(rms));
}

double AppController::meterLevel(double rms)
{
    // rms is floored at 1e-7 before the log; 0.1 gives -20 dB and (-20 + 45) / 45 = 0.56, while
    // anything at or below -45 dB shows as 0 and at or above 0 dB as 1.
    const double dB = 20.0 * std::log10(std::max(rms, 1e-7));
    return (std::min(0.0, std::max(-45.0, dB)) + 45.0) / 45.0;
}

void AppController::handleRecordDone(int ret)
{
    qDebug() << "[AC]:" << "handleRecordDone" << "(" << ret << ")";
    if (uploader)
        uploader->isRecording = false;
    // Idle also stops the level polling and zeroes the meters through setVideoState.
    setVideoState(Common::VideoRecordingState::Idle);
    if (uiController)
        uiController->clearMaskRecordingRectangle();
    // The recorder's id is read only now; startStreamingSkin stored the previous recording's id.
    if (coder)
        currentFileId = coder->fileId;
    // The player works from these, so a later playVideo opens this recording.
    playerFileId = currentFileId;
    playerFileName = currentFileName;
    is_stopping = false;
    is_starting = false;
    if (updateTimer)
        updateTimer->start();

    SettingsManager *settings = SettingsManager::instance();
    // Uploading needs both the auto-upload permission and a logged-in user; otherwise the local
    // file is played.
    if (isAutoUploadAllowed() && settings->readSettingBool(QStringLiteral("is_authenticated_user"))) {
        const QString name = uploader ? uploader->file_name : QString();
        showPopup(Common::MsgCloud, QStringLiteral("Uploading file %1 is started...").arg(name.toHtmlEscaped()));
        // Most of the recording went up while it was made: the last pieces
        // go now rather than at the next regular tick, so the share link
        // follows the stop closely.
        activateUploader();
    } else if (currentFileId != 0) {
        playVideo();
    } else {
        // A run that opened no output has nothing to play.
        qDebug() << "[AC]:" << "handleRecordDone" << "no file to play";
    }
    // Gives back the mutex taken in toggleRecordingSkin, safely even if this thread does not hold
    // it.
    releaseRecordingMutex(recordingMutex);
}

void AppController::handleRecordFail(int reason)
{
    // A file that could not be written is no matter of audio or video, and
    // a restart does not mend it.
    const int outputError = (reason == 2 && coder) ? int(coder->outputError) : 0;
    if (outputError != 0) {
        // ENOSPC and EDQUOT get the disk-full text; any other errno is shown through strerror.
        const QString text = (outputError == ENOSPC || outputError == EDQUOT)
            ? QStringLiteral("Recording stopped: the disk is full. What was recorded until then is kept.")
            : QStringLiteral("Recording failed: the video file could not be written (%1).")
                  .arg(QString::fromLocal8Bit(strerror(outputError)).toHtmlEscaped());
        qDebug() << "[AC]: handleRecordFail(" << reason << "), reason: " << text;
        showPopup(Common::MsgWarning, text);
        // No restart is offered here, and no quality flag is written.
        setVideoState(Common::VideoRecordingState::Idle);
        return;
    }
    const QString text =
        QStringLiteral("Recording fails due %1 issue!").arg(reason != 0 ? QStringLiteral("audio") : QStringLiteral("video"));
    SettingsManager *settings = SettingsManager::instance();
    const int quality = settings->readSettingInt(QStringLiteral("recording_quality"));
    qDebug() << "[AC]: handleRecordFail(" << reason << "), reason: " << text << ", recording_quality:" << quality;
    showPopup(Common::MsgWarning, text);
    setVideoState(Common::VideoRecordingState::Idle);
    // Only a video failure at 4K quality sets recording_4k_fails.
    if (reason == 0 && quality == Common::RECORDING_QUALITY_4K)
        settings->writeSetting(QStringLiteral("recording_4k_fails"), true);

    // The box blocks this call until answered; recorder signals can still be handled meanwhile.
    const QMessageBox::StandardButton answer =
        QMessageBox::critical(nullptr, QStringLiteral("Recording failed!"),
                              text + QStringLiteral("\nDo you wish to restart application?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    // The box may have stayed open while a new recording began.
    if (recordingUnderWay(uploader) || is_starting || videoState != Common::VideoRecordingState::Idle) {
        qDebug() << "[AC]:" << "handleRecordFail" << "restart skipped, a recording is under way";
        return;
    }
    FvUpdater::instance()->restartApplication();
}

void AppController::handleRecordingAudioFails(int reason)
{
    qDebug() << "[AC]:" << "handleRecordingAudioFails" << "result: " << reason;
    showPopup(Common::MsgWarning, QStringLiteral("Error: Audio is Disabled!"));
}

void AppController::handleAudioPopup(int devid, QString msg)
{
    qDebug() << "[AC]:" << "handleAudioPopup" << "devid: " << devid << "msg:" << msg;
    showPopup(Common::MsgWarning, msg);
}

void AppController::buttonClickedSD()
{
    qDebug() << "[AC]:" << "buttonClickedSD";
    // These quality slots only change the stored setting; a running recording keeps the quality it
    // was started with.
    SettingsManager::instance()->setQuality(Common::RECORDING_QUALITY_SD);
}

void AppController::buttonClickedHD()
{
    qDebug() << "[AC]:" << "buttonClickedHD";
    SettingsManager::instance()->setQuality(Common::RECORDING_QUALITY_HD);
}

void AppController::buttonClicked4K()
{
    qDebug() << "[AC]:" << "buttonClicked4K";
    QString reason;
    // check4KSupport fills reason when it refuses; the text is shown in the warning below.
    if (check4KSupport(reason)) {
        SettingsManager::instance()->setQuality(Common::RECORDING_QUALITY_4K);
        return;
    }
    QMessageBox::warning(nullptr, QStringLiteral("Can't enable 4K recording"),
                         reason + QStringLiteral("\nUsing HD instead."), QMessageBox::Ok);
    // The fallback is HD, and the 4K choice is hidden from the panel.
    SettingsManager::instance()->setQuality(Common::RECORDING_QUALITY_HD);
    if (uiController)
        uiController->setQuality4KVisible(false);
}

void AppController::checkStartup4KCapability()
{
    // The highest quality this machine may use, lowered to HD when the 4K check fails.
    int highest = Common::RECORDING_QUALITY_4K;
    QString reason;
    if (!check4KSupport(reason)) {
        highest = Common::RECORDING_QUALITY_HD;
        if (uiController)
            uiController->setQuality4KVisible(false);
        qDebug() << "[AC]: Display/CPU/RAM is not good for 4K, reason:" << reason;
    }
    SettingsManager *settings = SettingsManager::instance();
    // The comparison treats qualities as ordered, so a stored 4K is lowered to HD when highest is
    // HD.
    if (settings->readSettingInt(QStringLiteral("recording_quality")) > highest)
        settings->setQuality(static_cast<Common::RecordingQuality>(highest));
    proxyChanged();
}

void AppController::playVideo()
{
    qDebug() << "[AC]:" << "playVideo";
    qDebug() << "[AC]: start showing player";
    // An empty player name falls back to the current recording's name.
    if (playerFileName.isEmpty())
        playerFileName = currentFileName;
    const QWidgetList windows = QApplication::topLevelWidgets();
    // A player already open for the same file id is raised instead of opening a second one.
    for (QWidget *window : windows) {
        auto *player = qobject_cast<PlayerWeb *>(window);
        if (!player || player->fileId != playerFileId)
            continue;
        qDebug() << "[AC]: player already open for file_id:" << playerFileId << "- raising";
        player->show();
        player->raise();
        player->activateWindow();
        qDebug() << "[AC]: end showing player (raised existing)";
        return;
    }

    // The player page loads the web-channel client itself.
    auto *player = new PlayerWeb(SettingsManager::instance(), nullptr, this, playerFileId);
    connect(player, &PlayerWeb::activityMade, this, &AppController::activityTrackerReset);
    // Upload results for the player's file reach it through shareValueUpdate.
    connect(this, &AppController::playerFileUploaded, player, &PlayerWeb::shareValueUpdate);
    player->show();
    qDebug() << "[AC]: player opened";
    qDebug() << "[AC]:" << "end showing player";
}

void AppController::saveVideoPlayerFileClicked(uint f_id)
{
    qDebug() << "[AC]:" << "saveVideoPlayerFileClicked";
    // With no API object the request is silently dropped.
    if (apiCalls)
        apiCalls->invokeSaveClicked(f_id);
}

QString AppController::saveFileWithReformatting(QString filename, QString file_pseudoname, bool reformat)
{
    qDebug() << "[AC]:" << "saveFileWithReformatting";
    SettingsManager *settings = SettingsManager::instance();
    const QString suggestion =
        saveDialogSuggestion(settings->readSettingStr(QStringLiteral("save_path")), file_pseudoname);
    // An empty result means the dialog was cancelled.
    QString out = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save file"), suggestion, QStringLiteral("*.mp4"));
    qDebug() << "[AC]:" << "saveFileWithReformatting" << " filename_out=" << out << ", reformat=" << reformat;
    if (out.isEmpty())
        return QString();

    // "clip.MP4" is kept as it is; "clip" becomes "clip.mp4".
    if (!out.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive))
        out += QStringLiteral(".mp4");
    out = QDir::toNativeSeparators(out);
    // The chosen folder becomes the next suggestion.
    settings->writeSetting(QStringLiteral("save_path"), QFileInfo(out).absolutePath());

    const QString filesPath = settings->readSettingStr(QStringLiteral("files_path"));
    const QString source = QDir::toNativeSeparators(filesPath + QLatin1Char('/') + filename);
    // A catalogue name that leads out of the recordings folder is not read.
    if (!isPlainFileName(filename)) {
        qDebug() << "[AC]:" << "saveFileWithReformatting" << "can't open input file";
        return QString();
    }
    // Writing a recording onto itself would destroy it.
    const QString sourceCanonical = QFileInfo(source).canonicalFilePath();
    if (!sourceCanonical.isEmpty() && QFileInfo(out).canonicalFilePath() == sourceCanonical) {
        qDebug() << "[AC]:" << "saveFileWithReformatting" << "refused, output is the recording itself";
        showPopup(Common::MsgWarning, failedNotice(out, QStringLiteral("The recording cannot be saved onto itself.")));
        return QString();
    }

    QProgressDialog progress(QStringLiteral("Saving file %1...").arg(QFileInfo(out).fileName()),
                             QStringLiteral("Abort"), 0, int(QFileInfo(source).size() / kMiB), nullptr);
    progress.setWindowModality(Qt::WindowModal);
    // Shown with the first step, however short the work.
    progress.setMinimumDuration(0);
    progress.setValue(0);

    if (reformat) {
        // Paths are passed as UTF-8; remuxProgress gets the dialog as its context.
        const int result = remuxFile(source.toUtf8().constData(), out.toUtf8().constData(), &progress, remuxProgress);
        if (result == 0) {
            progress.setValue(progress.maximum());
            lastSavedFile = out;
            showPopup(Common::MsgStorageWithOpenLocation, savedNotice(out));
        } else {
            showPopup(Common::MsgWarning, failedNotice(out, QString::fromUtf8(remuxMessage())));
            // Only result 2 removes the output file; with any other failure it is left where it
            // is.
            if (result == 2)
                QFile::remove(out);
        }
        // The path is returned whether or not the remux succeeded.
        return out;
    }

    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        qDebug() << "[AC]:" << "saveFileWithReformatting" << "can't open input file";
        return QString();
    }
    QFile output(out);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug() << "[AC]:" << "saveFileWithReformatting" << "can't open output file";
        return QString();
    }
    // Example: a 3.5 MiB file reads 224 blocks, the dialog moves to 0, 1 and 2 at blocks 64, 128
    // and 192, against a range of 0 to 3.
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    QString failure;
    bool cancelled = false;
    int blocks = 0;
    int step = 0;
    for (;;) {
        const qint64 got = input.read(block.data(), block.size());
        // A read error ends the copy with the input's error text as the reason.
        if (got < 0) {
            failure = input.errorString();
            break;
        }
        if (got == 0)
            break;
        // A short write ends the copy too, so the output never silently lacks data.
        if (output.write(block.constData(), got) != got) {
            failure = output.errorString();
            break;
        }
        if (++blocks % kCopyBlocksPerStep == 0) {
            progress.setValue(step++);
            if (progress.wasCanceled()) {
                cancelled = true;
                break;
            }
        }
    }
    // Data buffered in QFile may only fail to reach disk at flush or close, so both are checked
    // after the loop.
    if (failure.isEmpty() && !cancelled && !output.flush())
        failure = output.errorString();
    output.close();
    if (failure.isEmpty() && !cancelled && output.error() != QFileDevice::NoError)
        failure = output.errorString();

    if (cancelled) {
        // A cancelled copy leaves no partial file and shows no notice, but the path is still
        // returned.
        QFile::remove(out);
    } else if (!failure.isEmpty()) {
        // A short copy is no saved file.
        QFile::remove(out);
        showPopup(Common::MsgWarning, failedNotice(out, failure));
    } else {
        lastSavedFile = out;
        showPopup(Common::MsgStorageWithOpenLocation, savedNotice(out));
    }
    return out;
}

QString AppController::saveFileWithReformatting(QString filename, QString file_pseudoname)
{
    // The two-argument form always remuxes rather than copying bytes.
    return saveFileWithReformatting(filename, file_pseudoname, true);
}
