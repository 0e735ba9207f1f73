/*
 * Turns a host setting into an https root address. It falls back to the default host when there is
 * no reader, or when the setting is empty or holds anything beyond a host and an optional port.
 */
#include "servicehost.h"

#include "core/isettingsreader.h"

#include <QDebug>

QUrl serviceHostRoot(ISettingsReader *reader, const QString &key, const char *defaultHost, const char *logTag)
{
    const QUrl fallback(QStringLiteral("https://") + QString::fromUtf8(defaultHost) + QLatin1Char('/'));
    const QString hostText = reader ? reader->readSettingStr(key).trimmed() : QString();
    if (hostText.isEmpty())
        return fallback;
    const QUrl url(QStringLiteral("https://") + hostText + QLatin1Char('/'), QUrl::StrictMode);
    // The "/" appended above exposes any path in the setting: "a/b" parses to path "/b/", not "/",
    // and so falls back.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.path() != QLatin1String("/")
        || url.hasQuery() || url.hasFragment()) {
        qWarning().noquote() << QStringLiteral("%1 %2 is not a host name, using the default:")
                                    .arg(QString::fromUtf8(logTag), key)
                             << QString::fromUtf8(defaultHost);
        return fallback;
    }
    return url;
}
