/*
 * Tests the updater's check for updates against a local HTTPS test server and an in-memory
 * settings store. One updater singleton is set up once in initTestCase. init() then resets the
 * server to serve a one-item feed for 5.0.32, clears the settings, the skipped version, the
 * proposal and any cached archive, and cleanup() waits for open replies before the next test. Each
 * test starts checks and judges them by three things: the codes of the UIElementLock signal
 * (collected with QSignalSpy), the lines LogCapture catches, and the requests the server reports.
 * Because init() and the tests use the singleton, initTestCase must succeed first.
 */
#include "buildconfig.h"
#include "core/hwidmanager.h"
#include "fakesettings.h"
#include "tests/fixtures/logcapture.h"
#include "updater/fvavailableupdate.h"
#include "updater/fvupdater.h"
#include "updateserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kLinks = QStringLiteral("<link>{base}/changelog</link>"
                                      "<sparkle:releaseNotesLink>{base}/notes</sparkle:releaseNotesLink>");

// Wraps items in an RSS channel that declares both attribute prefixes used by the enclosures. The
// channel carries its own <link>, which lets a row show that it never stands in for an item that
// has no link.
QString appcast(const QString &items)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<rss version=\"2.0\" xmlns:sparkle=\"urn:vellaro-test:s\" "
                          "xmlns:fervor=\"urn:vellaro-test:f\">\n"
                          "<channel><title>Vellaro</title><link>{base}/channel</link>%1</channel></rss>\n")
        .arg(items);
}

// The enclosure's download URL, hash and type are fixed; only the version, platform, signature and
// length attributes vary, passed in as raw text.
QString enclosure(const QString &attributes)
{
    return QStringLiteral("<enclosure url=\"{base}/files/update.zip\" %1 sha1hash=\"ab12\" "
                          "type=\"application/octet-stream\"/>")
        .arg(attributes);
}

// A complete item whose enclosure is for Q_OS_WIN64, has the same version as its title, and
// carries signature SIG-S and length 300512. These are the values feed() expects in a proposal
// built from it. The multi-argument QString::arg fills %1 to %4 in one pass, so a '%' inside a
// link or version is not reread as a placeholder.
QString item(const QString &version, const QString &links = kLinks, const QString &extra = QString())
{
    return QStringLiteral("<item><title>Version %1</title>%2<pubDate>Mon, 14 Dec 2026</pubDate>%3%4</item>")
        .arg(version, links, extra,
             enclosure(QStringLiteral("sparkle:version=\"%1\" fervor:platform=\"Q_OS_WIN64\" "
                                      "sparkle:dsaSignature=\"SIG-S\" length=\"300512\"")
                           .arg(version)));
}

// Both links, but only the given enclosure attributes, so a row can leave out version, platform,
// signature or length. With none given, feed() expects an empty signature and a length of 0.
QString itemWithEnclosure(const QString &attributes)
{
    return QStringLiteral("<item><title>T</title>%1%2</item>").arg(kLinks, enclosure(attributes));
}

// Takes the first argument of each recorded UIElementLock emission, in emission order, so a whole
// check can be compared as one list such as {1, 4}.
QList<int> codes(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

} // namespace

class TestFvUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs these slots in declaration order, each wrapped in init() and cleanup(). This
    // one also relies on initTestCase having made the first and only real initialisation.
    void secondInitKeepsTheFirstStore();
    void machineIdIsCached();
    void feedAddressFromSettings_data();
    void feedAddressFromSettings();
    void checkPreconditions_data();
    void checkPreconditions();
    void slotsWithoutProposal();
    void cachedArchive_data();
    void cachedArchive();
    void feed_data();
    void feed();
    void feedRequestQuery();
    void secretsStayOutOfTheLog();
    void skipPolicyRemembersTheVersion();
    void stalledFeedGivesUp();
    void hostileFeeds_data();
    void hostileFeeds();
    void trickledFeedEnds_data();
    void trickledFeedEnds();
    void untrustedServer();
    void secondCheckAbortsTheFirst();
    void removeOldVersionFiles();

private:
    // The process-wide updater created by FvUpdater::init in initTestCase; tests read and set its
    // members directly.
    FvUpdater *u() { return FvUpdater::instance(); }
    // Runs one check and returns its codes once the feed request has ended.
    QList<int> check(bool silent = true);
    // Polls every 20 ms for up to 500 rounds (about 10 s) until the server has logged at least
    // count requests; false on timeout.
    bool waitForRequests(int count);
    // Creates or truncates a file and writes data to it. It makes no folders, so callers create
    // parent directories first.
    void writeFile(const QString &path, const QByteArray &data);

    // Temporary home: configuration goes under config/ and the application folder under app/.
    QTemporaryDir m_home;
    FakeSettings m_settings;
    UpdateServer m_server;
    // Path of the cached update archive in the application folder; its metadata sits beside it
    // with ".metadata" added.
    QString m_archive;
};

void TestFvUpdater::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before the identity and before any QSettings use, so user-scope settings that follow
    // XDG_CONFIG_HOME are written under the temporary home, not the real one.
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    setUpdaterTestIdentity();
    QVERIFY(m_server.start());

    LogCapture log;
    FvUpdater::init(&m_settings, &m_settings);
    // The first init must log exactly one line; secondInitKeepsTheFirstStore checks the other
    // branch.
    QCOMPARE(log.lines(), QStringList{"[FvUpdater] Initialized successfully."});
    // The trailing '/' is needed because m_archive and the updater join file names to this path
    // with no separator.
    u()->applicationDirectory = m_home.filePath("app") + QLatin1Char('/');
    QVERIFY(QDir().mkpath(u()->applicationDirectory));
    m_archive = u()->applicationDirectory + QStringLiteral("update.zip");
}

