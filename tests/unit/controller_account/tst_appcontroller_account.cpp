// The controller's account concern: account answers from the local cloud
// service applied to the stored account and handed back to the upload queue,
// signing out, the account pages, when the next upload pass comes, and no
// credential in any log line.
#include "controller/appcontroller.h"

#include "buildconfig.h"
#include "core/database.h"
#include "core/settingsmanager.h"
#include "core/systemprobes.h"
#include "gallery/apicalls.h"
#include "tests/fixtures/logcapture.h"
#include "tests/unit/upload/cloudserverprocess.h"
#include "ui/uicontroller.h"
#include "upload/uploadqueue.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {
// Password and salt stored for the account. verifyNoSecrets fails a case if either one appears in
// a captured log line.
const QString kPassword = QStringLiteral("pw-SECRET-7f3a");
const QString kSalt = QStringLiteral("salt-SECRET-91c2");
const QString kName = QStringLiteral("alice");
// Stored as hwid. The user_hash the service receives is the SHA-1 of the queue's user_rand, the
// salt and this id, as accountAnswerFromService checks.
const QString kMachineId = QStringLiteral("{7d1e2f30-aaaa-4bbb-8ccc-0123456789ab}");
// Web host setting that the expected account page addresses in accountPages are built on.
const QString kWebHost = QStringLiteral("accounts.test:8443");

// Hex-encoded SHA-1 of the UTF-8 bytes, in the same form the tests expect for user_hash.
QString sha1Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// A service answer exactly as given, status 200.
QByteArray exactAnswer(const QByteArray &items)
{
    // Wraps raw item markup as the body of a JSON reply with status 200, which becomes the
    // service's get_user control. The items go in unescaped, so they must not contain a double
    // quote, or the JSON built from them will not parse.
    return QByteArray(R"({"status": 200, "body": "<response>)") + items + R"(</response>"})";
}

using Answer = QMap<QString, QString>;

// The quality a first sign-in is expected to store: 4K when check4KSupport passes on this machine,
// HD otherwise. The reason text is ignored.
int expected4KQuality()
{
    QString reason;
    return check4KSupport(reason) ? Common::RECORDING_QUALITY_4K : Common::RECORDING_QUALITY_HD;
}
} // namespace

// Every case runs against a real local cloud service process and a freshly built AppController.
// Settings, data and file paths are redirected into a temporary profile.
class TestAppControllerAccount : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void accountAnswerFromService_data();
    void accountAnswerFromService();
    void signOutRules_data();
    void signOutRules();
    void accountDefaults_data();
    void accountDefaults();
    void answerLogLine_data();
    void answerLogLine();
    void logOutWritesInOrder();
    void rearmAfterPass_data();
    void rearmAfterPass();
    void activateUploader_data();
    void activateUploader();
    void schedulingEntryPoints_data();
    void schedulingEntryPoints();
    void uploadFileDoneOrder_data();
    void uploadFileDoneOrder();
    void accountPages_data();
    void accountPages();
    void pendingRequestGivesUpSoon_data();
    void pendingRequestGivesUpSoon();
    void removeFileNotice_data();
    void removeFileNotice();

private:
    SettingsManager *settings() const { return SettingsManager::instance(); }
    // The settings of a stored account that is not yet confirmed.
    void resetSettings();
    // Writes that reach the settings store while the spy lives.
    static QStringList writes(const QSignalSpy &spy);
    void verifyNoSecrets(const LogCapture &log) const;

    // Temporary directory holding the settings store, the data and files paths, and the catalogue.
    // It is removed together with the test object.
    QTemporaryDir m_profile;
    // The local service the queue talks to. Each case can drive its recorded requests, its control
    // answers and any held replies.
    CloudServerProcess m_server;
    // Rebuilt in init and destroyed in cleanup, so each data row gets a new controller.
    std::unique_ptr<AppController> m_controller;
    // The process-wide upload queue. It outlives each controller, so cleanup resets its running
    // flag and timers by hand.
    UploadQueue *m_queue = nullptr;
};

