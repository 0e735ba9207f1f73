#include "savefolder.h"

#include <QDir>
#include <QFileInfo>

QString existingSaveFolder(const QString &folder)
{
    // A relative path would be taken from the working folder, which the
    // user never chose.
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder)) {
        QString at = QDir::cleanPath(folder);
        for (;;) {
            const QFileInfo info(at);
            if (info.isDir())
                return info.absoluteFilePath();
            const QString up = info.absolutePath();
            if (up == at)
                break;
            at = up;
        }
    }
    return QDir::homePath();
}

QString saveDialogSuggestion(const QString &folder, const QString &name)
{
    return QDir(existingSaveFolder(folder)).filePath(name);
}
