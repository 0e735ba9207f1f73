/*
 * Connects the application to the desktop: it shows a file in the file manager over the session
 * D-Bus and removes files below the application's folder with administrator rights.
 * elevatedRemovalTargets checks and resolves the paths. elevatedRemovalCommand builds pkexec
 * running rm on them as an argument list, and removeElevated runs that and waits. A single path
 * that fails its check refuses the whole list.
 */
#include "desktopshell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

namespace platform {

bool showInFileManager(const QString &path)
{
    const QFileInfo info(path);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, sent here as an empty string.
    call << QStringList {QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // Waits at most 5 s; an error reply or a time-out falls through to opening the containing
    // folder.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

namespace {
QString removalTool()
{
    // Only these fixed locations are tried, never a search of PATH.
    for (const char *candidate : {"/usr/bin/rm", "/bin/rm"})
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable())
            return QString::fromLatin1(candidate);
    return QString();
}

// The path with its folder resolved, the last component kept as it is, so a
// link is removed rather than what it points to. Empty when it cannot be
// resolved.
QString resolvedParentPath(const QString &path)
{
    // A relative path is made absolute against the current folder and cleaned, so foo/../link
    // becomes <cwd>/link; only the folder part is then canonicalised.
    const QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    if (parent.isEmpty())
        return QString();
    // Avoids a double slash when the folder is the file system root.
    return parent == QLatin1String("/") ? parent + name : parent + QLatin1Char('/') + name;
}
} // namespace

bool elevatedRemovalTargets(const QStringList &paths, const QString &appDir, QStringList &targets)
{
    targets.clear();
    const QString root = QFileInfo(appDir).canonicalFilePath();
    // A root of "/" is refused, since every path would lie under it.
    if (root.isEmpty() || root == QLatin1String("/") || paths.isEmpty())
        return false;
    for (const QString &path : paths) {
        const QString resolved = resolvedParentPath(path);
        // The appended slash keeps /opt/app from accepting /opt/app2/x, and refuses appDir itself.
        if (resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/'))) {
            targets.clear();
            return false;
        }
        targets << resolved;
    }
    return true;
}

bool elevatedRemovalCommand(const QStringList &paths, const QString &appDir, QString &program,
                            QStringList &arguments)
{
    program.clear();
    arguments.clear();
    QStringList targets;
    if (!elevatedRemovalTargets(paths, appDir, targets))
        return false;
    const QString helper = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    const QString rm = removalTool();
    if (helper.isEmpty() || rm.isEmpty())
        return false;
    program = helper;
    // "--" ends rm's options, so a target beginning with a dash is taken as a file.
    arguments << rm << QStringLiteral("-f") << QStringLiteral("--") << targets;
    return true;
}

ElevatedRemoval removeElevated(const QStringList &paths, const QString &appDir, int timeoutMs)
{
    ElevatedRemoval result;
    QString program;
    QStringList arguments;
    if (!elevatedRemovalCommand(paths, appDir, program, arguments))
        return result;

    auto *process = new QProcess();
    process->setProgram(program);
    process->setArguments(arguments);
    // The helper reads nothing from the application's own standard input.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(timeoutMs)) {
        delete process;
        return result;
    }
    result.started = true;
    if (!process->waitForFinished(timeoutMs)) {
        // The user may still be answering the prompt: let it finish.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return result;
    }
    result.finished = true;
    // A crashed helper reports -1 rather than its exit code.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.errorOutput = QString::fromLocal8Bit(process->readAllStandardError());
    delete process;
    return result;
}

} // namespace platform