// The organisation name, application name and settings paths are set before the first QSettings
// object is built, so every store opens inside the profile. The server is started before its host
// setting is read.
void TestAppControllerAccount::initTestCase()
{
    QVERIFY(m_profile.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setApplicationName(QStringLiteral("vellaro"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_profile.filePath("cfg"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_profile.filePath("cfg"));
    // The service is seeded with a single account entry: password, salt and name joined by colons.
    QVERIFY(m_server.start({kPassword + ":" + kSalt + ":" + kName}));
    m_server.trust();
    {
        // Scoped so the QSettings object is destroyed, and its values written out, before the
        // settings manager is used.
        QSettings store;
        store.setValue(QStringLiteral("hwid"), kMachineId);
        store.setValue(QStringLiteral("cloud_host"), m_server.hostSetting());
        store.setValue(QStringLiteral("web_host"), kWebHost);
    }
    settings()->writeSetting(QStringLiteral("settings_path"), m_profile.filePath("data"));
    settings()->writeSetting(QStringLiteral("files_path"), m_profile.filePath("files"));
}

// Every flag is written false and both quality values zero, so each row starts from a stored but
// unconfirmed account under the old name.
void TestAppControllerAccount::resetSettings()
{
    SettingsManager *s = settings();
    s->writeSetting(QStringLiteral("login"), QStringLiteral("old-name"));
    s->writeSetting(QStringLiteral("password"), kPassword);
    s->writeSetting(QStringLiteral("salt"), kSalt);
    for (const char *key : {"is_authenticated_user", "auto_upload", "instant_share_disabled_manually",
                            "mouse_highlight_disabled_manually", "mouse_highlight", "isVideoQualityNeverSet"})
        s->writeSetting(QLatin1String(key), false);
    s->writeSetting(QStringLiteral("recording_quality"), 0);
    s->writeSetting(QStringLiteral("recording_quality_last_received"), 0);
}

// Runs before every data row: the server is reset and the settings return to the unconfirmed
// account before a new controller is built.
void TestAppControllerAccount::init()
{
    m_server.reset();
    resetSettings();

    // The controller as runTasks leaves it, without the recorder and the
    // windows: the process-wide queue with the controller as its owner, the
    // web bridge, the UI controller and the queue's four signals.
    m_controller = std::make_unique<AppController>();
    AppController &c = *m_controller;
    m_queue = UploadQueue::instance();
    // The controller's destructor lets the queue go instead of deleting it, as
    // destructionLetsTheQueueGo checks, so the same instance serves the next row.
    m_queue->setParent(&c);
    m_queue->init(settings(), settings());
    // A running flag left over from an earlier row would make activateUploader report a pass
    // already active, so the flag and the current file id are zeroed.
    m_queue->is_running = 0;
    m_queue->currentFileId = 0;
    c.uploader = m_queue;
    // The bridge whose activateUploader signal schedulingEntryPoints emits.
    c.apiCalls = new ApiCalls(settings(), settings(), &c, m_queue);
    c.uiController.reset(new UIController(&c, nullptr));
    // Single-shot, so the tick fires once and each case can see which path armed it again and with
    // which interval.
    c.tickTimer->setSingleShot(true);
    // Without these connections, signals the tests emit on the queue would never reach the
    // controller slots under test.
    connect(m_queue, &UploadQueue::uploadFinished, &c, &AppController::uploadFinished);
    connect(m_queue, &UploadQueue::uploadFileDone, &c, &AppController::uploadFileDone);
    connect(m_queue, &UploadQueue::gotRemoveFileCall, &c, &AppController::gotRemoveFileCall);
    connect(m_queue, &UploadQueue::showAuthMessage, &c, qOverload<QString, QString>(&AppController::showAuthMessage));
    // The queue starts with the credentials the settings hold for the unconfirmed account.
    m_queue->setUserCredentials(settings()->readSettingStr(QStringLiteral("login")), kPassword, kSalt);
}

void TestAppControllerAccount::cleanup()
{
    // The controller goes first. The queue outlives it and is then set idle with both timers
    // stopped, so no request from this row fires during the next.
    m_controller.reset();
    m_queue->is_running = 0;
    m_queue->serviceTimer->stop();
    m_queue->uploadTimer->stop();
}

// Turns each settingChanged emission into key=value, keeping the order of writes. A false bool
// shows as false, and an empty string leaves nothing after the equals sign, as in login=.
QStringList TestAppControllerAccount::writes(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString() + "=" + args.at(1).toString();
    return out;
}

// Collects the password, the salt and whatever rand and hash the queue holds right now; the first
// log line that contains any of them is reported in the failure.
void TestAppControllerAccount::verifyNoSecrets(const LogCapture &log) const
{
    QStringList secrets{kPassword, kSalt};
    if (!m_queue->user_rand.isEmpty())
        secrets << m_queue->user_rand;
    if (!m_queue->user_hash.isEmpty())
        secrets << m_queue->user_hash;
    const QString line = log.firstLineHolding(secrets);
    QVERIFY2(line.isEmpty(), qPrintable("credential in the log: " + line));
}

// ---------------------------------------------------------------------------

void TestAppControllerAccount::accountAnswerFromService_data()
{
    // Each row drives one real get_user exchange with the service. codes lists the uploadFinished
    // values in order, and nextTick is the tick interval afterwards.
    QTest::addColumn<QString>("storedLogin");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("control"); // the get_user mode, JSON; empty: the account's own answer
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<bool>("credentialsPassedAgain");
    QTest::addColumn<bool>("signedOut");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("actualized");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("nextTick");
    QTest::addColumn<int>("loginState");

    // Short names for the three login states the rows expect.
    const int L = UIController::LOGIN, N = UIController::NOLOGIN, O = UIController::OFFLINE;
    const QString rows = QStringLiteral("Row A\nRow B");
    // The service's own answer for the seeded account replaces the stored old name with the
    // service's name. The credentials are therefore passed to the queue again, which gives it a
    // new rand.
    QTest::newRow("new name") << "old-name" << kPassword << QByteArray() << kName << true << true << false << rows
                              << true << QList<int>{128} << 500 << L;
    // With the service's name already stored, nothing is passed again and user_rand is kept.
    QTest::newRow("same name") << kName << kPassword << QByteArray() << kName << true << false << false << rows
                               << true << QList<int>{128} << 500 << L;
    // An unknown token gets an ERROR that does not sign out. The old name and salt remain and the
    // account stays unconfirmed, but the message reaches the interface and the user still counts
    // as actualized.
    QTest::newRow("unknown token") << "old-name" << "pw-unknown" << QByteArray() << "old-name" << false << false
                                   << false << "Unknown user" << true << QList<int>{128} << 500 << L;
    // A lower-case invalid-token message signs out: the name, password and salt are cleared and
    // the login state drops to NOLOGIN.
    QTest::newRow("invalid token, lower case")
        << "old-name" << kPassword << exactAnswer("<result>ERROR</result><message>invalid token!</message>") << ""
        << false << false << true << "invalid token!" << false << QList<int>{128} << 500 << N;
    // A deleted status together with ERROR also signs out, and the message is still shown.
    QTest::newRow("deleted account")
        << "old-name" << kPassword
        << exactAnswer("<result>ERROR</result><status>deleted</status><message>Account removed</message>") << ""
        << false << false << true << "Account removed" << false << QList<int>{128} << 500 << N;
    // A reply that is not the expected markup leaves everything stored and clears the message. The
    // pass ends with 128 and then 127; the 127 turns manual upload on, moves the next tick to 5000
    // ms and sets the interface to OFFLINE.
    QTest::newRow("unreadable answer") << "old-name" << kPassword << QByteArray(R"("nonxml")") << "old-name"
                                       << false << false << false << "" << false << QList<int>{128, 127} << 5000
                                       << O;
}

// reloadUploader hands the stored name to the queue, and the tick it arms is stopped so that only
// the service call drives the pass. serviceGetUser is then called directly with is_running set, as
// during a pass, and the case waits up to 20 s for uploadFinished.
void TestAppControllerAccount::accountAnswerFromService()
{
    QFETCH(QString, storedLogin);
    QFETCH(QString, password);
    QFETCH(QByteArray, control);
    QFETCH(QString, login);
    QFETCH(bool, authenticated);
    QFETCH(bool, credentialsPassedAgain);
    QFETCH(bool, signedOut);
    QFETCH(QString, message);
    QFETCH(bool, actualized);
    QFETCH(QList<int>, codes);
    QFETCH(int, nextTick);
    QFETCH(int, loginState);

    AppController &c = *m_controller;
    // Without a control, the service answers from the seeded account.
    if (!control.isEmpty())
        m_server.setControl(QJsonDocument::fromJson("{\"get_user\": " + control + "}").object());
    settings()->writeSetting(QStringLiteral("login"), storedLogin);
    settings()->writeSetting(QStringLiteral("password"), password);
    // Setting a message beforehand shows that every row overwrites it, with an empty string when
    // the reply carries no message.
    c.uiController->setXmlMessage(QStringLiteral("an earlier message"));

    LogCapture log;
    c.reloadUploader();
    QCOMPARE(m_queue->userId, storedLogin);
    QVERIFY(!c.userActualized);
    c.tickTimer->stop();
    const QString randBefore = m_queue->user_rand;

    QSignalSpy passes(m_queue, &UploadQueue::uploadFinished);
    // The account request is made to run as part of a pass, whose end is signalled by
    // uploadFinished.
    m_queue->is_running = 1;
    m_queue->serviceGetUser();
    QVERIFY(passes.wait(20000));

    // The service saw the stored credentials.
    const QList<CloudServerProcess::Request> requests = m_server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value("user_token"), password);
    // The hash sent is built from the rand the queue held before the answer, together with the
    // salt and the machine id.
    QCOMPARE(requests.first().value("user_hash"), sha1Hex(randBefore + kSalt + kMachineId));

    QCOMPARE(settings()->readSettingStr(QStringLiteral("login")), login);
    QCOMPARE(settings()->readSettingBool(QStringLiteral("is_authenticated_user")), authenticated);
    QCOMPARE(c.uiController->xmlMessage, message);
    QCOMPARE(c.userActualized, actualized);
    QCOMPARE(int(c.uiController->loginState), loginState);

    // A new name goes back to the queue with the stored password and salt.
    QCOMPARE(m_queue->user_rand != randBefore, credentialsPassedAgain);
    // Signing out clears the stored password and salt and the queue's name and token. Otherwise
    // the queue holds the resulting name, and its hash matches whatever rand it now has.
    if (signedOut) {
        QCOMPARE(settings()->readSettingStr(QStringLiteral("password")), QString());
        QCOMPARE(settings()->readSettingStr(QStringLiteral("salt")), QString());
        QCOMPARE(m_queue->userId, QString());
        QCOMPARE(m_queue->user_token, QString());
    } else {
        QCOMPARE(settings()->readSettingStr(QStringLiteral("salt")), kSalt);
        QCOMPARE(m_queue->userId, login);
        QCOMPARE(m_queue->user_token, password);
        QCOMPARE(m_queue->user_hash, sha1Hex(m_queue->user_rand + kSalt + kMachineId));
    }

    // Every code uploadFinished carried, in the order emitted.
    QList<int> seen;
    for (const QList<QVariant> &args : passes)
        seen << args.at(0).toInt();
    QCOMPARE(seen, codes);
    // After every row's answer the single-shot tick is armed again: 500 ms when the pass ended
    // with 128 alone, 5000 ms when a 127 followed.
    QVERIFY(c.tickTimer->isActive());
    QCOMPARE(c.tickTimer->interval(), nextTick);
    QCOMPARE(c.manualUpload, codes.contains(127));
    verifyNoSecrets(log);
}

// Signing out needs result ERROR together with either status deleted or a message that matches the
// invalid-token text as a whole, ignoring case. The request type does not matter.
void TestAppControllerAccount::signOutRules_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("signedOut");

    const QString user = QStringLiteral("get_user");
    QTest::newRow("deleted") << user << Answer{{"result", "ERROR"}, {"status", "deleted"}} << true;
    QTest::newRow("invalid token, mixed case") << user << Answer{{"result", "ERROR"}, {"message", "Invalid Token!"}}
                                               << true;
    QTest::newRow("invalid token, another request")
        << "get_upload_url" << Answer{{"result", "ERROR"}, {"message", "INVALID TOKEN!"}} << true;
    // The invalid-token message without ERROR is not enough, and neither is extra text after it.
    QTest::newRow("invalid token with OK") << user << Answer{{"result", "OK"}, {"message", "INVALID TOKEN!"}}
                                           << false;
    QTest::newRow("deleted, but not ERROR") << user << Answer{{"result", "FAIL"}, {"status", "deleted"}} << false;
    QTest::newRow("other ERROR") << user << Answer{{"result", "ERROR"}, {"message", "Unknown user"}} << false;
    QTest::newRow("invalid token with more") << user
                                             << Answer{{"result", "ERROR"}, {"message", "Invalid token! Again"}}
                                             << false;
}

// setUserInfo2 is called directly, with no service involved. Sign-out shows as an empty stored
// password and salt and an empty queue token.
void TestAppControllerAccount::signOutRules()
{
    QFETCH(QString, type);
    QFETCH(Answer, answer);
    QFETCH(bool, signedOut);

    QMap<QString, QVariant> extra;
    m_controller->setUserInfo2(answer, extra, type);
    QCOMPARE(settings()->readSettingStr(QStringLiteral("password")).isEmpty(), signedOut);
    QCOMPARE(settings()->readSettingStr(QStringLiteral("salt")).isEmpty(), signedOut);
    QCOMPARE(m_queue->user_token.isEmpty(), signedOut);
}

// Rows pin down the exact settings writes, in order, that an answer causes.
void TestAppControllerAccount::accountDefaults_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("shareOffByUser");
    QTest::addColumn<bool>("highlightOffByUser");
    QTest::addColumn<int>("lastReceived");
    QTest::addColumn<bool>("neverSet");
    QTest::addColumn<QStringList>("expectedWrites");

    const QString user = QStringLiteral("get_user");
    // The 4K-or-HD quality this machine would get, as text for the key=value form.
    const QString q = QString::number(expected4KQuality());
    // A first OK answer on a fresh profile: authenticated, automatic upload and highlight on,
    // quality marked as never set, last received quality 2, and the quality itself.
    const QStringList firstSignIn{"is_authenticated_user=true", "auto_upload=true", "mouse_highlight=true",
                                  "isVideoQualityNeverSet=true", "recording_quality_last_received=2",
                                  "recording_quality=" + q};
    QTest::newRow("first sign-in") << user << "OK" << false << false << 0 << false << firstSignIn;
    // A user who switched automatic upload off keeps it off: only that write drops out.
    QTest::newRow("automatic upload switched off by the user")
        << user << "OK" << true << false << 0 << false
        << QStringList{"is_authenticated_user=true", "mouse_highlight=true", "isVideoQualityNeverSet=true",
                       "recording_quality_last_received=2", "recording_quality=" + q};
    // With highlight switched off by the user, the last received quality already 2 and the quality
    // still marked never set, only the quality is written again, with no last-received or
    // never-set write.
    QTest::newRow("highlight switched off by the user")
        << user << "OK" << false << true << 2 << true
        << QStringList{"is_authenticated_user=true", "auto_upload=true", "recording_quality=" + q};
    // With quality 2 already received and the quality no longer marked never set, the user's
    // choice stays and only authentication is written.
    QTest::newRow("quality chosen by the user") << user << "OK" << true << true << 2 << false
                                                << QStringList{"is_authenticated_user=true"};
    // An ERROR result writes nothing but the authentication flag, set to false.
    QTest::newRow("refused answer") << user << "ERROR" << false << false << 0 << false
                                    << QStringList{"is_authenticated_user=false"};
    // An answer to another request type changes no setting at all.
    QTest::newRow("answer to another request") << "get_upload_url" << "OK" << false << false << 0 << false
                                               << QStringList{};
}

