/*
 * Checks, each in a separate probe process, the updater behaviours that end or restart a process:
 * two kinds of fatal misuse, and a restart that launches a delayed copy of the program. Each case
 * starts the probe binary with a mode argument and waits up to thirty seconds for it to finish. It
 * then judges the exit status, standard error or standard output. The restart case also waits for
 * a file that the relaunched copy writes.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Path of the probe executable in the build tree; every test case starts this binary.
const QString kProbe = QStringLiteral(VELLARO_BINARY_DIR "/tests/updater_probe");
}

// What ends or restarts a process, run in a probe process of its own.
class TestUpdaterStartup : public QObject
{
    Q_OBJECT
private slots:
    void fatalMisuse_data();
    void fatalMisuse();
    void restartStartsADelayedCopy();
};

void TestUpdaterStartup::fatalMisuse_data()
{
    // Each row gives the probe mode and the text that the fatal message must contain on standard
    // error.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("instance before init") << "instance-before-init"
                                          << "FvUpdater is not initialized! Call FvUpdater::init(...) before using instance().";
    QTest::newRow("init without a writer") << "init-null"
                                           << "FvUpdater::init requires valid ISettingsReader and ISettingsWriter pointers.";
}

void TestUpdaterStartup::fatalMisuse()
{
    QFETCH(QString, mode);
    QFETCH(QString, message);
    QProcess p;
    p.start(kProbe, {mode});
    QVERIFY(p.waitForFinished(30000));
    // A fatal message ends the process (the application's handler turns it
    // into exit code 1; Qt's own aborts).
    QVERIFY(p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0);
    // The message only has to appear somewhere in standard error, so other output around it does
    // no harm; the message is also printed when the check fails.
    QVERIFY2(p.readAllStandardError().contains(message.toUtf8()), qPrintable(message));
}

void TestUpdaterStartup::restartStartsADelayedCopy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath("restarted.txt");
    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing the variable makes the probe call restartApplication instead of acting as the
    // relaunched copy; an inherited value of "2" would make it write the file straight away.
    env.remove("KWB_VELLARO_DELAYED");
    p.setProcessEnvironment(env);
    // The "two words" argument checks that an argument containing a space reaches the new process
    // as a single argument.
    p.start(kProbe, {"restart", out, "-x", "two words"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // Exactly one appQuit line shows the signal fired once before the first probe returned 0.
    QCOMPARE(p.readAllStandardOutput(), QByteArray("appQuit\n"));

    // The copy starts on its own after a delay, so the file is polled for up to 15 seconds. The
    // copy writes a .tmp file and renames it, so once the file exists it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 15000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The first line holds the copy's arguments after the program name, joined by "|". The four
    // restart arguments must therefore arrive unchanged and in order.
    QCOMPARE(lines.value(0), QByteArray("restart|") + out.toUtf8() + "|-x|two words");
    // The copy must start in the same working directory. The path is compared in canonical form
    // because the path the copy reports may have symbolic links resolved.
    QCOMPARE(lines.value(1), QDir(dir.path()).canonicalPath().toUtf8());
    // The third line is the delay variable as the copy saw it.
    QCOMPARE(lines.value(2), QByteArray("2"));
}

QTEST_GUILESS_MAIN(TestUpdaterStartup)
#include "tst_updater_startup.moc"
