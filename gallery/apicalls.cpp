#include "apicalls.h"

#include "controller/appcontroller.h"

#include <QDebug>

ApiCalls::ApiCalls(ISettingsReader *reader, ISettingsWriter *writer, AppController *controller,
                   UploadQueue *uploader)
    : QObject(controller), reader(reader), writer(writer), uploader(uploader), controller(controller)
{
    if (controller) {
        connect(this, &ApiCalls::activateUploader, controller, &AppController::activateUploader,
                Qt::UniqueConnection);
        connect(this, &ApiCalls::reloadUploader, controller, &AppController::reloadUploader, Qt::UniqueConnection);
    }
    // The share-link answers of the upload queue come with the gallery.
}

ApiCalls::~ApiCalls() = default;

void ApiCalls::updateUserState()
{
    qDebug() << "[ApiCalls]:" << "updateUserState" << "(not built yet)";
}
