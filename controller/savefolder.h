#pragma once
#include <QString>

// Where a save dialog starts for the remembered save folder `folder`: that
// folder when it exists, else the nearest existing folder above it, else the
// home folder. Nothing is created. Without this a dialog given a missing
// folder opens in the process's working folder.
QString existingSaveFolder(const QString &folder);

// The path a save dialog suggests: `name` inside existingSaveFolder(folder).
QString saveDialogSuggestion(const QString &folder, const QString &name);