void TestFvUpdater::init()
{
    // "reset" clears the server's state and request log. The feed offers 5.0.32, one step above
    // the 5.0.31 identity, so a default check proposes it and ends with 4.
    QVERIFY(m_server.control({{"reset", true}, {"mode", "feed"}, {"feed", appcast(item("5.0.32"))}}));
    // Clearing the values leaves FVNewVersionPolicy empty, which the rows of feed() show behaves
    // as remind later.
    m_settings.values.clear();
    m_settings.writes.clear();
    // feedRequestQuery shows these two values sent as the user and hash query parameters.
    // secretsStayOutOfTheLog checks that they never reach the log.
    m_settings.values.insert(QStringLiteral("login"), QStringLiteral("alice+bob@example.com"));
    m_settings.values.insert(QStringLiteral("password"), QStringLiteral("tok-SECRET 1&x"));
    // The skipped version lives in QSettings under the test identity, not in the fake store.
    // Removing it keeps one test's skip from hiding 5.0.32 in the next.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quillfen", "vellaro").remove("FVLatestSkippedVersion");
    // The updater keeps a proposal from the last check. Deleting it here makes feed()'s null check
    // show what the current check did.
    delete u()->proposedUpdate;
    u()->proposedUpdate = nullptr;
    // Tests such as checkPreconditions and cachedArchive clear the feed address, so every test
    // starts with it set again.
    u()->setFeedURL(m_server.feedUrl());
    // A leftover archive or metadata file would let CheckForUpdates install from cache instead of
    // fetching the feed.
    QFile::remove(m_archive);
    QFile::remove(m_archive + ".metadata");
}

void TestFvUpdater::cleanup()
{
    // A test may leave a feed or update request running. Waiting up to 15 s keeps its late signals
    // out of the next test's spy.
    QTRY_VERIFY_WITH_TIMEOUT(u()->feedReply == nullptr && u()->updateReply == nullptr, 15000);
    // Cleared so an install started by the last test cannot block or change the next check.
    u()->updateInProgress = false;
    QFile::remove(m_archive);
    QFile::remove(m_archive + ".metadata");
}

QList<int> TestFvUpdater::check(bool silent)
{
    // The spy must exist before CheckForUpdates, because the first code (1) is emitted inside that
    // call.
    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    u()->CheckForUpdates(silent);
    // Up to 15 s (1500 × 10 ms) for the feed reply to end.
    for (int i = 0; i < 1500 && u()->feedReply; ++i)
        QTest::qWait(10);
    // An install the check started tries the partial update first; wait
    // until that has handed over to the full download or ended.
    for (int i = 0; i < 1500 && u()->updateInProgress && !u()->updateReply; ++i)
        QTest::qWait(10);
    // Delivers signals still queued after the waits, so the spy holds the check's last code.
    QCoreApplication::processEvents();
    return codes(spy);
}

bool TestFvUpdater::waitForRequests(int count)
{
    // 500 rounds of 20 ms; the server's request list is fetched again on each round.
    for (int i = 0; i < 500; ++i) {
        if (m_server.requests().size() >= count)
            return true;
        QTest::qWait(20);
    }
    return false;
}

void TestFvUpdater::writeFile(const QString &path, const QByteArray &data)
{
    // No parent folders are created; the file closes when f leaves scope, flushing the data
    // written.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

void TestFvUpdater::secondInitKeepsTheFirstStore()
{
    // A second store that would skip updates. If init took it, the check below would end with -3,
    // not 4.
    FakeSettings other;
    other.values.insert(QStringLiteral("FVNewVersionPolicy"), QStringLiteral("skip"));
    LogCapture log;
    FvUpdater::init(&other, &other);
    QCOMPARE(log.lines(), QStringList{"[FvUpdater] Already initialized."});
    // Both pointers must still be the first store's, cast to the interface types the updater
    // holds.
    QCOMPARE(u()->settingsReader, static_cast<ISettingsReader *>(&m_settings));
    QCOMPARE(u()->settingsWriter, static_cast<ISettingsWriter *>(&m_settings));
    // The first store still decides the policy: remind later, not skip.
    QCOMPARE(check(), (QList<int>{1, 4}));
}

void TestFvUpdater::machineIdIsCached()
{
    // The updater's id must equal the hardware-id manager's and be valid by its rules.
    const QString id = u()->getMachineId();
    QCOMPARE(id, HwidManager::instance()->hwid());
    QVERIFY(HwidManager::isValidHwid(id));
    // Overwrites the stored hwid with a different value. getMachineId must still return the first
    // id, so the id is kept in memory and not read again from settings.
    QSettings("Quillfen", "vellaro").setValue("hwid", "{00000000-0000-0000-0000-000000000000}");
    QCOMPARE(u()->getMachineId(), id);
}

void TestFvUpdater::feedAddressFromSettings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("address");
    // The build's default host is spliced in by string-literal concatenation, so this row tracks
    // whatever buildconfig.h defines.
    const QString fallback = QStringLiteral("https://" VELLARO_DEFAULT_UPDATE_HOST "/download/check/Appcast.xml");
    QTest::newRow("build default") << "" << fallback;
    QTest::newRow("host") << "updates.test" << "https://updates.test/download/check/Appcast.xml";
    // Surrounding spaces are trimmed, and a host:port pair is accepted as is.
    QTest::newRow("host and port") << " 127.0.0.1:4443 " << "https://127.0.0.1:4443/download/check/Appcast.xml";
    // Anything beyond a host and an optional port (path, query, user part or scheme) falls back to
    // the default rather than being partly used.
    QTest::newRow("not a host: path") << "evil.test/x?" << fallback;
    QTest::newRow("not a host: user") << "me@evil.test" << fallback;
    QTest::newRow("not a host: scheme") << "http://evil.test" << fallback;
}

