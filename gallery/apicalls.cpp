#include "gallery/apicalls.h"

#include "controller/appcontroller.h"

#include <QDebug>

// The controller is both the bridge's parent and its peer.
ApiCalls::ApiCalls(ISettingsReader *reader, ISettingsWriter *writer, AppController *appController,
                   UploadQueue *uploader)
    : QObject(appController), settingsReader(reader), settingsWriter(writer),
      appController(appController), uploader(uploader)
{
    qDebug() << "[API]:" << "ApiCalls";
}
