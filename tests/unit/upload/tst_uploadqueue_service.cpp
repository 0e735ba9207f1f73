// The cloud service client against the local HTTPS cloud service: the answers
// of the four requests and where each lands (codes, sign-in state, account
// flag, catalogue, signals), the requests as the service receives them, the
// share-link channel, TLS refusal, and no secret in any log line.
#include "upload/uploadqueue.h"

#include "buildconfig.h"
#include "cloudserverprocess.h"
#include "uploadtestkit.h"
#include "core/database.h"
#include "core/isettingsreader.h"
#include "core/isettingswriter.h"
#include "tests/fixtures/logcapture.h"
#include "lib/crashreport/sentry.h"
#include "upload/iuploadqueuehost.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {
// Token and salt are the account's credentials; initTestCase hands them to the local service as
// one "token:salt:alice" entry, and verifyNoSecrets fails a test if either one shows up in a log
// line.
const QString kToken = QStringLiteral("tok-SECRET-1");
const QString kSalt = QStringLiteral("salt-SECRET-1");
// The machine id that the tests expect the queue to hold after sign-in; it goes into the hash
// after the salt, and its braces must reach the service percent-encoded.
const QString kMachineId = QStringLiteral("{0a1b2c3d-1111-4222-8333-44445555abcd}");
// The display name mixes characters that query syntax or a form decoder reads specially ('+', '&',
// '#', '=', space, '%') with non-ASCII text, so displayNameRoundTrip can check that each one is
// encoded and comes back unchanged.
const QString kPseudo = QStringLiteral("a+b & c#d = é 日本 %41");

// Lowercase hex SHA-1 of the UTF-8 bytes, always 40 characters; the tests rebuild the expected
// user_hash with it from rand, salt and machine id, joined in that order.
QString sha1Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}
} // namespace

// Each test gets a fresh UploadQueue wired to a FakeHost and to FakeSettings. All of them talk to
// one CloudServerProcess that is started once for the whole run. Signals are recorded in three
// lists, so a test can compare the exact sequence it expects, including the absence of extra
// emissions.
class TstUploadQueueService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void credentials_data();
    void credentials();
    void newRandEveryTime();
    void hostSetting_data();
    void hostSetting();
    void answers_data();
    void answers();
    void requestItems_data();
    void requestItems();
    void displayNameRoundTrip();
    void shareLinkOnItsOwnChannel_data();
    void shareLinkOnItsOwnChannel();
    void abandonedAnswerIsNeverRead();
    void stalledShareLinkTimesOut();
    void untrustedServerIsRefused();
    void hostileAnswers_data();
    void hostileAnswers();
    void echoedAddressStaysOutOfTheLog_data();
    void echoedAddressStaysOutOfTheLog();
    void repeatedComplaintsStop();
    void crashEventsCarryTheUser();

private:
    void startRequest(const QString &action);
    void settle();
    void verifyNoSecrets(const LogCapture &log) const;

    // Profile directory passed to prepareUploadWorld; as a member it lives for the whole run.
    QTemporaryDir m_profile;
    // Local HTTPS service; each test resets it, and its control decides how each action is
    // answered (normal, error, held, stalled, hostile).
    CloudServerProcess m_server;
    // One object serves as both the settings reader and the settings writer of the queue; each
    // test starts with cloud_host as its only value.
    FakeSettings m_settings;
    // The queue gets only a raw pointer to the host, so cleanup deletes the queue before resetting
    // this.
    std::unique_ptr<FakeHost> m_host;
    // Has no parent; cleanup deletes it by hand and nulls it.
    UploadQueue *m_queue = nullptr;
    // Every uploadFinished code in order of arrival, e.g. {0, 128, 127} for a get_user that fails
    // at the HTTP level.
    QList<int> m_codes;
    // Each gotShareLinkCall as (link, file id).
    QList<QPair<QString, uint>> m_links;
    // Each gotRemoveFileCall flattened to "result|message|file id", e.g. "ERROR|gone|11" or
    // "OK||11" when the message is empty.
    QStringList m_removes;
};

void TstUploadQueueService::initTestCase()
{
    // Runs once before all tests: the service learns one account, whose token, salt and name the
    // tests reuse in setUserCredentials.
    prepareUploadWorld(m_profile, m_server, {kToken + ":" + kSalt + ":alice"});
}

void TstUploadQueueService::init()
{
    // Each test starts from a reset server and from empty files and deletion_queue tables, so
    // requests() and the row counts reflect only its own steps.
    m_server.reset();
    exec("DELETE FROM files");
    exec("DELETE FROM deletion_queue");
    // Points the queue at the local service; hostSetting and untrustedServerIsRefused overwrite
    // this key later in the test.
    m_settings.values = {{"cloud_host", m_server.hostSetting()}};
    m_host = std::make_unique<FakeHost>();
    // The queue is built on the fake host, then init gets the same FakeSettings as both reader and
    // writer.
    m_queue = new UploadQueue(m_host.get());
    m_queue->init(&m_settings, &m_settings);
    m_codes.clear();
    m_links.clear();
    m_removes.clear();
    // The connections are made after init, so nothing emitted during init lands in the recording
    // lists.
    connect(m_queue, &UploadQueue::uploadFinished, this, [this](int c) { m_codes << c; });
    connect(m_queue, &UploadQueue::gotShareLinkCall, this, [this](QString s, uint f) { m_links.append({s, f}); });
    // Message and file id are joined with '|', so an empty message shows as two bars in a row.
    connect(m_queue, &UploadQueue::gotRemoveFileCall, this,
            [this](QString s, QString m, uint f) { m_removes << QStringLiteral("%1|%2|%3").arg(s, m).arg(f); });
}

void TstUploadQueueService::cleanup()
{
    // The queue goes first because it still points at the host.
    delete m_queue;
    m_queue = nullptr;
    m_host.reset();
}

// Maps an action name to the queue's entry point. Every branch except get_short_url sets
// is_running to 1 first, as a running pass would; the share link is asked for file 5 without
// touching is_running. Any other name falls through to the delete branch, which must report that
// serviceRemoveFile(0) started.
void TstUploadQueueService::startRequest(const QString &action)
{
    if (action == "get_user") {
        m_queue->is_running = 1;
        m_queue->serviceGetUser();
    } else if (action == "get_upload_url") {
        m_queue->is_running = 1;
        m_queue->serviceGetUploadServer();
    } else if (action == "get_short_url") {
        m_queue->serviceGetShareLink(5);
    } else {
        m_queue->is_running = 1;
        QVERIFY(m_queue->serviceRemoveFile(0));
    }
}

