// The update feed: the request with the installation's identity, the reply
// handlers, the incremental parse of the first item and the decision on it.
#include "updater/fvupdater.h"

#include "core/isettingsreader.h"
#include "core/isettingswriter.h"
#include "core/logging.h"
#include "updater/fvavailableupdate.h"
#include "updater/fvignoredversions.h"
#include "updater/fvplatform.h"
#include "updater/fvredact.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>

namespace {

// Redirects followed in a row before the check gives up.
constexpr int kMaxFeedRedirects = 5;

// Uses Qt's meta-object data to turn the code into its enumerator name, e.g. "TimeoutError". A
// value with no enumerator gives the fixed fallback, so the log never receives null.
const char *networkErrorName(QNetworkReply::NetworkError e)
{
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e);
    return name ? name : "UnknownNetworkError";
}

} // namespace

// Issues one GET of the feed, both for a new check and for each redirect the finished handler
// follows. The reader and byte count are reset first, so data of an earlier request is never
// parsed together with this one.
void FvUpdater::startDownloadFeed(QUrl url)
{
    qDebug() << "[FW]:" << "startDownloadFeed";
    feedReader.clear();
    feedBytes = 0;

    // "bits" is chosen by substring: "x86_64" or "arm64" give 64, "i386" gives 32.
    const QString arch = QSysInfo::currentCpuArchitecture();
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("hwid"), getMachineId()},
        {QStringLiteral("source"), QCoreApplication::applicationVersion()},
        {QStringLiteral("ostype"), QSysInfo::productType()},
        {QStringLiteral("osver"), QSysInfo::productVersion()},
        {QStringLiteral("family"), arch},
        {QStringLiteral("bits"), arch.contains(QLatin1String("64")) ? QStringLiteral("64") : QStringLiteral("32")},
        {QStringLiteral("os"), QStringLiteral("win")},
        {QStringLiteral("user"), settingsReader->readSettingStr(QStringLiteral("login"))},
        {QStringLiteral("hash"), settingsReader->readSettingStr(QStringLiteral("password"))},
    };
    // Every value fully percent-encoded: a '+' left raw would read as a space.
    QString query;
    // Built alongside the real query but without "user" and "hash", so the debug line shows the
    // request without the account values.
    QString loggedQuery;
    for (const auto &item : items) {
        // Each value is percent-encoded before joining. For example, an application version
        // "1.2+b" is sent as "source=1.2%2Bb".
        const QString pair = item.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + pair;
        if (item.first != QLatin1String("user") && item.first != QLatin1String("hash"))
            loggedQuery += (loggedQuery.isEmpty() ? QString() : QStringLiteral("&")) + pair;
    }
    url.setQuery(query, QUrl::StrictMode);
    QUrl logged = url;
    logged.setQuery(loggedQuery, QUrl::StrictMode);
    qDebug() << "[FW]:" << "startDownloadFeed" << "URL:" << logged;

    QNetworkRequest request(url);
    // Qt follows up to this many redirects itself. A reply that still arrives with a redirect
    // target is followed in httpFeedDownloadFinished under the same cap.
    request.setMaximumRedirectsAllowed(kMaxFeedRedirects);
    feedReply = networkManager.get(request);
    // The idle timer restarts with every request, redirects included. The deadline is only started
    // when not already running.
    feedTimer->start(feedIdleMs);
    // A redirect keeps the deadline of the first request.
    if (!feedDeadlineTimer->isActive())
        feedDeadlineTimer->start(feedDeadlineMs);

    // Connected per reply. refuseOversizedFeed disconnects its reply before aborting it, so none
    // of these slots run for that reply.
    connect(feedReply, &QNetworkReply::readyRead, this, &FvUpdater::httpFeedReadyRead);
    connect(feedReply, &QNetworkReply::errorOccurred, this, &FvUpdater::httpFeedError);
    connect(feedReply, &QNetworkReply::sslErrors, this, &FvUpdater::httpFeedSslErrors);
    connect(feedReply, &QNetworkReply::downloadProgress, this, &FvUpdater::httpFeedUpdateDataReadProgress);
    connect(feedReply, &QNetworkReply::finished, this, &FvUpdater::httpFeedDownloadFinished);
}