// Each row writes its starting values first, then spies only on the writes setUserInfo2 makes.
void TestAppControllerAccount::accountDefaults()
{
    QFETCH(QString, type);
    QFETCH(QString, result);
    QFETCH(bool, shareOffByUser);
    QFETCH(bool, highlightOffByUser);
    QFETCH(int, lastReceived);
    QFETCH(bool, neverSet);
    QFETCH(QStringList, expectedWrites);

    settings()->writeSetting(QStringLiteral("instant_share_disabled_manually"), shareOffByUser);
    settings()->writeSetting(QStringLiteral("mouse_highlight_disabled_manually"), highlightOffByUser);
    settings()->writeSetting(QStringLiteral("recording_quality_last_received"), lastReceived);
    settings()->writeSetting(QStringLiteral("isVideoQualityNeverSet"), neverSet);
    settings()->writeSetting(QStringLiteral("recording_quality"), 0);

    QSignalSpy spy(settings(), &SettingsManager::settingChanged);
    // The name matches the stored login, which is why no login write appears among the expected
    // ones.
    Answer answer{{"result", result}, {"name", "old-name"}};
    QMap<QString, QVariant> extra;
    m_controller->setUserInfo2(answer, extra, type);
    QCOMPARE(writes(spy), expectedWrites);
}

