// The run's log: the message handler's lines (whole, without time stamp,
// under concurrent logging), its fatal path in a process of its own, the log
// file name and the expiry of old log files.
#include "core/logging.h"
#include "lib/crashreport/sentry.h"
#include "tests/fixtures/logcapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// A child's run log, as start-up sets it up: the file opened for appending,
// the handler installed.
void startChildLog(QFile &file)
{
    // The stream is bound before the handler is installed, so the first message the handler sees
    // can already go to the file.
    file.open(QIODevice::WriteOnly | QIODevice::Append);
    bindLogStream(&file);
    qInstallMessageHandler(messageHandler);
}

// Child mode: log two lines, then a fatal message from a worker thread. The
// process must end there with exit code 1.
int fatalChild(const QString &dir)
{
    // The crash-report database is placed inside dir, so the parent finds the fatal event under
    // sentry-native/events.
    sentry_options_t *options = sentry_options_new();
    sentry_options_set_database_path(options, (dir + QStringLiteral("/sentry-native")).toUtf8().constData());
    sentry_init(options);

    QFile file(dir + QStringLiteral("/LOG_child.log"));
    startChildLog(file);

    qDebug() << "[TEST]: before the fatal message";
    // A fatal message from a worker must end the whole process with exit code 1, so "still
    // running" never appears. The 10 s wait only bounds the case where it does not.
    QThread *worker = QThread::create([] { qFatal("[TEST]: fatal from worker %d", 7); });
    worker->start();
    worker->wait(10000);
    qDebug() << "[TEST]: still running";
    return 0;
}

// Child mode: log around a bound log file with the console echo on or off;
// the parent reads what reached standard error.
int echoChild(const QString &dir, bool echo)
{
    // After the stream is unbound, the last line reaches standard error in both modes, as the
    // expected terminal lines show.
    setConsoleEcho(echo);
    QFile file(dir + QStringLiteral("/LOG_echo.log"));
    startChildLog(file);
    qDebug() << "[TEST]: into the file";
    qWarning() << "[TEST]: a warning";
    bindLogStream(nullptr);
    qDebug() << "[TEST]: after the file";
    return 0;
}

// Splits on newlines and drops the empty piece left by the final newline. A missing file gives an
// empty list.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Writes a line, then sets the modification time; a failure is recorded as a test failure.
void touchWithTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x\n");
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT
    QtMessageHandler m_testHandler = nullptr;

    // The run's set-up: the file opened for appending, the handler installed.
    static void logInto(QFile &file)
    {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        bindLogStream(&file);
        qInstallMessageHandler(messageHandler);
    }

