/*
 * Runs the local update server script as a child process and talks to it over HTTPS. start
 * launches the script and reads its first stdout line for the ports and the CA path. It then adds
 * that CA to the process's default TLS configuration, so start must come before any request.
 * request makes one blocking call; control and requests use it to reach the server's control and
 * request-log endpoints.
 */
#include "updateserver.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

UpdateServer::~UpdateServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Closing stdin first lets the script end by itself; it is killed only if still running
        // after three seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool UpdateServer::start()
{
    if (!m_dir.isValid())
        return false;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
                    {QStringLiteral(VELLARO_SOURCE_DIR "/tests/servers/update_server.py"), m_dir.path()});
    if (!m_process.waitForStarted(10000))
        return false;
    // The script's first output line is its JSON hello. Each wait for more output may take up to
    // 30 seconds until a whole line has arrived.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(30000))
            return false;
    }
    const QJsonObject info = QJsonDocument::fromJson(m_process.readLine()).object();
    m_port = info.value(QStringLiteral("port")).toInt();
    m_untrustedPort = info.value(QStringLiteral("untrusted_port")).toInt();
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(info.value(QStringLiteral("ca")).toString());
    // A missing port or an unreadable CA makes start fail; a zero untrusted port does not.
    if (m_port == 0 || ca.isEmpty())
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(ca);
    // Changes the default for everything in this process that later uses QSslConfiguration, so the
    // updater under test trusts the server too.
    QSslConfiguration::setDefaultConfiguration(config);
    return true;
}

QString UpdateServer::feedUrl(int port) const
{
    // A port of 0 means the server's main port; passing untrustedPort() reaches the other
    // listener.
    return QStringLiteral("https://127.0.0.1:%1/download/check/Appcast.xml").arg(port ? port : m_port);
}

QByteArray UpdateServer::request(const QByteArray &method, const QString &path, const QByteArray &body)
{
    QNetworkAccessManager manager;
    QNetworkRequest req(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = manager.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Caps the local event loop at ten seconds; a reply still unfinished by then gives empty data.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray data = reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll()
                                                                                           : QByteArray();
    // On a finished reply abort has no effect; on an unfinished one it stops the transfer before
    // the reply is deleted later.
    reply->abort();
    reply->deleteLater();
    return data;
}

bool UpdateServer::control(const QJsonObject &settings)
{
    // Counts as taken only when the response body is exactly "ok".
    return request("POST", QStringLiteral("/__control"), QJsonDocument(settings).toJson()) == "ok";
}

QJsonArray UpdateServer::requests()
{
    return QJsonDocument::fromJson(request("GET", QStringLiteral("/__requests"), QByteArray())).array();
}
