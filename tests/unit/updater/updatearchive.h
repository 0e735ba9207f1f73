/*
 * Builds signed update archives for the updater tests by talking to one long-lived helper script
 * over its standard input and output. Maker::make sends one compact JSON request line and reads
 * back one JSON answer line with the archive's length, SHA-1 and signature. UpdateArchive::make
 * packs that answer into a value whose ok flag tells whether an archive was made. text builds
 * entry objects for requests, otherKey makes a second DSA key with openssl, and installedFiles
 * reads an installation folder back for comparison.
 */
#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>

// Update archives for the tests, made and signed by
// tests/servers/make_update_archive.py with the tests' key.
struct UpdateArchive
{
    // The script, started once for the test run: one interpreter, and each
    // key read once, for all the archives it makes.
    class Maker
    {
    public:
        // Starts the script on first use, or again after it has died. It then exchanges exactly
        // one request line for one answer line. Every failure comes back as an object with an
        // "error" text rather than a thrown exception.
        QJsonObject make(const QString &out, const QString &key, const QJsonObject &spec)
        {
            if (m_process.state() != QProcess::Running) {
                // The script's error output goes straight to the test's stderr, so only its
                // answers are read from stdout.
                m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                m_process.start(QStringLiteral("python3"),
                                {QStringLiteral(VELLARO_SOURCE_DIR "/tests/servers/make_update_archive.py"),
                                 QStringLiteral("--serve")});
                if (!m_process.waitForStarted(30000))
                    return {{QStringLiteral("error"), m_process.errorString()}};
            }
            const QJsonObject request{{QStringLiteral("out"), out}, {QStringLiteral("key"), key},
                                      {QStringLiteral("spec"), spec}};
            // One compact line per request, ending in a newline, is the framing that the answer
            // loop depends on.
            m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
            // A large archive signed for given signature lengths takes a while.
            QDeadlineTimer deadline(60000);
            while (!m_process.canReadLine()) {
                // A script that exits or runs past the 60-second deadline is killed, so the next
                // call starts a fresh one instead of reading a late answer.
                if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
                    m_process.kill();
                    m_process.waitForFinished(5000);
                    return {{QStringLiteral("error"), QStringLiteral("the archive maker did not answer")}};
                }
                // Waits in slices of one millisecond to one second, so the process state and the
                // deadline are checked about once a second; with 400 ms left it waits 400 ms.
                m_process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
            }
            // An answer that is not a JSON object gives an empty object, which UpdateArchive::make
            // reads as length 0, so ok is false.
            return QJsonDocument::fromJson(m_process.readLine()).object();
        }

    private:
        QProcess m_process;
    };
    // Never destroyed: the script ends when this process does, its input
    // closing with it.
    static Maker &maker()
    {
        // The heap object is never deleted, so no QProcess destructor waits for or kills the
        // script at exit.
        static Maker *m = new Maker;
        return *m;
    }

    bool ok = false;
    // Archive size in bytes as the script reports it; 0 when no archive was made.
    quint32 length = 0;
    QString sha1;
    QString signature;
    // The script's whole answer, kept for its other fields and for its error text.
    QJsonObject info;

    static QString testKey() { return QStringLiteral(VELLARO_SOURCE_DIR "/tests/unit/updater/data/test_dsa_priv.pem"); }

    // entries: the script's entry objects; options: "partial", "flip".
    static UpdateArchive make(const QString &out, const QJsonArray &entries, const QString &key = testKey(),
                              const QJsonObject &options = {})
    {
        UpdateArchive a;
        QJsonObject spec = options;
        spec.insert(QStringLiteral("entries"), entries);
        a.info = maker().make(out, key, spec);
        // toInteger turns a missing or non-numeric value into 0.
        a.length = quint32(a.info.value(QStringLiteral("length")).toInteger());
        a.sha1 = a.info.value(QStringLiteral("sha1")).toString();
        a.signature = a.info.value(QStringLiteral("signature")).toString();
        // ok needs both a non-zero length and a non-empty signature.
        a.ok = a.length > 0 && !a.signature.isEmpty();
        if (!a.ok)
            qWarning("no update archive %s: %s", qPrintable(out),
                     qPrintable(a.info.value(QStringLiteral("error")).toString()));
        return a;
    }

    static QJsonObject text(const QString &name, const QString &content, int mode = 0)
    {
        QJsonObject e{{"name", name}, {"text", content}};
        // The mode is added only when it is non-zero, so a zero leaves the choice of mode to the
        // script.
        if (mode)
            e.insert(QStringLiteral("mode"), mode);
        return e;
    }

    // A second DSA key that no build trusts.
    static QString otherKey(const QString &folder)
    {
        // Both files go into the given folder. The steps run in order because key generation reads
        // the parameter file the first step writes.
        const QString params = QDir(folder).filePath(QStringLiteral("other-params.pem"));
        const QString key = QDir(folder).filePath(QStringLiteral("other-key.pem"));
        for (const QStringList &args :
             {QStringList{"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024", "-pkeyopt",
                          "dsa_paramgen_q_bits:160", "-out", params},
              QStringList{"genpkey", "-paramfile", params, "-out", key}}) {
            QProcess p;
            p.start(QStringLiteral("openssl"), args);
            // A timeout or a non-zero exit in either openssl step returns an empty path.
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                return {};
        }
        return key;
    }
};

// The files of an installation folder (name to content), leaving out the
// updater's own files.
inline QMap<QString, QByteArray> installedFiles(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDir dir(root);
    // Hidden entries are included so dot files are compared too; NoDotAndDotDot keeps the
    // recursion from looping on "." and "..".
    const QStringList names = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        // Skips names starting with "update.zip" and names containing ".oldversion". The recursion
        // applies the same filter at every depth.
        if (name.startsWith(QLatin1String("update.zip")) || name.contains(QLatin1String(".oldversion")))
            continue;
        if (QFileInfo(path).isDir()) {
            const auto sub = installedFiles(path);
            // Each folder gets its own key with a trailing slash and empty content, so an empty
            // folder still shows up. Nested entries are prefixed with the folder name, for example
            // "lib/a.so".
            files.insert(name + QLatin1Char('/'), QByteArray());
            for (auto it = sub.begin(); it != sub.end(); ++it)
                files.insert(name + QLatin1Char('/') + it.key(), it.value());
        } else {
            QFile f(path);
            // An unreadable file is recorded with a marker content instead of being left out.
            files.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        }
    }
    return files;
}
