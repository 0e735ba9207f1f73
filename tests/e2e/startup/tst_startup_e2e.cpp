// The whole process, build/bin/vellaro, each run in private folders of its
// own: the first start with its log file, a refused second start, a delayed
// start, and the exit code when the catalogue cannot be opened.
#include "tests/e2e/testchild.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

const QString kWakeUpLine = QStringLiteral("[AC]:  got msg \"Wake up!\" from another instance");

// Private home, data, configuration and runtime folders: a run here shares
// neither settings nor its single-instance identity with any other test.
class World
{
public:
    World()
    {
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KWB_VELLARO_DELAYED"));
        env.remove(QStringLiteral("FFMPEG_LOG_STDERR"));
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString runtime = dir.filePath(QStringLiteral("run"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        logDir = home + QStringLiteral("/.local/share/Quillfen/vellaro");
        configFile = home + QStringLiteral("/.config/Quillfen/vellaro.conf");
        // The silent update check goes to a port here that refuses at once.
        writeConfig(QByteArray());
    }

    void writeConfig(const QByteArray &extra)
    {
        QDir().mkpath(QFileInfo(configFile).absolutePath());
        QFile config(configFile);
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("[General]\nupdate_host=127.0.0.1:9\n" + extra);
    }

    void start(QProcess &process, const QStringList &arguments = {})
    {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        e2e::endsWithTheTest(process);
        process.start(QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro"), arguments);
        QVERIFY(process.waitForStarted(10000));
    }

    QStringList logFiles() const
    {
        return QDir(logDir).entryList({QStringLiteral("LOG_*.log")}, QDir::Files);
    }

    QStringList logLines() const
    {
        const QStringList files = logFiles();
        if (files.size() != 1)
            return {};
        QFile file(logDir + QLatin1Char('/') + files.first());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool logHas(const QString &prefix) const
    {
        for (const QString &line : logLines())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QString logDir;
    QString configFile;
};

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Presses Escape in the visible window of that title; true once the process
// has ended.
bool answerBox(QProcess &process, const QString &title)
{
    // (waitForFinished answers false for a process that has already ended.)
    if (process.state() == QProcess::NotRunning || process.waitForFinished(200))
        return true;
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
    search.waitForFinished(5000);
    const QStringList windows =
        QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &window : windows)
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("--window"), window.trimmed(), QStringLiteral("Escape")});
    // xdotool presses a focused window's key through the server; when the box
    // closes on the press, the release goes to a window that is gone and the
    // key stays down for every later test on this display.
    if (!windows.isEmpty())
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Escape")});
    return process.waitForFinished(500) || process.state() == QProcess::NotRunning;
}

// The processes running the given executable (by their /proc entries).
QList<qint64> processesOf(const QString &executable)
{
    QList<qint64> pids;
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == wanted)
            pids << pid;
    }
    return pids;
}

QByteArrayList procList(qint64 pid, const char *what)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\0');
}

} // namespace

class TestStartupE2e : public QObject
{
    Q_OBJECT

private slots:
    void firstStartLogsAndRefusesSecond()
    {
        World world;
        QProcess first;
        world.start(first);
        QTRY_VERIFY_WITH_TIMEOUT(world.logHas(QStringLiteral("[main]: quitOnLastWindowClosed:")), 30000);

        const QStringList lines = world.logLines();
        const QRegularExpression machine(QStringLiteral(
            "^\\[main\\]: vellaro 5\\.0\\.31 Delayed: false CPU: \\S* \"64bit\" family:  \"0x[0-9a-f]{2}\" "
            "model: \"0x[0-9a-f]{2}\" cores: \\d+ OS: \".+\" DWM: (true|false) HWID: "
            "\"\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}\" Build: "
            "[A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d$"));
        int at = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (machine.match(lines.at(i)).hasMatch())
                at = i;
        QVERIFY2(at >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(at + 1 < lines.size());
        QVERIFY2(QRegularExpression(QStringLiteral("^(true|false) \".*\" \".*\"$")).match(lines.at(at + 1)).hasMatch(),
                 qPrintable(lines.at(at + 1)));
        QVERIFY(QFileInfo(world.logDir + QStringLiteral("/sentry-native")).isDir());
        QVERIFY(lines.contains(QStringLiteral("[main]: quitOnLastWindowClosed: true")));

        // The second start comes once the first runs its event loop (its first
        // tick): a first instance still busy starting answers no message.
        QTRY_VERIFY_WITH_TIMEOUT(world.logHas(QStringLiteral("[AC]: tick")), 60000);
        QProcess second;
        world.start(second);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QString::fromLocal8Bit(second.readAllStandardError()).contains(QStringLiteral("[main]: vellaro")));
        QTRY_VERIFY_WITH_TIMEOUT(world.logLines().contains(kWakeUpLine), 10000);
        // The second start opened no log file of its own.
        QCOMPARE(world.logFiles().size(), 1);
        QCOMPARE(world.logLines().count(QStringLiteral("[main]: quitOnLastWindowClosed: true")), 1);
        stop(first);
    }

