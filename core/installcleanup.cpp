/*
 * Removes, after an update, files and folders that earlier versions left in the application
 * directory. runInstallCleanup checks each list's marker entry, then hands the list to
 * removeObsoleteFiles or removeObsoleteDirs. Files are deleted, else renamed aside, else gathered
 * for elevated removal if the user agrees. The context supplies the directory and both callbacks,
 * and the overloads without one use standard().
 */
#include "installcleanup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

InstallCleanupContext InstallCleanupContext::standard()
{
    InstallCleanupContext context;
    context.appDir = QCoreApplication::applicationDirPath();
    context.confirmElevatedRemoval = [] {
        return QMessageBox::question(
                   nullptr, QStringLiteral("Administrator Action Required"),
                   QStringLiteral("Vellaro doing auto-update but some files could not be replaced or removed. Do you "
                                  "want to try processing them with administrator privileges? This will trigger a "
                                  "system prompt."),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
            == QMessageBox::Yes;
    };
    context.removeElevated = [](const QStringList &paths, const QString &appDir) {
        return platform::removeElevated(paths, appDir, 30000);
    };
    return context;
}

void removeObsoleteFiles(const QStringList &list)
{
    removeObsoleteFiles(list, InstallCleanupContext::standard());
}

void removeObsoleteFiles(const QStringList &list, const InstallCleanupContext &context)
{
    int removed = 0;
    QStringList stubborn;
    for (const QString &entry : list) {
        // Entries may hold subfolders, such as "sub/x.dll"; absoluteDir then removes or renames
        // the file inside its own folder rather than the application directory.
        const QFileInfo info(context.appDir + QLatin1Char('/') + entry);
        if (!info.exists())
            continue;
        QDir dir = info.absoluteDir();
        if (dir.remove(info.fileName())) {
            ++removed;
            continue;
        }
        qDebug() << "[DBC]: failed to remove:" << entry;
        // A successful rename counts as removed, because the listed name is freed.
        if (dir.rename(info.fileName(), info.fileName() + QLatin1String(".oldversion"))) {
            ++removed;
            continue;
        }
        qDebug() << "[DBC]: failed to rename:" << entry;
        // Only regular files go on to elevated removal. A folder or other entry that could be
        // neither removed nor renamed is dropped here.
        if (info.isFile())
            stubborn << entry;
    }
    qDebug() << "[DBC]: debug files removed: " << removed << "/" << list.size();
    if (stubborn.isEmpty())
        return;

    qDebug() << "[DBC]: asking to administraction actions to additionally remove: " << stubborn.size() << "files";
    // With no confirm callback set, or when the user declines, the stubborn files stay as they
    // are.
    if (!context.confirmElevatedRemoval || !context.confirmElevatedRemoval())
        return;
    QStringList paths;
    for (const QString &entry : stubborn)
        paths << context.appDir + QLatin1Char('/') + entry;
    const platform::ElevatedRemoval result = context.removeElevated(paths, context.appDir);
    // Only a run that finished with a non-zero exit code is logged; a run that did not finish
    // leaves no line.
    if (result.finished && result.exitCode != 0)
        qDebug() << "[DBC]: privileged removing files error:" << result.errorOutput.trimmed();
}

bool removeObsoleteDirs(const QStringList &list)
{
    return removeObsoleteDirs(list, InstallCleanupContext::standard());
}

bool removeObsoleteDirs(const QStringList &list, const InstallCleanupContext &context)
{
    // Any single failure makes the result false, but the loop still tries every remaining folder.
    bool allGone = true;
    int removed = 0;
    for (const QString &entry : list) {
        const QString full = context.appDir + QLatin1Char('/') + entry;
        const QFileInfo info(full);
        // A link is removed itself; what it points to lies outside our folder.
        const bool ok = info.isSymLink() ? QFile::remove(full) : QDir(full).removeRecursively();
        if (ok) {
            ++removed;
        } else {
            qDebug() << "[DBC]: failed to remove:" << entry;
            allGone = false;
        }
    }
    qDebug() << "[DBC]: debug dirs removed: " << removed << "/" << list.size();
    return allGone;
}

bool isSharedSystemDirectory(const QString &dir)
{
    // Canonicalising resolves links and ".." before comparing, so "/usr/local/../bin" matches
    // "/usr/bin". A directory that does not exist yields an empty path and is treated as not
    // shared.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    static const char *const shared[] = {"/",          "/bin",      "/sbin",           "/usr",
                                         "/usr/bin",   "/usr/sbin", "/usr/local",      "/usr/local/bin",
                                         "/usr/local/sbin", "/usr/games", "/usr/lib",  "/usr/libexec",
                                         "/opt",       "/etc",      "/tmp",            "/var"};
    for (const char *path : shared)
        if (canonical == QLatin1String(path))
            return true;
    // The home folder is canonicalised the same way, so a link to it still counts as shared.
    return canonical == QFileInfo(QDir::homePath()).canonicalFilePath();
}

bool runInstallCleanup(const std::function<void()> &restartApplication)
{
    return runInstallCleanup(restartApplication, InstallCleanupContext::standard());
}

bool runInstallCleanup(const std::function<void()> &restartApplication, const InstallCleanupContext &context)
{
    // The folder names are generic ("Qt", "audio", "styles"): never remove
    // them from a folder the application shares with others.
    if (isSharedSystemDirectory(context.appDir))
        return false;

    auto exists = [&](const QStringList &list) {
        return QFile::exists(context.appDir + QLatin1Char('/') + list.first());
    };
    // A step answers true whenever its marker exists and removal was attempted, whatever the
    // removal achieved.
    auto step = [&](const QStringList &list, const char *line) {
        if (!exists(list))
            return false;
        qDebug() << line;
        removeObsoleteFiles(list, context);
        return true;
    };

    step(obsoleteQt6PdbFiles, "[main]: removing .pdb files");
    step(obsoleteQt6DebugDlls, "[main]: removing d.dll files");
    step(obsoleteFfmpegDlls, "[main]: removing old libav*.dll files");
    step(obsoleteWebPdbFiles, "[main]: removing .pdb files");
    step(obsoleteQt5DebugDlls, "[main]: removing d.dll files");
    step(obsoleteQt6QmlFiles, "[main]: removing qml files");
    // Qt5 folders are only considered when the Qt5 file marker existed. Their own marker is then
    // checked separately as a directory.
    if (step(obsoleteQt5Files, "[main]: removing qt5 files")
        && QDir(context.appDir + QLatin1Char('/') + obsoleteQt5Dirs.first()).exists()) {
        qDebug() << "[main]: removing qt5 dirs";
        removeObsoleteDirs(obsoleteQt5Dirs, context);
    }
    step(obsoleteQt5Dlls, "[main]: removing .dll files");
    step(obsoleteQt5QmlFiles, "[main]: removing qml files");

    // The restart happens only when the obsolete-folder marker exists and every listed folder is
    // gone. Otherwise the function answers false and startup goes on.
    if (exists(obsoleteDirs)) {
        qDebug() << "[main]: removing unneeded directories";
        if (removeObsoleteDirs(obsoleteDirs, context)) {
            qDebug() << "[main]: restarting application...";
            restartApplication();
            return true;
        }
    }
    return false;
}
