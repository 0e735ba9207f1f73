// AppController: the permission slots and the slots whose behaviour is still
// to come, which log their name and return. The life cycle is in
// appcontroller_lifecycle.cpp.
#include "appcontroller.h"

#include "core/database.h"
#include "core/permission.h"
#include "core/settingsmanager.h"
#include "lib/hotkey/qhotkey.h"
#include "recording/micdevicewatcher.h"
#include "recording/playbackdevicewatcher.h"
#include "platform/compositor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <chrono>
#include <cstdlib>
#include <thread>

#define AC_NOT_BUILT() qDebug() << "[AC]:" << __func__ << "(not built yet)"

bool AppController::isDwmCompositionEnabled()
{
    return platform::isCompositionEnabled();
}

bool AppController::checkScreenPermission()
{
    return Permission::create()->checkScreenPermission();
}

bool AppController::checkAudioPermission()
{
    return Permission::create()->checkAudioPermission();
}

bool AppController::requestScreenPermission()
{
    Permission::create()->requestScreenPermission();
    return false;
}

void AppController::requestVideoPermission()
{
    Permission::create()->requestVideoPermission();
}

void AppController::requestAudioPermission()
{
    Permission::create()->requestAudioPermission();
}

void AppController::openScreenPermission()
{
    Permission::create()->openScreenPermission();
}

void AppController::openVideoPermission()
{
    Permission::create()->openVideoPermission();
}

void AppController::openAudioPermission()
{
    Permission::create()->openAudioPermission();
}

bool AppController::isContainsBlackHole() { return false; }
bool AppController::isContainsBlackHole2ch() { return false; }
bool AppController::isContainsBlackHole16ch() { return false; }

// Still to come: each logs its name and returns.
void AppController::readFromConfig() { AC_NOT_BUILT(); }
uint AppController::recordingFileId() { AC_NOT_BUILT(); return 0; }
QString AppController::rewriteNameLineIfNeeded(QString name) { AC_NOT_BUILT(); return name; }
void AppController::checkStartup4KCapability() { AC_NOT_BUILT(); }
int AppController::listInAudioDevices(QStringList &, QStringList &) { AC_NOT_BUILT(); return 0; }
int AppController::listOutAudioDevices(QStringList *, QStringList *) { AC_NOT_BUILT(); return 0; }
QStringList AppController::listInCameraDevices() { AC_NOT_BUILT(); return {}; }
QString AppController::currentMicName() { AC_NOT_BUILT(); return QString(); }
bool AppController::isLowMemory() { AC_NOT_BUILT(); return false; }
void AppController::stopLevelPollingIfMuted() { AC_NOT_BUILT(); }
bool AppController::isAutoUploadAllowed() { AC_NOT_BUILT(); return false; }
void AppController::createTrayIcon() { AC_NOT_BUILT(); }
void AppController::setLastSharedVideoId(uint id) { lastSharedVideoId = id; }
bool AppController::openBrowser(QString) { AC_NOT_BUILT(); return false; }

