#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

// A test whose update restarts the application: the restarted copy of the
// test finds the variable, writes the mark (under its final name only once
// whole) and ends at once.
inline const char kRestartMark[] = "VELLARO_TEST_RESTART_MARK";

// In main(), before the tests: the exit code when this process is the
// restarted copy, otherwise -1.
inline int runAsRestartedCopy()
{
    if (qgetenv("KWB_VELLARO_DELAYED") != "2" || qgetenv(kRestartMark).isEmpty())
        return -1;
    const QString path = QString::fromLocal8Bit(qgetenv(kRestartMark));
    QFile mark(path + QStringLiteral(".tmp"));
    if (!mark.open(QIODevice::WriteOnly) || mark.write(qgetenv("KWB_VELLARO_DELAYED")) != 1)
        return 1;
    mark.close();
    return QFile::rename(mark.fileName(), path) ? 0 : 1;
}

// Whether a restarted copy wrote the mark, waiting for it a while.
inline bool restartMarkWritten(const QString &mark)
{
    for (int i = 0; i < 1500 && !QFile::exists(mark); ++i)
        QTest::qWait(10);
    QFile f(mark);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "2";
}

inline void writeFile(const QString &path, const QByteArray &data, QFile::Permissions mode = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
    f.close();
    if (mode)
        QVERIFY(f.setPermissions(mode));
}
