#include "gallery/apicalls.h"

#include "controller/appcontroller.h"

#include <QDebug>

// The controller is both the bridge's parent and its peer.
ApiCalls::ApiCalls(ISettingsReader *reader, ISettingsWriter *writer, AppController *appController,
                   UploadQueue *uploader)
    : QObject(appController), settingsReader(reader), settingsWriter(writer),
      appController(appController), uploader(uploader)
{
    qDebug() << "[ApiCalls]:" << "ApiCalls";
    if (appController) {
        connect(this, &ApiCalls::activateUploader, appController, &AppController::activateUploader,
                Qt::UniqueConnection);
        connect(this, &ApiCalls::reloadUploader, appController, &AppController::reloadUploader,
                Qt::UniqueConnection);
    }
    // The upload queue's share-link answers come with the gallery.
}

ApiCalls::~ApiCalls() = default;

void ApiCalls::updateUserState()
{
    qDebug() << "[ApiCalls]:" << "updateUserState" << "(not built yet)";
}

bool ApiCalls::getIsUploaded(uint)
{
    qDebug() << "[ApiCalls]:" << "getIsUploaded" << "(not built yet)";
    return false;
}

void ApiCalls::invokeShareClicked(uint)
{
    qDebug() << "[ApiCalls]:" << "invokeShareClicked" << "(not built yet)";
}

void ApiCalls::invokeGetUploadUrl(uint)
{
    qDebug() << "[ApiCalls]:" << "invokeGetUploadUrl" << "(not built yet)";
}

bool ApiCalls::invokeOpenPlayer(uint)
{
    qDebug() << "[ApiCalls]:" << "invokeOpenPlayer" << "(not built yet)";
    return false;
}

QString ApiCalls::invokeDeleteGalleryFiles(QVariantList)
{
    qDebug() << "[ApiCalls]:" << "invokeDeleteGalleryFiles" << "(not built yet)";
    return QString();
}

void ApiCalls::invokeSaveClicked(uint)
{
    qDebug() << "[ApiCalls]:" << "invokeSaveClicked" << "(not built yet)";
}
