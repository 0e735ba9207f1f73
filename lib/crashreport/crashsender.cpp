/*
 * Delivers spooled event files from a thread of their own. Sender stays on the caller's thread and
 * forwards each call as a queued invocation to a Worker moved onto that thread. The Worker posts
 * each file as an envelope, tracks the paths in flight so one file is not posted twice at once,
 * and deletes a file only after a 2xx reply. Destroying the Sender queues close: it allows a grace
 * period for replies, aborts the rest, deletes the Worker and quits the thread, while the Sender
 * waits a bounded time.
 */
#include "crashsender_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace CrashReport {

namespace {

constexpr int kTransferTimeoutMs = 30000;
// Grace for sends in flight when the client closes; then they are aborted
// and their files wait for the next start.
constexpr int kCloseGraceMs = 2000;
// The thread wait exceeds the grace by two seconds, so the worker's grace timer and its aborts
// finish before the destructor stops waiting.
constexpr int kThreadStopMs = kCloseGraceMs + 2000;
constexpr char kClientName[] = "vellaro-crashreport/1.0";

class Worker : public QObject
{
public:
    Worker(const Endpoint &endpoint, const QString &eventsDir, bool debug)
        : m_endpoint(endpoint), m_eventsDir(eventsDir), m_debug(debug)
    {
    }

