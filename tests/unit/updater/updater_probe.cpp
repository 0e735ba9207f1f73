// Runs the updater's start-up face in a process of its own, for what ends or
// restarts a process: probe MODE [ARGS...]
//   instance-before-init   FvUpdater::instance() without init
//   init-null              FvUpdater::init with a null writer
//   restart OUT [ARGS...]  restartApplication(); the new process, seen by
//                          KWB_VELLARO_DELAYED, writes its arguments, working
//                          directory and that variable to OUT
//   install APPDIR N       installs APPDIR/update.zip as a start-up would
//                          (from its metadata), killing itself with SIGKILL
//                          at the N-th step of the installation; exit 0
//                          when the installation has fewer steps
//   startup APPDIR         the start-up clean-up of APPDIR
#include "fakesettings.h"
#include "updater/fvupdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <csignal>

// Reaches the updater's folder as the updater's tests do.
class TestFvUpdater
{
public:
    static void useFolder(const QString &folder) { FvUpdater::instance()->applicationDirectory = folder + '/'; }
};

namespace {
int killAtStep = 0;
int stepsSeen = 0;
void countStep()
{
    if (++stepsSeen == killAtStep)
        std::raise(SIGKILL);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    FakeSettings settings;

    if (mode == QLatin1String("instance-before-init")) {
        FvUpdater::instance();
        return 0;
    }
    if (mode == QLatin1String("init-null")) {
        FvUpdater::init(&settings, nullptr);
        return 0;
    }
    if (mode == QLatin1String("restart")) {
        if (qgetenv("KWB_VELLARO_DELAYED") == "2") {
            QFile out(args.value(2) + QStringLiteral(".tmp"));
            if (!out.open(QIODevice::WriteOnly))
                return 3;
            QTextStream s(&out);
            s << args.mid(1).join(QLatin1Char('|')) << '\n' << QDir::currentPath() << '\n'
              << qgetenv("KWB_VELLARO_DELAYED") << '\n';
            s.flush();
            out.close();
            return QFile::rename(out.fileName(), args.value(2)) ? 0 : 4;
        }
        FvUpdater::init(&settings, &settings);
        QObject::connect(FvUpdater::instance(), &FvUpdater::appQuit, [] { QTextStream(stdout) << "appQuit\n"; });
        FvUpdater::instance()->restartApplication();
        return 0;
    }
    if (mode == QLatin1String("install") || mode == QLatin1String("startup")) {
        if (qgetenv("KWB_VELLARO_DELAYED") == "2")
            return 0; // the restart the installation asks for
        setUpdaterTestIdentity();
        FvUpdater::init(&settings, &settings);
        TestFvUpdater::useFolder(args.value(2));
        if (mode == QLatin1String("startup")) {
            FvUpdater::instance()->removeOldVersionFiles(QString());
            return 0;
        }
        killAtStep = args.value(3).toInt();
        FvUpdater::installStepHook = countStep;
        FvUpdater::instance()->InstallUpdateFromDownloadedFile(true);
        return 0;
    }
    return 2;
}
