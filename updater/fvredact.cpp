// Log forms of reply texts and headers that may carry a request address.
#include "updater/fvredact.h"

#include "core/logging.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

// Reply error texts carry the whole request address, decoded for display;
// the feed's query holds the account token, so the reply's addresses are
// logged without their query (any other address in the text loses it too).
QString withoutUrlQueries(QString text, const QNetworkReply *reply)
{
    if (reply) {
        for (const QUrl &url : {reply->url(), reply->request().url()}) {
            if (!url.hasQuery() && !url.hasFragment())
                continue;
            const QString bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
            // (toString refuses FullyDecoded: the decoded form is made from the
            // encoded one.)
            const QString decoded = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
            for (const QString &form : {decoded, url.toDisplayString(), url.toString(), url.toString(QUrl::FullyEncoded)})
                text.replace(form, bare);
        }
    }
    static const QRegularExpression url(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^\\s?#]*)[?#]\\S*"));
    return text.replace(url, QStringLiteral("\\1"));
}

// A reply header or body as it may be logged: a server or proxy may echo the
// request address, or only its path and query, in any spelling anywhere in it.
QString redactedForLog(const QString &text, const QStringList &secrets)
{
    static const QRegularExpression query(QStringLiteral("\\?(?=\\S*=)\\S*"));
    static const QRegularExpression items(QStringLiteral("[?&]?\\b(user|hash)=[^&\\s]*"));
    // The values first: a decoded address may hold spaces that end the
    // address pattern early.
    QString out = text;
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        out.replace(secret, QLatin1String("..."));
        out.replace(QString::fromLatin1(QUrl::toPercentEncoding(secret)), QLatin1String("..."));
    }
    out = withoutUrlQueries(out);
    out.remove(items);
    return logCut(out.replace(query, QStringLiteral("?...")));
}

