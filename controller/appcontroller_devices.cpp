// AppController: devices, microphone monitor and level meters.
#include "appcontroller.h"

#include <QDebug>

#define AC_NOT_BUILT() qDebug() << "[AC]:" << __func__ << "(not built yet)"

int AppController::listInAudioDevices(QStringList &, QStringList &) { AC_NOT_BUILT(); return 0; }
int AppController::listOutAudioDevices(QStringList *, QStringList *) { AC_NOT_BUILT(); return 0; }
QStringList AppController::listInCameraDevices() { AC_NOT_BUILT(); return {}; }
QString AppController::currentMicName() { AC_NOT_BUILT(); return QString(); }
bool AppController::isLowMemory() { AC_NOT_BUILT(); return false; }
void AppController::stopLevelPollingIfMuted() { AC_NOT_BUILT(); }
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
