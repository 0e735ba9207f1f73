#pragma once
#include <QString>
#include <QUrl>

class ISettingsReader;

// The root address "https://<host>[:port]/" of an outside service whose host
// is the setting `key`. The setting may name a host with an optional port and
// nothing more (no scheme, path, query or user); anything else, like an empty
// setting, gives the build's default host. The scheme is always https.
QUrl serviceHostRoot(ISettingsReader *reader, const QString &key, const char *defaultHost, const char *logTag);