void AppController::captureScreenSkins() { AC_NOT_BUILT(); }
void AppController::showScreenCaptureImageDialog() { AC_NOT_BUILT(); }
void AppController::showScreenCaptureVideoDialog() { AC_NOT_BUILT(); }
void AppController::showScreenDialogs(Common::RunState) { AC_NOT_BUILT(); }
void AppController::showScreenDialogs() { showScreenDialogs(Common::NONE); }
void AppController::showVideoRecordingDialog(int, int, int, int, int) { AC_NOT_BUILT(); }
void AppController::toggleRecordingSkin(bool) { AC_NOT_BUILT(); }
void AppController::toggleRecordingSkin() { toggleRecordingSkin(true); }
void AppController::rectangleSelectSkin(QRect) { AC_NOT_BUILT(); }
void AppController::showCountdownAndRecord() { AC_NOT_BUILT(); }
void AppController::startStreamingSkin() { AC_NOT_BUILT(); }
void AppController::stopStreaming() { AC_NOT_BUILT(); }
void AppController::setVideoState(Common::VideoRecordingState) { AC_NOT_BUILT(); }
void AppController::handleRecordDone(int) { AC_NOT_BUILT(); }
void AppController::handleRecordFail(int) { AC_NOT_BUILT(); }
void AppController::handleRecordingAudioFails(int) { AC_NOT_BUILT(); }
void AppController::handleRecordingStarted(int) { AC_NOT_BUILT(); }
void AppController::handleUpdateLevelDuration(qlonglong, double) { AC_NOT_BUILT(); }
void AppController::handleAudioPopup(int, QString) { AC_NOT_BUILT(); }
void AppController::buttonClickedSD() { AC_NOT_BUILT(); }
void AppController::buttonClickedHD() { AC_NOT_BUILT(); }
void AppController::buttonClicked4K() { AC_NOT_BUILT(); }
void AppController::playVideo() { AC_NOT_BUILT(); }
void AppController::saveVideoPlayerFileClicked(uint) { AC_NOT_BUILT(); }
QString AppController::saveFileWithReformatting(QString, QString, bool) { AC_NOT_BUILT(); return QString(); }
QString AppController::saveFileWithReformatting(QString filename, QString file_pseudoname)
{
    return saveFileWithReformatting(filename, file_pseudoname, true);
}

void AppController::NewImageSaved(QString &, bool, uint) { AC_NOT_BUILT(); }
void AppController::NewImageEditorUpdate(uint) { AC_NOT_BUILT(); }
void AppController::copyToClipboardClicked(QImage, int, bool, uint, QString, float) { AC_NOT_BUILT(); }
void AppController::saveFileClicked(QImage, int, bool, uint, QString, float) { AC_NOT_BUILT(); }
void AppController::shareClicked(QImage, int, bool, uint, QString, float) { AC_NOT_BUILT(); }
void AppController::deleteFile(int, uint, QString) { AC_NOT_BUILT(); }

void AppController::setMute(bool) { AC_NOT_BUILT(); }
void AppController::setSys(bool) { AC_NOT_BUILT(); }
int AppController::getMikeLevel() { AC_NOT_BUILT(); return 0; }
void AppController::setMikeLevel(int) { AC_NOT_BUILT(); }
void AppController::setMicsModel(QStringList) { AC_NOT_BUILT(); }
void AppController::setCurrentMic(int) { AC_NOT_BUILT(); }
void AppController::updateAsysList() { AC_NOT_BUILT(); }
void AppController::updateMikeList() { AC_NOT_BUILT(); }
void AppController::updateCameraListAndCurrentCameraIndex() { AC_NOT_BUILT(); }
void AppController::soundSourceChanged(int) { AC_NOT_BUILT(); }
void AppController::alevelUpdater() { AC_NOT_BUILT(); }
void AppController::levelsPollTick() { AC_NOT_BUILT(); }
void AppController::toggleMike() { AC_NOT_BUILT(); }
void AppController::toggleSys() { AC_NOT_BUILT(); }
void AppController::toggleCamera() { AC_NOT_BUILT(); }
void AppController::startMicMonitor() { AC_NOT_BUILT(); }
void AppController::stopMicMonitor() { AC_NOT_BUILT(); }
void AppController::handleMicDeviceChange() { AC_NOT_BUILT(); }
void AppController::handleCamDeviceChange() { AC_NOT_BUILT(); }
void AppController::handlePlaybackDeviceChange() { AC_NOT_BUILT(); }
void AppController::refreshPlaybackDevices() { AC_NOT_BUILT(); }
void AppController::handleBlackHoleDriverTypeChanged(QString) { AC_NOT_BUILT(); }

