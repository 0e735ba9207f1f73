#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The local update server (tests/servers/update_server.py) for one test
// run. It makes its own test CA, which start() adds to this process's
// default TLS configuration: only the test trusts it.
class UpdateServer
{
public:
    ~UpdateServer();
    bool start();
    int port() const { return m_port; }
    int untrustedPort() const { return m_untrustedPort; }
    QString feedUrl(int port = 0) const;
    // Sends a control object (mode, feed, status, reset); true when taken.
    bool control(const QJsonObject &settings);
    QJsonArray requests();

private:
    QByteArray request(const QByteArray &method, const QString &path, const QByteArray &body);
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    int m_untrustedPort = 0;
};
