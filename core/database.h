#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

// The catalogue: one SQLite file "vellaro.sqlite" in the settings directory,
// with the tables files, segments and deletion_queue at schema version 58.
// Every thread works on its own connection, named "db_thr_" followed by the
// address of its QThread object in lowercase hexadecimal.

// The GUI thread's connection, set by openCatalogue and reset by
// closeThreadDatabase. Other threads only read it to clone it.
extern QSqlDatabase catalogueDatabase;

// Schema version that openCatalogue brings every catalogue to.
constexpr int kCatalogueVersion = 58;

// Opens (creates, migrates) "<directory>/vellaro.sqlite" on the calling (GUI)
// thread. False, after the "Cannot open database" box, when the file cannot be
// opened or is not a usable catalogue afterwards; the caller then ends the
// process with exit code 1.
bool openCatalogue(const QString &directory);

// True when `table` (one of our own table names, never outside text) has a
// column named exactly `column`, read on catalogueDatabase.
bool columnExists(const QString &table, const QString &column);

// The calling thread's connection, opened: the one made by openCatalogue on
// the GUI thread, a clone of it on any other thread (made on first use and
// removed when that thread finishes).
QSqlDatabase threadDatabase();

// Closes catalogueDatabase, resets it and removes the calling thread's
// connection. Called on the GUI thread at shut-down.
void closeThreadDatabase();

// Finalises, on the calling thread's connection, the rows of recordings
// whose process ended while writing them and that nobody writes now (the
// recorder holds a lock on the file it writes): the size on disk becomes
// the catalogue size and the bytes after the last block get a block of
// their own. Rows whose file is missing, empty, or shorter than its blocks
// are left as they are. Returns how many were finalised.
int finaliseLeftRecordings(const QString &filesDirectory);

// "db_thr_<hex address of QThread::currentThread()>".
QString threadConnectionName();

// File ids are unsigned 32-bit: bound as 64-bit so that ids of 2^31 and more
// are not stored as negative numbers.
// A catalogued file name names a file directly inside the captures folder;
// anything else (a path with either separator, "..", an embedded NUL) is
// treated as not found. The names this application makes hold neither
// separator, and a backslash is one on Windows.
inline bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

inline qlonglong fileIdValue(quint32 fileId)
{
    return qlonglong(fileId);
}