void FvUpdater::stopFeedTimers()
{
    // Called on every end of the feed request: error, SSL error, finish, oversize and time-out.
    feedTimer->stop();
    feedDeadlineTimer->stop();
}

// Ends the check as failed: the reply reports nothing further.
void FvUpdater::refuseOversizedFeed()
{
    // feedReply is cleared and the reply disconnected before abort(). The error and finished
    // handlers therefore never see it, and this function alone reports -1.
    qWarning() << "[FW]:" << "httpFeedReadyRead" << "feed larger than" << kMaxFeedBytes << "bytes, request aborted";
    stopFeedTimers();
    QNetworkReply *reply = feedReply;
    feedReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    // Drops whatever was already fed to the parser, so no part of the refused feed is parsed.
    feedReader.clear();
    if (!silentCheck)
        qCritical().noquote() << QStringLiteral("Feed download failed: the feed is larger than %1 bytes.").arg(kMaxFeedBytes);
    emit UIElementLock(-1);
}

// Only buffers each chunk into the incremental reader. Parsing waits for httpFeedDownloadFinished,
// which calls xmlParseFeed.
void FvUpdater::httpFeedReadyRead()
{
    if (!feedReply)
        return;
    // Any sign of life restarts the idle time; the deadline stays.
    feedTimer->start(feedIdleMs);
    // Refuses either on the announced length or on what has actually arrived. With kMaxFeedBytes =
    // 4194304, 4194000 bytes read plus 400 available gives 4194400, which is refused before
    // readAll. A missing Content-Length reads as 0 and leaves the running count to decide.
    const qint64 announced = feedReply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > kMaxFeedBytes || feedBytes + feedReply->bytesAvailable() > kMaxFeedBytes) {
        refuseOversizedFeed();
        return;
    }
    const QByteArray data = feedReply->readAll();
    feedBytes += data.size();
    // Only the size: the feed can carry the account salt.
    qDebug() << "[FW]:" << "httpFeedReadyRead" << "reply:" << data.size();
    feedReader.addData(data);
}

void FvUpdater::httpFeedUpdateDataReadProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    // The counts are ignored; progress only keeps the idle timer from expiring.
    Q_UNUSED(bytesRead);
    Q_UNUSED(totalBytes);
    if (feedReply)
        feedTimer->start(feedIdleMs);
}

void FvUpdater::httpFeedSslErrors(QList<QSslError> e)
{
    qWarning() << "[FW]:" << "httpFeedSslErrors" << " slotSslError" << e;
    // The reply is neither aborted nor released here. It stays in feedReply, so the error and
    // finished slots still dispose of it.
    stopFeedTimers();
    emit UIElementLock(-1);
}

// Logs the status, the headers and up to kMaxFeedBytes of body with both account settings
// redacted, then releases the reply. The finished signal, which follows, then finds feedReply null
// and returns, unless requestAborted makes it report -2 first.
void FvUpdater::httpFeedError(QNetworkReply::NetworkError e)
{
    qWarning() << "[FW]:" << "httpFeedError" << " feed download eror: " << networkErrorName(e);
    if (feedReply) {
        qDebug() << "[FW]: Reply String:" << feedReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
        qDebug() << "[FW]: Eror String:" << withoutUrlQueries(feedReply->errorString(), feedReply);
        qDebug() << "[FW]: Reply:" << feedReply;
        const QStringList secrets{settingsReader->readSettingStr(QStringLiteral("login")),
                                  settingsReader->readSettingStr(QStringLiteral("password"))};
        QList<QPair<QByteArray, QByteArray>> headers;
        // Header names are cut to kLogValueMax; values pass through redactedForLog with the login
        // and password settings.
        for (const auto &header : feedReply->rawHeaderPairs())
            headers.append({header.first.left(kLogValueMax),
                            redactedForLog(QString::fromUtf8(header.second), secrets).toUtf8()});
        qDebug() << "[FW]: Headers:";
        qDebug() << "[FW]:" << headers;
        qDebug() << "[FW]: Content:";
        const QByteArray content = feedReply->read(kMaxFeedBytes);
        qDebug() << "[FW]:" << redactedForLog(QString::fromUtf8(content), secrets);
        feedReply->deleteLater();
        // Clearing feedReply stops httpFeedDownloadFinished from parsing a failed reply.
        feedReply = nullptr;
    }
    stopFeedTimers();
    emit UIElementLock(-1);
}

