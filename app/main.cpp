// The process entry: brings the subsystems to life in order, runs the event
// loop and takes them down again. Every exit code of the process comes from
// here or from the message handler.
#include "controller/appcontroller.h"
#include "controller/nativefilter.h"
#include "controller/qmltypes.h"
#include "core/crashevents.h"
#include "core/database.h"
#include "core/desktopswitch.h"
#include "core/installcleanup.h"
#include "core/logging.h"
#include "core/settingsmanager.h"
#include "core/startupoptions.h"
#include "core/systemprobes.h"
#include "core/terminationwatch.h"
#include "lib/crashreport/sentry.h"
#include "lib/singleapp/qtsingleapplication.h"
#include "platform/scenegraphbackend.h"
#include "recording/ffmpegmux.h"
#include "updater/fvupdater.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

const char kVersion[] = "5.0.31";

// Start-up's side of the updater. A restart asked for by the install
// clean-up starts the new process delayed; this one then ends. True when
// an update installed here asked for the restart: nothing receives appQuit
// yet, so the caller ends this process itself.
bool prepareUpdater(ISettingsReader *reader)
{
    FvUpdater *updater = FvUpdater::instance();
    updater->SetFeedURL(FvUpdater::feedAddress(reader));
    updater->removeOldVersionFiles(QString());
    updater->setAutoInstall(false);
    bool restarted = false;
    const QMetaObject::Connection quit = QObject::connect(updater, &FvUpdater::appQuit, [&restarted] { restarted = true; });
    updater->InstallUpdateFromDownloadedFile(true);
    QObject::disconnect(quit);
    return restarted;
}

void connectUpdater(AppController *controller)
{
    FvUpdater *updater = FvUpdater::instance();
    QObject::connect(updater, &FvUpdater::updatedFinishedSuccessfully, controller,
                     &AppController::updatedFinishedSuccessfully);
    QObject::connect(updater, &FvUpdater::downloadFinishedSuccessfully, controller,
                     &AppController::updateDownloadFinishedSuccessfully);
    QObject::connect(updater, &FvUpdater::appQuit, controller, &AppController::quit);
    QObject::connect(updater, &FvUpdater::saltLineUpdated, controller, &AppController::saltUpdated);
    QObject::connect(updater, &FvUpdater::UIElementLock, controller, &AppController::UpdateButtonLock);
    QObject::connect(updater, &FvUpdater::logUploadFinished, controller, &AppController::openClickUpReportForm);
}

void initCrashReports(const QString &logDir)
{
    sentry_options_t *options = sentry_options_new();
    sentry_options_set_dsn(options, VELLARO_CRASH_DSN);
    sentry_options_set_release(options, (QStringLiteral("vellaro@") + QLatin1String(kVersion)).toUtf8().constData());
    sentry_options_set_debug(options, 1);
    const std::wstring database = (logDir + QStringLiteral("/sentry-native")).toStdWString();
    sentry_options_set_database_pathw(options, database.c_str());
    sentry_init(options);
}

