// Support-log upload against the local update server: which logs are packed,
// the archive, the request as the server saw it, and what each answer does to
// the archives and the announcement.
#include "core/logging.h"
#include "fakesettings.h"
#include "tests/fixtures/logcapture.h"
#include "updater/fvupdater.h"
#include "updateserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// The five account items handed to every uploadLogFiles call; their distinct values let the tests
// look for each of them in the log and in the recorded request, and the salt must show up in
// neither.
const QString kUser = QStringLiteral("user-7788@example.test");
const QString kToken = QStringLiteral("TOKEN-a1b2c3");
const QString kSalt = QStringLiteral("SALT-never-sent");
const QString kRand = QStringLiteral("RAND-445566");
const QString kHash = QStringLiteral("HASH-ffeedd");

// The archive as Python's zipfile reads it: [name, compress_type, content].
QJsonArray zipEntries(const QString &path)
{
    // Reads the archive with python3 rather than the uploader's own zip code; a run past 20 s or a
    // non-zero exit gives an empty array, so the entry-count checks fail instead of hanging.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys,zipfile\n"
                                 "z=zipfile.ZipFile(sys.argv[1])\n"
                                 "print(json.dumps([[i.filename,i.compress_type,z.read(i).decode()]"
                                 " for i in z.infolist()]))"),
                  path});
    // Each entry is decoded as UTF-8 text, so only text logs can be compared this way.
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace

// All tests share one FvUpdater singleton, one fake settings store and one local server, each set
// up once in initTestCase.
class TestLogUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void packsTheThreeNewestLogs();
    void requestAsSent();
    void answers_data();
    void answers();
    void unansweredUploadKeepsItsArchiveUntilTheNextAnswer();
    void nothingToSend();

private:
    FvUpdater *u() { return FvUpdater::instance(); }
    void writeLog(const QString &name, const QByteArray &content);
    QStringList archives() const;
    // Uploads and waits until the reply has ended (its finished handler logged).
    bool uploadAndWait(const LogCapture &log);

    // Temporary home for the XDG config and data dirs, so logDirectory() resolves inside it;
    // initTestCase checks that it does.
    QTemporaryDir m_home;
    FakeSettings m_settings;
    UpdateServer m_server;
    QString m_logDir;
};