void TestFvUpdater::feedAddressFromSettings()
{
    QFETCH(QString, setting);
    QFETCH(QString, address);
    FakeSettings settings;
    settings.values.insert(QStringLiteral("update_host"), setting);
    LogCapture log;
    QCOMPARE(FvUpdater::feedAddress(&settings), address);
}

void TestFvUpdater::checkPreconditions_data()
{
    QTest::addColumn<bool>("withFeedUrl");
    QTest::addColumn<QString>("emptyMetadata");
    QTest::addColumn<QString>("message");
    // With no feed address the check fails before any metadata check, with its own message.
    QTest::newRow("no feed address") << false << ""
                                     << "[FW]: Please set feed URL via setFeedURL() before calling CheckForUpdates().";
    // (An empty application name reads back as the executable's name.)
    for (const char *field : {"organizationName", "organizationDomain", "applicationVersion"})
        QTest::newRow(field) << true << field << "[FW]: Application metadata (org, domain, name, version) must be set.";
}

void TestFvUpdater::checkPreconditions()
{
    QFETCH(bool, withFeedUrl);
    QFETCH(QString, emptyMetadata);
    QFETCH(QString, message);
    if (!withFeedUrl)
        u()->setFeedURL(QString());
    // The data column names a QCoreApplication property such as organizationName; empty means no
    // property is changed.
    const QByteArray property = emptyMetadata.toLatin1();
    const QString saved = QCoreApplication::instance()->property(property).toString();
    // Puts the property back even when a QCOMPARE below returns early, so later tests keep the
    // full identity.
    auto restore = qScopeGuard([&] {
        if (!property.isEmpty())
            QCoreApplication::instance()->setProperty(property, saved);
    });
    if (!property.isEmpty())
        QCoreApplication::instance()->setProperty(property, QString());

    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    LogCapture log;
    QVERIFY(!u()->CheckForUpdates(true));

    // A failed precondition still emits 1 first, then -1, and returns false.
    QCOMPARE(codes(spy), (QList<int>{1, -1}));
    QCOMPARE(log.lines(), (QStringList{"[FW]: CheckForUpdates", "[FW] CheckForUpdates started...", message,
                                       "[FW]: CheckForUpdates Ended fail..."}));
    QVERIFY(u()->feedReply == nullptr);
    // No request may reach the server when a precondition fails.
    QVERIFY(m_server.requests().isEmpty());
}

void TestFvUpdater::slotsWithoutProposal()
{
    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    LogCapture log;
    // Each slot runs with no proposal. abortUpdate emits -2, SkipUpdate -3 and RemindMeLater 4,
    // even though SkipUpdate only logs that the proposal is null.
    u()->abortUpdate();
    u()->SkipUpdate();
    u()->RemindMeLater();
    QCOMPARE(codes(spy), (QList<int>{-2, -3, 4}));
    QCOMPARE(log.lines(), (QStringList{"[FW]: abortUpdate", "[FW]: Skip update",
                                       "[FW]: Proposed update is NULL (shouldn't be at this point)",
                                       "[FW]: Remind me later"}));
    // With no proposal, SkipUpdate must not store a skipped version.
    QVERIFY(!QSettings("Quillfen", "vellaro").contains("FVLatestSkippedVersion"));
}

void TestFvUpdater::cachedArchive_data()
{
    QTest::addColumn<QString>("metadata"); // empty: no metadata file
    QTest::addColumn<int>("archiveSize");  // -1: no archive
    QTest::addColumn<int>("ageSecs");
    QTest::addColumn<bool>("installs");
    QTest::addColumn<bool>("filesKept");
    QTest::addColumn<QStringList>("lines");

    // Logged when the cached archive and metadata pass every check and CheckForUpdates installs
    // instead of fetching the feed.
    const QString found = "[FW]: CheckForUpdates Found complete, fresh download, installing now";
    // The installation reads the metadata, then stops at the signature text.
    auto installing = [](const QString &metadata) {
        return QStringLiteral("[FW]: InstallUpdateFromDownloadedFile  metadata:  \"%1\"").arg(metadata);
    };
    const QString removedOld = "[FW]: CheckForUpdates Removed invalid/old download + metadata";
    const QString removed = "[FW]: CheckForUpdates Removed invalid download + metadata";
    const QString stale = "[FW]: CheckForUpdates Cached bundle is older than 3 hours;removing for fresh download.";

    // Metadata is "version;size;signature". Here the archive is 123456 bytes, matching the size
    // field, and an hour old, so it is installed.
    QTest::newRow("complete, an hour old") << "5.0.32;123456;SIG" << 123456 << 3600 << true << true
                                           << QStringList{found, installing("5.0.32;123456;SIG")};
    // 10800 s is exactly 3 hours and still counts as fresh; the age limit is inclusive.
    QTest::newRow("exactly three hours") << "5.0.32;10;SIG" << 10 << 10800 << true << true
                                         << QStringList{found, installing("5.0.32;10;SIG")};
    // 10801 s is one second over the limit, so the archive is stale and both files are deleted.
    QTest::newRow("a second more") << "5.0.32;10;SIG" << 10 << 10801 << false << false
                                   << QStringList{stale, removedOld};
    // Metadata with no archive beside it is deleted, with the invalid/old message.
    QTest::newRow("metadata without archive") << "5.0.32;10;SIG" << -1 << 0 << false << false
                                              << QStringList{removedOld};
    // The size field must be all digits, so "12a" is rejected even though the archive is 12 bytes.
    QTest::newRow("letter in the size") << "5.0.32;12a;SIG" << 12 << 60 << false << false
                                        << QStringList{removed};
    QTest::newRow("negative size") << "5.0.32;-5;SIG" << 12 << 60 << false << false << QStringList{removed};
    QTest::newRow("empty size") << "5.0.32;;SIG" << 0 << 60 << false << false << QStringList{removed};
    QTest::newRow("one field") << "5.0.32" << 12 << 60 << false << false << QStringList{removed};
    // The size is read correctly here, but the 100-byte file does not match 123456. The mismatch
    // is logged before both files are removed.
    QTest::newRow("other size") << "5.0.32;123456;SIG" << 100 << 60 << false << false
                                << QStringList{"[FW]: CheckForUpdates Size mismatch or missing: true 100 vs expected 123456",
                                               removed};
    // Without metadata the archive is neither used nor deleted, and nothing is logged about it.
    QTest::newRow("archive without metadata") << "" << 10 << 60 << false << true << QStringList{};
}