// The log line shows the status in quotes, or <UNDEFINED> when it is absent, and the message in
// quotes up to 32 characters. From 33 characters on, the message becomes three dots.
void TestAppControllerAccount::answerLogLine_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("line");

    const QString m32(32, QLatin1Char('m'));
    const QString m33(33, QLatin1Char('m'));
    QTest::newRow("32 characters in full")
        << Answer{{"result", "OK"}, {"status", "pro"}, {"message", m32}}
        << "[AC]: setUserInfo2  status: \"pro\" , message: \"" + m32 + "\"";
    QTest::newRow("33 characters elided") << Answer{{"result", "OK"}, {"status", "pro"}, {"message", m33}}
                                          << "[AC]: setUserInfo2  status: \"pro\" , message: ...";
    QTest::newRow("no status") << Answer{{"result", "ERROR"}, {"message", "Unknown user"}}
                               << "[AC]: setUserInfo2  status: <UNDEFINED> , message: \"Unknown user\"";
    QTest::newRow("no message") << Answer{{"result", "OK"}, {"status", "free"}}
                                << "[AC]: setUserInfo2  status: \"free\" , message: \"\"";
}

void TestAppControllerAccount::answerLogLine()
{
    QFETCH(Answer, answer);
    QFETCH(QString, line);

    // The earlier message lets the no-message row show it replaced by the empty string that
    // QMap::value returns for a missing key.
    m_controller->uiController->setXmlMessage(QStringLiteral("an earlier message"));
    LogCapture log;
    QMap<QString, QVariant> extra;
    m_controller->setUserInfo2(answer, extra, QStringLiteral("get_user"));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]: setUserInfo2")), QStringList{line});
    // The interface gets the whole message, or loses the earlier one.
    QCOMPARE(m_controller->uiController->xmlMessage, answer.value("message"));
}

