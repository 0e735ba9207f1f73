/*
 * Accepts only Q_OS_WIN64, ignoring case and surrounding spaces.
 */
#include "updater/fvplatform.h"

bool FvPlatform::isCurrentPlatform(QString platform)
{
    const QString name = platform.toUpper().trimmed();
    return !name.isEmpty() && name == QLatin1String("Q_OS_WIN64");
}