// Ends one feed request. An aborted request gives -2 and an error gives -1. A redirect target
// starts the next request; otherwise the buffered data is parsed.
void FvUpdater::httpFeedDownloadFinished()
{
    qWarning() << "[FW]:" << "httpFeedDownloadFinished";
    // Read before stopFeedTimers, because a stopped timer reports -1. The redirect below reuses
    // this value.
    const int deadlineLeft = feedDeadlineTimer->remainingTime();
    stopFeedTimers();

    if (requestAborted) {
        if (feedReply) {
            feedReply->deleteLater();
            feedReply = nullptr;
        }
        emit UIElementLock(-2);
        return;
    }
    // Null once httpFeedError or refuseOversizedFeed has disposed of the reply.
    if (!feedReply)
        return;

    if (feedReply->error() != QNetworkReply::NoError) {
        const QString message =
            QStringLiteral("Feed download failed: %1.").arg(withoutUrlQueries(feedReply->errorString(), feedReply));
        if (!silentCheck)
            qCritical().noquote() << message;
        emit UIElementLock(-1);
    } else {
        const QUrl target = feedReply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (!target.isEmpty()) {
            // Counted across all requests of one check. The sixth redirect target ends it with -1.
            if (++feedRedirects > kMaxFeedRedirects) {
                if (!silentCheck)
                    qCritical().noquote() << "Feed download failed: too many redirects.";
                emit UIElementLock(-1);
            } else {
                // Resolved against the current address, so a relative target such as "/feed2.xml"
                // keeps scheme and host. feedUrl keeps the new address for later checks too.
                feedUrl = feedUrl.resolved(target);
                feedReply->deleteLater();
                feedReply = nullptr;
                // The redirected request keeps what is left of the deadline.
                feedDeadlineTimer->start(qMax(1, deadlineLeft));
                startDownloadFeed(feedUrl);
                return;
            }
        } else {
            xmlParseFeed();
        }
    }
    // Reached after parsing, an error status, or too many redirects.
    if (feedReply) {
        feedReply->deleteLater();
        feedReply = nullptr;
    }
}

