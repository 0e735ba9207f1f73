// Qt Quick Test entry for the settings window: the QML harness, with the real
// settings store in place of its fake, over a profile made for this run.
#include "core/settingsmanager.h"
#include "tests/qml/harness/qmlharness.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

class RealSettingsHarness : public QmlHarness
{
    Q_OBJECT
public slots:
    // Found before the base's slot of the same name: the fakes first, then
    // the real store over them. Each test file gets a store object of its
    // own over the same profile.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QmlHarness::qmlEngineAvailable(engine);
        auto *settings = new SettingsManager(engine);
        settings->initialize();
        engine->rootContext()->setContextProperty(QStringLiteral("settingsManager"), settings);
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    qputenv("HOME", profile.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", profile.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", profile.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("Quillfen"));
    QCoreApplication::setApplicationName(QStringLiteral("vellaro"));
    QmlHarness::prepareEnvironment();
    RealSettingsHarness setup;
    return quick_test_main_with_setup(argc, argv, "vellaro_qml_settings", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "settingsharnessmain.moc"