// Lets every reply that is still under way deliver what it has.
void TstUploadQueueService::settle()
{
    // Twenty rounds of up to 10 ms each. The DeferredDelete pass runs deleteLater calls, which
    // processEvents alone does not deliver outside an event loop, so replies freed that way are
    // actually gone before the checks.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TstUploadQueueService::verifyNoSecrets(const LogCapture &log) const
{
    // Fixed entries: token, salt, the share host and the three credential parameter names, so a
    // logged query string also fails the test.
    QStringList secrets{kToken, kSalt, "share.test", "user_token=", "user_rand=", "user_hash="};
    // Rand and hash join the list only when set; an empty string would be found in every line.
    if (!m_queue->user_rand.isEmpty())
        secrets << m_queue->user_rand;
    if (!m_queue->user_hash.isEmpty())
        secrets << m_queue->user_hash;
    // Empty means no line holds any of the strings; otherwise the offending line is printed in the
    // failure.
    const QString line = log.firstLineHolding(secrets);
    QVERIFY2(line.isEmpty(), qPrintable("secret in log: " + line));
}

void TstUploadQueueService::credentials_data()
{
    // Per row: the token to sign in with, the exact "[UP]" log lines in order, and the tabs that
    // sign-in itself must show on the host.
    QTest::addColumn<QString>("token");
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<QList<int>>("tabs");

    // With a token, no tab is shown; without one, NOLOGIN is shown and the log says the user is
    // unregistered.
    QTest::newRow("signed in") << kToken << QStringList{"[UP]: GetRandomString", "[UP]: setUserCredentials"}
                               << QList<int>{};
    QTest::newRow("no token") << QString() << QStringList{"[UP]: Unregistered user", "[UP]: setUserCredentials"}
                              << QList<int>{UploadQueue::NOLOGIN};
}

void TstUploadQueueService::credentials()
{
    QFETCH(QString, token);
    QFETCH(QStringList, expectedLog);
    QFETCH(QList<int>, tabs);

    // A rand set in advance lets the no-token row prove that setUserCredentials leaves user_rand
    // untouched when there is no token.
    m_queue->user_rand = QStringLiteral("earlier-rand");
    LogCapture log;
    m_queue->setUserCredentials("alice", token, kSalt);
    // Exact list comparison, so both the order and the absence of other "[UP]" lines are checked.
    QCOMPARE(log.linesStartingWith("[UP]"), expectedLog);
    QCOMPARE(m_host->tabs, tabs);
    // The host hears about the user state exactly once in both rows.
    QCOMPARE(m_host->userStateCalls, 1);
    QCOMPARE(m_queue->userId, QStringLiteral("alice"));
    QCOMPARE(m_queue->user_token, token);
    if (token.isEmpty()) {
        // Without a token there is no hash, and the earlier rand stays as it was.
        QCOMPARE(m_queue->user_hash, QString());
        QCOMPARE(m_queue->user_rand, QStringLiteral("earlier-rand"));
    } else {
        // A fresh rand of exactly 32 ASCII letters or digits.
        QVERIFY(QRegularExpression("^[A-Za-z0-9]{32}$").match(m_queue->user_rand).hasMatch());
        QCOMPARE(m_queue->machineId, kMachineId);
        // The hash covers rand, salt and machine id concatenated in this order; any other order
        // gives a different digest.
        QCOMPARE(m_queue->user_hash, sha1Hex(m_queue->user_rand + kSalt + kMachineId));
    }
    verifyNoSecrets(log);
}

void TstUploadQueueService::newRandEveryTime()
{
    QSet<QString> rands, hashes;
    QSet<QChar> seen;
    // Fifty sign-ins with the same account; each one must draw a new rand.
    for (int i = 0; i < 50; ++i) {
        m_queue->setUserCredentials("alice", kToken, kSalt);
        rands << m_queue->user_rand;
        hashes << m_queue->user_hash;
        for (QChar c : m_queue->user_rand)
            seen << c;
        // The hash is 40 lowercase hex digits, the form sha1Hex produces.
        QVERIFY(QRegularExpression("^[0-9a-f]{40}$").match(m_queue->user_hash).hasMatch());
    }
    // Sets drop duplicates, so a size of 50 means no rand and no hash repeated.
    QCOMPARE(rands.size(), 50);
    QCOMPARE(hashes.size(), 50);
    // 1600 draws reach far beyond one letter case: the whole alphabet is used.
    QVERIFY(seen.size() > 55);
}

void TstUploadQueueService::hostSetting_data()
{
    // Per row: the raw cloud_host setting and the root URL it must yield.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("root");
    const QString fallback = QStringLiteral("https://" VELLARO_DEFAULT_CLOUD_HOST "/");
    QTest::newRow("unset") << QString() << fallback;
    // A bare host is accepted and gets https and a trailing slash.
    QTest::newRow("host") << "api.test" << "https://api.test/";
    // Surrounding spaces are trimmed, and a port is kept.
    QTest::newRow("host and port") << " 127.0.0.1:8443 " << "https://127.0.0.1:8443/";
    // A path, a query, user info or a scheme each make the whole setting fall back to the default
    // rather than being partly used.
    QTest::newRow("path") << "evil.test/x" << fallback;
    QTest::newRow("query") << "evil.test?x=1" << fallback;
    QTest::newRow("user info") << "me@evil.test" << fallback;
    QTest::newRow("scheme") << "http://evil.test" << fallback;
}

// The setting is inserted after init, so the expected root also shows that serviceRootUrl reads
// cloud_host when it is called.
void TstUploadQueueService::hostSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, root);
    m_settings.values.insert("cloud_host", setting);
    QCOMPARE(m_queue->serviceRootUrl().toString(), root);
}

