#include "crashevents.h"
#include <QDebug>

void reportWarningEvent(const QString &logger, const QString &)
{
    qDebug() << "[CR]: reportWarningEvent" << logger;
}

void reportErrorEvent(const QString &logger, const QString &)
{
    qDebug() << "[CR]: reportErrorEvent" << logger;
}

void reportFatalEvent(const QString &logger, const QString &)
{
    qDebug() << "[CR]: reportFatalEvent" << logger;
}