void AppController::uploadVideo() { AC_NOT_BUILT(); }
void AppController::uploadFinished(int) { AC_NOT_BUILT(); }
void AppController::uploadFileDone(uint) { AC_NOT_BUILT(); }
void AppController::reloadUploader() { AC_NOT_BUILT(); }
bool AppController::activateUploader() { AC_NOT_BUILT(); return false; }
void AppController::gotRemoveFileCall(QString, QString, uint) { AC_NOT_BUILT(); }
void AppController::toggleAutoUpload(bool) { AC_NOT_BUILT(); }
void AppController::showAuthMessage(QString, QString, bool) { AC_NOT_BUILT(); }
void AppController::showAuthMessage(QString uri, QString title) { showAuthMessage(uri, title, false); }
void AppController::saltUpdated() { AC_NOT_BUILT(); }
void AppController::logIn() { AC_NOT_BUILT(); }
void AppController::logOut() { AC_NOT_BUILT(); }
void AppController::deActualizeUser() { AC_NOT_BUILT(); }
void AppController::signUp() { AC_NOT_BUILT(); }
void AppController::showUnauthWarn() { AC_NOT_BUILT(); }
void AppController::refreshOffline() { AC_NOT_BUILT(); }
bool AppController::refreshAccount() { AC_NOT_BUILT(); return false; }
void AppController::setUserInfo2(QMap<QString, QString> &, QMap<QString, QVariant> &, QString) { AC_NOT_BUILT(); }
void AppController::setTabIndex(int) { AC_NOT_BUILT(); }
void AppController::shareVideoPlayerClicked(uint) { AC_NOT_BUILT(); }
void AppController::updateUserState() { AC_NOT_BUILT(); }
void AppController::reachabilityChanged(QNetworkInformation::Reachability) { AC_NOT_BUILT(); }

void AppController::toggleProxyServer(bool) { AC_NOT_BUILT(); }
void AppController::proxyChanged() { AC_NOT_BUILT(); }
void AppController::testProxyConnection() { AC_NOT_BUILT(); }
void AppController::onProxyTestFinished() { AC_NOT_BUILT(); }
void AppController::onProxyTestTimeout() { AC_NOT_BUILT(); }
void AppController::iconActivated(QSystemTrayIcon::ActivationReason) {}
void AppController::processUpdateFile() { AC_NOT_BUILT(); }
void AppController::forceInstallUpdate() { AC_NOT_BUILT(); }
void AppController::updatedFinishedSuccessfully() { AC_NOT_BUILT(); }
void AppController::updateDownloadFinishedSuccessfully() { AC_NOT_BUILT(); }
void AppController::UpdateButtonLock(int) { AC_NOT_BUILT(); }
void AppController::toggleSkinType() { AC_NOT_BUILT(); }
void AppController::SendLogs() { AC_NOT_BUILT(); }
void AppController::sendLogsFvUpdater() { AC_NOT_BUILT(); }
void AppController::logUploadFinished(QString) { AC_NOT_BUILT(); }
void AppController::openClickUpReportForm(QString) { AC_NOT_BUILT(); }
void AppController::activityTrackerReset()
{
    if (updateTimer)
        updateTimer->start();
}
void AppController::showPopup(Common::MsgType, QString) { AC_NOT_BUILT(); }
void AppController::showPopupSkin(Common::MsgType, QString) { AC_NOT_BUILT(); }
void AppController::bottomPopupLeftClicked(Common::MsgType) { AC_NOT_BUILT(); }
void AppController::bottomPopupRightClicked(Common::MsgType) { AC_NOT_BUILT(); }
void AppController::showGalleryWeb() { AC_NOT_BUILT(); }
void AppController::openFileLocation() { AC_NOT_BUILT(); }
void AppController::keySequenceEditingStarted() { keySequenceEditing = true; }
void AppController::keySequenceEditingFinished() { keySequenceEditing = false; }
void AppController::setKeySequence(QString) { AC_NOT_BUILT(); }
void AppController::setNativeShortcut(QString, uint, uint) { AC_NOT_BUILT(); }
void AppController::setNativeShortcut(QString keySequence, uint key) { setNativeShortcut(keySequence, key, 0); }
void AppController::resetShortcutToDefault() { AC_NOT_BUILT(); }
void AppController::setEnabledEscShortKey(bool) { AC_NOT_BUILT(); }
void AppController::setEnabledEscShortKey() { setEnabledEscShortKey(true); }
void AppController::setEnabledAltSShortKey(bool) { AC_NOT_BUILT(); }
void AppController::setEnabledAltSShortKey() { setEnabledAltSShortKey(true); }