// Starts signed in and confirmed, then checks every write logOut makes, in order. Clearing writes
// store an empty string, and the quality returns to 0 with never-set true. The queue, the
// actualized flag and the login state are reset too.
void TestAppControllerAccount::logOutWritesInOrder()
{
    AppController &c = *m_controller;
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), true);
    c.uiController->setLoginState(UIController::LOGIN);
    c.userActualized = true;

    QSignalSpy spy(settings(), &SettingsManager::settingChanged);
    LogCapture log;
    c.logOut();
    QCOMPARE(writes(spy), (QStringList{"login=", "password=", "salt=", "is_authenticated_user=false",
                                       "instant_share_disabled_manually=false",
                                       "mouse_highlight_disabled_manually=false", "auto_upload=false",
                                       "mouse_highlight=false", "recording_quality=0",
                                       "isVideoQualityNeverSet=true"}));
    // logOut's first controller line is the bare method name, with no credential after it.
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")).value(0), QStringLiteral("[AC]: logOut"));
    QCOMPARE(m_queue->userId, QString());
    QCOMPARE(m_queue->user_token, QString());
    QCOMPARE(m_queue->user_hash, QString());
    QVERIFY(!c.userActualized);
    QCOMPARE(c.uiController->loginState, UIController::NOLOGIN);
    verifyNoSecrets(log);

    // The salt is cleared when the updater says so, and never shown.
    settings()->writeSetting(QStringLiteral("salt"), kSalt);
    log.clear();
    // saltUpdated clears the stored salt and logs a single bare line.
    c.saltUpdated();
    QCOMPARE(settings()->readSettingStr(QStringLiteral("salt")), QString());
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")), QStringList{"[AC]: saltUpdated"});
    verifyNoSecrets(log);
}

// How uploadFinished codes re-arm the tick: 128, the account applied, asks for 500 ms, and the
// other codes shown ask for 5000 ms. Only 127 keeps manual upload on, and success is logged only
// when a file id is current.
void TestAppControllerAccount::rearmAfterPass_data()
{
    QTest::addColumn<int>("ret");
    QTest::addColumn<uint>("currentFileId");
    QTest::addColumn<int>("nextTick");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QStringList>("lines");

    // Code 0 logs nothing.
    QTest::newRow("nothing to do") << 0 << 0u << 5000 << false << QStringList{};
    QTest::newRow("file uploaded") << 1 << 7u << 5000 << false
                                   << QStringList{"[AC]: uploadFinished  SUCCESS!"};
    QTest::newRow("success without a file") << 1 << 0u << 5000 << false << QStringList{};
    QTest::newRow("retry later") << 127 << 0u << 5000 << true
                                 << QStringList{"[AC]: uploadFinished  re-try later..."};
    QTest::newRow("account applied") << 128 << 0u << 500 << false << QStringList{};
    // Any other code, negative ones included, is logged as an error with its value.
    QTest::newRow("error code") << 3 << 0u << 5000 << false << QStringList{"[AC]: uploadFinished  ERROR:  3"};
    QTest::newRow("negative error code") << -1 << 0u << 5000 << false
                                         << QStringList{"[AC]: uploadFinished  ERROR:  -1"};
}

// manualUpload starts true, so each row shows whether its code clears it.
void TestAppControllerAccount::rearmAfterPass()
{
    QFETCH(int, ret);
    QFETCH(uint, currentFileId);
    QFETCH(int, nextTick);
    QFETCH(bool, manual);
    QFETCH(QStringList, lines);

    AppController &c = *m_controller;
    c.manualUpload = true;
    m_queue->currentFileId = currentFileId;
    LogCapture log;
    // The signal is emitted on the queue from the test's own thread, so the controller's slot runs
    // before emit returns.
    emit m_queue->uploadFinished(ret);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")), lines);
    QVERIFY(c.tickTimer->isActive());
    QVERIFY(c.tickTimer->isSingleShot());
    QCOMPARE(c.tickTimer->interval(), nextTick);
    QCOMPARE(c.manualUpload, manual);
}

// activateUploader returns false only while a pass runs. It sets manual upload whenever automatic
// upload is off or the user is signed out, even during a pass.
void TestAppControllerAccount::activateUploader_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("autoUpload");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("manual");

    QTest::newRow("idle, automatic upload") << false << true << true << true << false;
    QTest::newRow("idle, automatic upload off") << false << false << true << true << true;
    QTest::newRow("idle, signed out") << false << true << false << true << true;
    QTest::newRow("pass running, automatic upload") << true << true << true << false << false;
    QTest::newRow("pass running, automatic upload off") << true << false << true << false << true;
}

