// AppController: hotkeys, tray menu, notices, proxy test and updater hooks.
#include "appcontroller.h"

#include <QDebug>

#define AC_NOT_BUILT() qDebug() << "[AC]:" << __func__ << "(not built yet)"

void AppController::readFromConfig() { AC_NOT_BUILT(); }
void AppController::createTrayIcon() { AC_NOT_BUILT(); }
void AppController::setLastSharedVideoId(uint id) { lastSharedVideoId = id; }
bool AppController::openBrowser(QString) { AC_NOT_BUILT(); return false; }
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