// Parses only up to the first closing item and hands that item's fields to
// searchDownloadedFeedForUpdates; later items are never read. A document that ends without a
// closing item returns false without any lock code.
bool FvUpdater::xmlParseFeed()
{
    qWarning() << "[FW]:" << "xmlParseFeed";
    if (feedReader.atEnd())
        return false;

    QString title, link, releaseNotesLink, pubDate, salt;
    QString enclosureUrl, enclosureVersion, enclosurePlatform, dsaSignature, sha1hash, type;
    quint32 length = 0;
    QString currentName, currentQualifiedName;
    // Counts the open elements to enforce kMaxFeedDepth.
    int depth = 0;

    while (!feedReader.atEnd()) {
        feedReader.readNext();

        // The 65th nested start element raises a custom error. The check at the end of this same
        // pass reports it as -1.
        if (feedReader.isStartElement() && ++depth > kMaxFeedDepth) {
            feedReader.raiseError(QStringLiteral("nested deeper than %1 levels").arg(kMaxFeedDepth));
        } else if (feedReader.isStartElement()) {
            currentName = feedReader.name().toString();
            currentQualifiedName = feedReader.qualifiedName().toString();
            // Every field is emptied at the item's start, so text before it, such as the channel
            // title, never reaches the item.
            if (currentName == QLatin1String("item")) {
                title.clear();
                link.clear();
                releaseNotesLink.clear();
                pubDate.clear();
                salt.clear();
                enclosureUrl.clear();
                enclosureVersion.clear();
                enclosurePlatform.clear();
                dsaSignature.clear();
                sha1hash.clear();
                type.clear();
                length = 0;
            } else if (currentName == QLatin1String("enclosure")) {
                const QXmlStreamAttributes attributes = feedReader.attributes();
                auto attr = [&](const char *name) {
                    return attributes.value(QLatin1String(name)).toString().trimmed();
                };
                auto has = [&](const char *name) { return attributes.hasAttribute(QLatin1String(name)); };
                // Attributes are taken only from an enclosure whose fervor:platform names the
                // current platform.
                if (has("fervor:platform")) {
                    enclosurePlatform = attr("fervor:platform");
                    if (FvPlatform::isCurrentPlatform(enclosurePlatform)) {
                        enclosureUrl = attr("url");
                        enclosureVersion.clear();
                        if (has("fervor:version"))
                            enclosureVersion = attr("fervor:version");
                        // sparkle:version wins over fervor:version when both are present.
                        if (has("sparkle:version"))
                            enclosureVersion = attr("sparkle:version");
                        dsaSignature.clear();
                        // Later names win: sparkle:dsaSignature over fervor:dsaSignature over
                        // dsaSignature.
                        for (const char *name : {"dsaSignature", "fervor:dsaSignature", "sparkle:dsaSignature"}) {
                            if (has(name))
                                dsaSignature = attr(name);
                        }
                        sha1hash = attr("sha1hash");
                        bool isNumber = false;
                        // A missing or non-numeric length such as "12a" gives 0.
                        const uint value = attributes.value(QLatin1String("length")).toUInt(&isNumber, 10);
                        length = isNumber ? value : 0;
                        type = attr("type");
                    }
                }
            }
        } else if (feedReader.isEndElement()) {
            --depth;
            // The first closing item ends the parse, and its result is returned.
            if (feedReader.name() == QLatin1String("item"))
                return searchDownloadedFeedForUpdates(title, link, releaseNotesLink, pubDate, enclosureUrl,
                                                      enclosureVersion, enclosurePlatform, dsaSignature, length,
                                                      type, sha1hash, salt);
        } else if (feedReader.isCharacters() && !feedReader.isWhitespace()) {
            // Text is appended because one element's text may arrive in several pieces. The
            // release-notes link matches only the exact qualified name "sparkle:releaseNotesLink".
            const QString text = feedReader.text().toString().trimmed();
            if (currentName == QLatin1String("title"))
                title += text;
            else if (currentName == QLatin1String("salt"))
                salt += text;
            else if (currentName == QLatin1String("link"))
                link += text;
            else if (currentName == QLatin1String("pubDate"))
                pubDate += text;
            else if (currentQualifiedName == QLatin1String("sparkle:releaseNotesLink"))
                releaseNotesLink += text;
        }

        // A premature end only means the buffered data ran out, which the loop condition already
        // handles; any other reader error ends the check with -1.
        if (feedReader.error() != QXmlStreamReader::NoError
            && feedReader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
            const QString message = QStringLiteral("Feed parsing failed: %1 %2.")
                                        .arg(QString::number(feedReader.lineNumber()),
                                             logCut(feedReader.errorString()));
            if (!silentCheck)
                qCritical().noquote() << message;
            emit UIElementLock(-1);
            return false;
        }
    }
    return false;
}