void TstUploadQueueService::answers_data()
{
    // Inputs come first (action, server control, sign-in, forced time-out, starting actualized
    // flag); every column after them is an expected outcome.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("control"); // the mode of that action, JSON
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("expire"); // let the service timer run out once the request is in
    QTest::addColumn<bool>("actualizedBefore");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("actualized");
    QTest::addColumn<int>("links");
    QTest::addColumn<QStringList>("removes");
    QTest::addColumn<int>("queueLeft");
    QTest::addColumn<QString>("blocked"); // file_uploadkey of the waiting file 5
    QTest::addColumn<bool>("urlHeld");
    QTest::addColumn<QString>("logLine");

    // Short names keep each row's tab column readable.
    const int L = UploadQueue::LOGIN, N = UploadQueue::NOLOGIN, O = UploadQueue::OFFLINE;
    // Builds a control that makes the service answer 200 with the given elements inside a response
    // root, e.g. xml("<result>BUSY</result>") gives {"status": 200, "body":
    // "<response><result>BUSY</result></response>"}.
    auto xml = [](const QByteArray &inner) {
        return QByteArray(R"({"status": 200, "body": "<response>)") + inner + R"(</response>"})";
    };
    // Upload key of file 5 in the rows that leave it alone; only "url empty" expects it replaced
    // by "__BLOCKED".
    const QString key = "KEY-5";

    // get_user: every answer refreshes (128); unreadable ones add 127 and OFFLINE.
    QTest::newRow("user ok") << "get_user" << QByteArray() << true << false << false << QList<int>{128} << L << true
                             << 0 << QStringList() << 2 << key << false << R"([UP]: "name" "alice")";
    // An ERROR answer is still a readable answer: LOGIN, still actualized, and its message is
    // logged.
    QTest::newRow("user ERROR") << "get_user" << xml("<result>ERROR</result><message>gone</message>") << true
                                << false << false << QList<int>{128} << L << true << 0 << QStringList() << 2 << key
                                << false << R"([UP]: "message" "gone")";
    // An unknown result keeps LOGIN but clears the actualized flag, with no log line required.
    QTest::newRow("user other result") << "get_user" << xml("<result>BUSY</result>") << true << false << false
                                       << QList<int>{128} << L << false << 0 << QStringList() << 2 << key << false
                                       << "";
    // Without a token the default answer is an ERROR result; the tab is NOLOGIN, not OFFLINE.
    QTest::newRow("user unregistered") << "get_user" << QByteArray() << false << false << false << QList<int>{128}
                                       << N << true << 0 << QStringList() << 2 << key << false
                                       << R"([UP]: "result" "ERROR")";
    // An HTTP failure first reports 0 from the failed reply, then the same 128 and 127 as any
    // other unreadable answer.
    QTest::newRow("user 500") << "get_user" << QByteArray(R"("http500")") << true << false << false
                              << QList<int>{0, 128, 127} << O << false << 0 << QStringList() << 2 << key << false
                              << "[UP]: no reply on finished slot!";
    // An empty 204 answer is unreadable without that leading 0.
    QTest::newRow("user 204") << "get_user" << QByteArray(R"("http204")") << true << false << false
                              << QList<int>{128, 127} << O << false << 0 << QStringList() << 2 << key << false
                              << "[UP]: can't get uploader service link";
    QTest::newRow("user not xml") << "get_user" << QByteArray(R"("nonxml")") << true << false << false
                                  << QList<int>{128, 127} << O << false << 0 << QStringList() << 2 << key << false
                                  << "";
    QTest::newRow("user wrong root") << "get_user" << QByteArray(R"("wrongroot")") << true << false << false
                                     << QList<int>{128, 127} << O << false << 0 << QStringList() << 2 << key
                                     << false << "[UP]: answer root is not response";
    // A dropped connection is reported like the 500: 0, then 128 and 127.
    QTest::newRow("user dropped") << "get_user" << QByteArray(R"("drop")") << true << false << false
                                  << QList<int>{0, 128, 127} << O << false << 0 << QStringList() << 2 << key
                                  << false << "[UP]: no reply on finished slot!";
    // Forced to time out, the request reports only 0: no 128, because no answer was read.
    QTest::newRow("user stalled") << "get_user" << QByteArray(R"("stall")") << true << true << false
                                  << QList<int>{0} << O << false << 0 << QStringList() << 2 << key << false
                                  << "[UP]: this request been aborted!";
    // 257 characters are logged only as "...", while 256 are logged in full, so the cutoff lies
    // exactly between them.
    QTest::newRow("user message 257") << "get_user" << QByteArray(R"({"mode": "longmsg", "length": 257})") << true
                                      << false << false << QList<int>{128} << L << true << 0 << QStringList() << 2
                                      << key << false << R"([UP]: "message" ...)";
    QTest::newRow("user message 256") << "get_user" << QByteArray(R"({"mode": "longmsg", "length": 256})") << true
                                      << false << false << QList<int>{128} << L << true << 0 << QStringList() << 2
                                      << key << false
                                      << QString(R"([UP]: "message" "%1")").arg(QString(256, QChar('m')));

    // get_upload_url: a usable address goes on with the upload (0 while it has nothing to send).
    QTest::newRow("url ok") << "get_upload_url" << QByteArray() << true << false << true << QList<int>{0} << L
                            << true << 0 << QStringList() << 2 << key << true
                            << R"([UP]: file [ "f5.mp4" ] size: 0  file_id:  5)";
    // An empty upload_url blocks file 5 by rewriting its key and clears the actualized flag; file
    // 7 keeps its key.
    QTest::newRow("url empty") << "get_upload_url"
                               << xml("<result>OK</result><upload_url></upload_url><upload_key>K</upload_key>")
                               << true << false << true << QList<int>{127} << L << false << 0 << QStringList() << 2
                               << "__BLOCKED" << false << "[UP]: serviceGetUploadServer  user deactualized, last file_id: 5";
    // A missing upload_url keeps the account actualized and logs the empty URL and key as they
    // came.
    QTest::newRow("url missing") << "get_upload_url" << xml("<result>OK</result><upload_key>K</upload_key>") << true
                                 << false << true << QList<int>{127} << L << true << 0 << QStringList() << 2 << key
                                 << false << R"([UP]: serviceUploadURL:  "" , serviceUploadKey:  "K")";
    // A plain-http or too-short address is refused without a log line; only 127 follows.
    QTest::newRow("url not https") << "get_upload_url"
                                   << xml("<result>OK</result><upload_url>http://127.0.0.1/upload</upload_url>")
                                   << true << false << true << QList<int>{127} << L << true << 0 << QStringList()
                                   << 2 << key << false << "";
    QTest::newRow("url too short") << "get_upload_url" << xml("<result>OK</result><upload_url>https:/</upload_url>")
                                   << true << false << true << QList<int>{127} << L << true << 0 << QStringList()
                                   << 2 << key << false << "";
    QTest::newRow("url ERROR") << "get_upload_url" << xml("<result>ERROR</result>") << true << false << true
                               << QList<int>{127} << L << true << 0 << QStringList() << 2 << key << false << "";
    // An HTTP failure here goes OFFLINE but, unlike get_user, leaves the account actualized.
    QTest::newRow("url 500") << "get_upload_url" << QByteArray(R"("http500")") << true << false << true
                             << QList<int>{0, 127} << O << true << 0 << QStringList() << 2 << key << false << "";

    // get_short_url: outside any pass, so a failure asks for a retry (127).
    QTest::newRow("link ok") << "get_short_url" << QByteArray() << true << false << false << QList<int>{} << L
                             << false << 1 << QStringList() << 2 << key << false << "[UP]: gotShareURL:  <received>";
    QTest::newRow("link ERROR") << "get_short_url" << xml("<result>ERROR</result>") << true << false << false
                                << QList<int>{127} << L << false << 0 << QStringList() << 2 << key << false
                                << "[UP]: gotShareURL:  <none>";
    QTest::newRow("link 500") << "get_short_url" << QByteArray(R"("http500")") << true << false << false
                              << QList<int>{127} << O << false << 0 << QStringList() << 2 << key << false << "";

    // delete_file: two queued deletions, of files 11 and 12.
    QTest::newRow("delete ok") << "delete_file" << QByteArray() << true << false << false << QList<int>{0} << L
                               << false << 0 << QStringList{"OK||11", "OK||12"} << 0 << key << false
                               << R"([UP]: serviceRemoveFile  id: 12 , name: "f12.mp4")";
    // force 1 removes the first queued deletion despite the ERROR, then the run stops with 127,
    // leaving one.
    QTest::newRow("delete forced") << "delete_file"
                                   << xml("<result>ERROR</result><message>gone</message><force>1</force>") << true
                                   << false << false << QList<int>{127} << L << false << 0
                                   << QStringList{"ERROR|gone|11"} << 1 << key << false << "";
    // force 0 reports the ERROR but keeps both queued deletions.
    QTest::newRow("delete force 0") << "delete_file" << xml("<result>ERROR</result><force>0</force>") << true
                                    << false << false << QList<int>{127} << L << false << 0
                                    << QStringList{"ERROR||11"} << 2 << key << false << "";
    // An empty result sends no removal signal and keeps the queue; the empty result is logged.
    QTest::newRow("delete empty result") << "delete_file" << xml("<result></result>") << true << false << false
                                         << QList<int>{127} << L << false << 0 << QStringList() << 2 << key << false
                                         << R"([UP]: delete_file:  "")";
    QTest::newRow("delete 500") << "delete_file" << QByteArray(R"("http500")") << true << false << false
                                << QList<int>{127} << O << false << 0 << QStringList() << 2 << key << false << "";
    // A stalled deletion that times out gives 127, not the 0 a stalled get_user gives.
    QTest::newRow("delete stalled") << "delete_file" << QByteArray(R"("stall")") << true << true << false
                                    << QList<int>{127} << O << false << 0 << QStringList() << 2 << key << false
                                    << "[UP]: serviceTimeout";
}

void TstUploadQueueService::answers()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, control);
    QFETCH(bool, signedIn);
    QFETCH(bool, expire);
    QFETCH(bool, actualizedBefore);
    QFETCH(QList<int>, codes);
    QFETCH(int, tab);
    QFETCH(bool, actualized);
    QFETCH(int, links);
    QFETCH(QStringList, removes);
    QFETCH(int, queueLeft);
    QFETCH(QString, blocked);
    QFETCH(bool, urlHeld);
    QFETCH(QString, logLine);

    // Two files wait for upload (5 is the lowest); two deletions are queued.
    for (int id : {7, 5})
        exec("INSERT INTO files (file_id, file_name, file_pseudoname, file_uploaded, file_toupload, file_uploadkey) "
             "VALUES (?, ?, ?, 'false', 'true', ?)",
             {id, QString("f%1.mp4").arg(id), QString("name %1").arg(id), QString("KEY-%1").arg(id)});
    for (int id : {11, 12})
        exec("INSERT INTO deletion_queue (file_id, file_name, file_pseudoname, file_uploadkey) VALUES (?, ?, ?, ?)",
             {id, QString("f%1.mp4").arg(id), QString("name %1").arg(id), QString("KEY-%1").arg(id)});
    // The control is nested under the action's name, e.g. get_user with "http500" sends
    // {"get_user": "http500"}; an empty control leaves the service's default answer.
    if (!control.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument mode = QJsonDocument::fromJson("{\"" + action.toLatin1() + "\": " + control + "}", &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        m_server.setControl(mode.object());
    }

    LogCapture log;
    // Sign-in can show tabs of its own; clearing them afterwards leaves only the tabs that come
    // from the request.
    m_queue->setUserCredentials("alice", signedIn ? kToken : QString(), kSalt);
    // The waiting files are not on disk; during a recording the pass passes
    // them by without asking the user about them.
    m_queue->isRecording = true;
    m_host->tabs.clear();
    // Seeded on the host directly; the get_upload_url rows start actualized so that the rows which
    // clear the flag can be told apart.
    m_host->actualized = actualizedBefore;
    startRequest(action);
    // Waits until the service holds the request, then cuts the service timer to 100 ms so the
    // time-out fires without waiting the full interval.
    if (expire) {
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 1, 20000);
        m_queue->serviceTimer->start(100);
    }
    // First waits for enough signals, then for the reply to be cleared; settle then gives late
    // emissions a chance, so the exact comparisons below catch extra codes.
    QTRY_COMPARE_WITH_TIMEOUT(m_codes.size() + m_links.size() >= codes.size() + links, true, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_queue->serviceReply, 20000);
    settle();

    QCOMPARE(m_codes, codes);
    QVERIFY(!m_host->tabs.isEmpty());
    QCOMPARE(m_host->tabs.last(), tab);
    QCOMPARE(m_host->actualized, actualized);
    QCOMPARE(m_links.size(), links);
    if (links)
        QCOMPARE(m_links.first(), (QPair<QString, uint>("https://share.test/s/5", 5)));
    QCOMPARE(m_removes, removes);
    QCOMPARE(scalar("SELECT COUNT(*) FROM deletion_queue"), QString::number(queueLeft));
    // scalar returns the column as text, e.g. "KEY-5", or "__BLOCKED" in the one row that blocks
    // the file.
    QCOMPARE(scalar("SELECT file_uploadkey FROM files WHERE file_id = 5"), blocked);
    QCOMPARE(scalar("SELECT file_uploadkey FROM files WHERE file_id = 7"), QStringLiteral("KEY-7"));
    QCOMPARE(!m_queue->serviceUploadURL.isEmpty(), urlHeld);
    if (urlHeld)
        QCOMPARE(m_queue->serviceUploadURL, QStringLiteral("https://%1/upload").arg(m_server.hostSetting()));
    if (action == "get_user") {
        // The controller hears every account answer, an unreadable one as an
        // empty map; an abandoned request has no answer.
        QCOMPARE(m_host->infos.size(), expire ? 0 : 1);
        if (!expire) {
            QCOMPARE(m_host->infos.first().first, QStringLiteral("get_user"));
            // The reported map is empty exactly when the answer was unreadable, which in these
            // rows is when the tab ends OFFLINE.
            QCOMPARE(m_host->infos.first().second.isEmpty(), tab == UploadQueue::OFFLINE);
        }
    } else {
        QVERIFY(m_host->infos.isEmpty());
    }
    // The share link never touches is_running, so it stays 0 as set up; for the other actions the
    // pass stays 1 only while no code was emitted, e.g. "url ok" ends with {0} and 0.
    QCOMPARE(m_queue->is_running, action == "get_short_url" ? 0 : (codes.isEmpty() ? 1 : 0));
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine), qPrintable(log.linesStartingWith("[UP]").join('\n')));
    verifyNoSecrets(log);
}

