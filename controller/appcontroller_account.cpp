// AppController: account state and upload scheduling.
#include "appcontroller.h"

#include <QDebug>

#define AC_NOT_BUILT() qDebug() << "[AC]:" << __func__ << "(not built yet)"

bool AppController::isAutoUploadAllowed() { AC_NOT_BUILT(); return false; }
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