void TestFvUpdater::cachedArchive()
{
    QFETCH(QString, metadata);
    QFETCH(int, archiveSize);
    QFETCH(int, ageSecs);
    QFETCH(bool, installs);
    QFETCH(bool, filesKept);
    QFETCH(QStringList, lines);

    u()->setFeedURL(QString()); // a check that goes on ends at once with 1, -1
    // Metadata is written only when given, so "archive without metadata" really has no metadata
    // file.
    if (!metadata.isEmpty())
        writeFile(m_archive + ".metadata", metadata.toUtf8());
    if (archiveSize >= 0) {
        writeFile(m_archive, QByteArray(archiveSize, 'z'));
        QFile f(m_archive);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The archive's modification time is set back by ageSecs, which is the age the freshness
        // rule measures.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime));
    }

    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    LogCapture log;
    // True only when the cached archive is installed. A rejected cache goes on to the real check,
    // which fails at once for lack of a feed address.
    QCOMPARE(u()->CheckForUpdates(true), installs);
    QCOMPARE(codes(spy), (installs ? QList<int>{3} : QList<int>{1, -1}));
    for (const QString &line : lines)
        QVERIFY2(log.contains(line), qPrintable(line));
    // The "started..." line marks a check that went on to the feed, so it appears exactly when
    // nothing was installed.
    QCOMPARE(log.contains("[FW] CheckForUpdates started..."), !installs);
    if (archiveSize >= 0)
        QCOMPARE(QFile::exists(m_archive), filesKept);
    if (!metadata.isEmpty())
        QCOMPARE(QFile::exists(m_archive + ".metadata"), filesKept);
}

