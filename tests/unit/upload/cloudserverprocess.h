/*
 * Drives the local cloud service script for the upload tests through a temporary folder that both
 * sides use. start launches the script with that folder, the accounts and, after the first start,
 * the earlier port, then reads its one-line hello. Tests steer the server by writing control.json
 * and named files, and read back what it logged to requests.jsonl, uploads.jsonl and the uploads
 * folder. trust needs the CA path from a successful start. reset clears logs and faults between
 * tests without restarting the process.
 */
#pragma once
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

// The local cloud service (tests/servers/cloud_server.py) in a process of its
// own, with its folder for certificates, faults and the request log.
class CloudServerProcess
{
public:
    // One recorded request: the query items in order, raw and decoded.
    struct Request
    {
        // The query string exactly as it arrived.
        QString rawQuery;
        // Query items before decoding, in their original order and with duplicates kept.
        QList<QPair<QString, QString>> rawItems;
        QList<QPair<QString, QString>> items;
        QList<QPair<QString, QString>> headers;

        // Returns the first decoded value for the key; a missing key and an empty value both give
        // an empty string.
        QString value(const QString &key) const
        {
            for (const auto &item : items)
                if (item.first == key)
                    return item.second;
            return QString();
        }
        QStringList keys() const
        {
            QStringList out;
            for (const auto &item : items)
                out << item.first;
            return out;
        }
        // Header names are matched case-insensitively, as HTTP header names are.
        QString header(const QString &name) const
        {
            for (const auto &h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return QString();
        }
    };

    ~CloudServerProcess() { stop(); }

    bool start(const QStringList &accounts = {})
    {
        // Kept so that restart can start again with the same accounts.
        m_accounts = accounts;
        QStringList args{QStringLiteral(VELLARO_SOURCE_DIR "/tests/servers/cloud_server.py"), "--dir", m_dir.path()};
        // After a first start, the port learned then is passed back, so a restart listens on the
        // same port; on the first start the script picks the port.
        if (m_port != 0)
            args << "--port" << QString::number(m_port);
        for (const QString &a : accounts)
            args << "--account" << a;
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return false;
        }
        const QJsonObject hello = QJsonDocument::fromJson(m_process.readLine()).object();
        // A hello that is not a JSON object with a port gives 0, and start returns false.
        m_port = quint16(hello.value("port").toInt());
        m_caPath = hello.value("ca").toString();
        return m_port != 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Asks the script to end first, and kills it only if it is still running after five
        // seconds.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Stops the server and starts it again on the same port and folder: what
    // it had assembled is kept, every connection is cut.
    bool restart()
    {
        // m_dir is untouched, so the server finds its earlier files when it starts again.
        stop();
        return start(m_accounts);
    }

    quint16 port() const { return m_port; }

    // What the server assembled of a file, and how many bytes it ever wrote
    // into it (more than its size means something was written twice).
    QByteArray assembled(quint32 fileId, const QString &name = QStringLiteral("data")) const
    {
        // Reads uploads/<fileId>/<name> in the shared folder; a missing file gives empty data.
        QFile f(m_dir.filePath(QStringLiteral("uploads/%1/%2").arg(fileId).arg(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    qint64 written(quint32 fileId) const
    {
        const QByteArray text = assembled(fileId, QStringLiteral("written.txt"));
        // written.txt holds a decimal byte count; a missing file reads as 0.
        return text.isEmpty() ? 0 : text.toLongLong();
    }

    // The uploads as the server received them: items decoded, in order.
    QList<QJsonObject> uploads() const
    {
        QList<QJsonObject> out;
        QFile f(m_dir.filePath("uploads.jsonl"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            // Lines are trimmed and blank ones skipped; a line that is not JSON gives an empty
            // object.
            const QByteArray line = f.readLine().trimmed();
            if (!line.isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        }
        return out;
    }
    // Returns the second element of the first query pair whose first element equals the key; each
    // pair is a two-element array.
    static QString item(const QJsonObject &upload, const QString &key)
    {
        for (const QJsonValue &p : upload.value("query").toArray())
            if (p.toArray().at(0).toString() == key)
                return p.toArray().at(1).toString();
        return QString();
    }
    QString hostSetting() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Makes this server's test CA trusted by the test process's own default
    // TLS configuration (never by anything outside it).
    void trust() const
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // Uses the CA path from the hello, so it only has an effect after a successful start.
        conf.addCaCertificates(QSslCertificate::fromPath(m_caPath));
        QSslConfiguration::setDefaultConfiguration(conf);
    }

    // Each call is a new document: counted faults start their count afresh.
    void setControl(QJsonObject control)
    {
        // The epoch rises with every call, so the script can tell a rewritten control file from
        // one it has already read.
        control.insert(QStringLiteral("epoch"), ++m_epoch);
        QFile f(m_dir.filePath("control.json"));
        // A failed open records a test failure and returns from this helper only; the caller goes
        // on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(control).toJson());
    }

    // Creates an empty file with the given name in the shared folder, or empties an existing one;
    // reset removes files named release-*.
    void release(const QString &name) const
    {
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    void reset() const
    {
        // Clears logs, control, sent data and uploads but keeps the certificates and the running
        // process, so the next test reuses the same server.
        QFile::remove(m_dir.filePath("requests.jsonl"));
        QFile::remove(m_dir.filePath("control.json"));
        QFile::remove(m_dir.filePath("sent.txt"));
        QFile::remove(m_dir.filePath("uploads.jsonl"));
        QDir(m_dir.filePath("uploads")).removeRecursively();
        for (const QString &name : QDir(m_dir.path()).entryList({"release-*"}, QDir::Files))
            QFile::remove(m_dir.filePath(name));
    }

    QList<Request> requests() const
    {
        QList<Request> out;
        QFile f(m_dir.filePath("requests.jsonl"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            Request r;
            r.rawQuery = o.value("raw_query").toString();
            // Each of these JSON fields is a list of two-element arrays, turned into ordered
            // pairs.
            auto pairs = [](const QJsonValue &v) {
                QList<QPair<QString, QString>> list;
                for (const QJsonValue &p : v.toArray())
                    list.append({p.toArray().at(0).toString(), p.toArray().at(1).toString()});
                return list;
            };
            r.rawItems = pairs(o.value("query_raw"));
            r.items = pairs(o.value("query"));
            r.headers = pairs(o.value("headers"));
            out.append(r);
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_caPath;
    QStringList m_accounts;
    int m_epoch = 0;
};
