#include "logging.h"

#include "core/crashevents.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

QTextStream logStream;

namespace {
// One line at a time into the shared stream; never held while the crash
// client or anything else that might log runs.
QMutex &logStreamMutex()
{
    static QMutex mutex;
    return mutex;
}

std::atomic<bool> s_consoleEcho {false};

// False when no log file is bound.
bool writeLogLine(const QString &message)
{
    QMutexLocker lock(&logStreamMutex());
    if (!logStream.device())
        return false;
    logStream << message << Qt::endl; // endl flushes
    return true;
}
} // namespace

void setConsoleEcho(bool on)
{
    s_consoleEcho = on;
}

bool consoleEcho()
{
    return s_consoleEcho;
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Without a file (before it is opened, after it is closed) standard error
    // is the only place the line can go.
    // A fatal line is shown as well: the process ends with it.
    if (!writeLogLine(message) || s_consoleEcho || type == QtFatalMsg) {
        const QByteArray local = message.toLocal8Bit();
        // One call per line so concurrent lines do not interleave on stderr.
        std::fprintf(stderr, "%s\n", local.constData());
    }

    if (type == QtFatalMsg) {
        reportFatalEvent(QStringLiteral("[FATAL]"), message);
        // Other threads may still run: end at once, without running static
        // destructors under their feet. The line and the event are on disk.
        std::fflush(stderr);
        std::_Exit(1);
    }
}

QString logCut(const QString &text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    return text.left(max) + QStringLiteral("...[%1 more characters cut]").arg(text.size() - max);
}

void bindLogStream(QIODevice *device)
{
    QMutexLocker lock(&logStreamMutex());
    if (logStream.device())
        logStream.flush();
    logStream.setDevice(device);
}

QString logDirectory()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    return locations.isEmpty() ? QString() : locations.first();
}

QString logFileName(const QDateTime &localTime)
{
    const std::time_t seconds = std::time_t(localTime.toSecsSinceEpoch());
    std::tm parts {};
    localtime_r(&seconds, &parts);
    char buffer[1024];
    const size_t length = std::strftime(buffer, sizeof buffer, "LOG_%Y.%m.%d_%H.%M.%S.log", &parts);
    return QString::fromLocal8Bit(buffer, qsizetype(length));
}

void deleteOldLogFiles(int days)
{
    deleteOldLogFilesIn(logDirectory(), days, QDate::currentDate());
}

void deleteOldLogFilesIn(const QString &directory, int days, const QDate &today)
{
    const QFileInfoList files =
        QDir(directory).entryInfoList({QStringLiteral("LOG_*.log")}, QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo &file : files) {
        if (file.fileName().contains(QLatin1String("keep")))
            continue;
        // Not every file system records a birth time; the last change is the
        // nearest we have there (a log file is not written after its run).
        QDateTime created = file.birthTime();
        if (!created.isValid())
            created = file.lastModified();
        if (!created.isValid())
            continue;
        if (created.toLocalTime().date().daysTo(today) > days) {
            qDebug() << "[deleteOldLogFiles]: Log file" << file.absoluteFilePath() << "is expired, deleting it";
            QFile::remove(file.absoluteFilePath());
        }
    }
}