void TstUploadQueueService::requestItems_data()
{
    // The query keys each action must send, in their order.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("keys");
    // The two account actions send eight keys; the two file actions send eleven, the file's data
    // instead of version.
    const QStringList account{"a", "machine_id", "user_token", "user_rand", "user_hash", "version", "bits", "os"};
    const QStringList file{"a",         "file_id",   "file_name", "file_pseudoname", "machine_id", "user_token",
                           "user_rand", "user_hash", "upload_key", "bits",           "os"};
    QTest::newRow("get_user") << "get_user" << account;
    QTest::newRow("get_upload_url") << "get_upload_url" << account;
    QTest::newRow("get_short_url") << "get_short_url" << file;
    QTest::newRow("delete_file") << "delete_file" << file;
}

void TstUploadQueueService::requestItems()
{
    QFETCH(QString, action);
    QFETCH(QStringList, keys);

    // File 5 is in both tables, so the share link and the deletion each have a file to name.
    exec("INSERT INTO files (file_id, file_name, file_pseudoname, file_uploaded, file_toupload, file_uploadkey) "
         "VALUES (5, 'f5.mp4', 'name 5', 'true', 'true', 'KEY-5')");
    exec("INSERT INTO deletion_queue (file_id, file_name, file_pseudoname, file_uploadkey) "
         "VALUES (5, 'f5.mp4', 'name 5', 'KEY-5')");
    m_queue->setUserCredentials("alice", kToken, kSalt);
    startRequest(action);
    // Waits for the reply to be finished and for some outcome, so the server has recorded the
    // request.
    QTRY_VERIFY_WITH_TIMEOUT(!m_queue->serviceReply && (!m_codes.isEmpty() || !m_links.isEmpty()), 20000);

    const QList<CloudServerProcess::Request> requests = m_server.requests();
    QVERIFY(!requests.isEmpty());
    const CloudServerProcess::Request &r = requests.first();
    // Compared as lists, so both missing keys and a changed order fail.
    QCOMPARE(r.keys(), keys);
    QCOMPARE(r.value("a"), action);
    QCOMPARE(r.header("User-Agent"), QStringLiteral("KWB Uploader/5.0.31"));
    QCOMPARE(r.header("Accept-Encoding"), QStringLiteral("identity"));
    QCOMPARE(r.value("machine_id"), kMachineId);
    QCOMPARE(r.value("user_token"), kToken);
    QCOMPARE(r.value("user_rand"), m_queue->user_rand);
    // The service-side hash is rebuilt from the rand the service received, so the sent rand and
    // hash match each other and not just the queue's fields.
    QCOMPARE(r.value("user_hash"), sha1Hex(r.value("user_rand") + kSalt + kMachineId));
    // bits is "64" when the CPU architecture name contains "64", otherwise "32"; os is expected as
    // "win" here.
    QCOMPARE(r.value("bits"), QSysInfo::currentCpuArchitecture().contains("64") ? QString("64") : QString("32"));
    QCOMPARE(r.value("os"), QStringLiteral("win"));
    if (keys.contains("version"))
        QCOMPARE(r.value("version"), QStringLiteral("5.0.31"));
    if (keys.contains("file_id")) {
        QCOMPARE(r.value("file_id"), QStringLiteral("5"));
        QCOMPARE(r.value("file_name"), QStringLiteral("f5.mp4"));
        QCOMPARE(r.value("file_pseudoname"), QStringLiteral("name 5"));
        QCOMPARE(r.value("upload_key"), QStringLiteral("KEY-5"));
        // Every value is percent-encoded: the space is never a raw '+' or ' '.
        QVERIFY(r.rawQuery.contains("file_pseudoname=name%205"));
    }
    // The machine id's braces travel encoded.
    QVERIFY(r.rawQuery.contains("machine_id=%7B0a1b2c3d-1111-4222-8333-44445555abcd%7D"));
}