// The tick is armed at 5000 ms beforehand, so the first log line reports it active with its id,
// and the interval afterwards shows whether it was brought forward.
void TestAppControllerAccount::activateUploader()
{
    QFETCH(bool, running);
    QFETCH(bool, autoUpload);
    QFETCH(bool, signedIn);
    QFETCH(bool, result);
    QFETCH(bool, manual);

    AppController &c = *m_controller;
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), signedIn);
    settings()->writeSetting(QStringLiteral("auto_upload"), autoUpload);
    // As after a pass: the next tick is some seconds away.
    c.tickTimer->start(5000);
    c.manualUpload = false;
    m_queue->is_running = running ? 1 : 0;
    // Read before the call, because the log line reports the id the timer has on entry.
    const int timerId = c.tickTimer->timerId();

    LogCapture log;
    QCOMPARE(c.activateUploader(), result);
    QStringList expected{QStringLiteral("[AC]: activateUploader uploader->is_running= %1 , tickTimer->isActive():= "
                                        "true , tickTimer->timerId() %2")
                             .arg(running ? 1 : 0)
                             .arg(timerId)};
    if (running)
        expected << QStringLiteral("[AC]: activateUploader  - is already active.");
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")), expected);
    QCOMPARE(c.manualUpload, manual);
    QVERIFY(c.tickTimer->isActive());
    // Brought forward when idle; a running pass re-arms it when it ends.
    QCOMPARE(c.tickTimer->interval(), running ? 5000 : 100);
}

// Each row names one entry point into scheduling. nextTick 100 means the tick was brought forward,
// and the first controller line identifies the path taken.
void TestAppControllerAccount::schedulingEntryPoints_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("actualizedAfter");
    QTest::addColumn<int>("nextTick"); // 0: the tick is left alone
    QTest::addColumn<QString>("firstLine");

    QTest::newRow("refresh account") << "refreshAccount" << false << false << 100 << "[AC]: refreshAccount";
    // With a pass running, refreshAccount returns false and leaves the tick alone, but it still
    // clears the actualized flag.
    QTest::newRow("refresh account, pass running") << "refreshAccount" << true << false << 0
                                                   << "[AC]: refreshAccount";
    QTest::newRow("reload uploader") << "reloadUploader" << false << false << 100 << "[AC]: reloadUploader";
    // deActualizeUser only clears the flag and arms no tick.
    QTest::newRow("deactualize") << "deActualizeUser" << false << false << 0 << "[AC]: deActualizeUser";
    // Changing auto_upload through the settings reaches the controller as toggleAutoUpload.
    // Switching it on brings the tick forward and switching it off does not; neither one touches
    // the actualized flag.
    QTest::newRow("automatic upload on") << "auto_upload=true" << false << true << 100
                                         << "[AC]: toggleAutoUpload ( true )";
    QTest::newRow("automatic upload off") << "auto_upload=false" << false << true << 0
                                          << "[AC]: toggleAutoUpload ( false )";
    // uploadVideo during a pass logs that the queue is still running and schedules nothing.
    QTest::newRow("upload now, pass running") << "uploadVideo" << true << true << 0
                                              << "[AC]: uploadVideo UploadQueue() still running...";
    // The bridge's signal lands in activateUploader. With the tick stopped, QTimer reports its id
    // as -1.
    QTest::newRow("bridge asks for a pass") << "bridge" << false << true << 100
                                            << "[AC]: activateUploader uploader->is_running= 0 , "
                                               "tickTimer->isActive():= false , tickTimer->timerId() -1";
}

void TestAppControllerAccount::schedulingEntryPoints()
{
    QFETCH(QString, action);
    QFETCH(bool, running);
    QFETCH(bool, actualizedAfter);
    QFETCH(int, nextTick);
    QFETCH(QString, firstLine);

    // Every row starts with the tick stopped and the user actualized, so any timer running
    // afterwards was started by the action.
    AppController &c = *m_controller;
    // The off row needs automatic upload on first, so that writing false is a real change.
    if (action == "auto_upload=false")
        settings()->writeSetting(QStringLiteral("auto_upload"), true);
    c.tickTimer->stop();
    c.userActualized = true;
    m_queue->is_running = running ? 1 : 0;

    LogCapture log;
    // refreshAccount returns whether it could schedule a pass, which here is the opposite of a
    // running pass.
    if (action == "refreshAccount")
        QCOMPARE(c.refreshAccount(), !running);
    else if (action == "reloadUploader")
        c.reloadUploader();
    else if (action == "deActualizeUser")
        c.deActualizeUser();
    else if (action.startsWith("auto_upload="))
        settings()->writeSetting(QStringLiteral("auto_upload"), action.endsWith("true"));
    else if (action == "uploadVideo")
        c.uploadVideo();
    else if (action == "bridge")
        emit c.apiCalls->activateUploader();

    QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")).value(0), firstLine);
    QCOMPARE(c.userActualized, actualizedAfter);
    QCOMPARE(c.tickTimer->isActive(), nextTick != 0);
    if (nextTick != 0)
        QCOMPARE(c.tickTimer->interval(), nextTick);
    verifyNoSecrets(log);
}

