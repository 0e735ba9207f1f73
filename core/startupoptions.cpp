/*
 * Turns the command-line arguments and one environment variable into a StartupOptions value,
 * changing the environment along the way. Each flag only sets its own field, so repeated or
 * reordered flags give the same result.
 */
#include "startupoptions.h"

#include <QByteArray>
#include <QtGlobal>

StartupOptions readStartupOptions(const QStringList &arguments)
{
    StartupOptions options;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("-delayed")) {
            options.delayed = true;
        } else if (argument == QLatin1String("-webdebug")) {
            qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "54321");
            options.suppressWebContextMenu = false;
        } else if (argument == QLatin1String("-console")) {
            options.console = true;
        }
    }
    if (qEnvironmentVariableIsSet("KWB_VELLARO_DELAYED")) {
        bool ok = false;
        const int value = qEnvironmentVariable("KWB_VELLARO_DELAYED").toInt(&ok, 10);
        if (ok && value > 0) {
            // Writing back "0", which the check above does not accept, means a later read in this
            // process no longer reports a delayed start.
            qputenv("KWB_VELLARO_DELAYED", "0");
            options.delayed = true;
        }
    }
    return options;
}
