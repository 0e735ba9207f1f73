// What start-up and shut-down need of the controller: creation and
// destruction, the wake-up message, quitting with its watchdog (in processes
// of their own), the native filter and the QML registrations.
#include "controller/appcontroller.h"
#include "controller/nativefilter.h"
#include "controller/qmltypes.h"
#include "core/settingsmanager.h"
#include "platform/compositor.h"
#include "lib/hotkey/qhotkey.h"
#include "tests/fixtures/logcapture.h"

#include <QApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QThread>

#include <cstring>

namespace {

// Child mode: quit, then either let the event loop return or never run it.
int quitChild(bool loopReturns)
{
    AppController controller;
    // quit arms a watchdog; the parent expects a forced exit with code 1 when the event loop never
    // runs.
    controller.quit();
    if (loopReturns) {
        // The loop returns because quit was already requested; the parent expects code 0.
        const int code = QCoreApplication::exec();
        // Disarming after the loop returns lets the following sleep outlast the watchdog's wait
        // without a forced exit.
        AppController::disarmQuitWatchdog();
        QThread::msleep(1000); // longer than the watchdog's wait
        return code;
    }
    // The loop never runs, so this sleep gives the watchdog time to end the process with code 1
    // before the return is reached.
    QThread::msleep(3000);
    return 0;
}

} // namespace

class TestControllerLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void wakeUpIsLogged()
    {
        AppController controller;
        LogCapture log;
        controller.GotMsgFromAnotherInstance(QStringLiteral("Wake up!"));
        controller.GotMsgFromAnotherInstance(QStringLiteral("other"));
        // Each message is logged verbatim, and the wake-up text is logged the same way as any
        // other.
        QCOMPARE(log.lines(), QStringList({"[AC]:  got msg \"Wake up!\" from another instance",
                                           "[AC]:  got msg \"other\" from another instance"}));
    }

    void constructionAndDestruction()
    {
        LogCapture log;
        {
            AppController controller;
            QVERIFY(controller.updateTimer->isActive());
            // The interval is three hours in milliseconds, and the timer runs from construction.
            QCOMPARE(controller.updateTimer->interval(), 10800000);
            QVERIFY(controller.skinTimer->isSingleShot());
            QVERIFY(!controller.skinTimer->isActive());
            QVERIFY(controller.hotkey);
            QVERIFY(!controller.hotkey->isRegistered());
            QVERIFY(controller.suppressWebContextMenu);
            QCOMPARE(controller.videoState, Common::VideoRecordingState::Idle);
            QCOMPARE(controller.m_lastMicCount, -1);
            QCOMPARE(controller.fileNameFormat, QStringLiteral("%d.%m.%Y_%H.%M.%S_REC.mp4"));
            QCOMPARE(controller.property("videoState").value<Common::VideoRecordingState>(),
                     Common::VideoRecordingState::Idle);
            QCOMPARE(controller.property("hasPlaybackAudioDevices").toBool(), true);
            QCOMPARE(controller.property("hasBlackHole").toBool(), false);
        }
        // The destructor's line is the last one logged.
        QCOMPARE(log.lines().last(), QStringLiteral("[AC]: ~AppController"));
    }

    void eventsRestartTheUpdateTimer()
    {
        AppController controller;
        // A posted event of any type reaches the controller's event handling, which restarts the
        // running update timer.
        QCoreApplication::postEvent(&controller, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&controller);
        QVERIFY(controller.updateTimer->isActive());
        QCOMPARE(controller.updateTimer->interval(), 10800000);
        // Stopped during a recording, no event starts it again.
        controller.updateTimer->stop();
        QCoreApplication::postEvent(&controller, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&controller);
        QVERIFY(!controller.updateTimer->isActive());
    }

    void quit_data()
    {
        QTest::addColumn<bool>("loopReturns");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("loop returns") << true << 0;
        QTest::newRow("loop stuck") << false << 1;
    }

    void quit()
    {
        QFETCH(bool, loopReturns);
        QFETCH(int, exitCode);
        QProcess child;
        // The test reruns this same binary in child mode, so the watchdog's forced exit ends only
        // the child.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--quit-child"), loopReturns ? QStringLiteral("returns") : QStringLiteral("stuck")});
        QVERIFY(child.waitForFinished(30000));
        // Even a forced exit is a normal exit with a code, not a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitCode(), exitCode);
        // Both children log the first quit with close not accepted.
        QVERIFY2(err.contains(QStringLiteral("[AC]: quit accept close: false")), qPrintable(err));
        QCOMPARE(err.contains(QStringLiteral("[FW]: Application did not quit gracefully, forcing exit")), !loopReturns);
    }

    void quitReleasesHotkeysAndTick()
    {
        AppController::disarmQuitWatchdog(); // this process has no loop to return from
        AppController controller;
        // A running tick timer shows that quit stops it.
        controller.tickTimer->start(100000);
        LogCapture log;
        controller.quit();
        // quit releases the hotkey object and leaves the pointer null.
        QVERIFY(!controller.hotkey);
        QVERIFY(!controller.tickTimer->isActive());
        QVERIFY(controller.quitRequested);
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
        // A second quit, after quitRequested is set, logs that close is accepted.
        controller.quit();
        QCOMPARE(log.lines(), QStringList({"[AC]: quit accept close: false", "[AC]: quit accept close: true"}));
    }

    void nativeFilterFollowsComposition()
    {
        AppController controller;
        NativeFilter filter(&controller);
        // For an xcb event with null message and result pointers, the filter returns false,
        // passing the event on.
        QVERIFY(!filter.nativeEventFilter("xcb_generic_event_t", nullptr, nullptr));
        auto *watcher = controller.findChild<platform::CompositionWatcher *>();
        QVERIFY(watcher);
        QVERIFY(!controller.skinTimer->isActive());
        emit watcher->compositionChanged(true);
        QVERIFY(controller.skinTimer->isActive());
        // A composition change starts the single-shot skin timer with five seconds.
        QCOMPARE(controller.skinTimer->interval(), 5000);
    }

    void qmlTypes()
    {
        LogCapture log;
        registerQmlTypes();
        const QStringList prefixes {"qmlRegisterSingletonInstance<SettingsManager>:  ", "qmlRegisterType<AppController>:  ",
                                    "qmlRegisterType<DimensionsBase>:  ", "qmlRegisterType<Editor>:  ",
                                    "qmlRegisterType<Video>:  ", "qmlRegisterType<Flying>:  ",
                                    "qmlRegisterType<HelpToolTip>:  ", "qmlRegisterType<WebCam>:  "};
        QCOMPARE(log.lines().size(), prefixes.size());
        for (int i = 0; i < prefixes.size(); ++i) {
            // Each of the eight registrations logs its prefix and a non-negative type id, in this
            // order.
            QVERIFY2(log.lines().at(i).startsWith(prefixes.at(i)), qPrintable(log.lines().at(i)));
            bool ok = false;
            QVERIFY(log.lines().at(i).mid(prefixes.at(i).size()).toInt(&ok) >= 0 && ok);
        }

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.0\nimport AppController 1.0\nimport SettingsManager 1.0\n"
                          "AppController { property var store: SettingsManager }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY(qobject_cast<AppController *>(object.get()));
        // The SettingsManager singleton resolves to the same object as
        // SettingsManager::instance().
        QCOMPARE(object->property("store").value<QObject *>(), static_cast<QObject *>(SettingsManager::instance()));

        // Each remaining registered type must be creatable from QML through its module.
        for (const char *type : {"import DimensionsBase.Internals 1.0\nDimensionsBase {}",
                                 "import ViewModel 1.0\nEditorViewModel {}", "import ViewModel 1.0\nVideoViewModel {}",
                                 "import ViewModel 1.0\nFlyingViewModel {}",
                                 "import ViewModel 1.0\nHelpToolTipViewModel {}",
                                 "import ViewModel 1.0\nWebCamViewModel {}"}) {
            QQmlComponent made(&engine);
            made.setData(QByteArray(type), QUrl());
            std::unique_ptr<QObject> instance(made.create());
            QVERIFY2(instance, qPrintable(made.errorString()));
        }
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Child mode is chosen before qExec, so a child never runs the test slots. The QApplication
    // above exists in both modes.
    if (argc == 3 && std::strcmp(argv[1], "--quit-child") == 0)
        return quitChild(std::strcmp(argv[2], "returns") == 0);
    TestControllerLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_controllerlifecycle.moc"