void TstUploadQueueService::displayNameRoundTrip()
{
    // Bound values keep the file name and the display name out of the SQL text; the upload key
    // holds a literal '+'.
    exec("INSERT INTO files (file_id, file_name, file_pseudoname, file_uploaded, file_toupload, file_uploadkey) "
         "VALUES (5, ?, ?, 'true', 'true', 'KEY+5')",
         {QStringLiteral("01.02.2026_10.00.00_REC.mp4"), kPseudo});
    m_queue->setUserCredentials("alice", kToken, kSalt);
    m_queue->serviceGetShareLink(5);
    QTRY_COMPARE_WITH_TIMEOUT(m_links.size(), 1, 20000);

    const CloudServerProcess::Request r = m_server.requests().first();
    // Decoded on the service side, the display name is byte for byte the original, and the '+' in
    // the key did not turn into a space.
    QCOMPARE(r.value("file_pseudoname"), kPseudo);
    QCOMPARE(r.value("upload_key"), QStringLiteral("KEY+5"));
    // rawItems holds each value as it was on the wire, before any decoding.
    for (const auto &item : r.rawItems) {
        // Nothing in a raw value that a form decoder or the query syntax would
        // read differently.
        QVERIFY2(!item.second.contains(QRegularExpression("[+&=# ]|[^\\x21-\\x7e]")), qPrintable(item.second));
    }
    // Each non-ASCII character is sent as its UTF-8 bytes in percent form, and '%' itself as %25,
    // so "%41" stays literal text.
    QVERIFY(r.rawQuery.contains("file_pseudoname=a%2Bb%20%26%20c%23d%20%3D%20%C3%A9%20%E6%97%A5%E6%9C%AC%20%2541"));
}

void TstUploadQueueService::shareLinkOnItsOwnChannel_data()
{
    // Which of the two requests the service holds until release-1.
    QTest::addColumn<QString>("held");
    QTest::newRow("link while get_user waits") << "get_user";
    QTest::newRow("get_user while link waits") << "get_short_url";
}