// Validates the first item, stores a new salt, and then either reports an ignored version (-4),
// defers while an update runs (-2), or replaces proposedUpdate and calls applyNewVersionPolicy.
bool FvUpdater::searchDownloadedFeedForUpdates(QString title, QString link, QString releaseNotesLink,
                                               QString pubDate, QString enclosureUrl, QString enclosureVersion,
                                               QString enclosurePlatform, QString dsaSignature, quint32 length,
                                               QString type, QString sha1hash, QString salt)
{
    qWarning() << "[FW]:" << "searchDownloadedFeedForUpdates";

    // A silent check skips the qCritical message; alwaysDebug logs it to debug in every case.
    auto fail = [this](const QString &message, bool alwaysDebug) {
        if (!silentCheck)
            qCritical().noquote() << message;
        if (alwaysDebug)
            qDebug().noquote() << "[FW]: searchDownloadedFeedForUpdates" << message;
        emit UIElementLock(-1);
        return false;
    };

    // Each link fills the other, with the release-notes link preferred. An item with only a link
    // uses it for both.
    if (!releaseNotesLink.isEmpty())
        link = releaseNotesLink;
    else if (!link.isEmpty())
        releaseNotesLink = link;
    else
        return fail(QStringLiteral("Feed error: \"release notes\" link is empty"), false);

    qDebug() << "[FW]:" << "searchDownloadedFeedForUpdates" << "xmlReleaseNotesLink:" << logCut(releaseNotesLink);
    qDebug() << "[FW]:" << "searchDownloadedFeedForUpdates" << "xmlLink:" << logCut(link);

    if (!link.startsWith(QLatin1String("http://")) && !link.startsWith(QLatin1String("https://")))
        return fail(QStringLiteral("Feed error: invalid \"release notes\" link"), true);

    qDebug() << "[FW]:" << "searchDownloadedFeedForUpdates" << "xmlEnclosureUrl:" << logCut(enclosureUrl);
    qDebug() << "[FW]:" << "searchDownloadedFeedForUpdates" << "xmlEnclosureVersion:" << logCut(enclosureVersion);
    qDebug() << "[FW]:" << "searchDownloadedFeedForUpdates" << "xmlEnclosurePlatform:" << logCut(enclosurePlatform);

    if (enclosureUrl.isEmpty() || enclosureVersion.isEmpty() || enclosurePlatform.isEmpty())
        return fail(QStringLiteral("Feed error: invalid \"enclosure\" with the download link"), true);

    // Stored before the version checks, so an ignored version or a busy updater still updates the
    // salt.
    if (!salt.isEmpty()) {
        qDebug() << "[FW]:" << "searchDownloadedFeedForUpdates" << "salt updated";
        settingsWriter->writeSetting(QStringLiteral("salt"), salt);
        emit saltLineUpdated();
    }

    if (FVIgnoredVersions::isIgnored(enclosureVersion)) {
        qDebug() << "[FW]: Version '" << logCut(enclosureVersion) << "' is ignored, too old or something like that.";
        if (!silentCheck)
            qDebug() << "[FW]:" << "No updates were found.";
        emit UIElementLock(-4);
        return true;
    }

    if (updateInProgress) {
        // The running download or installation reads the proposal it began
        // with (its length, signature and hash); the new one is taken up by
        // the next check.
        qDebug() << "[FW]: An update is being installed; version" << logCut(enclosureVersion)
                 << "waits for the next check";
        emit UIElementLock(-2);
        return true;
    }
    // Reached only when no update is running, so replacing the proposal cannot pull it from under
    // a running download.
    delete proposedUpdate;
    proposedUpdate = new FvAvailableUpdate();
    proposedUpdate->setTitle(title);
    proposedUpdate->setReleaseNotesLink(releaseNotesLink);
    proposedUpdate->setPubDate(pubDate);
    proposedUpdate->setEnclosureUrl(enclosureUrl);
    proposedUpdate->setEnclosureVersion(enclosureVersion);
    proposedUpdate->setEnclosurePlatform(enclosurePlatform);
    proposedUpdate->setDsaSignature(dsaSignature);
    proposedUpdate->setEnclosureLength(length);
    proposedUpdate->setEnclosureType(type);
    proposedUpdate->setSha1Hash(sha1hash);
    // The check returns true whatever the policy decides; the outcome reaches the controller only
    // through UIElementLock codes.
    applyNewVersionPolicy();
    return true;
}