void TestFvUpdater::feed_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QList<int>>("expectedCodes");
    QTest::addColumn<QString>("version");   // of the new proposal; empty: none
    QTest::addColumn<QString>("signature"); // of the new proposal
    QTest::addColumn<int>("length");        // of the new proposal
    QTest::addColumn<QString>("line");      // a line the log must hold

    // Code lists seen across rows: 1 starts every check, 4 goes with remind later, -4 with no
    // newer version, -1 with failure, and -3 with skip.
    const QList<int> remind{1, 4}, none{1, -4}, failed{1, -1};
    const QString ignored = "[FW]: Version ' \"%1\" ' is ignored, too old or something like that.";
    const QString badEnclosure = "[FW]: searchDownloadedFeedForUpdates Feed error: invalid \"enclosure\" with the download link";

    // An empty policy is logged and treated as remind later.
    QTest::newRow("newer, remind later") << "feed" << appcast(item("5.0.32")) << "" << remind << "5.0.32" << "SIG-S" << 300512 << "[FW]: update policy:  \"\"";
    // The policy is matched by exact text; "Install" with a capital letter falls back to remind
    // later.
    QTest::newRow("newer, other policy text") << "feed" << appcast(item("5.0.32")) << "Install" << remind << "5.0.32" << "SIG-S" << 300512 << "[FW]: Remind me later";
    // Install emits 1, 1, 2 at its start. feed() compares only these three codes, because the
    // download that follows goes on.
    QTest::newRow("newer, install") << "feed" << appcast(item("5.0.32")) << "install" << QList<int>{1, 1, 2} << "5.0.32" << "SIG-S" << 300512 << "[FW]: Starting full update";
    QTest::newRow("newer, skip") << "feed" << appcast(item("5.0.32")) << "skip" << QList<int>{1, -3} << "5.0.32" << "SIG-S" << 300512 << "[FW]: Skip update";
    QTest::newRow("running version") << "feed" << appcast(item("5.0.31")) << "" << none << "" << "" << 0 << ignored.arg("5.0.31");
    QTest::newRow("older") << "feed" << appcast(item("5.0.30")) << "" << none << "" << "" << 0 << ignored.arg("5.0.30");
    QTest::newRow("equal by trailing zero") << "feed" << appcast(item("5.0.31.0")) << "" << none << "" << "" << 0 << ignored.arg("5.0.31.0");
    // Only the first item is judged. A newer 5.0.40 after an older first item is never offered.
    QTest::newRow("only the first item counts") << "feed" << appcast(item("5.0.30") + item("5.0.40")) << "" << none << "" << "" << 0 << ignored.arg("5.0.30");
    QTest::newRow("first item newer") << "feed" << appcast(item("5.0.32") + item("5.0.40")) << "" << remind << "5.0.32" << "SIG-S" << 300512 << "";
    // With only <link>, the log shows the release-notes link filled from it. The next row shows
    // the other link filled from the notes link.
    QTest::newRow("link only") << "feed" << appcast(item("5.0.32", "<link>{base}/changelog</link>")) << "" << remind << "5.0.32" << "SIG-S" << 300512
                               << "[FW]: searchDownloadedFeedForUpdates xmlReleaseNotesLink: \"{base}/changelog\"";
    QTest::newRow("notes link only") << "feed" << appcast(item("5.0.32", "<sparkle:releaseNotesLink>{base}/n</sparkle:releaseNotesLink>")) << "" << remind << "5.0.32" << "SIG-S" << 300512
                                     << "[FW]: searchDownloadedFeedForUpdates xmlLink: \"{base}/n\"";
    // Without an item link the check fails; the channel's <link> is not used as a fallback.
    QTest::newRow("no link; the channel's does not count") << "feed" << appcast(item("5.0.32", "")) << "" << failed << "" << "" << 0 << "";
    QTest::newRow("capital scheme") << "feed" << appcast(item("5.0.32", "<link>HTTPS://example.test/</link>")) << "" << failed << "" << "" << 0
                                    << "[FW]: searchDownloadedFeedForUpdates Feed error: invalid \"release notes\" link";
    // Text on both sides of a comment is joined, and leading and trailing white space is trimmed.
    QTest::newRow("text split by a comment") << "feed" << appcast(item("5.0.32", "<link> {base}/<!-- x -->\n notes </link>")) << "" << remind << "5.0.32" << "SIG-S" << 300512
                                             << "[FW]: searchDownloadedFeedForUpdates xmlLink: \"{base}/notes\"";
    // An unknown child element inside the item is skipped without failing the check.
    QTest::newRow("addon element") << "feed" << appcast(item("5.0.32", kLinks, "<addon url=\"{base}/a\" version=\"9\"><title>x</title></addon>")) << "" << remind << "5.0.32" << "SIG-S" << 300512 << "";
    // These three rows fail the same way: the enclosure needs both a version and the Q_OS_WIN64
    // platform.
    QTest::newRow("other platform") << "feed" << appcast(itemWithEnclosure("sparkle:version=\"5.0.32\" fervor:platform=\"Q_OS_MAC\"")) << "" << failed << "" << "" << 0 << badEnclosure;
    QTest::newRow("no platform") << "feed" << appcast(itemWithEnclosure("sparkle:version=\"5.0.32\"")) << "" << failed << "" << "" << 0 << badEnclosure;
    QTest::newRow("no version") << "feed" << appcast(itemWithEnclosure("fervor:platform=\"Q_OS_WIN64\"")) << "" << failed << "" << "" << 0 << badEnclosure;
    // The platform is matched after trimming and without regard to case.
    QTest::newRow("platform in lower case with a space") << "feed" << appcast(itemWithEnclosure("sparkle:version=\"5.0.32\" fervor:platform=\" q_os_win64 \"")) << "" << remind << "5.0.32" << "" << 0 << "";
    // When both version attributes are present the sparkle: one is used; the fervor: one is used
    // only when it stands alone, trimmed.
    QTest::newRow("sparkle version wins") << "feed" << appcast(itemWithEnclosure("fervor:version=\"5.1\" sparkle:version=\"5.2\" fervor:platform=\"Q_OS_WIN64\"")) << "" << remind << "5.2" << "" << 0 << "";
    QTest::newRow("fervor version") << "feed" << appcast(itemWithEnclosure("fervor:version=\" 5.1 \" fervor:platform=\"Q_OS_WIN64\"")) << "" << remind << "5.1" << "" << 0 << "";
    // Signature order: sparkle:dsaSignature, then fervor:dsaSignature (trimmed, next row), then
    // the plain attribute.
    QTest::newRow("sparkle signature wins") << "feed" << appcast(itemWithEnclosure("sparkle:version=\"5.2\" fervor:platform=\"Q_OS_WIN64\" sparkle:dsaSignature=\"C\" dsaSignature=\"A\" fervor:dsaSignature=\"B\" length=\"77\"")) << "" << remind << "5.2" << "C" << 77 << "";
    QTest::newRow("fervor signature over plain") << "feed" << appcast(itemWithEnclosure("sparkle:version=\"5.2\" fervor:platform=\"Q_OS_WIN64\" dsaSignature=\"A\" fervor:dsaSignature=\" B \"")) << "" << remind << "5.2" << "B" << 0 << "";
    // A length with letters gives 0 rather than failing the check.
    QTest::newRow("length with letters") << "feed" << appcast(itemWithEnclosure("sparkle:version=\"5.2\" fervor:platform=\"Q_OS_WIN64\" length=\"12ab\"")) << "" << remind << "5.2" << "" << 0 << "";
    // A feed with no item emits only 1, with neither a success nor a failure code.
    QTest::newRow("no item") << "feed" << appcast("") << "" << QList<int>{1} << "" << "" << 0 << "";
    // Cutting the feed to 300 characters ends it inside the item, which also emits only 1.
    QTest::newRow("ends inside the item") << "feed" << appcast(item("5.0.32")).left(300) << "" << QList<int>{1} << "" << "" << 0 << "";
    // Mismatched tags make the XML malformed, so the check fails with -1.
    QTest::newRow("malformed") << "feed" << appcast("<item><title>x</titel></item>") << "" << failed << "" << "" << 0 << "";
    // An undeclared namespace prefix is an XML error and fails the check, even though the item has
    // a valid link.
    QTest::newRow("undeclared prefix") << "feed" << "<rss><channel><item><link>https://a/</link><x:y/></item></channel></rss>" << "" << failed << "" << "" << 0 << "";
    // The server's "status" mode answers with the 500 set in feed(), which is reported as
    // InternalServerError.
    QTest::newRow("server error") << "status" << "" << "" << failed << "" << "" << 0 << "[FW]: httpFeedError  feed download eror:  InternalServerError";
    // A redirect to the feed is followed, and the check succeeds as if the feed had been served
    // directly.
    QTest::newRow("redirect") << "redirect" << appcast(item("5.0.32")) << "" << remind << "5.0.32" << "SIG-S" << 300512 << "";
    // A loop of redirects ends with TooManyRedirectsError instead of running forever.
    QTest::newRow("redirect loop") << "loop" << "" << "" << failed << "" << "" << 0 << "[FW]: httpFeedError  feed download eror:  TooManyRedirectsError";
    QTest::newRow("credentials asked") << "auth" << "" << "" << failed << "" << "" << 0 << "[FW]: httpFeedError  feed download eror:  AuthenticationRequiredError";
    // No log line is required here; only the failure codes are checked.
    QTest::newRow("connection dropped") << "drop" << "" << "" << failed << "" << "" << 0 << "";
}

