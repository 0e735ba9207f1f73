/*
 * Sets up the test engines in three steps. prepareEnvironment picks the Qt platform before the
 * application exists, applicationAvailable registers the QML types, and qmlEngineAvailable
 * installs fresh fakes as context properties for each engine. HarnessFlying reads g_settings,
 * while the SettingsManager singleton looks up the settingsManager context property, so both reach
 * the settings fake of the latest engine.
 */
#include "tests/qml/harness/qmlharness.h"

#include "core/common.h"
#include "tests/qml/harness/fakeappcontroller.h"
#include "tests/qml/harness/fakesettingsmanager.h"
#include "tests/qml/harness/fakeuicontroller.h"
#include "tests/qml/harness/frames.h"
#include "tests/qml/harness/systempointer.h"
#include "tests/qml/harness/videofeed.h"
#include "ui/dimensionsbase.h"
#include "ui/keysequence.h"
#include "ui/roundvideooutput.h"
#include "ui/viewmodeleditor.h"
#include "ui/viewmodelflying.h"
#include "ui/viewmodelhelptooltip.h"
#include "ui/viewmodelkeyboardswitcher.h"
#include "ui/viewmodelvideo.h"
#include "ui/viewmodelwebcam.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QPointer>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml>

namespace {

// The settings fake of the engine set up last: each test file gets an engine
// of its own, and the panel view models it creates restore from it.
QPointer<FakeSettingsManager> g_settings;

class HarnessFlying : public ViewModel::Flying
{
    Q_OBJECT
public:
    // Reads g_settings when QML creates the object, so it binds to the fake of the engine alive at
    // that moment; QPointer gives null once that engine is destroyed.
    explicit HarnessFlying(QObject *parent = nullptr) : Flying(g_settings.data(), parent) {}
};

// A folder of the test file's own for what a test writes, removed with the
// engine: two runs of the suite at once never share a file.
class ScratchDir : public QObject
{
public:
    using QObject::QObject;
    QTemporaryDir dir;
};

} // namespace

void QmlHarness::prepareEnvironment()
{
    const QByteArray platform = qgetenv("VELLARO_QML_PLATFORM");
    // An explicit platform overrides everything, including the screen file and the rendering
    // backend default below.
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform);
        return;
    }
    // A test may bring its own screen layout.
    QByteArray screens = qgetenv("VELLARO_QML_SCREENS");
    if (screens.isEmpty())
        screens = VELLARO_SOURCE_DIR "/tests/qml/two_screens.json";
    // Uses the offscreen platform with its screen layout read from the JSON file.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screens);
    // Only supplies a default: a backend already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
}

void QmlHarness::applicationAvailable()
{
    qmlRegisterType<DimensionsBase>("DimensionsBase.Internals", 1, 0, "DimensionsBase");
    qmlRegisterType<ViewModel::Editor>("ViewModel", 1, 0, "EditorViewModel");
    qmlRegisterType<ViewModel::Video>("ViewModel", 1, 0, "VideoViewModel");
    qmlRegisterType<HarnessFlying>("ViewModel", 1, 0, "FlyingViewModel");
    qmlRegisterType<ViewModel::HelpToolTip>("ViewModel", 1, 0, "HelpToolTipViewModel");
    qmlRegisterType<ViewModel::WebCam>("ViewModel", 1, 0, "WebCamViewModel");
    qmlRegisterType<RoundVideoOutput>("RoundVideoOutput", 1, 0, "RoundVideoOutput");
    qmlRegisterUncreatableMetaObject(Common::staticMetaObject, "Common", 1, 0, "Common",
                                     "Error: Only enums");
    // "import SettingsManager 1.0" gives the same fake as "settingsManager".
    qmlRegisterSingletonType<FakeSettingsManager>(
        "SettingsManager", 1, 0, "SettingsManager", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            // Runs when a test first imports the module, after qmlEngineAvailable has set
            // settingsManager, and returns that same object. CppOwnership stops the QML engine
            // from deleting it, since the engine already owns it as its QObject parent.
            auto *settings = qobject_cast<FakeSettingsManager *>(
                engine->rootContext()->contextProperty("settingsManager").value<QObject *>());
            QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
            return settings;
        });
}

void QmlHarness::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath("qrc:/qml");
    engine->addImportPath("qrc:/qml/Common");
    QQmlContext *root = engine->rootContext();
    root->setContextProperty("uiController", new FakeUIController(engine));
    root->setContextProperty("appController", new FakeAppController(engine));
    // Stored before any test file's QML creates a FlyingViewModel.
    g_settings = new FakeSettingsManager(engine);
    root->setContextProperty("settingsManager", g_settings.data());
    root->setContextProperty("keyboardswitcher", new KeyboardSwitcher(engine));
    root->setContextProperty("keysequence", new KeySequence(engine));
    root->setContextProperty("Dimensions", new DimensionsBase(engine));
    root->setContextProperty("applicationDirPath", QCoreApplication::applicationDirPath());
    root->setContextProperty("videoFeed", new VideoFeed(engine));
    root->setContextProperty("systemPointer", new SystemPointer(engine));
    root->setContextProperty("rendering", new Frames(engine));
    // The ScratchDir is parented to the engine, so its QTemporaryDir is destroyed, removing the
    // folder, when the engine goes.
    root->setContextProperty("scratchDir", (new ScratchDir(engine))->dir.path());
}

#include "qmlharness.moc"
