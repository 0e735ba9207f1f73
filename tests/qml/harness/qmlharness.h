#pragma once
#include <QObject>

class QQmlEngine;

// Set-up of the Qt Quick Test runner for the application's QML: the QML
// types the application registers, the `Common` enumerations, the import
// paths, and the context objects (the real "Dimensions" and
// "keyboardswitcher", fakes of "uiController", "appController" and
// "settingsManager"). A fresh set of fakes is made for every test file.
class QmlHarness : public QObject
{
    Q_OBJECT
public:
    // Before the application object exists: two offscreen screens (see
    // tests/qml/two_screens.json) with the software renderer, unless
    // VELLARO_QML_PLATFORM names another platform (for example "xcb", to
    // render shader effects under Xvfb).
    static void prepareEnvironment();

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
};