void TestFvUpdater::feed()
{
    QFETCH(QString, mode);
    QFETCH(QString, body);
    QFETCH(QString, policy);
    QFETCH(QList<int>, expectedCodes);
    QFETCH(QString, version);
    QFETCH(QString, signature);
    QFETCH(int, length);
    QFETCH(QString, line);

    // The status 500 is set on every row but used only by the "status" mode.
    QVERIFY(m_server.control({{"mode", mode}, {"feed", body}, {"status", 500}}));
    m_settings.values.insert(QStringLiteral("FVNewVersionPolicy"), policy);
    LogCapture log;
    QList<int> got = check(false);
    // An install goes on after the check (partial update, then the full
    // download, whose ends tst_updater_install covers): only its start counts.
    if (policy == QLatin1String("install"))
        got = got.mid(0, expectedCodes.size());
    QCOMPARE(got, expectedCodes);
    if (!line.isEmpty()) {
        // Log lines hold the resolved address, so {base} in the expected line becomes the server's
        // address before matching.
        const QString expanded = QString(line).replace("{base}", QStringLiteral("https://127.0.0.1:%1").arg(m_server.port()));
        QVERIFY2(log.contains(expanded), qPrintable(expanded + "\n---\n" + log.lines().join('\n')));
    }
    // An empty version column means the check must leave no proposal at all.
    if (version.isEmpty()) {
        QVERIFY(u()->proposedUpdate == nullptr);
    } else {
        QVERIFY(u()->proposedUpdate != nullptr);
        QCOMPARE(u()->proposedUpdate->enclosureVersion(), version);
        QCOMPARE(u()->proposedUpdate->dsaSignature(), signature);
        QCOMPARE(u()->proposedUpdate->enclosureLength(), quint32(length));
        QCOMPARE(u()->proposedUpdate->enclosureUrl(),
                 QUrl(QStringLiteral("https://127.0.0.1:%1/files/update.zip").arg(m_server.port())));
    }
}

void TestFvUpdater::feedRequestQuery()
{
    LogCapture log;
    // One default check, which proposes 5.0.32 and ends with remind later.
    QCOMPARE(check(), (QList<int>{1, 4}));
    const QJsonArray requests = m_server.requests();
    QCOMPARE(requests.size(), 1);
    const QJsonObject request = requests.at(0).toObject();
    QCOMPARE(request.value("path").toString(), QStringLiteral("/download/check/Appcast.xml"));
    QStringList keys;
    QHash<QString, QString> values;
    for (const QJsonValue &pair : request.value("query").toArray()) {
        keys << pair.toArray().at(0).toString();
        values.insert(keys.last(), pair.toArray().at(1).toString());
    }
    // Order and names of the query parameters are fixed; the comparison fails on any extra,
    // missing or reordered key.
    QCOMPARE(keys, (QStringList{"hwid", "source", "ostype", "osver", "family", "bits", "os", "user", "hash"}));
    QCOMPARE(values["hwid"], u()->getMachineId());
    QCOMPARE(values["source"], QStringLiteral("5.0.31"));
    QCOMPARE(values["ostype"], QSysInfo::productType());
    QCOMPARE(values["osver"], QSysInfo::productVersion());
    QCOMPARE(values["family"], QSysInfo::currentCpuArchitecture());
    QCOMPARE(values["bits"], QSysInfo::currentCpuArchitecture().contains("64") ? QStringLiteral("64") : QStringLiteral("32"));
    QCOMPARE(values["os"], QStringLiteral("win"));
    // '+', '&' and the space arrive intact: every value is percent-encoded.
    QCOMPARE(values["user"], QStringLiteral("alice+bob@example.com"));
    QCOMPARE(values["hash"], QStringLiteral("tok-SECRET 1&x"));
    // The raw query holds no '+', so the '+' in the user and the space in the hash were
    // percent-encoded, not sent as-is.
    QVERIFY(!request.value("raw_query").toString().contains('+'));

    // The logged feed address keeps the machine and system fields but leaves out user and hash.
    const QStringList urlLines = log.linesStartingWith("[FW]: startDownloadFeed URL:");
    QCOMPARE(urlLines.size(), 1);
    QVERIFY(urlLines.first().contains("hwid=") && urlLines.first().contains("os=win"));
    QVERIFY(!urlLines.first().contains("user=") && !urlLines.first().contains("hash="));
}

