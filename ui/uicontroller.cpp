/*
 * Builds and tears down the QML side of the application and holds the plain property setters the
 * windows bind to. The constructor installs an application-wide event filter and builds the
 * engine. The engine's root context carries this controller, the application controller, the
 * settings and helper objects parented to the engine, and the engine owns the "screenshot" image
 * provider. loadMainUI and the screenshot helpers need that engine and provider built first. Most
 * setters log, skip an unchanged value and emit their change signal.
 */
#include "core/servicehost.h"
#include "ui/uicontroller.h"

#include "controller/appcontroller.h"
#include "buildconfig.h"
#include "core/settingsmanager.h"
#include "gallery/apicalls.h"
#include "gallery/galleryweb.h"
#include "ui/dimensionsbase.h"
#include "ui/keyboardhandback.h"
#include "ui/keysequence.h"
#include "ui/process.h"
#include "ui/regionselect.h"
#include "ui/screenshotimageprovider.h"
#include "ui/viewmodelkeyboardswitcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QQmlContext>
#include <QtQml>

UIController::UIController(AppController *appController, QObject *parent)
    : QObject(parent), appController(appController)
{
    qDebug() << "[UIC]:" << "UIController";
    // Exposes Common's enums to QML as the uncreatable type "Common" 1.0; the metatype lets
    // Common::MsgType travel in signal arguments by name.
    qmlRegisterUncreatableMetaObject(Common::staticMetaObject, "Common", 1, 0, "Common", "Error: Only enums");
    qRegisterMetaType<Common::MsgType>("Common::MsgType");
    keyboardHandBack = new KeyboardHandBack(this);
    // qGuiApp is null without a QGuiApplication; the filter sees the events of every object of the
    // application until the destructor removes it.
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    qmlApplicationEngineInit();
    // Filled after the engine exists but before loadMainUI, so main.qml reads all four entries
    // when it loads.
    proxysModel << QStringLiteral("Default") << QStringLiteral("Socks5") << QStringLiteral("HTTP")
                << QStringLiteral("Cache HTTP");
    emit proxysModelChanged();
}

UIController::~UIController()
{
    if (qGuiApp)
        qGuiApp->removeEventFilter(this);
    // The overlays go first: they paint pictures the engine's provider holds.
    regionSelects.clear();
    // Deleting the engine also deletes the image provider and the helper objects parented to it.
    engine.reset();
}

void UIController::qmlApplicationEngineInit()
{
    // A rebuild deletes the old provider with the old engine, so the raw pointer is cleared before
    // it could dangle.
    if (engine) {
        engine.reset();
        screenshotProvider = nullptr;
    }
    engine = QSharedPointer<QQmlApplicationEngine>(new QQmlApplicationEngine());
    engine->addImportPath(QStringLiteral("qrc:/qml"));
    engine->addImportPath(QStringLiteral("qrc:/qml/Common"));

    QQmlContext *root = engine->rootContext();
    root->setContextProperty(QStringLiteral("uiController"), this);
    root->setContextProperty(QStringLiteral("appController"), appController);
    root->setContextProperty(QStringLiteral("settingsManager"), SettingsManager::instance());
    // Each build makes new helpers owned by the engine, so they go with the next rebuild.
    root->setContextProperty(QStringLiteral("keysequence"), new KeySequence(engine.data()));
    root->setContextProperty(QStringLiteral("keyboardswitcher"), new KeyboardSwitcher(engine.data()));
    root->setContextProperty(QStringLiteral("process"), new Process(engine.data()));
    root->setContextProperty(QStringLiteral("Dimensions"), new DimensionsBase(engine.data()));
    // QML sees a null apibridge when there is no application controller.
    root->setContextProperty(QStringLiteral("apibridge"), appController ? appController->apiCalls : nullptr);

    screenshotProvider = new ScreenshotImageProvider();
    engine->addImageProvider(QStringLiteral("screenshot"), screenshotProvider);
    root->setContextProperty(QStringLiteral("applicationDirPath"), QCoreApplication::applicationDirPath());
}

