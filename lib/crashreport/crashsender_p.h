#pragma once
// Posts spooled event files to the crash-report service from a thread of its
// own, one envelope per event; a file is deleted only once the service
// answered 2xx.
#include <QByteArray>
#include <QString>
#include <QUrl>

class QThread;
class QObject;

namespace CrashReport {

struct Endpoint {
    QUrl url;              // https://host[:port][/prefix]/api/<project>/envelope/
    QByteArray auth;       // X-Sentry-Auth header value
    QString host;          // for debug lines, without the key
    bool isValid() const { return url.isValid(); }
};

// Parses "https://<key>@<host>[:<port>][/<prefix>]/<project>"; invalid for
// anything else (other schemes included).
Endpoint endpointFromDsn(const QByteArray &dsn);

// The envelope for one event file's JSON.
QByteArray envelopeFor(const QByteArray &eventJson);

class Sender
{
public:
    Sender(const Endpoint &endpoint, const QString &eventsDir, bool debug);
    ~Sender();   // stops the thread, waiting a bounded time for sends in flight

    void sendPending();                 // every file in the folder
    void send(const QString &path);     // one newly written file

private:
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr;
};

} // namespace CrashReport
