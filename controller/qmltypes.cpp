/*
 * Registers the application's C++ types with the QML engine, each under its own module URI at
 * version 1.0, and logs the id each registration returns. The settings store goes in as a
 * singleton instance rather than a creatable type, so QML and C++ read and write one object. The
 * rest are creatable types, so every QML declaration makes a fresh instance. The function must run
 * before any QML that imports these modules is loaded.
 */
#include "qmltypes.h"

#include "controller/appcontroller.h"
#include "core/settingsmanager.h"
#include "ui/dimensionsbase.h"
#include "ui/roundvideooutput.h"
#include "ui/viewmodeleditor.h"
#include "ui/viewmodelflying.h"
#include "ui/viewmodelhelptooltip.h"
#include "ui/viewmodelvideo.h"
#include "ui/viewmodelwebcam.h"

#include <QDebug>
#include <QQmlEngine>

void registerQmlTypes()
{
    // QML and the application share the one store.
    const int settingsId = qmlRegisterSingletonInstance<SettingsManager>("SettingsManager", 1, 0, "SettingsManager",
                                                                         SettingsManager::instance());
    // The id is only logged, so a failed registration does not stop the ones after it.
    qDebug() << "qmlRegisterSingletonInstance<SettingsManager>: " << settingsId;

    // A QML AppController declaration builds its own controller, separate from any made in C++.
    int id = qmlRegisterType<AppController>("AppController", 1, 0, "AppController");
    qDebug() << "qmlRegisterType<AppController>: " << id;
    id = qmlRegisterType<DimensionsBase>("DimensionsBase.Internals", 1, 0, "DimensionsBase");
    qDebug() << "qmlRegisterType<DimensionsBase>: " << id;
    // The five view models share the ViewModel module, and each QML name is the class name
    // followed by "ViewModel".
    id = qmlRegisterType<ViewModel::Editor>("ViewModel", 1, 0, "EditorViewModel");
    qDebug() << "qmlRegisterType<Editor>: " << id;
    id = qmlRegisterType<ViewModel::Video>("ViewModel", 1, 0, "VideoViewModel");
    qDebug() << "qmlRegisterType<Video>: " << id;
    id = qmlRegisterType<ViewModel::Flying>("ViewModel", 1, 0, "FlyingViewModel");
    qDebug() << "qmlRegisterType<Flying>: " << id;
    id = qmlRegisterType<ViewModel::HelpToolTip>("ViewModel", 1, 0, "HelpToolTipViewModel");
    qDebug() << "qmlRegisterType<HelpToolTip>: " << id;
    id = qmlRegisterType<ViewModel::WebCam>("ViewModel", 1, 0, "WebCamViewModel");
    qDebug() << "qmlRegisterType<WebCam>: " << id;
    // The webcam window's picture.
    qmlRegisterType<RoundVideoOutput>("RoundVideoOutput", 1, 0, "RoundVideoOutput");
}
