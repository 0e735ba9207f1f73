#pragma once
#include <QString>

// Crash-report message events of level warning, error or fatal; the logger is
// the component's tag. Callable from any thread.
void reportWarningEvent(const QString &logger, const QString &text);
void reportErrorEvent(const QString &logger, const QString &text);
void reportFatalEvent(const QString &logger, const QString &text);

// The user of later crash events: the installation's machine id (as "id" and
// "machine_id") and the login as "username"; never a credential. Replaces
// the previous user.
void setCrashReportUser(const QString &machineId, const QString &login);