// Holds one request at the service, answers the other one meanwhile, then releases the first. Each
// must land on its own signal, and the share link must not disturb the pass or serviceAction of
// get_user.
void TstUploadQueueService::shareLinkOnItsOwnChannel()
{
    QFETCH(QString, held);
    exec("INSERT INTO files (file_id, file_name, file_pseudoname, file_uploaded, file_toupload, file_uploadkey) "
         "VALUES (5, 'f5.mp4', 'name 5', 'true', 'true', 'KEY-5')");
    // The hold applies only to the named action; the other answers normally.
    m_server.setControl({{held, QJsonObject{{"hold", "release-1"}}}});
    m_queue->setUserCredentials("alice", kToken, kSalt);

    // The held request goes first; the other one is answered while it waits.
    auto send = [this](const QString &action) {
        if (action == "get_user") {
            m_queue->is_running = 1;
            m_queue->serviceGetUser();
        } else {
            m_queue->serviceGetShareLink(5);
        }
    };
    const QString other = held == "get_user" ? "get_short_url" : "get_user";
    send(held);
    // The held request must be at the service before the other is sent, so the two overlap.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 1, 20000);
    send(other);
    if (other == "get_user") {
        // The get_user answer comes through while the link waits, with no link emitted.
        QTRY_COMPARE_WITH_TIMEOUT(m_codes, QList<int>{128}, 20000);
        QVERIFY(m_links.isEmpty());
    } else {
        // The link comes through while get_user waits, and leaves the pass's state (codes, infos,
        // is_running) untouched.
        QTRY_COMPARE_WITH_TIMEOUT(m_links.size(), 1, 20000);
        QVERIFY(m_codes.isEmpty());
        QVERIFY(m_host->infos.isEmpty());
        QCOMPARE(m_queue->is_running, 1);
    }
    m_server.release("release-1");
    // After the release, both outcomes are present, each exactly once.
    QTRY_VERIFY_WITH_TIMEOUT(m_links.size() == 1 && m_codes == QList<int>{128}, 20000);
    settle();

    QCOMPARE(m_codes, QList<int>{128});
    QCOMPARE(m_links, (QList<QPair<QString, uint>>{{"https://share.test/s/5", 5}}));
    QCOMPARE(m_host->infos.size(), 1);
    QCOMPARE(m_host->infos.first().second.value("name"), QStringLiteral("alice"));
    // The link request did not overwrite the action of the pending pass.
    QCOMPARE(m_queue->serviceAction, QStringLiteral("get_user"));
    QCOMPARE(m_queue->is_running, 0);
    QCOMPARE(m_host->tabs.last(), int(UploadQueue::LOGIN));
}

void TstUploadQueueService::abandonedAnswerIsNeverRead()
{
    // get_user is held until released; it times out, then the answer comes
    // while the next request waits: it must not be read as that one.
    m_server.setControl({{"get_user", QJsonObject{{"hold", "release-1"}}},
                         {"get_upload_url", QJsonObject{{"hold", "release-2"}}}});
    m_queue->setUserCredentials("alice", kToken, kSalt);
    m_queue->is_running = 1;
    m_queue->serviceGetUser();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 1, 20000);
    // The shortened timer makes get_user time out; it reports only 0.
    m_queue->serviceTimer->start(100);
    QTRY_COMPARE_WITH_TIMEOUT(m_codes, QList<int>{0}, 20000);

    // A new pass asks for the upload address while the old get_user answer is still held.
    m_queue->is_running = 1;
    m_queue->serviceGetUploadServer();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 2, 20000);
    // The stale get_user answer now arrives; the codes stay {0}, the host hears no account info,
    // and the pending upload-address reply is still in place.
    m_server.release("release-1");
    settle();
    QCOMPARE(m_codes, QList<int>{0});
    QVERIFY(m_host->infos.isEmpty());
    QVERIFY(m_queue->serviceReply);

    // The upload address goes on with the upload; nothing waits (1).
    m_server.release("release-2");
    // Only one code is added after the 0, and the held address is the one from the answer.
    QTRY_COMPARE_WITH_TIMEOUT(m_codes, (QList<int>{0, 1}), 20000);
    QVERIFY(m_host->infos.isEmpty());
    QCOMPARE(m_queue->serviceUploadURL, QStringLiteral("https://%1/upload").arg(m_server.hostSetting()));
}

void TstUploadQueueService::stalledShareLinkTimesOut()
{
    exec("INSERT INTO files (file_id, file_name, file_pseudoname, file_uploaded, file_toupload, file_uploadkey) "
         "VALUES (5, 'f5.mp4', 'name 5', 'true', 'true', 'KEY-5')");
    // The link is held, so only its time-out can end it.
    m_server.setControl({{"get_short_url", QJsonObject{{"hold", "release-1"}}}});
    m_queue->setUserCredentials("alice", kToken, kSalt);
    // A pass is under way; the link's time-out is none of its business.
    m_queue->is_running = 1;

    LogCapture log;
    m_queue->serviceGetShareLink(5);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 1, 20000);
    // The link runs on its own timer at the full service time-out; the service timer stays idle.
    QVERIFY(m_queue->shareTimer->isActive());
    QCOMPARE(m_queue->shareTimer->interval(), UploadQueue::kServiceTimeoutMs);
    QVERIFY(!m_queue->serviceTimer->isActive());
    // Tabs already shown are set aside, so only those caused by the time-out are checked.
    const int tabsBefore = m_host->tabs.size();

    // Cut short as the controller does when the user asks to retry.
    m_queue->shareTimer->start(100);
    // The time-out logs serviceTimeout, aborts the reply, and that abort shows up as a
    // TimeoutError.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[UP]: serviceTimeout")), 10000);
    QVERIFY(log.contains(QStringLiteral("[UP]: this request been aborted!")));
    QVERIFY(!log.linesStartingWith(QStringLiteral("[UP]: serviceSlotError QNetworkReply::TimeoutError")).isEmpty());
    QVERIFY(!m_queue->shareTimer->isActive());
    // Exactly one tab change follows: OFFLINE.
    QCOMPARE(m_host->tabs.mid(tabsBefore), QList<int>{int(UploadQueue::OFFLINE)});
    // The time-out of a link emits no code and leaves the pass running.
    QVERIFY(m_codes.isEmpty());
    QCOMPARE(m_queue->is_running, 1);

    // The answer that comes after the time-out is never read as a link.
    m_server.release("release-1");
    // Half a second gives the late answer time to arrive before checking that it was ignored.
    QTest::qWait(500);
    settle();
    QVERIFY(m_links.isEmpty());
    QVERIFY(m_codes.isEmpty());

    // The next link asked for has its full time again, and arrives.
    m_server.setControl({});
    m_queue->serviceGetShareLink(5);
    // The timer is back at the full interval, not the 100 ms used above.
    QCOMPARE(m_queue->shareTimer->interval(), UploadQueue::kServiceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_links, (QList<QPair<QString, uint>>{{"https://share.test/s/5", 5}}), 20000);
    // The timer is stopped once the link has arrived.
    QVERIFY(!m_queue->shareTimer->isActive());
    verifyNoSecrets(log);
}