    void sendPending()
    {
        // QDir::Time lists newest first and Reversed flips that, so pending files go oldest first.
        const QStringList names = QDir(m_eventsDir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
        for (const QString &name : names)
            send(m_eventsDir + QLatin1Char('/') + name);
    }

    void send(const QString &path)
    {
        // A file can be named twice, e.g. one written after the sender started, which sendPending
        // lists and send also receives; the in-flight set drops the second.
        if (m_closing || m_inFlight.contains(path))
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray json = file.readAll();
        file.close();
        // Made lazily inside a call running on the worker thread, so it belongs to that thread; as
        // a child of the worker it goes with it.
        if (!m_nam)
            m_nam = new QNetworkAccessManager(this);
        QNetworkRequest request(m_endpoint.url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-sentry-envelope"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kClientName));
        request.setRawHeader("X-Sentry-Auth", m_endpoint.auth);
        request.setTransferTimeout(kTransferTimeoutMs);
        QNetworkReply *reply = m_nam->post(request, envelopeFor(json));
        m_inFlight.insert(path);
        connect(reply, &QNetworkReply::finished, this, [this, reply, path] { finished(reply, path); });
    }

    void close()
    {
        m_closing = true;
        if (m_inFlight.isEmpty()) {
            stop();
            return;
        }
        QTimer::singleShot(kCloseGraceMs, this, [this] { stop(); });
    }

private:
    void finished(QNetworkReply *reply, const QString &path)
    {
        reply->deleteLater();
        m_inFlight.remove(path);
        // Status is 0 when no HTTP reply arrived, e.g. on a timeout or an abort.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Any other outcome keeps the file, to be listed by sendPending at the next start.
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            QFile::remove(path);
            if (m_debug)
                std::fprintf(stderr, "[crashreport] sent %s to %s\n", qPrintable(QDir(path).dirName()),
                             qPrintable(m_endpoint.host));
        } else if (m_debug) {
            std::fprintf(stderr, "[crashreport] sending %s to %s failed (%d, %d); kept for the next start\n",
                         qPrintable(QDir(path).dirName()), qPrintable(m_endpoint.host), status, int(reply->error()));
        }
        // While closing, the last reply ends the thread before the grace timer fires.
        if (m_closing && m_inFlight.isEmpty())
            stop();
    }

    void stop()
    {
        // Aborting below emits finished at once, and finished calls stop again; the flag makes
        // that inner call return.
        if (m_stopped)
            return;
        m_stopped = true;
        // Aborting emits finished; those files stay for the next start.
        if (m_nam) {
            const auto replies = m_nam->findChildren<QNetworkReply *>();
            for (QNetworkReply *r : replies)
                r->abort();
        }
        // Read before the delete, since no member can be used afterwards; deleting the worker also
        // deletes the manager and its replies, and quit lets the Sender's wait return.
        QThread *thread = QThread::currentThread();
        delete this;
        thread->quit();
    }

    Endpoint m_endpoint;
    QString m_eventsDir;
    bool m_debug = false;
    bool m_closing = false;
    bool m_stopped = false;
    QNetworkAccessManager *m_nam = nullptr;
    QSet<QString> m_inFlight;
};

} // namespace

Endpoint endpointFromDsn(const QByteArray &dsn)
{
    const QUrl url(QString::fromUtf8(dsn), QUrl::StrictMode);
    Endpoint e;
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
        || url.userName().isEmpty())
        return e;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return e;
    const QString project = path.mid(slash + 1);
    const QString prefix = path.left(slash);
    if (project.isEmpty())
        return e;
    QUrl target;
    target.setScheme(QStringLiteral("https"));
    target.setHost(url.host());
    // With no port in the DSN this is -1, which leaves the target on the default port.
    target.setPort(url.port());
    target.setPath(prefix + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    if (!target.isValid())
        return e;
    e.url = target;
    // The public key only; a legacy secret in the DSN is never sent.
    e.auth = QByteArray("Sentry sentry_version=7, sentry_client=") + kClientName
        + ", sentry_key=" + url.userName().toUtf8();
    e.host = url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
    return e;
}

QByteArray envelopeFor(const QByteArray &eventJson)
{
    // A file that does not parse gives an empty object; the header's event_id is then undefined,
    // which QJsonObject drops.
    const QJsonObject event = QJsonDocument::fromJson(eventJson).object();
    QJsonObject header;
    header.insert(QStringLiteral("event_id"), event.value(QStringLiteral("event_id")));
    header.insert(QStringLiteral("sent_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    QJsonObject item;
    item.insert(QStringLiteral("type"), QStringLiteral("event"));
    item.insert(QStringLiteral("content_type"), QStringLiteral("application/json"));
    // The byte length of the JSON as it was read from the file.
    item.insert(QStringLiteral("length"), eventJson.size());
    // Three newline-ended lines: the envelope header, the item header and the event itself.
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n'
        + QJsonDocument(item).toJson(QJsonDocument::Compact) + '\n' + eventJson + '\n';
}

Sender::Sender(const Endpoint &endpoint, const QString &eventsDir, bool debug)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("crashreport-sender"));
    auto *worker = new Worker(endpoint, eventsDir, debug);
    // Moved before start, so every queued call runs on the new thread.
    worker->moveToThread(m_thread);
    m_worker = worker;
    m_thread->start();
}

Sender::~Sender()
{
    auto *worker = static_cast<Worker *>(m_worker);
    // Queued to run on the worker thread, where the worker ends by deleting itself and quitting
    // the thread.
    QMetaObject::invokeMethod(worker, [worker] { worker->close(); }, Qt::QueuedConnection);
    // True once the thread's run returns after quit.
    if (m_thread->wait(kThreadStopMs)) {
        delete m_thread;
    } else {
        // Left running rather than blocking the caller; the process is ending.
        std::fprintf(stderr, "[crashreport] sender did not stop in time\n");
    }
}

void Sender::sendPending()
{
    auto *worker = static_cast<Worker *>(m_worker);
    QMetaObject::invokeMethod(worker, [worker] { worker->sendPending(); }, Qt::QueuedConnection);
}

void Sender::send(const QString &path)
{
    auto *worker = static_cast<Worker *>(m_worker);
    // The path is copied into the lambda, so the caller's string need not outlive the call.
    QMetaObject::invokeMethod(worker, [worker, path] { worker->send(path); }, Qt::QueuedConnection);
}

} // namespace CrashReport
