/*
 * Sends warning, error and fatal message events to Sentry, and sets the user attached to later
 * events. The three report functions differ only in the level they pass to one shared helper.
 * Every string reaches the SDK as a C string taken from a temporary that lives until the SDK call
 * returns.
 */
#include "crashevents.h"

#include "lib/crashreport/sentry.h"

// No logging here: the message handler calls these on its fatal path.
static void reportMessageEvent(sentry_level_t level, const QString &logger, const QString &text)
{
    // Logger and text use the local 8-bit encoding, so characters it cannot hold may change. The
    // user fields below use UTF-8.
    sentry_capture_event(sentry_value_new_message_event(level, logger.toLocal8Bit().constData(),
                                                        text.toLocal8Bit().constData()));
}

void reportWarningEvent(const QString &logger, const QString &text)
{
    reportMessageEvent(SENTRY_LEVEL_WARNING, logger, text);
}

void reportErrorEvent(const QString &logger, const QString &text)
{
    reportMessageEvent(SENTRY_LEVEL_ERROR, logger, text);
}

void reportFatalEvent(const QString &logger, const QString &text)
{
    reportMessageEvent(SENTRY_LEVEL_FATAL, logger, text);
}

void setCrashReportUser(const QString &machineId, const QString &login)
{
    // Removing the old user first leaves none of its keys on the new one.
    sentry_remove_user();
    sentry_value_t user = sentry_value_new_object();
    // "id" and "machine_id" carry the same value.
    sentry_value_set_by_key(user, "id", sentry_value_new_string(machineId.toUtf8().constData()));
    sentry_value_set_by_key(user, "username", sentry_value_new_string(login.toUtf8().constData()));
    sentry_value_set_by_key(user, "machine_id", sentry_value_new_string(machineId.toUtf8().constData()));
    sentry_set_user(user);
}