void TestLogUpload::initTestCase()
{
    QVERIFY(m_home.isValid());
    // These variables must be set before logDirectory() and FvUpdater::init run, because both
    // resolve their paths from them.
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setApplicationName(QStringLiteral("vellaro"));
    QVERIFY(m_server.start());
    FvUpdater::init(&m_settings, &m_settings);
    m_settings.values.insert(QStringLiteral("logupload_host"), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    m_logDir = logDirectory();
    QVERIFY(m_logDir.startsWith(m_home.path()));
}

void TestLogUpload::init()
{
    // Each test starts with an empty log directory and a server reset to answer uploads with 200
    // and the acknowledging header; tests change those answers with later control calls.
    QDir(m_logDir).removeRecursively();
    QVERIFY(QDir().mkpath(m_logDir));
    QVERIFY(m_server.control(QJsonObject{{"reset", true}, {"log_status", 200}, {"log_header", true},
                                         {"log_mode", "answer"}}));
}

void TestLogUpload::writeLog(const QString &name, const QByteArray &content)
{
    QFile file(m_logDir + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Distinct creation times, one log after another as runs make them.
    QThread::msleep(15);
}

QStringList TestLogUpload::archives() const
{
    // Only *.zip files, sorted by name, so the result compares reliably against a fixed
    // QStringList.
    return QDir(m_logDir).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
}

bool TestLogUpload::uploadAndWait(const LogCapture &log)
{
    // Counts the finished lines already logged, because one LogCapture may span two uploads, as in
    // unansweredUploadKeepsItsArchiveUntilTheNextAnswer.
    const int finishedBefore = log.linesStartingWith(QStringLiteral("[FW]: logSlotFinished")).size();
    const int before = m_server.requests().size();
    // False means no upload was started (no log to pack), so there is nothing to wait for.
    if (!u()->uploadLogFiles(kUser, kToken, kSalt, kRand, kHash))
        return false;
    // Polls up to 200 × 50 ms = 10 s for a new logSlotFinished line; on timeout it falls through
    // and the request count decides the result.
    for (int i = 0; i < 200; ++i) {
        QTest::qWait(50);
        if (log.linesStartingWith(QStringLiteral("[FW]: logSlotFinished")).size() > finishedBefore)
            break;
    }
    // Let the finished handler run to its end.
    QTest::qWait(100);
    // True whenever the server recorded a new request, even if its reply was dropped or failed.
    return m_server.requests().size() > before;
}

void TestLogUpload::packsTheThreeNewestLogs()
{
    // Written 15 ms apart in date order; the expected three are the newest run logs, newest first:
    // the capital "_KEEP" log is packed, the lowercase "_keep" log and notes.txt are left out.
    writeLog("LOG_2026.12.01_10.00.00.log", "oldest");
    writeLog("LOG_2026.12.02_10.00.00.log", "second");
    writeLog("LOG_2026.12.03_10.00.00.log", "third");
    writeLog("LOG_2026.12.04_10.00.00.log", "fourth");
    writeLog("LOG_2026.12.05_10.00.00_keep.log", "kept aside");
    writeLog("LOG_2026.12.06_10.00.00_KEEP.log", "capitals are not the keep mark");
    writeLog("notes.txt", "not a log");

    QSignalSpy announced(u(), &FvUpdater::logUploadFinished);
    LogCapture log;
    QVERIFY(uploadAndWait(log));
    const QJsonObject request = m_server.requests().last().toObject();
    // The server stores the received body in the file named by body_file, so this checks the
    // archive as it arrived.
    const QJsonArray entries = zipEntries(request.value("body_file").toString());
    QCOMPARE(entries.size(), 3);
    const QStringList names{"LOG_2026.12.06_10.00.00_KEEP.log", "LOG_2026.12.04_10.00.00.log",
                            "LOG_2026.12.03_10.00.00.log"};
    const QStringList contents{"capitals are not the keep mark", "fourth", "third"};
    for (int i = 0; i < 3; ++i) {
        const QJsonArray entry = entries.at(i).toArray();
        QCOMPARE(entry.at(0).toString(), names.at(i));
        // 8 is zipfile's ZIP_DEFLATED.
        QCOMPARE(entry.at(1).toInt(), 8); // deflate
        QCOMPARE(entry.at(2).toString(), contents.at(i));
    }
    // Exactly one "logs:" line, listing the full paths in the same newest-first order, joined by
    // ", " inside one quoted string.
    QCOMPARE(log.linesStartingWith("[FW]: logs:"),
             QStringList{QStringLiteral("[FW]: logs: \"%1\"")
                             .arg(QStringList{m_logDir + '/' + names[0], m_logDir + '/' + names[1],
                                              m_logDir + '/' + names[2]}
                                      .join(", "))});
    QCOMPARE(announced.size(), 1);
    // An acknowledged 200 announces once and leaves no archive behind.
    QVERIFY(archives().isEmpty());
}

void TestLogUpload::requestAsSent()
{
    writeLog("LOG_2026.12.01_10.00.00.log", QByteArray(20000, 'x'));
    QSignalSpy announced(u(), &FvUpdater::logUploadFinished);
    LogCapture log;
    QVERIFY(uploadAndWait(log));
    QCOMPARE(announced.size(), 1);
    // The signal carries the archive's base name: application name, version, machine id and a
    // timestamp to the second, matched below with the machine id escaped.
    const QString baseName = announced.first().first().toString();
    const QString machineId = u()->getMachineId();
    QVERIFY2(QRegularExpression(QStringLiteral("^vellaro-5\\.0\\.31_%1_\\d{4}\\.\\d{2}\\.\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}$")
                                    .arg(QRegularExpression::escape(machineId)))
                 .match(baseName)
                 .hasMatch(),
             qPrintable(baseName));

    const QJsonObject request = m_server.requests().last().toObject();
    QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(request.value("path").toString(), QStringLiteral("/download/uploadlogs/"));
    // The length query item and the Content-Length header must both equal the body size the server
    // counted.
    const QString length = QString::number(request.value("body_length").toInt());
    // bits follows the running CPU architecture, while os is expected to be "win" either way.
    const QString bits = QSysInfo::currentCpuArchitecture().contains("64") ? "64" : "32";
    const QJsonArray expected{QJsonArray{"file_name", baseName + ".zip"}, QJsonArray{"length", length},
                              QJsonArray{"hwid", machineId},             QJsonArray{"user_id", kUser},
                              QJsonArray{"user_token", kToken},          QJsonArray{"user_rand", kRand},
                              QJsonArray{"user_hash", kHash},            QJsonArray{"source", "5.0.31"},
                              QJsonArray{"bits", bits},                  QJsonArray{"os", "win"}};
    // Arrays of pairs compare element by element, so the order of the query items is checked as
    // well.
    QCOMPARE(request.value("query").toArray(), expected);
    const QJsonObject headers = request.value("headers").toObject();
    QCOMPARE(headers.value("Content-Type").toString(), QStringLiteral("application/octet-stream"));
    QCOMPARE(headers.value("Content-Length").toString(), length);
    QCOMPARE(headers.value("User-Agent").toString(), QStringLiteral("KWB Uploader/5.0.31"));
    QCOMPARE(headers.value("Accept-Encoding").toString(), QStringLiteral("identity"));

    // The address is logged, without the account items; the salt goes nowhere.
    const QStringList sent = log.linesStartingWith("[FW]: uploadLogFiles");
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().contains("file_name=") && sent.first().contains("hwid="));
    QVERIFY(!sent.first().contains("user_"));
    // An empty result means no captured line holds any of the account items, not even the user
    // name's prefix.
    QCOMPARE(log.firstLineHolding({kUser, kToken, kSalt, kRand, kHash, "user-7788"}), QString());
    // Serializes the whole recorded request, so the salt is absent from the path, query, headers
    // and body alike.
    QVERIFY(!QJsonDocument(request).toJson().contains(kSalt.toUtf8()));
}

void TestLogUpload::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("announce");
    // Only a 200 carrying the acknowledging header announces; the other rows still send and get an
    // answer.
    QTest::newRow("200 acknowledged") << 200 << true << true;
    QTest::newRow("200 without acknowledgement") << 200 << false << false;
    QTest::newRow("204") << 204 << true << false;
    QTest::newRow("500") << 500 << true << false;
}