void UIController::loadMainUI()
{
    qDebug() << "[UIC]:" << "loadMainUI";
    // Records the composition state this interface is built for; later changes of
    // dwmIsCompositionEnabled leave it alone.
    interfaceComposition = dwmIsCompositionEnabled;
    engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    // A failed load is only logged; the application goes on with no windows.
    if (engine->rootObjects().isEmpty())
        qDebug() << "Error load main.qml";
}

void UIController::clearScreenshots()
{
    // Needs qmlApplicationEngineInit to have run, as the provider is used without a null check.
    screenshotProvider->clearScreenshotsMap();
}

QPixmap &UIController::grabScreenPixmap(int index)
{
    // The reference points into the provider's cache, which clearScreenshots empties.
    return screenshotProvider->grabScreenshot(index);
}

QUrl accountPagesRoot()
{
    return serviceHostRoot(SettingsManager::instance(), QStringLiteral("web_host"), VELLARO_DEFAULT_WEB_HOST, "[UIC]:");
}

// Properties ----------------------------------------------------------------

void UIController::setXmlMessage(QString message)
{
    // The service still sends the message in the form an earlier interface
    // read; the names are brought to this interface's. It is only ever shown
    // as text.
    QString text = message;
    text.replace(QStringLiteral("skinsController"), QStringLiteral("uiController"));
    text.remove(QStringLiteral("family: interMedium.name"));
    text.replace(QStringLiteral("import Common.Singletons 1.0"), QStringLiteral("import Singletons 1.0"));
    // Compared after the rewrite, so a message that differs only in the replaced names emits
    // nothing.
    if (text == xmlMessage)
        return;
    xmlMessage = text;
    emit xmlMessageChanged(xmlMessage);
}

void UIController::setWebcamsModel(QStringList model)
{
    // Emits on every call, even when the list is unchanged.
    webcamsModel = model;
    emit webcamsModelChanged(webcamsModel);
}

void UIController::setCurrentWebcam(int index)
{
    qDebug() << "[UIC]:" << "setCurrentWebcam" << index;
    // currentWebcam is read-only to QML; this slot is its only writer.
    if (currentWebcam == index)
        return;
    currentWebcam = index;
    emit currentWebcamChanged(currentWebcam);
}

void UIController::setLoginState(UIController::LoginState state)
{
    qDebug() << "[UIC]:" << "setLoginState" << state;
    // Unlike most setters, emits even when the state is unchanged.
    loginState = state;
    emit loginStateChanged(loginState);
}

void UIController::setQuality4KVisible(bool visible)
{
    qDebug() << "[UIC]:" << "setQuality4KVisible" << visible;
    if (quality4KVisible == visible)
        return;
    quality4KVisible = visible;
    emit quality4KVisibleChanged(quality4KVisible);
}

void UIController::setEnableUpdateApp(bool enable)
{
    qDebug() << "[UIC]:" << "setEnableUpdateApp" << enable;
    if (enableUpdateApp == enable)
        return;
    enableUpdateApp = enable;
    emit enableUpdateAppChanged(enableUpdateApp);
}

void UIController::setDwmIsCompositionEnabled(bool enabled)
{
    qDebug() << "[UIC]:" << "setDwmIsCompositionEnabled" << enabled;
    // Only the bound property changes here; interfaceComposition keeps the state main.qml was
    // loaded with.
    if (dwmIsCompositionEnabled == enabled)
        return;
    dwmIsCompositionEnabled = enabled;
    emit dwmIsCompositionEnabledChanged(dwmIsCompositionEnabled);
}

void UIController::setUpdateAppStatus(UIController::UpdateAppStatus status)
{
    qDebug() << "[UIC]:" << "setUpdateAppStatus" << status;
    if (updateAppStatus == status)
        return;
    updateAppStatus = status;
    emit updateAppStatusChanged(updateAppStatus);
}

void UIController::setVersion(QString text)
{
    qDebug() << "[UIC]:" << "setVersion" << text;
    if (version == text)
        return;
    version = text;
    emit versionChanged(version);
}

void UIController::setRecTime(QString text)
{
    // Fed by updateVolumeTiming; the check keeps an unchanged time text from emitting again.
    if (recTime == text)
        return;
    recTime = text;
    emit recTimeChanged(recTime);
}

void UIController::setShortRecTime(QString text)
{
    if (shortRecTime == text)
        return;
    shortRecTime = text;
    emit shortRecTimeChanged(shortRecTime);
}
