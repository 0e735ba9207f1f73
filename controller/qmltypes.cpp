#include "qmltypes.h"

#include "controller/appcontroller.h"
#include "core/settingsmanager.h"

#include <QDebug>
#include <QQmlEngine>

void registerQmlTypes()
{
    // QML and the application share the one store.
    const int settingsId =
        qmlRegisterSingletonInstance<SettingsManager>("SettingsManager", 1, 0, "SettingsManager", SettingsManager::instance());
    qDebug() << "qmlRegisterSingletonInstance<SettingsManager>: " << settingsId;

    const int controllerId = qmlRegisterType<AppController>("AppController", 1, 0, "AppController");
    qDebug() << "qmlRegisterType<AppController>: " << controllerId;
}