void TestLogUpload::answers()
{
    QFETCH(int, status);
    QFETCH(bool, header);
    QFETCH(bool, announce);
    QVERIFY(m_server.control(QJsonObject{{"log_status", status}, {"log_header", header}}));
    writeLog("LOG_2026.12.01_10.00.00.log", "a run");
    // An archive left by an earlier upload that never got an answer.
    QFile stale(m_logDir + QStringLiteral("/vellaro-5.0.31_%1_2026.11.30_09.00.00.zip").arg(u()->getMachineId()));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    QFile other(m_logDir + QStringLiteral("/someone-else.zip"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();

    QSignalSpy announced(u(), &FvUpdater::logUploadFinished);
    LogCapture log;
    QVERIFY(uploadAndWait(log));
    QCOMPARE(announced.size(), announce ? 1 : 0);
    // Every answer removes this machine's archives, and only those.
    QCOMPARE(archives(), QStringList{"someone-else.zip"});
    // Two removals: the stale archive and the one just uploaded.
    QCOMPARE(log.linesStartingWith("[FW]: logSlotFinished removing log:").size(), 2);
}

void TestLogUpload::unansweredUploadKeepsItsArchiveUntilTheNextAnswer()
{
    writeLog("LOG_2026.12.01_10.00.00.log", "a run");
    // In drop mode the server records the request but gives no proper answer, so the reply ends as
    // a bad reply and its archive stays.
    QVERIFY(m_server.control(QJsonObject{{"log_mode", "drop"}}));
    QSignalSpy announced(u(), &FvUpdater::logUploadFinished);
    LogCapture log;
    QVERIFY(uploadAndWait(log));
    QVERIFY(log.contains("[FW]: bad reply"));
    QCOMPARE(announced.size(), 0);
    QCOMPARE(archives().size(), 1);

    // The next base name must differ from the first (whole seconds).
    QTest::qWait(1100);
    // Back to answering: this answer removes both archives, the earlier leftover included.
    QVERIFY(m_server.control(QJsonObject{{"log_mode", "answer"}}));
    QVERIFY(uploadAndWait(log));
    QCOMPARE(announced.size(), 1);
    QVERIFY(archives().isEmpty());
}

void TestLogUpload::nothingToSend()
{
    // Only a "_keep" log and a non-run file, so no date is found (all three print as 0), the call
    // returns false at once and nothing is packed or sent.
    writeLog("LOG_2026.12.01_10.00.00_keep.log", "kept");
    writeLog("other.log", "not a run log");
    LogCapture log;
    QVERIFY(!u()->uploadLogFiles(kUser, kToken, kSalt, kRand, kHash));
    QVERIFY(log.contains("[FW]: dates: \"0, 0, 0\""));
    // Gives a stray archive or request time to appear before the checks.
    QTest::qWait(200);
    QVERIFY(archives().isEmpty());
    QCOMPARE(m_server.requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestLogUpload)
#include "tst_updater_logupload.moc"
