#pragma once
#include "platform/desktopshell.h"

#include <QString>
#include <QStringList>
#include <functional>

// Clean-up after an update: files and folders that earlier versions placed in
// the application directory and this one no longer ships. Each list applies
// only when its first entry, its marker, exists. Entries are relative to the
// application directory.
extern const QStringList obsoleteQt6PdbFiles;
extern const QStringList obsoleteQt6DebugDlls;
extern const QStringList obsoleteFfmpegDlls;
extern const QStringList obsoleteWebPdbFiles;
extern const QStringList obsoleteQt5DebugDlls;
extern const QStringList obsoleteQt6QmlFiles;
extern const QStringList obsoleteQt5Files;
extern const QStringList obsoleteQt5Dirs;
extern const QStringList obsoleteQt5Dlls;
extern const QStringList obsoleteQt5QmlFiles;
extern const QStringList obsoleteDirs;

// Where the clean-up works and how it asks and elevates; the defaults are the
// application directory, the question box and the platform's elevated removal.
struct InstallCleanupContext
{
    QString appDir;
    std::function<bool()> confirmElevatedRemoval;
    std::function<platform::ElevatedRemoval(const QStringList &paths, const QString &appDir)> removeElevated;

    static InstallCleanupContext standard();
};

// Deletes each listed file that exists, else renames it to its name +
// ".oldversion", else offers the rest for removal with administrator rights.
void removeObsoleteFiles(const QStringList &list);
void removeObsoleteFiles(const QStringList &list, const InstallCleanupContext &context);

// Removes each listed folder with its contents; true when all are gone.
bool removeObsoleteDirs(const QStringList &list);
bool removeObsoleteDirs(const QStringList &list, const InstallCleanupContext &context);

// True for the folders shared with the rest of the system (the system's
// program folders, the home folder), where the clean-up never runs.
bool isSharedSystemDirectory(const QString &dir);

// Applies the lists in order. When the obsolete folders have all been
// removed it calls restartApplication and answers true: the caller ends the
// process with exit code 0.
bool runInstallCleanup(const std::function<void()> &restartApplication);
bool runInstallCleanup(const std::function<void()> &restartApplication, const InstallCleanupContext &context);