void TestFvUpdater::secretsStayOutOfTheLog()
{
    // Spaces and separators: Qt's error text shows the address decoded.
    m_settings.values.insert(QStringLiteral("password"), QStringLiteral("tok-SECRET 1&x+y z"));
    // Counts salt notifications across both salt checks below.
    QSignalSpy salted(u(), &FvUpdater::saltLineUpdated);
    LogCapture log;
    // A server error: Qt's error text names the whole request address.
    QVERIFY(m_server.control({{"mode", "status"}, {"status", 500}}));
    // Leaves at least one error-string line to show that the redaction covers Qt's own error text.
    QCOMPARE(check(false), (QList<int>{1, -1}));
    QVERIFY(!log.linesStartingWith("[FW]: Eror String:").isEmpty());
    // A server or proxy that echoes the request address in its headers and body.
    QVERIFY(m_server.control({{"mode", "echo"}, {"status", 404}}));
    QCOMPARE(check(false), (QList<int>{1, -1}));
    QVERIFY(!log.linesStartingWith("[FW]: Headers:").isEmpty());
    // The echoed request-URL header must appear in exactly one log line, the headers line.
    QVERIFY(log.lines().filter("X-Request-Url").size() == 1);
    // The redaction asks Qt for nothing it refuses (no warning of its own).
    QCOMPARE(log.firstLineHolding({"FullyDecoded", "not permitted"}), QString());
    // A salt in the feed, on the running version: stored and signalled, then -4.
    QVERIFY(m_server.control({{"mode", "feed"}, {"feed", appcast(item("5.0.31", kLinks, "<salt> salt-SECRET-1 </salt>"))}}));
    QCOMPARE(check(false), (QList<int>{1, -4}));
    // The salt is trimmed before it is stored in the settings.
    QCOMPARE(m_settings.values.value("salt").toString(), QStringLiteral("salt-SECRET-1"));
    QCOMPARE(salted.count(), 1);
    // No log line may hold the salt, the password (raw or with its space encoded), the login, or a
    // hash parameter.
    for (const QString &l : log.lines()) {
        QVERIFY2(!l.contains("SECRET") && !l.contains("x+y") && !l.contains(" z") && !l.contains("%20z")
                     && !l.contains("alice") && !l.contains("hash="),
                 qPrintable(l));
    }
    // A salt of white space only is no salt.
    m_settings.writes.clear();
    QVERIFY(m_server.control({{"feed", appcast(item("5.0.31", kLinks, "<salt>  \n </salt>"))}}));
    QCOMPARE(check(false), (QList<int>{1, -4}));
    // A salt of only white space causes no write at all and no second notification.
    QVERIFY(m_settings.writes.isEmpty());
    QCOMPARE(salted.count(), 1);
}

void TestFvUpdater::skipPolicyRemembersTheVersion()
{
    m_settings.values.insert(QStringLiteral("FVNewVersionPolicy"), QStringLiteral("skip"));
    // The skip policy skips at once (-3) and stores the proposal's version.
    QCOMPARE(check(), (QList<int>{1, -3}));
    QCOMPARE(QSettings("Quillfen", "vellaro").value("FVLatestSkippedVersion").toString(), QStringLiteral("5.0.32"));
    m_settings.values.insert(QStringLiteral("FVNewVersionPolicy"), QString());
    // With the policy cleared, the same 5.0.32 is now filtered out as skipped and ends with -4.
    QCOMPARE(check(), (QList<int>{1, -4}));
    // The skipped version is filtered by its exact text only.
    QVERIFY(m_server.control({{"feed", appcast(item("5.0.33"))}}));
    // 5.0.33 differs from the stored text, so it is offered again even though a skipped version is
    // stored.
    QCOMPARE(check(), (QList<int>{1, 4}));
    // The proposal's SkipUpdate replaces it.
    u()->SkipUpdate();
    // SkipUpdate on the current proposal overwrites the stored version with 5.0.33.
    QCOMPARE(QSettings("Quillfen", "vellaro").value("FVLatestSkippedVersion").toString(), QStringLiteral("5.0.33"));
}

void TestFvUpdater::stalledFeedGivesUp()
{
    // In stall mode the server keeps the request open without answering, so only the timer can end
    // the check.
    QVERIFY(m_server.control({{"mode", "stall"}}));
    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    LogCapture log;
    QVERIFY(u()->CheckForUpdates(true));
    // The feed timer starts with a 60 s interval as soon as the check begins.
    QVERIFY(u()->feedTimer->isActive());
    QCOMPARE(u()->feedTimer->interval(), 60000);
    QVERIFY(waitForRequests(1));
    // Calls the timeout slot directly rather than waiting 60 s. A timeout emits the failure code,
    // then the abort and skip codes.
    QVERIFY(QMetaObject::invokeMethod(u(), "feedTimeout"));
    QCOMPARE(codes(spy), (QList<int>{1, -1, -2, -3}));
    QVERIFY(u()->feedReply == nullptr);
    QVERIFY(log.contains("[FW]: feed download timeouted!"));
    // The next check is not taken for an aborted one.
    QVERIFY(m_server.control({{"mode", "feed"}}));
    // After the abort a new check runs normally; the aborted one does not block it.
    QCOMPARE(check(), (QList<int>{1, 4}));
}

void TestFvUpdater::hostileFeeds_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QList<int>>("expectedCodes");
    QTest::addColumn<QString>("line"); // the start of a line the log must hold

    // 4194304 bytes is 4 MiB, the size the feed may not exceed.
    const QString tooLarge = "Feed download failed: the feed is larger than 4194304 bytes.";
    // 8 << 20 asks for an 8 MiB feed that declares its length; the next row sends no length and
    // never ends.
    QTest::newRow("8 MB with its length") << QJsonObject{{"mode", "huge"}, {"size", 8 << 20}} << QList<int>{1, -1}
                                          << tooLarge;
    QTest::newRow("no length, no end") << QJsonObject{{"mode", "unbounded"}} << QList<int>{1, -1} << tooLarge;
    // Nesting far beyond the parser's limit fails instead of recursing without bound.
    QTest::newRow("nested 200000 levels") << QJsonObject{{"mode", "deep"}, {"depth", 200000}} << QList<int>{1, -1}
                                          << "Feed parsing failed: 4 nested deeper than 64 levels.";
    // A 2 MiB feed stays under the limit. It is accepted with a huge version string, which the log
    // must cut short.
    QTest::newRow("a version of 2 MB") << QJsonObject{{"mode", "huge"}, {"size", 2 << 20}} << QList<int>{1, 4}
                                       << "[FW]: searchDownloadedFeedForUpdates xmlEnclosureVersion: \"5.0.32bbb";
}

