#include "core/servicehost.h"
#include "upload/uploadqueue.h"

#include "buildconfig.h"
#include "core/crashevents.h"
#include "core/hwidmanager.h"
#include "core/isettingsreader.h"
#include "core/isettingswriter.h"
#include "core/logging.h"
#include "upload/iuploadqueuehost.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QRandomGenerator64>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QUrlQuery>

namespace {
// Query items that identify the account; never logged.
const char *const kSecretItems[] = {"user_token", "user_rand", "user_hash"};
} // namespace

UploadQueue *UploadQueue::instance()
{
    // Thread-safe first use; the queue lives until the process ends.
    static UploadQueue *queue = new UploadQueue(nullptr);
    return queue;
}

UploadQueue::UploadQueue(QObject *parent)
    : QObject(parent)
{
    serviceChannel =
        Channel{&serviceReply, &serviceTimer, &requestAborted, &serviceAction, &serviceFileId, &serviceBody};
    shareChannel = Channel{&shareReply, &shareTimer, &shareRequestAborted, &shareAction, &shareFileId, &shareBody};

    uploadTimer = new QTimer(this);
    uploadTimer->setSingleShot(true);
    uploadTimer->setInterval(kUploadTimeoutMs);
    connect(uploadTimer, &QTimer::timeout, this, &UploadQueue::uploadTimeout);

    serviceTimer = new QTimer(this);
    serviceTimer->setSingleShot(true);
    serviceTimer->setInterval(kServiceTimeoutMs);
    connect(serviceTimer, &QTimer::timeout, this, &UploadQueue::serviceTimeout);

    shareTimer = new QTimer(this);
    shareTimer->setSingleShot(true);
    shareTimer->setInterval(kServiceTimeoutMs);
    connect(shareTimer, &QTimer::timeout, this, [this] { timeoutOn(shareChannel); });

    qDebug() << "[UP]:" << "UploadQueue" << "...";
}

UploadQueue::~UploadQueue()
{
    dropReply(serviceChannel);
    dropReply(shareChannel);
    if (uploadReply) {
        uploadReply->disconnect(this);
        uploadReply->abort();
        uploadReply->deleteLater();
    }
}

void UploadQueue::init(ISettingsReader *reader, ISettingsWriter *writer)
{
    settingsReader = reader;
    settingsWriter = writer;
    if (!reader || !writer)
        qFatal("UploadQueue::init requires valid ISettingsReader and ISettingsWriter pointers.");
}

IUploadQueueHost *UploadQueue::host() const
{
    return dynamic_cast<IUploadQueueHost *>(parent());
}

const QString &UploadQueue::ensureMachineId()
{
    if (machineId.isEmpty())
        machineId = HwidManager::instance()->hwid();
    return machineId;
}

QString UploadQueue::randomString(int length)
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(alphabet.at(QRandomGenerator64::global()->generate() % alphabet.size()));
    return out;
}

QString UploadQueue::bitsText()
{
    return QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? QStringLiteral("64")
                                                                            : QStringLiteral("32");
}

QString UploadQueue::versionText() const
{
    return QStringLiteral(VELLARO_VERSION);
}

void UploadQueue::setUserCredentials(QString login, QString password, QString salt)
{
    userId = login;
    user_token = password;
    if (user_token.isEmpty()) {
        qDebug() << "[UP]: Unregistered user";
        setLoginState(NOLOGIN);
        user_hash.clear();
    } else {
        qDebug() << "[UP]:" << "GetRandomString";
        user_rand = randomString(32);
        ensureMachineId();
        user_hash = QString::fromLatin1(
            QCryptographicHash::hash((user_rand + salt + machineId).toUtf8(), QCryptographicHash::Sha1)
                .toHex());
    }
    if (IUploadQueueHost *h = host())
        h->updateUserState();
    qDebug() << "[UP]:" << "setUserCredentials";
    // Crash events name the installation and the account, never a
    // credential; after a sign-out the login is empty and so is the name.
    setCrashReportUser(ensureMachineId(), userId);
}

QUrl UploadQueue::serviceRootUrl() const
{
    return serviceHostRoot(settingsReader, QStringLiteral("cloud_host"), VELLARO_DEFAULT_CLOUD_HOST, "[UP]:");
}

QString UploadQueue::encodeItems(const Items &items)
{
    // Every key and value is percent-encoded: display names carry '+', '&',
    // '#' and non-ASCII text, and a '+' left raw reads as a space on the
    // server.
    QByteArray query;
    for (const auto &item : items) {
        if (!query.isEmpty())
            query.append('&');
        query.append(QUrl::toPercentEncoding(item.first));
        query.append('=');
        query.append(QUrl::toPercentEncoding(item.second));
    }
    return QString::fromLatin1(query);
}

QUrl UploadQueue::buildServiceUrl(const Items &items) const
{
    QUrl url = serviceRootUrl();
    url.setQuery(encodeItems(items), QUrl::StrictMode);
    return url;
}

QString UploadQueue::redactedUrl(const QUrl &url)
{
    QUrl out(url);
    if (url.hasQuery()) {
        QUrlQuery query(url);
        for (const char *key : kSecretItems)
            query.removeAllQueryItems(QLatin1String(key));
        out.setQuery(query);
    }
    return out.toString(QUrl::RemoveUserInfo);
}

QString UploadQueue::redactSecrets(QString text) const
{
    // Qt's error texts carry the request address whole; put the redacted
    // address in its place, then blank any identity value still present.
    for (const QPointer<QNetworkReply> *reply : {&serviceReply, &shareReply, &uploadReply}) {
        if (!*reply)
            continue;
        const QUrl url = (*reply)->url();
        const QString redacted = redactedUrl(url);
        for (const QString &form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
            text.replace(form, redacted);
    }
    for (const QString *secret : {&user_token, &user_rand, &user_hash}) {
        if (secret->isEmpty())
            continue;
        text.replace(*secret, QLatin1String("..."));
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(*secret)), QLatin1String("..."));
    }
    // An echoed query in another spelling (decoded, say) loses the identity
    // items whole.
    static const QRegularExpression items(QStringLiteral("[?&]?\\b(user_token|user_rand|user_hash)=[^&\\s]*"));
    return text.remove(items);
}

QList<QPair<QByteArray, QByteArray>> UploadQueue::redactedHeaders(const QNetworkReply *reply) const
{
    // A server or proxy may echo the request address (or only its path and
    // query) in any header: the identity values and every query go.
    static const QRegularExpression query(QStringLiteral("\\?(?=.*=).*"));
    QList<QPair<QByteArray, QByteArray>> out;
    for (const auto &header : reply->rawHeaderPairs()) {
        QString value = redactSecrets(QString::fromUtf8(header.second));
        value.replace(query, QStringLiteral("?..."));
        out.append({header.first.left(kLogValueMax), logCut(value).toUtf8()});
    }
    return out;
}

void UploadQueue::setLoginState(int state)
{
    if (IUploadQueueHost *h = host())
        h->setTabIndex(state);
}

void UploadQueue::setLoginStateFromToken()
{
    setLoginState(user_token.isEmpty() ? NOLOGIN : LOGIN);
}

void UploadQueue::endPass(int code)
{
    // A pass never leaves its capture open; the next one opens it afresh.
    closeUploadFile();
    emit uploadFinished(code);
    is_running = 0;
}

void UploadQueue::serviceProxyAuthRequired(QNetworkProxy proxy, QAuthenticator *auth)
{
    qDebug() << "[UP]:" << "serviceProxyAuthRequired";
    if (IUploadQueueHost *h = host())
        h->serviceProxyAuthRequired(proxy, auth);
}
