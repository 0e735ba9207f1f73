#pragma once
#include <QString>
#include <QStringList>

// The desktop around the application: file manager, console, elevated removal.
namespace platform {

// Shows the file selected in the file manager (FileManager1.ShowItems),
// falling back to opening its folder. Returns false when neither worked.
bool showInFileManager(const QString &path);

// True when standard error is a terminal.
bool hasConsole();

// Removes the given paths with administrator rights (pkexec with an argument
// list). Every path must lie under appDir; otherwise nothing is run.
bool removeElevated(const QStringList &paths, const QString &appDir);

} // namespace platform