// After a file is uploaded the controller logs, announces the id to the interface twice and to the
// player, and only then asks the bridge for the upload URL, unless sharing was turned off for this
// upload.
void TestAppControllerAccount::uploadFileDoneOrder_data()
{
    QTest::addColumn<bool>("noShare");
    QTest::addColumn<QStringList>("events");

    const QStringList announced{"[AC]: uploadFileDone 42", "test: uploadedFileId 42", "test: updateGallery 42",
                                "test: playerFileUploaded 42"};
    QTest::newRow("share link asked for") << false << (announced + QStringList{"[ApiCalls]: invokeGetUploadUrl"});
    QTest::newRow("saved without sharing") << true << announced;
}

// Whichever row runs, noShareAfterUpload, userActualized and manualUpload all end up cleared.
void TestAppControllerAccount::uploadFileDoneOrder()
{
    QFETCH(bool, noShare);
    QFETCH(QStringList, events);

    AppController &c = *m_controller;
    c.noShareAfterUpload = noShare;
    c.userActualized = true;
    c.manualUpload = true;
    // Each listener writes a line, so the log holds the order of events.
    connect(c.uiController.data(), &UIController::uploadedFileId, this,
            [](uint id) { qDebug() << "test: uploadedFileId" << id; });
    connect(c.uiController.data(), &UIController::updateGallery, this,
            [](uint id) { qDebug() << "test: updateGallery" << id; });
    connect(&c, &AppController::playerFileUploaded, this, [](uint id) { qDebug() << "test: playerFileUploaded" << id; });

    LogCapture log;
    emit m_queue->uploadFileDone(42);
    // The log is read up to the bridge's first line; anything after it comes from the bridge and
    // is not compared.
    QStringList seen;
    for (const QString &line : log.lines()) {
        // What the bridge does with the request is its own business.
        if (line.startsWith("[ApiCalls]: invokeGetUploadUrl")) {
            seen << QStringLiteral("[ApiCalls]: invokeGetUploadUrl");
            break;
        }
        if (line.startsWith("[AC]:") || line.startsWith("test:"))
            seen << line;
    }
    QCOMPARE(seen, events);
    QVERIFY(!c.noShareAfterUpload);
    QVERIFY(!c.userActualized);
    QVERIFY(!c.manualUpload);
}

// Every way to an account page goes through showAuthMessage, preceded by a WEB separator line. The
// sign-in and sign-up pages clear cookies; the queue's page does not.
void TestAppControllerAccount::accountPages_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("url"); // empty: no page opens
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("callLine");

    const QString signIn = "https://" + kWebHost + "/panel/#signIn";
    const QString signUp = "https://" + kWebHost + "/panel/#signUp";
    // Builds the exact showAuthMessage log line for an address, a title and the cookie flag.
    auto line = [](const QString &url, const QString &title, bool clear) {
        return QStringLiteral("[AC]: showAuthMessage uri: \"%1\" title: \"%2\" clear_cookies: %3")
            .arg(url, title, clear ? "true" : "false");
    };
    QTest::newRow("log in") << "logIn" << false << signIn << "Log-In" << line(signIn, "Log-In", true);
    QTest::newRow("sign up") << "signUp" << false << signUp << "Sign-Up" << line(signUp, "Sign-Up", true);
    // The unauthorised warning opens the sign-up page even when the user counts as signed in.
    QTest::newRow("unauthorised warning") << "showUnauthWarn" << true << signUp << "Sign-Up"
                                          << line(signUp, "Sign-Up", true);
    QTest::newRow("queue's page") << "queuePage" << true << "https://" + kWebHost + "/panel/#x" << "Account"
                                  << line("https://" + kWebHost + "/panel/#x", "Account", false);
    // An empty address is logged as given. When the user is signed out, the sign-up page opens
    // instead; when signed in, nothing opens.
    QTest::newRow("no address, signed out") << "emptyUri" << false << signUp << "Sign-Up" << line("", "T", false);
    QTest::newRow("no address, signed in") << "emptyUri" << true << "" << "" << line("", "T", false);
    // Sharing from the player while signed out leads to the sign-up page, with cookies cleared.
    QTest::newRow("share in player, signed out") << "sharePlayer" << false << signUp << "Sign-Up"
                                                 << line(signUp, "Sign-Up", true);
}

void TestAppControllerAccount::accountPages()
{
    QFETCH(QString, action);
    QFETCH(bool, signedIn);
    QFETCH(QString, url);
    QFETCH(QString, title);
    QFETCH(QString, callLine);

    AppController &c = *m_controller;
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), signedIn);
    QSignalSpy pages(c.uiController.data(), &UIController::showCredentialsDialog);
    LogCapture log;
    if (action == "logIn")
        c.logIn();
    else if (action == "signUp")
        c.signUp();
    else if (action == "showUnauthWarn")
        c.showUnauthWarn();
    else if (action == "queuePage")
        emit m_queue->showAuthMessage("https://" + kWebHost + "/panel/#x", "Account");
    else if (action == "emptyUri")
        c.showAuthMessage(QString(), QStringLiteral("T"));
    else if (action == "sharePlayer")
        c.shareVideoPlayerClicked(9);

    const QStringList lines = log.linesStartingWith(QStringLiteral("[AC]:"));
    const int call = lines.indexOf(callLine);
    // The separator must come before the call line, so the call's index has to be greater than
    // zero.
    QVERIFY2(call > 0, qPrintable(lines.join('\n')));
    QCOMPARE(lines.at(call - 1), QStringLiteral("[AC]: ----------------WEB---------------------"));
    if (url.isEmpty()) {
        QCOMPARE(pages.size(), 0);
    } else {
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().at(0).toString(), url);
        QCOMPARE(pages.first().at(1).toString(), title);
    }
}

