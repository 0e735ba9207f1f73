#pragma once
// Value trees behind sentry_value_t.
#include "lib/crashreport/sentry.h"

#include <QJsonValue>

namespace CrashReport {
// A JSON copy of the tree; Null for a null value.
QJsonValue toJson(sentry_value_t value);
}