void TstUploadQueueService::untrustedServerIsRefused()
{
    // A server whose CA this process does not trust.
    CloudServerProcess stranger;
    QVERIFY(stranger.start({kToken + ":" + kSalt + ":alice"}));
    // The queue reads cloud_host when it builds the request, so this redirects the next request.
    m_settings.values.insert("cloud_host", stranger.hostSetting());

    LogCapture log;
    m_queue->setUserCredentials("alice", kToken, kSalt);
    m_queue->is_running = 1;
    m_queue->serviceGetUser();
    // Waits for the first code, then settles so that any second report would show.
    QTRY_VERIFY_WITH_TIMEOUT(!m_codes.isEmpty(), 20000);
    settle();

    // Refused once: no second report from the refused reply, no time-out later.
    QCOMPARE(m_codes, QList<int>{0});
    // Neither the timer nor the reply remains to produce a later time-out.
    QVERIFY(!m_queue->serviceTimer->isActive());
    QVERIFY(!m_queue->serviceReply);
    QCOMPARE(m_host->tabs.last(), int(UploadQueue::OFFLINE));
    QVERIFY(!log.linesStartingWith("[UP]: serviceSlotSslErrors").isEmpty());
    QVERIFY(m_host->infos.isEmpty());
    // The request never reached the server.
    QVERIFY(stranger.requests().isEmpty());
    verifyNoSecrets(log);
}

void TstUploadQueueService::hostileAnswers_data()
{
    // Per row: the get_user control, the codes expected, the start of a line the log must hold, a
    // cap on "[UP]" lines, and whether the answer counts as readable.
    QTest::addColumn<QByteArray>("control"); // the mode of get_user, JSON
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("logLine");  // a line the log must hold (its start)
    QTest::addColumn<int>("maxLines");     // at most this many "[UP]" lines
    QTest::addColumn<bool>("readable");

    // Each is read (or refused) at once; beyond the limits the answer is
    // unreadable like malformed XML, or the request is aborted.
    QTest::newRow("nested 100000 levels") << QByteArray(R"({"mode": "deep", "depth": 100000})")
                                          << QList<int>{128, 127}
                                          << "[UP]: answer is not XML: nested deeper than 32 levels" << 30 << false;
    QTest::newRow("100000 elements") << QByteArray(R"({"mode": "many", "count": 100000})") << QList<int>{128, 127}
                                     << "[UP]: answer is not XML: more than 4096 elements" << 30 << false;
    // 2000 fields stay below the element limit and are read; the log holds only a few of them plus
    // one line counting the rest, within 60 lines.
    QTest::newRow("2000 fields: a few logged") << QByteArray(R"({"mode": "many", "count": 2000})")
                                               << QList<int>{128} << "[UP]: 1969 more answer fields not logged"
                                               << 60 << true;
    // An announced length over the cap aborts the request, so 0 comes first, then the
    // unreadable-answer pair.
    QTest::newRow("4 MB with its length") << QByteArray(R"({"mode": "huge", "bytes": 4194304})")
                                          << QList<int>{0, 128, 127}
                                          << "[UP]: \"get_user\" answer larger than 1048576 bytes, request aborted"
                                          << 30 << false;
    // One byte over the cap is already too much.
    QTest::newRow("a bit over the cap") << QByteArray(R"({"mode": "huge", "bytes": 1048577})")
                                        << QList<int>{0, 128, 127}
                                        << "[UP]: \"get_user\" answer larger than 1048576 bytes, request aborted"
                                        << 30 << false;
    // Just under the cap, the answer is read; its long message is logged only as "...".
    QTest::newRow("just under the cap") << QByteArray(R"({"mode": "huge", "bytes": 1048000})")
                                        << QList<int>{128} << "[UP]: \"message\" ..." << 30 << true;
    // With no length and no end, the cap is applied while reading.
    QTest::newRow("no length, no end") << QByteArray(R"("unbounded")") << QList<int>{0, 128, 127}
                                       << "[UP]: \"get_user\" answer larger than 1048576 bytes, request aborted"
                                       << 30 << false;
}

void TstUploadQueueService::hostileAnswers()
{
    QFETCH(QByteArray, control);
    QFETCH(QList<int>, codes);
    QFETCH(QString, logLine);
    QFETCH(int, maxLines);
    QFETCH(bool, readable);

    // The control is nested under get_user, as answers() does it.
    m_server.setControl(QJsonDocument::fromJson("{\"get_user\": " + control + "}").object());
    m_queue->setUserCredentials("alice", kToken, kSalt);
    LogCapture log;
    m_queue->is_running = 1;
    m_queue->serviceGetUser();
    // The reply must be gone as well, so a late abort cannot add codes after the checks.
    QTRY_VERIFY_WITH_TIMEOUT(m_codes.size() >= codes.size() && !m_queue->serviceReply, 20000);
    settle();

    QCOMPARE(m_codes, codes);
    QCOMPARE(m_host->tabs.last(), readable ? int(UploadQueue::LOGIN) : int(UploadQueue::OFFLINE));
    QCOMPARE(m_host->infos.size(), 1);
    // An unreadable answer still reaches the host, as an empty map.
    QCOMPARE(m_host->infos.first().second.isEmpty(), !readable);
    QVERIFY2(!log.linesStartingWith(logLine).isEmpty(), qPrintable(log.linesStartingWith("[UP]").join('\n').left(4000)));
    const QStringList lines = log.linesStartingWith("[UP]");
    // The line cap and the 4 KiB limit per line show that a hostile answer cannot flood the log.
    QVERIFY2(lines.size() <= maxLines, qPrintable(QString::number(lines.size())));
    for (const QString &line : lines)
        QVERIFY2(line.size() < 4 * 1024, qPrintable(line.left(200)));
    // The endless answer was cut off early: the server sent not much more
    // than the cap (what the network buffers held) of its 256 MB.
    QFile sent(m_server.path("sent.txt"));
    if (sent.open(QIODevice::ReadOnly))
        QVERIFY2(sent.readAll().toLongLong() < 64 << 20, "the client read on");
    verifyNoSecrets(log);
}

