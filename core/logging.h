#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

class QIODevice;

// The run's log: one file per run in the log directory, fed by the message
// handler from whichever thread logs.

// Bound to the run's log file at start-up; written only by messageHandler.
extern QTextStream logStream;

// Writes a message, without time stamp or level, to logStream, and to
// standard error as well while the console echo is on or no log file is
// bound (a fatal message always); a fatal message also becomes a crash event
// "[FATAL]" and ends the process with exit code 1. Lines stay whole under
// concurrent logging.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The console echo: the start option "-console" asks for every log line on
// the terminal too. Off by default: the log goes only to its file.
void setConsoleEcho(bool on);
bool consoleEcho();

// A value as it may stand in a log line: text longer than `max` characters
// keeps its first `max` characters and gains a mark saying how many were cut.
constexpr qsizetype kLogValueMax = 1024;
QString logCut(const QString &text, qsizetype max = kLogValueMax);

// Binds logStream to device (null detaches it), flushing what was written.
// Safe while other threads log.
void bindLogStream(QIODevice *device);

// The log directory: the first per-user application-local data location.
QString logDirectory();

// "LOG_%Y.%m.%d_%H.%M.%S.log" of the given local time.
QString logFileName(const QDateTime &localTime);

// Deletes the "LOG_*.log" files of the log directory whose names lack "keep"
// once more than `days` calendar days lie between their creation and today.
void deleteOldLogFiles(int days);
// The same for a given directory and day.
void deleteOldLogFilesIn(const QString &directory, int days, const QDate &today);
