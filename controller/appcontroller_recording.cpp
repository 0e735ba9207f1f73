// AppController: recording control.
#include "appcontroller.h"

#include <QDebug>

#define AC_NOT_BUILT() qDebug() << "[AC]:" << __func__ << "(not built yet)"

void AppController::checkStartup4KCapability() { AC_NOT_BUILT(); }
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