void TstUploadQueueService::echoedAddressStaysOutOfTheLog_data()
{
    QTest::addColumn<QString>("action");
    // HTTP status the echoing service answers with, for each action.
    QTest::addColumn<int>("status");
    QTest::newRow("get_user 500") << "get_user" << 500;
    QTest::newRow("get_user 404") << "get_user" << 404;
    QTest::newRow("get_short_url 500") << "get_short_url" << 500;
    QTest::newRow("delete_file 403") << "delete_file" << 403;
}

void TstUploadQueueService::echoedAddressStaysOutOfTheLog()
{
    QFETCH(QString, action);
    QFETCH(int, status);
    // Rows in both tables, so each action has a file to name.
    exec("INSERT INTO files (file_id, file_name, file_pseudoname, file_uploaded, file_toupload, file_uploadkey) "
         "VALUES (5, 'f5.mp4', 'name 5', 'true', 'true', 'KEY-5')");
    exec("INSERT INTO deletion_queue (file_id, file_name, file_pseudoname, file_uploadkey) "
         "VALUES (5, 'f5.mp4', 'name 5', 'KEY-5')");
    // In echo mode the service returns the given status and echoes the request address in an
    // X-Request-Url header.
    m_server.setControl({{action, QJsonObject{{"mode", "echo"}, {"status", status}}}});
    LogCapture log;
    m_queue->setUserCredentials("alice", kToken, kSalt);
    startRequest(action);
    QTRY_VERIFY_WITH_TIMEOUT(!m_codes.isEmpty() && !m_queue->serviceReply, 20000);
    settle();

    // The headers are logged, without the address they echo.
    const QStringList headers = log.linesStartingWith("[UP]: Headers:");
    // Exactly one header line is logged; it names X-Request-Url but holds no "a=", so no part of
    // the query appears.
    QCOMPARE(headers.size(), 1);
    QVERIFY2(headers.first().contains("X-Request-Url") && headers.first().contains("a=") == false,
             qPrintable(headers.first()));
    // The body is logged as well.
    QVERIFY(!log.linesStartingWith("[UP]: Content:").isEmpty());
    verifyNoSecrets(log);
}

void TstUploadQueueService::repeatedComplaintsStop()
{
    // Every answer has the wrong root, giving 128 then 127, two codes per request.
    m_server.setControl({{"get_user", "wrongroot"}});
    m_queue->setUserCredentials("alice", kToken, kSalt);
    LogCapture log;
    for (int i = 1; i <= 6; ++i) {
        m_queue->is_running = 1;
        m_queue->serviceGetUser();
        // After round i there are exactly 2 × i codes, e.g. 12 after the sixth.
        QTRY_VERIFY_WITH_TIMEOUT(m_codes.size() == 2 * i && !m_queue->serviceReply, 20000);
    }
    // Six identical complaints give only three log lines and one notice that later repeats are not
    // logged.
    QCOMPARE(log.linesStartingWith("[UP]: answer root is not response").size(), 3);
    QCOMPARE(log.linesStartingWith("[UP]: the same complaint is not logged again").size(), 1);

    // A readable answer in between makes the next complaint worth a line again.
    m_server.setControl({});
    m_queue->is_running = 1;
    m_queue->serviceGetUser();
    // A readable answer adds just 128, so 12 + 1 = 13.
    QTRY_VERIFY_WITH_TIMEOUT(m_codes.size() == 13 && !m_queue->serviceReply, 20000);
    m_server.setControl({{"get_user", "wrongroot"}});
    m_queue->is_running = 1;
    m_queue->serviceGetUser();
    // The complaint that follows adds 128 and 127, giving 15, and is logged again, making four.
    QTRY_VERIFY_WITH_TIMEOUT(m_codes.size() == 15 && !m_queue->serviceReply, 20000);
    QCOMPARE(log.linesStartingWith("[UP]: answer root is not response").size(), 4);
}

void TstUploadQueueService::crashEventsCarryTheUser()
{
    // Sentry keeps its database in this temporary directory; the test reads events back from its
    // events folder.
    QTemporaryDir db;
    QVERIFY(db.isValid());
    sentry_options_t *options = sentry_options_new();
    sentry_options_set_database_path(options, db.path().toUtf8().constData());
    QCOMPARE(sentry_init(options), 0);
    // Sentry is closed on every way out of the test, including a failed comparison that returns
    // early.
    auto close = qScopeGuard([] { sentry_close(); });
    const QString events = db.filePath("events");

    // The user of the next crash event, read back from its file (the only one).
    auto capturedUser = [&events](const char *text) {
        for (const QString &name : QDir(events).entryList({"*.json"}, QDir::Files))
            QFile::remove(events + QLatin1Char('/') + name);
        const sentry_uuid_t id = sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_ERROR, "t", text));
        const QStringList files = QDir(events).entryList({"*.json"}, QDir::Files);
        QFile file(events + QLatin1Char('/') + files.value(0));
        if (sentry_uuid_is_nil(&id) || files.size() != 1 || !file.open(QIODevice::ReadOnly))
            return QPair<QJsonObject, QByteArray>();
        const QByteArray raw = file.readAll();
        return QPair<QJsonObject, QByteArray>(QJsonDocument::fromJson(raw).object().value("user").toObject(), raw);
    };

    m_queue->setUserCredentials("alice", kToken, kSalt);
    auto [user, raw] = capturedUser("signed in");
    // The user id is the machine id, the name is the account's, and the machine id is carried
    // again under its own key.
    QCOMPARE(user, (QJsonObject{{"id", kMachineId}, {"username", "alice"}, {"machine_id", kMachineId}}));
    // The raw file is searched for each secret, so none may appear anywhere in the event, not only
    // in the user object.
    for (const QString &secret : {kToken, kSalt, m_queue->user_rand, m_queue->user_hash})
        QVERIFY2(!raw.contains(secret.toUtf8()), qPrintable(secret));

    // Signed in again as someone else: only the new name.
    m_queue->setUserCredentials("bob", kToken, kSalt);
    std::tie(user, raw) = capturedUser("switched");
    // A second sign-in replaces the name.
    QCOMPARE(user.value("username").toString(), QStringLiteral("bob"));

    // Signed out: the account's name is gone from later events.
    m_queue->setUserCredentials(QString(), QString(), QString());
    std::tie(user, raw) = capturedUser("signed out");
    // After signing out with empty values, the name is empty while both id fields keep the machine
    // id.
    QCOMPARE(user, (QJsonObject{{"id", kMachineId}, {"username", ""}, {"machine_id", kMachineId}}));
    // Neither earlier name is left anywhere in the event.
    QVERIFY(!raw.contains("bob") && !raw.contains("alice"));
}

QTEST_MAIN(TstUploadQueueService)
#include "tst_uploadqueue_service.moc"