    void delayedStartByVariable()
    {
        World world;
        world.env.insert(QStringLiteral("KWB_VELLARO_DELAYED"), QStringLiteral("2"));
        QProcess process;
        QByteArray err;
        connect(&process, &QProcess::readyReadStandardError, this, [&] { err += process.readAllStandardError(); });
        world.start(process);
        const QByteArray waiting = "[main]: running after 10 seconds of delay due it's after restart...\n";
        QTRY_VERIFY_WITH_TIMEOUT(err.contains(waiting), 10000);
        // The wait comes before the log file.
        QVERIFY(world.logFiles().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(world.logHas(QStringLiteral("[main]: vellaro 5.0.31 Delayed: true ")), 30000);
        QVERIFY(!world.logHas(QStringLiteral("[main]: running after")));
        stop(process);
    }

    // Obsolete folders of an older installation: removed, then the process
    // restarts itself (a delayed start with the same arguments) and ends with 0.
    void cleanUpRestartEndsWithZero()
    {
        World world;
        const QString appDir = world.dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(appDir + QStringLiteral("/Qt/labs")));
        QVERIFY(QDir().mkpath(appDir + QStringLiteral("/styles")));
        const QString executable = appDir + QStringLiteral("/vellaro");
        QVERIFY(QFile::copy(QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro"), executable));

        QProcess process;
        process.setProcessEnvironment(world.env);
        process.setWorkingDirectory(world.dir.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(executable, {QStringLiteral("-x")});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!processesOf(executable).isEmpty(), 10000);
        const QList<qint64> restarted = processesOf(executable);
        const QByteArrayList environment = procList(restarted.first(), "environ");
        const QByteArrayList arguments = procList(restarted.first(), "cmdline");
        for (qint64 pid : restarted) // still in its delay: nothing of it to keep
            ::kill(pid_t(pid), SIGKILL);
        QCOMPARE(restarted.size(), 1);

        QVERIFY(environment.contains("KWB_VELLARO_DELAYED=2"));
        QCOMPARE(arguments.value(1), QByteArray("-x"));
        QVERIFY(!QFile::exists(appDir + QStringLiteral("/Qt")));
        QVERIFY(!QFile::exists(appDir + QStringLiteral("/styles")));
        const QStringList lines = world.logLines();
        QVERIFY(lines.contains(QStringLiteral("[main]: restarting application...")));
        // Start-up went no further.
        QVERIFY(!world.logHas(QStringLiteral("[main]: quitOnLastWindowClosed:")));
    }

    void unopenableCatalogueEndsWithOne()
    {
        World world;
        // A folder where the catalogue file should be: it cannot be opened.
        const QString catalogue = world.dir.filePath(QStringLiteral("catalogue"));
        QVERIFY(QDir().mkpath(catalogue + QStringLiteral("/vellaro.sqlite")));
        world.writeConfig("settings_path=" + catalogue.toUtf8() + "\n");

        QProcess process;
        world.start(process);
        // Answer the message box once it is shown (it may be re-created on the way).
        QTRY_VERIFY_WITH_TIMEOUT(answerBox(process, QStringLiteral("^Cannot open database$")), 30000);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);

        // The controller was taken down in order before the end.
        const QStringList lines = world.logLines();
        QVERIFY2(!lines.isEmpty() && lines.last() == QStringLiteral("[AC]: ~AppController"),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(!lines.contains(kWakeUpLine));
    }

    // Without a graphics card (this world: Mesa's rasterizer under Xvfb) the
    // windows draw with the software scene graph; a setting the user made in
    // the environment is followed instead. Qt's own scene-graph report
    // (QSG_INFO) tells which one the windows really got.
    void sceneGraphFollowsTheMachine_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("software");

        QTest::newRow("no setting") << QString() << QString()
                                    << "^\\[main\\]: OpenGL is the software rasterizer \"(llvmpipe|softpipe)[^\"]*\": "
                                       "Qt Quick draws with its software scene graph$"
                                    << true;
        QTest::newRow("OpenGL asked for") << "QSG_RHI_BACKEND" << "opengl"
                                          << "^\\[main\\]: Qt Quick draws as the environment says: "
                                             "QSG_RHI_BACKEND=opengl$"
                                          << false;
        QTest::newRow("software asked for") << "QT_QUICK_BACKEND" << "software"
                                            << "^\\[main\\]: Qt Quick draws as the environment says: "
                                               "QT_QUICK_BACKEND=software$"
                                            << true;
    }

    void sceneGraphFollowsTheMachine()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, line);
        QFETCH(bool, software);

        World world;
        world.env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        world.env.remove(QStringLiteral("QSG_RHI_BACKEND"));
        if (!variable.isEmpty())
            world.env.insert(variable, value);
        world.env.insert(QStringLiteral("QSG_INFO"), QStringLiteral("1"));
        QProcess process;
        world.start(process);
        // By its first tick the application has made its windows.
        QTRY_VERIFY_WITH_TIMEOUT(world.logHas(QStringLiteral("[AC]: tick")), 60000);
        stop(process);

        const QStringList lines = world.logLines();
        const QRegularExpression expected(line);
        QVERIFY2(lines.filter(expected).size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines.contains(QStringLiteral("Loading backend software")), software);
        if (!software)
            QVERIFY2(lines.contains(QStringLiteral("threaded render loop")) || lines.contains(QStringLiteral("basic render loop")),
                     qPrintable(lines.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestStartupE2e)
#include "tst_startup_e2e.moc"
