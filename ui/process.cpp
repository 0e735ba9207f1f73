/*
 * Starts a program detached from QML, passing every argument as its text.
 */
#include "ui/process.h"

#include <QStringList>

void Process::start(const QString &program, const QVariantList &arguments)
{
    QStringList args;
    args.reserve(arguments.size());
    for (const QVariant &argument : arguments)
        args << argument.toString();
    QProcess::startDetached(program, args);
}