QString hexByte(int value)
{
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("Quillfen"));
    QCoreApplication::setApplicationName(QStringLiteral("vellaro"));
    QCoreApplication::setApplicationVersion(QLatin1String(kVersion));

    const QString logName = logFileName(QDateTime::currentDateTime());
    const QString logDir = logDirectory();
    const bool logDirExisted = QDir(logDir).exists();
    if (!logDirExisted)
        QDir().mkpath(logDir);

    initCrashReports(logDir);

    auto *app = new QtSingleApplication(argc, argv, true);
    const QStringList arguments = QCoreApplication::arguments();
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + QStringLiteral("/vellaro"));
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + QStringLiteral("/"));

    const StartupOptions options = readStartupOptions(arguments);
    if (options.delayed) {
        qDebug() << "[main]: running after 10 seconds of delay due it's after restart...";
        QThread::sleep(10);
    }

    if (app->sendMessage(QStringLiteral("Wake up!"), 5000)) {
        if (!options.delayed) {
            delete app;
            sentry_close();
            return 0;
        }
        qDebug() << "[main]: Faily!!! Prevous app is not yet stopped! Wait 10 sec's more...";
        QThread::sleep(10);
    }

    // The console is the terminal the process was started from: "-console"
    // echoes the log there; otherwise the terminal only learns where it is.
    setConsoleEcho(options.console);

    QFile logFile(logDir + QLatin1Char('/') + logName);
    logFile.open(QIODevice::WriteOnly | QIODevice::Append);
    bindLogStream(&logFile);
    qInstallMessageHandler(messageHandler);
    std::fprintf(stderr, "Vellaro log: %s\n", qPrintable(QDir::toNativeSeparators(logFile.fileName())));

    const CpuVendorText vendor = cpuVendor();
    const int family = cpuFamily();
    const int model = cpuModel();
    const QString arch = QStringLiteral("64bit");

    // The start's own writes (defaults, the hotkey's codes, the first-start
    // flag) reach the settings file with one flush once the start is over.
    SettingsManager::holdWritesUntilStarted();
    SettingsManager *settings = SettingsManager::instance();
    FvUpdater::init(settings, settings);

    const QString machineId = FvUpdater::instance()->getMachineId();
    qDebug() << "[main]:" << "vellaro" << kVersion << "Delayed:" << options.delayed << "CPU:" << vendor.data() << arch
             << "family: " << hexByte(family) << "model:" << hexByte(model) << "cores:" << QThread::idealThreadCount()
             << "OS:" << QSysInfo::prettyProductName() << "DWM:" << AppController::isDwmCompositionEnabled()
             << "HWID:" << machineId << "Build:" << __DATE__ << __TIME__;
    qDebug() << QSslSocket::supportsSsl() << QSslSocket::sslLibraryBuildVersionString()
             << QSslSocket::sslLibraryVersionString();
    // Before the first window: the scene graph is one for the whole process.
    qDebug().noquote() << "[main]:" << platform::describe(platform::chooseSceneGraphBackend());

    if (runInstallCleanup([] { FvUpdater::instance()->restartApplication(); })) {
        settings->flushHeldWrites();
        bindLogStream(nullptr);
        logFile.close();
        delete app;
        sentry_close();
        return 0;
    }

    if (logDirExisted)
        deleteOldLogFiles(7);

    registerQmlTypes();
    if (prepareUpdater(settings)) {
        settings->flushHeldWrites();
        bindLogStream(nullptr);
        logFile.close();
        delete app;
        sentry_close();
        return 0;
    }

    int exitCode = 1;
    {
        auto controller = std::make_unique<AppController>();
        controller->suppressWebContextMenu = options.suppressWebContextMenu;

        QObject::connect(app, &QtSingleApplication::messageReceived, controller.get(),
                         &AppController::GotMsgFromAnotherInstance);
        connectUpdater(controller.get());

        qDebug() << "[main]: quitOnLastWindowClosed:" << QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);

        controller->readFromConfig();
        setCrashReportUser(machineId, settings->readSettingStr(QStringLiteral("login")));

        if (openCatalogue(settings->readSettingStr(QStringLiteral("settings_path")))) {
            QTimer::singleShot(2000, app, [] { FvUpdater::instance()->CheckForUpdates(true); });
            finaliseLeftRecordings(settings->readSettingStr(QStringLiteral("files_path")));
            controller->runTasks();
            settings->flushHeldWrites();
            QObject::connect(app, &QCoreApplication::aboutToQuit, controller.get(), &AppController::slotAboutToQuit);
            hookDesktopSwitches(app);
            auto filter = std::make_unique<NativeFilter>(controller.get());
            app->installNativeEventFilter(filter.get());

            // Session ends and a lost display stop the recording first, as Quit does.
            TerminationWatch termination;
            termination.watchSignals([&controller](int) { controller->quit(); });
            termination.watchDisplay([ctl = controller.get()] {
                if (!ctl->coder || !ctl->coder->isRunning())
                    return;
                ctl->coder->running = 0;
                // Frames and packets never pass through this thread: the
                // recording finishes its file without its event loop.
                if (!ctl->coder->wait(QDeadlineTimer(10000)))
                    qWarning() << "[main]: the recording did not end in time";
            });
            exitCode = app->exec();
            AppController::disarmQuitWatchdog();
            app->removeNativeEventFilter(filter.get());
        }
        // The controller goes first: its destructor still logs.
    }
    // A start that could not open its catalogue ends here.
    settings->flushHeldWrites();

    bindLogStream(nullptr);
    logFile.close();
    delete app;
    sentry_close();
    // What logs during the process's own tear-down goes to the default output.
    qInstallMessageHandler(nullptr);
    return exitCode;
}