// Covers both the account request and the share-link request. refreshOffline and a return to
// Online cut short a request that is waiting on the service; Disconnected leaves it waiting.
void TestAppControllerAccount::pendingRequestGivesUpSoon_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("givesUp");
    QTest::addColumn<QStringList>("lines");

    const QStringList online{"[AC]: reachabilityChanged reachability: Online",
                             "[AC]: reachabilityChanged Stopping uploader queued requests"};
    for (const char *request : {"get_user", "get_short_url"}) {
        const QString r = QString::fromLatin1(request);
        QTest::addRow("%s, refresh offline", request) << r << "refreshOffline" << true << QStringList{"[AC]: refreshOffline"};
        QTest::addRow("%s, back online", request) << r << "Online" << true << online;
        QTest::addRow("%s, disconnected", request) << r << "Disconnected" << false
                                            << QStringList{"[AC]: reachabilityChanged reachability: Disconnected"};
    }
}

// The server holds the reply under a release key, so the request stays pending while the
// controller acts. A giving-up action shortens the pending timer to 100 ms; the timeout then logs
// serviceTimeout and sets the interface to OFFLINE. A new request gets kServiceTimeoutMs again,
// and releasing the hold lets the outstanding request complete.
void TestAppControllerAccount::pendingRequestGivesUpSoon()
{
    QFETCH(QString, request);
    QFETCH(QString, action);
    QFETCH(bool, givesUp);
    QFETCH(QStringList, lines);

    AppController &c = *m_controller;
    const bool shareLink = request == "get_short_url";
    // The account request belongs to a pass; the share link, asked for by
    // the gallery, has a request slot and a timer of its own.
    QTimer *pending = shareLink ? m_queue->shareTimer : m_queue->serviceTimer;
    // The other request's timer must stay stopped throughout.
    QTimer *idle = shareLink ? m_queue->serviceTimer : m_queue->shareTimer;
    auto send = [&] {
        if (shareLink) {
            m_queue->serviceGetShareLink(7);
        } else {
            // The account request only goes out as part of a running pass.
            m_queue->is_running = 1;
            m_queue->serviceGetUser();
        }
    };
    // The share link looks its file up in the catalogue (each controller
    // closes it when it goes).
    if (shareLink) {
        QVERIFY(QDir().mkpath(m_profile.filePath(QStringLiteral("catalogue"))));
        QVERIFY(openCatalogue(m_profile.filePath(QStringLiteral("catalogue"))));
    }
    // Holds the reply to this request type until release is called with the same key.
    m_server.setControl(QJsonObject{{request, QJsonObject{{"hold", "release-1"}}}});
    QSignalSpy passes(m_queue, &UploadQueue::uploadFinished);
    send();
    QVERIFY(pending->isActive());
    QVERIFY(!idle->isActive());
    QVERIFY(!m_queue->uploadTimer->isActive());

    LogCapture log;
    if (action == "refreshOffline")
        c.refreshOffline();
    else
        c.reachabilityChanged(action == "Online" ? QNetworkInformation::Reachability::Online
                                                 : QNetworkInformation::Reachability::Disconnected);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AC]:")), lines);
    // Timers that were not running stay so.
    QVERIFY(!m_queue->uploadTimer->isActive());
    QVERIFY(!idle->isActive());

    if (givesUp) {
        QCOMPARE(pending->interval(), 100);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[UP]: serviceTimeout")), 10000);
        QCOMPARE(c.uiController->loginState, UIController::OFFLINE);
        if (shareLink) {
            // A timed-out share-link request ends no pass, while a timed-out account request ends
            // its pass with code 0.
            QVERIFY(passes.isEmpty());
        } else {
            QTRY_COMPARE(passes.size(), 1);
            QCOMPARE(passes.first().at(0).toInt(), 0);
        }
        // The next request has its full time again.
        passes.clear();
        // The second request must start with the full timeout, not the shortened 100 ms.
        send();
    }
    // For the Disconnected rows this is still the first request, waiting with its full time.
    QCOMPARE(pending->interval(), UploadQueue::kServiceTimeoutMs);
    QVERIFY(pending->isActive());
    m_server.release(QStringLiteral("release-1"));
    if (shareLink) {
        // This time the answer is read.
        QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith(QStringLiteral("[UP]: gotShareURL:")).isEmpty(), 20000);
        QVERIFY(!pending->isActive());
    } else {
        QVERIFY(passes.wait(20000));
        // The released account reply is applied, and the pass ends with 128.
        QCOMPARE(passes.last().at(0).toInt(), 128);
    }
}

// The notice text is the result, a CR LF, then the message with <, >, & and double quotes turned
// into entities. An empty message leaves only the result and the line break.
void TestAppControllerAccount::removeFileNotice_data()
{
    QTest::addColumn<QString>("ret");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << "ERROR" << "File not found" << "ERROR\r\nFile not found";
    QTest::newRow("markup from the service")
        << "ERROR" << "<img src=x onerror=alert(1)> & \"q\"" << "ERROR\r\n&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;";
    QTest::newRow("no message") << "DENIED" << "" << "DENIED\r\n";
}

void TestAppControllerAccount::removeFileNotice()
{
    QFETCH(QString, ret);
    QFETCH(QString, msg);
    QFETCH(QString, text);
    QCOMPARE(AppController::removeFileNoticeText(ret, msg), text);
}

int main(int argc, char **argv)
{
    // The account pages live in web views; the default web profile needs this
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestAppControllerAccount test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appcontroller_account.moc"