private slots:
    // Installing nullptr returns the handler QTest had set up, which is put straight back and kept
    // for cleanup().
    void initTestCase()
    {
        m_testHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(m_testHandler);
    }

    // Runs after every test, failed ones included, so messageHandler and a bound file never carry
    // over to the next test.
    void cleanup()
    {
        bindLogStream(nullptr);
        qInstallMessageHandler(m_testHandler);
    }

    // Only the message reaches the file: no time stamp or level, qDebug's quoting of the QString
    // kept, and nothing once the stream is unbound.
    void linesReachFileWithoutStampOrLevel()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("LOG_a.log")));
        logInto(file);
        qDebug() << "[main]:" << "debug" << QStringLiteral("text");
        qInfo() << "[main]: info";
        qWarning() << "[main]: warning";
        qCritical() << "[main]: critical";
        bindLogStream(nullptr);
        qDebug() << "[main]: after detaching";
        qInstallMessageHandler(m_testHandler);
        file.close();
        QCOMPARE(readLines(file.fileName()),
                 QStringList({"[main]: debug \"text\"", "[main]: info", "[main]: warning", "[main]: critical"}));
    }

    void concurrentLinesStayWhole()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("LOG_b.log")));
        logInto(file);
        // stderr would receive 16000 lines; keep the run quiet.
        const int savedStderr = dup(fileno(stderr));
        QVERIFY(std::freopen("/dev/null", "w", stderr));

        constexpr int threads = 8, perThread = 2000;
        QList<QThread *> workers;
        for (int t = 0; t < threads; ++t) {
            workers << QThread::create([t] {
                // Each line carries its thread, a counter, and 40 copies of 'x', 'y' or 'z' chosen
                // by t % 3, so a torn or mixed line breaks the pattern checked below.
                for (int i = 0; i < perThread; ++i)
                    qDebug().noquote() << QStringLiteral("[T%1]: line %2 ").arg(t).arg(i) + QString(40, QChar('x' + t % 3));
            });
            workers.last()->start();
        }
        for (QThread *worker : workers) {
            QVERIFY(worker->wait(60000));
            delete worker;
        }
        // Flushes before restoring, so buffered output lands in /dev/null rather than on the
        // terminal.
        fflush(stderr);
        dup2(savedStderr, fileno(stderr));
        ::close(savedStderr);
        bindLogStream(nullptr);
        file.close();

        const QStringList lines = readLines(file.fileName());
        QCOMPARE(lines.size(), threads * perThread);
        // The back-reference \3{39} requires the same letter 40 times in all.
        const QRegularExpression whole(QStringLiteral("^\\[T(\\d)\\]: line (\\d+) ([xyz])\\3{39}$"));
        // next[t] is the counter the next line of thread t must carry.
        QList<int> next(threads, 0);
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = whole.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const int t = m.captured(1).toInt();
            QCOMPARE(m.captured(2).toInt(), next[t]++); // each thread's lines in order
        }
    }

    // "-console" echoes every line to the terminal; without it the terminal
    // gets only what no file can take.
    void consoleEcho_data()
    {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QStringList>("terminal");
        QTest::newRow("echo") << true
                              << QStringList({"[TEST]: into the file", "[TEST]: a warning", "[TEST]: after the file"});
        QTest::newRow("file only") << false << QStringList({"[TEST]: after the file"});
    }

    // The child is this same binary in echo-child mode, so its standard error can be read apart
    // from the test's. Empty pieces are dropped before comparing.
    void consoleEcho()
    {
        QFETCH(bool, echo);
        QFETCH(QStringList, terminal);
        QTemporaryDir dir;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--echo-child"), dir.path(), echo ? QStringLiteral("on") : QStringLiteral("off")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QStringList err = QString::fromLocal8Bit(child.readAllStandardError()).split(QLatin1Char('\n'));
        err.removeAll(QString());
        QCOMPARE(err, terminal);
        // Whether the echo is on or off, the file gets only the two lines written while it was
        // bound.
        QCOMPARE(readLines(dir.filePath(QStringLiteral("LOG_echo.log"))),
                 QStringList({"[TEST]: into the file", "[TEST]: a warning"}));
    }

    // The fatal path runs in a child because it ends the process. NormalExit with code 1 means the
    // process exited rather than crashed.
    void fatalFromWorkerEndsProcess()
    {
        QTemporaryDir dir;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fatal-child"), dir.path()});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);

        const QStringList lines = readLines(dir.filePath(QStringLiteral("LOG_child.log")));
        QCOMPARE(lines, QStringList({"[TEST]: before the fatal message", "[TEST]: fatal from worker 7"}));
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY(err.contains(QStringLiteral("[TEST]: fatal from worker 7\n")));
        QVERIFY(!err.contains(QStringLiteral("still running")));

        const QFileInfoList events = QDir(dir.filePath(QStringLiteral("sentry-native/events")))
                                         .entryInfoList({QStringLiteral("*.json")}, QDir::Files);
        // Exactly one event is stored, of level fatal, with logger "[FATAL]" and the message text.
        QCOMPARE(events.size(), 1);
        QFile event(events.first().absoluteFilePath());
        QVERIFY(event.open(QIODevice::ReadOnly));
        const QByteArray json = event.readAll();
        QVERIFY2(json.contains("\"level\":\"fatal\""), json.constData());
        QVERIFY2(json.contains("\"logger\":\"[FATAL]\""), json.constData());
        QVERIFY2(json.contains("[TEST]: fatal from worker 7"), json.constData());
    }

    // Uses local time with each field zero-padded: date parts joined by dots, an underscore, then
    // time parts joined by dots.
    void logFileNameUsesLocalTime()
    {
        const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
        QCOMPARE(logFileName(t), QStringLiteral("LOG_2026.03.04_05.06.07.log"));
    }

    // With a limit of 7 days, a 7-day-old file is kept and an 8-day-old one removed. Only
    // LOG_*.log names are considered, a LOG_keep_ prefix is spared, and the match is case
    // sensitive.
    void expiry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("kept");
        QTest::newRow("today") << "LOG_a.log" << 0 << true;
        QTest::newRow("7 days") << "LOG_b.log" << 7 << true;
        QTest::newRow("8 days") << "LOG_c.log" << 8 << false;
        QTest::newRow("30 days") << "LOG_d.log" << 30 << false;
        QTest::newRow("keep, 30 days") << "LOG_keep_d.log" << 30 << true;
        QTest::newRow("Keep is not keep") << "LOG_Keep.log" << 30 << false;
        QTest::newRow("other name") << "OTHER_e.log" << 30 << true;
        QTest::newRow("other suffix") << "LOG_f.txt" << 30 << true;
    }

    // A file made now carries today's creation date: "today" moves instead.
    void expiry()
    {
        QFETCH(QString, name);
        QFETCH(int, daysAgo);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        touchWithTime(path, QDateTime::currentDateTime());
        // The third argument is the day treated as today. With daysAgo 8 the fresh file counts as
        // 8 days old against the limit of 7, so it is deleted.
        deleteOldLogFilesIn(dir.path(), 7, QDate::currentDate().addDays(daysAgo));
        QCOMPARE(QFile::exists(path), kept);
    }

    // Each deletion is logged once, naming the file's absolute path.
    void expiryLogsEachDeletion()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("LOG_x.log"));
        touchWithTime(path, QDateTime::currentDateTime());
        LogCapture log;
        deleteOldLogFilesIn(dir.path(), 7, QDate::currentDate().addDays(8));
        QCOMPARE(log.lines(), QStringList({QStringLiteral("[deleteOldLogFiles]: Log file \"%1\" is expired, deleting it")
                                               .arg(QFileInfo(path).absoluteFilePath())}));
        QVERIFY(!QFile::exists(path));
    }
};

// The child modes are chosen by exact argument count and flag before QTest sees the arguments, and
// each mode builds its own QCoreApplication.
int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--fatal-child") == 0) {
        QCoreApplication app(argc, argv);
        return fatalChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--echo-child") == 0) {
        QCoreApplication app(argc, argv);
        return echoChild(QString::fromLocal8Bit(argv[2]), std::strcmp(argv[3], "on") == 0);
    }
    QCoreApplication app(argc, argv);
    TestLogging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
