// AppController: screenshot actions and catalogue rows.
#include "appcontroller.h"

#include <QDebug>

#define AC_NOT_BUILT() qDebug() << "[AC]:" << __func__ << "(not built yet)"

uint AppController::recordingFileId() { AC_NOT_BUILT(); return 0; }
QString AppController::rewriteNameLineIfNeeded(QString name) { AC_NOT_BUILT(); return name; }
void AppController::NewImageSaved(QString &, bool, uint) { AC_NOT_BUILT(); }
void AppController::NewImageEditorUpdate(uint) { AC_NOT_BUILT(); }
void AppController::copyToClipboardClicked(QImage, int, bool, uint, QString, float) { AC_NOT_BUILT(); }
void AppController::saveFileClicked(QImage, int, bool, uint, QString, float) { AC_NOT_BUILT(); }
void AppController::shareClicked(QImage, int, bool, uint, QString, float) { AC_NOT_BUILT(); }
void AppController::deleteFile(int, uint, QString) { AC_NOT_BUILT(); }