void TestFvUpdater::hostileFeeds()
{
    QFETCH(QJsonObject, control);
    QFETCH(QList<int>, expectedCodes);
    QFETCH(QString, line);

    QVERIFY(m_server.control(control));
    LogCapture log;
    // check(false) is used here, so the silent flag is off for these checks.
    QCOMPARE(check(false), expectedCodes);
    QVERIFY2(!log.linesStartingWith(line).isEmpty(), qPrintable(log.lines().join('\n').left(4000)));
    // No line floods the log: overlong values are cut, with a mark.
    for (const QString &l : log.lines())
        QVERIFY2(l.size() < 4 * 1024, qPrintable(l.left(200)));
    // Only the accepted 2 MiB row ends with 4; its long version must show the truncation mark.
    if (expectedCodes.last() == 4)
        QVERIFY(log.lines().filter("more characters cut]").size() >= 1);
    // What had no end was cut off early: not much more than the cap (what
    // the network buffers held) of the server's 256 MB.
    const QJsonObject request = m_server.requests().first().toObject();
    // << binds tighter than <, so this compares the bytes the server sent against 64 << 20, that
    // is 64 MiB.
    QVERIFY(request.value("sent").toDouble() < 64 << 20);
    // Both feed timers must be stopped once the oversized or bad feed has been given up.
    QVERIFY(!u()->feedTimer->isActive() && !u()->feedDeadlineTimer->isActive());
}

void TestFvUpdater::trickledFeedEnds_data()
{
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<double>("interval"); // between the bytes, seconds
    // A byte every 0.2 s keeps the 1.5 s idle timer from firing, so only the 2 s overall deadline
    // ends the download.
    QTest::newRow("a byte every 0.2 s: the deadline") << 1500 << 2000 << 0.2;
    // A 30 s gap after the first bytes lets the 0.7 s idle timer fire long before the 60 s
    // deadline.
    QTest::newRow("silent after the first bytes: the idle time") << 700 << 60000 << 30.0;
}

void TestFvUpdater::trickledFeedEnds()
{
    QFETCH(int, idleMs);
    QFETCH(int, deadlineMs);
    QFETCH(double, interval);
    // Timer lengths are plain members read when a check starts, so they are set before
    // CheckForUpdates.
    u()->feedIdleMs = idleMs;
    u()->feedDeadlineMs = deadlineMs;
    // Puts back 60000 and 180000 even on a failed comparison, so later tests run with those
    // values.
    auto restore = qScopeGuard([this] {
        u()->feedIdleMs = 60000;
        u()->feedDeadlineMs = 180000;
    });

    QVERIFY(m_server.control({{"mode", "trickle"}, {"interval", interval}}));
    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    LogCapture log;
    QVERIFY(u()->CheckForUpdates(true));
    QTRY_VERIFY_WITH_TIMEOUT(u()->feedReply == nullptr, 15000);
    // Both timeouts end like stalledFeedGivesUp: failure, then the abort and skip codes.
    QCOMPARE(codes(spy), (QList<int>{1, -1, -2, -3}));
    QVERIFY(log.contains("[FW]: feed download timeouted!"));
    QVERIFY(!u()->feedTimer->isActive() && !u()->feedDeadlineTimer->isActive());
    // It did hear from the server before it gave up.
    QVERIFY(!log.linesStartingWith("[FW]: httpFeedReadyRead reply:").isEmpty());
}

void TestFvUpdater::untrustedServer()
{
    // A port whose certificate the client does not trust.
    u()->setFeedURL(m_server.feedUrl(m_server.untrustedPort()));
    LogCapture log;
    // The TLS error adds a second -1 after the failure code that the reply itself produces.
    QCOMPARE(check(), (QList<int>{1, -1, -1}));
    QVERIFY(!log.linesStartingWith("[FW]: httpFeedSslErrors  slotSslError").isEmpty());
}

void TestFvUpdater::secondCheckAbortsTheFirst()
{
    // The first check stalls, so it is still open when the second one starts.
    QVERIFY(m_server.control({{"mode", "stall"}}));
    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    // No spy from check() exists yet, so the first check's 1 is seen only by this outer spy.
    QVERIFY(u()->CheckForUpdates(true));
    QVERIFY(waitForRequests(1));
    QVERIFY(m_server.control({{"mode", "feed"}}));
    // The second check aborts the first (-1, -2) before it succeeds with 4; no -3 follows this
    // abort.
    QCOMPARE(check(), (QList<int>{1, -1, -2, 4}));
    // The outer spy holds both checks' codes in order, starting with the first check's 1.
    QCOMPARE(codes(spy), (QList<int>{1, 1, -1, -2, 4}));
}

void TestFvUpdater::removeOldVersionFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("sub/deeper"));
    QVERIFY(QDir(dir.path()).mkpath(".hidden"));
    // Removed: names ending in .oldversion or .oldversion2, at any depth.
    const QStringList gone{"a.exe.oldversion", "sub/b.dll.oldversion2", "sub/deeper/c.oldversion"};
    // Hidden files and folders are not the installation's and stay.
    const QStringList kept{"a.exe",           "sub/b.oldversion.txt",     "sub/deeper/oldversion",
                           "d.oldversion3",   "e.OLDVERSION",             "f.oldversion.bak",
                           ".g.oldversion",   "sub/deeper/.h.oldversion2", ".hidden/i.oldversion"};
    // Folders already exist, and the local writeFile creates none.
    for (const QString &name : gone + kept)
        writeFile(dir.filePath(name), "x");
    LogCapture log;
    // Removal recurses through the given folder; the test expects none of it to be logged.
    u()->removeOldVersionFiles(dir.path());
    for (const QString &name : gone)
        QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
    // A successful cleanup logs nothing.
    QVERIFY(log.lines().isEmpty());
}

// The updater and server need an event loop but no GUI, so the test runs with a QCoreApplication.
QTEST_GUILESS_MAIN(TestFvUpdater)
#include "tst_updater_check.moc"
