#pragma once
#include <QString>
#include <QStringList>

// The desktop around the application: file manager, elevated removal.
namespace platform {

// Shows the file selected in the file manager (FileManager1.ShowItems),
// falling back to opening its folder. Returns false when neither worked.
bool showInFileManager(const QString &path);

// What became of an elevated removal.
struct ElevatedRemoval
{
    bool started = false;  // the elevation helper ran (the user may still have declined)
    bool finished = false; // it ended within the time allowed
    int exitCode = -1;
    QString errorOutput;   // its standard error
};

// The absolute paths to remove: each must lie under appDir, its folders
// resolved (symbolic links included) and its last component kept as it is,
// so that a link is removed rather than what it points to. False when one
// does not.
bool elevatedRemovalTargets(const QStringList &paths, const QString &appDir, QStringList &targets);

// The elevation helper and its arguments for removing paths: pkexec running
// rm on the targets, as an argument list (no shell). False when the targets
// are refused or no helper is installed.
bool elevatedRemovalCommand(const QStringList &paths, const QString &appDir, QString &program,
                            QStringList &arguments);

// Removes the given paths with administrator rights and waits up to timeoutMs
// for it. Nothing is run unless elevatedRemovalCommand accepts the paths. A
// helper still running at the time-out is left to finish on its own.
ElevatedRemoval removeElevated(const QStringList &paths, const QString &appDir, int timeoutMs = 30000);

} // namespace platform
