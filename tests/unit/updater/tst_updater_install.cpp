/*
 * Tests the updater singleton's install path against a local update server. A feed offers an
 * archive, a check downloads and verifies it, and the install replaces the files of a throwaway
 * application folder, keeping backups until the next start. initTestCase sets up the server and
 * folders once; init rebuilds the old installation and resets the updater's fields before every
 * test; cleanup waits for any feed or download reply to end before freeing the proposed update.
 * Results are judged by the folder's content against kOld and kNew, the UIElementLock codes, the
 * captured log and the server's request log, and the kill tests run a separate probe binary.
 */
#include "fakesettings.h"
#include "installworld.h"
#include "restartmark.h"
#include "tests/fixtures/logcapture.h"
#include "updatearchive.h"
#include "updater/fvavailableupdate.h"
#include "updater/fvupdater.h"
#include "updateserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Helper executable built next to the tests, run as "install <folder> <step>" or "startup
// <folder>" so an install can be stopped at a numbered step and the next start can be run in a
// fresh process.
const QString kProbe = QStringLiteral(VELLARO_BINARY_DIR "/tests/updater_probe");

// Collects the first argument of each emission, in order, as an int; for example, emissions (1),
// (1), (2) give {1, 1, 2}. It is used on UIElementLock spies.
QList<int> codes(const QSignalSpy &spy)
{
    // Empty when the spy saw no emission.
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

// The 0755 mode (owner rwx, group and others rx), the same mode the archives give app.bin.
const QFile::Permissions kExec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The installation before the update, and what the update makes of it.
const QMap<QString, QByteArray> kOld{{"app.bin", "old app"},
                                     {"lib/", ""},
                                     {"lib/core.so", "old core"},
                                     {"readme.txt", "old readme"},
                                     {"keep.txt", "not in the update"}};
// keep.txt is not in newEntries(), so it must survive the install unchanged; plugins/ and its file
// are new. Directory keys end in '/' and have an empty value.
const QMap<QString, QByteArray> kNew{{"app.bin", "new app"},
                                     {"lib/", ""},
                                     {"lib/core.so", "new core"},
                                     {"readme.txt", "new readme"},
                                     {"keep.txt", "not in the update"},
                                     {"plugins/", ""},
                                     {"plugins/extra.so", "new plugin"}};

// Every file of the folder with its content, the updater's own included.
QString describeFolder(const QString &root)
{
    QStringList out;
    // Hidden entries are included so that dot files left by the updater show up in a failure
    // message.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        const QString name = QDir(root).relativeFilePath(path);
        // Folders get a trailing '/' so they read like the kOld and kNew keys.
        if (QFileInfo(path).isDir())
            out << name + '/';
        else if (name.endsWith(".zip"))
            out << name;
        else
            out << name + '=' + (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : "<unreadable>");
    }
    // Sorted so that the text does not depend on the directory iteration order.
    out.sort();
    return out.join(QStringLiteral(" | "));
}

QJsonArray newEntries()
{
    // The archive entries that turn kOld into kNew: app.bin keeps mode 0755, and folders are
    // name-only entries. keep.txt is left out on purpose, to show that files missing from the
    // update are kept.
    return {UpdateArchive::text("app.bin", "new app", 0755), QJsonObject{{"name", "lib/"}},
            UpdateArchive::text("lib/core.so", "new core"), UpdateArchive::text("readme.txt", "new readme"),
            QJsonObject{{"name", "plugins/"}}, UpdateArchive::text("plugins/extra.so", "new plugin")};
}

} // namespace

// One fixture object shares one updater instance across all tests, so every per-test field of the
// updater is reset in init.
class TestFvUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fullUpdateInstallsAndRestarts();
    void verifiedDownloadWaitsForInstall();
    void replacedDownloadIsNotInstalled_data();
    void replacedDownloadIsNotInstalled();
    void badDownloads_data();
    void badDownloads();
    void refusedArchives_data();
    void refusedArchives();
    void waitingDownloadInstallsOnlyANewerVersion_data();
    void waitingDownloadInstallsOnlyANewerVersion();
    void failedExtractionReverts();
    void installRequestWhileBusy();
    void finishedDownloadIsReused();
    void killedInstallIsRepairedAtStart();
    void unrestorableBackupIsKeptForTheNextStart();

private:
    // Every test acts on this single shared instance; a value a test changes stays changed unless
    // init or the test resets it.
    FvUpdater *u() { return FvUpdater::instance(); }
    void makeOldInstallation(const QString &root);
    // Serves archive as the update the feed proposes; false when unusable.
    bool offer(const UpdateArchive &archive);
    // Sets proposedUpdate directly, bypassing the feed, with the URL, version, length, signature
    // and hash of the given archive.
    void propose(const UpdateArchive &archive);
    // Runs one check and waits until the updater is idle again.
    QList<int> checkAndWait();
    // True when the restart mark file was written, the sign that the updater asked for a restart.
    bool restartRequested();

    // Root of everything the tests write: the app folder, extra archives and the served files. It
    // lives for the whole run.
    QTemporaryDir m_tmp;
    // The application folder under m_tmp, rebuilt from kOld before each test.
    QString m_app;
    // Folder whose files the server serves under /files/; startInstallWorld sets it.
    QString m_files;
    // Path of the restart mark; removed in init so that each test sees only its own restart
    // request.
    QString m_mark;
    // Settings the updater reads; init leaves only the "install" new-version policy.
    FakeSettings m_settings;
    UpdateServer m_server;
};

void TestFvUpdater::initTestCase()
{
    // startInstallWorld fills m_files and m_mark through the pointers; every later test depends on
    // them.
    QVERIFY(startInstallWorld(m_tmp, m_server, m_settings, &m_files, &m_mark));
}

void TestFvUpdater::init()
{
    // Resets the server to serve the feed and the files normally; tests that count requests expect
    // only their own.
    QVERIFY(m_server.control({{"reset", true}, {"mode", "feed"}, {"files_mode", "serve"}}));
    // A skipped version set by one data row of waitingDownloadInstallsOnlyANewerVersion would
    // otherwise keep later installs from running.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quillfen", "vellaro").remove("FVLatestSkippedVersion");
    m_settings.values.clear();
    m_settings.values.insert(QStringLiteral("FVNewVersionPolicy"), QStringLiteral("install"));
    m_app = m_tmp.filePath("app");
    // Removes whatever an earlier test left, including backups, downloads and journals, before the
    // old installation is written again.
    QDir(m_app).removeRecursively();
    makeOldInstallation(m_app);
    // The updater is given the folder with a trailing separator.
    u()->applicationDirectory = m_app + QLatin1Char('/');
    u()->setFeedURL(m_server.feedUrl());
    u()->setAutoInstall(true);
    // Clears a busy flag and partial-update state that an earlier, interrupted test could leave
    // set.
    u()->updateInProgress = false;
    u()->partialUpdateHash.clear();
    u()->partialUpdateEntries.clear();
    QFile::remove(m_mark);
}

void TestFvUpdater::cleanup()
{
    // Waits up to 20 s for any feed or download reply to finish, so that no reply from this test
    // is still running in the next one.
    QTRY_VERIFY_WITH_TIMEOUT(u()->feedReply == nullptr && u()->updateReply == nullptr, 20000);
    // Tests that pass true to InstallUpdateFromDownloadedFile set this to null themselves;
    // deleting null is harmless.
    delete u()->proposedUpdate;
    u()->proposedUpdate = nullptr;
}

void TestFvUpdater::makeOldInstallation(const QString &root)
{
    for (auto it = kOld.begin(); it != kOld.end(); ++it) {
        // Keys ending in '/' are folders; only app.bin is made executable.
        if (it.key().endsWith('/'))
            QDir().mkpath(root + '/' + it.key());
        else
            writeFile(root + '/' + it.key(), it.value(), it.key() == "app.bin" ? kExec : QFile::Permissions{});
    }
}

bool TestFvUpdater::offer(const UpdateArchive &archive)
{
    // An archive that failed to build is never offered, so the caller's QVERIFY fails at once.
    if (!archive.ok)
        return false;
    // One item at version 5.0.32 whose enclosure points at /files/update.zip. Its signature, SHA-1
    // hash and length come from the archive, so the download verifies unless a test spoils the
    // archive or the file.
    const QString feed = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<rss version=\"2.0\" xmlns:sparkle=\"urn:vellaro-test:s\" xmlns:fervor=\"urn:vellaro-test:f\">"
                             "<channel><title>Vellaro</title><link>{base}/</link><item><title>Version 5.0.32</title>"
                             "<link>{base}/changelog</link><sparkle:releaseNotesLink>{base}/notes</sparkle:releaseNotesLink>"
                             "<pubDate>Mon, 14 Dec 2026</pubDate><enclosure url=\"{base}/files/update.zip\" "
                             "sparkle:version=\"5.0.32\" fervor:platform=\"Q_OS_WIN64\" sparkle:dsaSignature=\"%1\" "
                             "sha1hash=\"%2\" length=\"%3\" type=\"application/octet-stream\"/></item></channel></rss>\n")
                             .arg(archive.signature, archive.sha1)
                             .arg(archive.length);
    // The server's acceptance of the new feed becomes the result.
    return m_server.control({{"feed", feed}});
}

void TestFvUpdater::propose(const UpdateArchive &archive)
{
    delete u()->proposedUpdate;
    u()->proposedUpdate = new FvAvailableUpdate();
    // Points at the same /files/update.zip on the local server over HTTPS, at the server's own
    // port.
    u()->proposedUpdate->setEnclosureUrl(QStringLiteral("https://127.0.0.1:%1/files/update.zip").arg(m_server.port()));
    u()->proposedUpdate->setEnclosureVersion(QStringLiteral("5.0.32"));
    u()->proposedUpdate->setEnclosureLength(archive.length);
    u()->proposedUpdate->setDsaSignature(archive.signature);
    u()->proposedUpdate->setSha1Hash(archive.sha1);
}

QList<int> TestFvUpdater::checkAndWait()
{
    // The spy is created before the check starts, so no early emission is missed.
    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    u()->CheckForUpdates(true);
    // Idle: no feed, no download, not busy, and nothing queued.
    for (int i = 0; i < 2000; ++i) {
        QTest::qWait(10);
        if (!u()->feedReply && !u()->updateReply && !u()->updateInProgress)
            break;
    }
    // Delivers signals still queued when the updater turned idle, so the spy holds them all.
    QCoreApplication::processEvents();
    return codes(spy);
}

bool TestFvUpdater::restartRequested()
{
    return restartMarkWritten(m_mark);
}

void TestFvUpdater::fullUpdateInstallsAndRestarts()
{
    const UpdateArchive archive = UpdateArchive::make(m_files + "/update.zip", newEntries());
    QVERIFY(offer(archive));
    QSignalSpy quit(u(), &FvUpdater::appQuit);
    const QList<int> got = checkAndWait();

    // The check, the partial update's start (this archive has no signed
    // directory, so it falls back), the full download, the install.
    QCOMPARE(got.mid(0, 4), (QList<int>{1, 1, 2, 3}));
    QVERIFY2(!got.contains(-1), qPrintable(QDebug::toString(got)));
    QCOMPARE(installedFiles(m_app), kNew);
    QVERIFY(QFileInfo(m_app + "/app.bin").permissions().testFlag(QFile::ExeOwner));
    QVERIFY(!QFileInfo(m_app + "/readme.txt").permissions().testFlag(QFile::ExeOwner));
    // The replaced files are kept until the next start; the download is gone.
    QCOMPARE(QFile(m_app + "/app.bin.oldversion").size(), qint64(7));
    QVERIFY(QFile::exists(m_app + "/lib/core.so.oldversion"));
    QVERIFY(!QFile::exists(m_app + "/update.zip"));
    QVERIFY(!QFile::exists(m_app + "/update.zip.journal"));
    QCOMPARE(quit.size(), 1);
    QVERIFY(restartRequested());

    // The next start clears the backups.
    u()->removeOldVersionFiles(QString());
    QCOMPARE(QDir(m_app).entryList({"*.oldversion*"}, QDir::Files), QStringList());
    QCOMPARE(QDir(m_app + "/lib").entryList({"*.oldversion*"}, QDir::Files), QStringList());

    // After the feed, the partial update's one range request for the tail,
    // then one plain GET of the whole archive.
    const QJsonArray requests = m_server.requests();
    // Exactly three: the feed, the range request, and the full download.
    QCOMPARE(requests.size(), 3);
    QVERIFY(requests.at(1).toObject().value("headers").toObject().contains("Range"));
    const QJsonObject download = requests.at(2).toObject();
    QCOMPARE(download.value("path").toString(), QStringLiteral("/files/update.zip"));
    QVERIFY(!download.value("headers").toObject().contains("Range"));
}

void TestFvUpdater::verifiedDownloadWaitsForInstall()
{
    const UpdateArchive archive = UpdateArchive::make(m_files + "/update.zip", newEntries());
    QVERIFY(offer(archive));
    // With auto-install off, the verified download is kept and the code list ends in 0 instead of
    // the install's 3.
    u()->setAutoInstall(false);
    QSignalSpy ready(u(), &FvUpdater::downloadFinishedSuccessfully);
    const QList<int> got = checkAndWait();
    QCOMPARE(got, (QList<int>{1, 1, 2, 2, 0}));
    QCOMPARE(ready.size(), 1);
    QCOMPARE(installedFiles(m_app), kOld);
    QFile metadata(m_app + "/update.zip.metadata");
    QVERIFY(metadata.open(QIODevice::ReadOnly));
    // The metadata line is "version;length;signature", the same format the tests write themselves
    // elsewhere.
    QCOMPARE(QString::fromUtf8(metadata.readAll()), QStringLiteral("5.0.32;%1;%2").arg(archive.length).arg(archive.signature));
    metadata.close();

    // The next start installs it from what the metadata records.
    delete u()->proposedUpdate;
    u()->proposedUpdate = nullptr;
    u()->removeOldVersionFiles(QString());
    u()->InstallUpdateFromDownloadedFile(true);
    QCOMPARE(installedFiles(m_app), kNew);
    QVERIFY(restartRequested());
}

void TestFvUpdater::replacedDownloadIsNotInstalled_data()
{
    QTest::addColumn<bool>("fromMetadata");
    QTest::newRow("at the next start") << true;
    // With false the proposed update stays and the install uses it instead of the metadata.
    QTest::newRow("by the controller's later install") << false;
}

void TestFvUpdater::replacedDownloadIsNotInstalled()
{
    QFETCH(bool, fromMetadata);
    // The update, and an archive of the same names and sizes with other
    // content: stored entries keep both of one length.
    auto entries = [](const QString &word) {
        QJsonArray out{UpdateArchive::text("app.bin", word + " app", 0755), UpdateArchive::text("lib/core.so", word + " core"),
                       UpdateArchive::text("readme.txt", word + " readme")};
        // Each entry is rewritten in place with "stored" set, through the reference into the
        // array.
        for (QJsonValueRef entry : out) {
            QJsonObject stored = entry.toObject();
            stored.insert("stored", true);
            entry = stored;
        }
        return out;
    };
    const UpdateArchive archive = UpdateArchive::make(m_files + "/update.zip", entries("new"));
    const UpdateArchive other = UpdateArchive::make(m_tmp.filePath("other.zip"), entries("bad"));
    QVERIFY(archive.ok && other.ok);
    // Equal length is the premise: a size check alone would let the swapped file pass.
    QCOMPARE(other.length, archive.length);
    QVERIFY(offer(archive));
    u()->setAutoInstall(false);
    QSignalSpy ready(u(), &FvUpdater::downloadFinishedSuccessfully);
    checkAndWait();
    QCOMPARE(ready.size(), 1);

    // Downloaded and verified, then replaced on disk under its own name
    // before it is installed.
    QVERIFY(QFile::remove(m_app + "/update.zip"));
    QVERIFY(QFile::copy(m_tmp.filePath("other.zip"), m_app + "/update.zip"));
    QVERIFY(QFile::exists(m_app + "/update.zip.metadata"));
    if (fromMetadata) {
        delete u()->proposedUpdate;
        u()->proposedUpdate = nullptr;
    }
    QSignalSpy quit(u(), &FvUpdater::appQuit);
    LogCapture log;
    u()->InstallUpdateFromDownloadedFile(fromMetadata);
    // Nothing unpacked, the old version keeps running, the download is gone.
    QCOMPARE(installedFiles(m_app), kOld);
    QVERIFY(!QFile::exists(m_app + "/app.bin.oldversion"));
    QVERIFY(!QFile::exists(m_app + "/update.zip.journal"));
    QVERIFY(!QFile::exists(m_app + "/update.zip"));
    QVERIFY(!QFile::exists(m_app + "/update.zip.metadata"));
    QCOMPARE(quit.size(), 0);
    QVERIFY(!QFile::exists(m_mark));
    QVERIFY(!u()->updateInProgress);
    QVERIFY2(log.contains("[FW]: signature mismatch"), qPrintable(log.lines().join('\n')));
}

void TestFvUpdater::badDownloads_data()
{
    // filesMode is how the server sends the file, fault is what is spoiled in the archive or feed,
    // and line is the log line expected.
    QTest::addColumn<QString>("filesMode");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line");
    QTest::newRow("truncated") << "truncate" << "" << "[FW]: Download errors ocurred! HTTP Error Code: 200";
    QTest::newRow("dropped") << "drop" << "" << "[FW]: Download errors ocurred! HTTP Error Code: 0";
    QTest::newRow("server error") << "status" << "" << "[FW]: Download errors ocurred! HTTP Error Code: 500";
    // The server adds the 128 extra bytes configured below: 1000 + 128 = 1128 announced.
    QTest::newRow("more than announced")
        << "extra" << "" << "[FW]: The server announces 1128 bytes for an update of 1000 bytes; download stopped";
    QTest::newRow("endless body")
        << "endless" << "" << "[FW]: The server sends more than the announced 1000 bytes; download stopped";
    // The file is cut to 999 bytes after the feed recorded 1000, so the finished download is one
    // byte short.
    QTest::newRow("one byte short in the feed") << "serve" << "short" << "[FW]: httpUpdateDownloadFinished update size mismatch: 999  !=  1000";
    QTest::newRow("signed with another key") << "serve" << "otherkey" << "[FW]: signature mismatch";
    QTest::newRow("tampered after signing") << "serve" << "flip" << "[FW]: signature mismatch";
}

void TestFvUpdater::badDownloads()
{
    QFETCH(QString, filesMode);
    QFETCH(QString, fault);
    QFETCH(QString, line);
    // A stored entry of known size makes the archive exactly 1000 bytes long.
    const QJsonArray entries{UpdateArchive::text("app.bin", "new app", 0755),
                             QJsonObject{{"name", "pad.bin"}, {"hex", QString(2 * 789, '0')}, {"stored", true}}};
    // The "otherkey" row signs with a key made in the temporary folder instead of the test key.
    const QString key = fault == "otherkey" ? UpdateArchive::otherKey(m_tmp.path()) : UpdateArchive::testKey();
    QJsonObject options;
    // Changes app.bin after signing, so the length still matches but the signature does not.
    if (fault == "flip")
        options.insert("flip", QJsonObject{{"entry", "app.bin"}});
    UpdateArchive archive = UpdateArchive::make(m_files + "/update.zip", entries, key, options);
    QVERIFY(archive.ok);
    QCOMPARE(archive.length, 1000u);
    if (fault == "short") {
        QFile f(m_files + "/update.zip");
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(999));
    }
    QVERIFY(offer(archive));
    // Status 500 is what the "status" mode sends and 128 is the extra size used by "extra"; every
    // row passes both.
    QVERIFY(m_server.control({{"files_mode", filesMode}, {"status", 500}, {"size", 128}}));

    QSignalSpy quit(u(), &FvUpdater::appQuit);
    LogCapture log;
    const QList<int> got = checkAndWait();
    QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
    QVERIFY2(got.contains(-1), qPrintable(QDebug::toString(got)));
    // Code 3, the install, never appears: every bad download stops before it.
    QVERIFY(!got.contains(3));
    QCOMPARE(installedFiles(m_app), kOld);
    QVERIFY(!QFile::exists(m_app + "/update.zip"));
    QVERIFY(!QFile::exists(m_app + "/update.zip.metadata"));
    QCOMPARE(quit.size(), 0);
    QVERIFY(!u()->updateInProgress);
    if (filesMode == "endless") {
        // Cut off after the announced length, not read to the server's end
        // (256 MB). The margin is wide: on localhost the transfer thread
        // takes in megabytes before the GUI thread sees the first progress.
        const QJsonArray requests = m_server.requests();
        // 128 << 20 is 134217728 bytes, half of the 256 MB body, leaving the margin the comment
        // describes.
        QVERIFY(requests.last().toObject().value("sent").toInteger() < (128 << 20));
    }
}

void TestFvUpdater::refusedArchives_data()
{
    // entries builds the archive, outside is a path that must not appear next to the app folder,
    // and line is the log line's expected start.
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QString>("outside");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("blockedBackup"); // a folder already holds this backup name
    const QString refused = "[FW]: The update holds an entry outside the application folder or a link:";
    const QJsonObject good = UpdateArchive::text("app.bin", "new app", 0755);
    QTest::newRow("parent folder") << QJsonArray{good, UpdateArchive::text("../evil.txt", "x")} << "evil.txt" << refused
                                   << "";
    QTest::newRow("deeper parent") << QJsonArray{good, UpdateArchive::text("lib/../../evil.txt", "x")} << "evil.txt"
                                   << refused << "";
    QTest::newRow("absolute path") << QJsonArray{good, UpdateArchive::text("/tmp/vellaro-evil.txt", "x")}
                                   << "/tmp/vellaro-evil.txt" << refused << "";
    QTest::newRow("backslash parent") << QJsonArray{good, UpdateArchive::text("..\\evil.txt", "x")} << "evil.txt"
                                      << refused << "";
    // A name containing a line end is refused like a path outside the folder.
    QTest::newRow("line end in the name") << QJsonArray{good, UpdateArchive::text("x\nB app.bin", "x")} << ""
                                          << refused << "";
    // A link entry is refused whatever its target.
    QTest::newRow("link") << QJsonArray{good, QJsonObject{{"name", "lib/escape"}, {"link", "/etc"}}} << "" << refused
                          << "";
    // The last file to back up cannot be moved aside: the two moved before
    // it come back and nothing is extracted.
    QTest::newRow("a backup cannot be made") << newEntries() << "" << "[FW]: Unable to back up"
                                             << "readme.txt.oldversion";
}

void TestFvUpdater::refusedArchives()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QString, outside);
    QFETCH(QString, line);
    QFETCH(QString, blockedBackup);
    // Writing a file inside creates a folder under the backup name, so that backup cannot be moved
    // into place.
    if (!blockedBackup.isEmpty())
        writeFile(m_app + '/' + blockedBackup + "/inside", "a folder in the way");
    // The archive is written straight into the app folder with matching metadata, as a download
    // waiting for the next start.
    const UpdateArchive archive = UpdateArchive::make(m_app + "/update.zip", entries);
    QVERIFY(archive.ok);
    writeFile(m_app + "/update.zip.metadata", QStringLiteral("5.0.32;%1;%2").arg(archive.length).arg(archive.signature).toUtf8());

    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    QSignalSpy quit(u(), &FvUpdater::appQuit);
    LogCapture log;
    u()->InstallUpdateFromDownloadedFile(true);
    QVERIFY2(!log.linesStartingWith(line).isEmpty(), qPrintable(log.lines().join('\n')));
    // 3 marks the start of the install, -1 its refusal; nothing else is emitted.
    QCOMPARE(codes(spy), (QList<int>{3, -1}));
    QCOMPARE(installedFiles(m_app), kOld);
    QVERIFY(!QFile::exists(m_app + "/app.bin.oldversion"));
    // Relative names are checked next to the app folder, in m_tmp; for the absolute row, filePath
    // keeps the absolute path.
    if (!outside.isEmpty())
        QVERIFY(!QFile::exists(QDir(m_tmp.path()).filePath(outside)));
    QVERIFY(!QFile::exists(m_app + "/update.zip"));
    QCOMPARE(quit.size(), 0);
    QVERIFY(!u()->updateInProgress);
}

void TestFvUpdater::waitingDownloadInstallsOnlyANewerVersion_data()
{
    // The running version is 5.0.31, as the row names say.
    QTest::addColumn<QString>("version"); // as the ".metadata" line names it
    QTest::addColumn<QString>("skipped");
    QTest::addColumn<bool>("installed");
    QTest::newRow("newer") << "5.0.32" << "" << true;
    QTest::newRow("the running version") << "5.0.31" << "" << false;
    QTest::newRow("older") << "5.0.30" << "" << false;
    // A version with more parts than the running one must still compare as older.
    QTest::newRow("much older, longer text") << "4.9.99.1" << "" << false;
    // The skipped version is written into the native settings that init clears again.
    QTest::newRow("the skipped version") << "5.0.32" << "5.0.32" << false;
}

void TestFvUpdater::waitingDownloadInstallsOnlyANewerVersion()
{
    QFETCH(QString, version);
    QFETCH(QString, skipped);
    QFETCH(bool, installed);
    // A download left for the next start, signed and whole: only its version
    // decides.
    const UpdateArchive archive = UpdateArchive::make(m_app + "/update.zip", newEntries());
    QVERIFY(archive.ok);
    writeFile(m_app + "/update.zip.metadata",
              QStringLiteral("%1;%2;%3").arg(version).arg(archive.length).arg(archive.signature).toUtf8());
    if (!skipped.isEmpty())
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quillfen", "vellaro")
            .setValue("FVLatestSkippedVersion", skipped);

    QSignalSpy quit(u(), &FvUpdater::appQuit);
    // Runs the start-up cleanup first, in the same order as a real start.
    u()->removeOldVersionFiles(QString());
    u()->InstallUpdateFromDownloadedFile(true);
    QCOMPARE(installedFiles(m_app), installed ? kNew : kOld);
    QCOMPARE(quit.size(), installed ? 1 : 0);
    if (installed)
        QVERIFY(restartRequested());
    // Either way the download is used up.
    QVERIFY(!QFile::exists(m_app + "/update.zip"));
    QVERIFY(!QFile::exists(m_app + "/update.zip.metadata"));
    QVERIFY(!u()->updateInProgress);
}

void TestFvUpdater::failedExtractionReverts()
{
    // "blocker" is a file, so "blocker/x.txt" cannot be written: by then
    // app.bin and lib/core.so are replaced, readme.txt is not reached yet.
    writeFile(m_app + "/blocker", "a file, not a folder");
    // blocker stays a file, so the expected state is kOld plus it; new.txt must be gone again.
    QMap<QString, QByteArray> before = kOld;
    before.insert("blocker", "a file, not a folder");
    const UpdateArchive archive = UpdateArchive::make(
        m_app + "/update.zip",
        {UpdateArchive::text("app.bin", "new app", 0755), UpdateArchive::text("lib/core.so", "new core"),
         UpdateArchive::text("new.txt", "new file"), UpdateArchive::text("blocker/x.txt", "x"),
         UpdateArchive::text("readme.txt", "new readme")});
    QVERIFY(archive.ok);
    // Installing with false uses this proposed update instead of metadata.
    propose(archive);

    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    u()->InstallUpdateFromDownloadedFile(false);
    // The install starts (3) and fails (-1), and the files already replaced are put back.
    QCOMPARE(codes(spy), (QList<int>{3, -1}));
    QCOMPARE(installedFiles(m_app), before);
    // The restored app.bin gets its executable bit back too.
    QVERIFY(QFileInfo(m_app + "/app.bin").permissions().testFlag(QFile::ExeOwner));
    QVERIFY(!QFile::exists(m_app + "/update.zip.journal"));
    // The application restarts into its old version all the same.
    QVERIFY(restartRequested());
    // The next start removes the leftover backups without changing the restored files.
    u()->removeOldVersionFiles(QString());
    QCOMPARE(installedFiles(m_app), before);
    QCOMPARE(QDir(m_app).entryList({"*.oldversion*"}, QDir::Files), QStringList());
}

void TestFvUpdater::installRequestWhileBusy()
{
    const UpdateArchive archive = UpdateArchive::make(m_files + "/update.zip", newEntries());
    QVERIFY(archive.ok);
    propose(archive);
    // In stall mode the server sends nothing, so the requests hang until a time-out.
    QVERIFY(m_server.control({{"files_mode", "stall"}}));
    QSignalSpy spy(u(), &FvUpdater::UIElementLock);
    // The partial update's stalled tail request gives up soon; the full
    // download then stalls.
    u()->rangeTimeoutMinMs = 300;
    u()->InstallUpdate();
    // Waits until the full download has started after the range request gave up.
    QTRY_VERIFY_WITH_TIMEOUT(u()->updateReply != nullptr, 10000);
    // Restores the long range time-out for later tests on the shared instance.
    u()->rangeTimeoutMinMs = 60000;
    LogCapture log;
    // A second request while busy logs the refusal and emits -2, and the first download keeps
    // running.
    u()->InstallUpdate();
    QVERIFY(log.contains("Abort Update: Update process is already running."));
    QCOMPARE(codes(spy).last(), -2);
    QVERIFY(u()->updateInProgress);

    // The time-out gives up the stalled download: -1 (error), -3 (aborted), -1.
    spy.clear();
    // Called directly to trigger the time-out without waiting for its timer.
    u()->downloadTimeout();
    QCOMPARE(codes(spy), (QList<int>{-1, -3, -1}));
    QVERIFY(!u()->updateInProgress);
    QVERIFY(u()->updateReply == nullptr);
    QVERIFY(!QFile::exists(m_app + "/update.zip"));
    QCOMPARE(installedFiles(m_app), kOld);
}

void TestFvUpdater::finishedDownloadIsReused()
{
    const UpdateArchive archive = UpdateArchive::make(m_files + "/update.zip", newEntries());
    QVERIFY(archive.ok);
    propose(archive);
    u()->setAutoInstall(false);
    QVERIFY(QFile::copy(m_files + "/update.zip", m_app + "/update.zip"));
    // The recorded length 1 and signature "x" do not match the archive, yet it is still taken as
    // fully downloaded: here the metadata's presence is what counts.
    writeFile(m_app + "/update.zip.metadata", "5.0.32;1;x");

    LogCapture log;
    u()->InstallUpdate();
    QVERIFY(log.contains("[FW]: zip file is already avaliable and fully downloaded"));
    // No request is sent and the file stays in place.
    QVERIFY(u()->updateReply == nullptr);
    QVERIFY(QFile::exists(m_app + "/update.zip"));

    // Without its metadata the same file is downloaded again.
    QFile::remove(m_app + "/update.zip.metadata");
    LogCapture again;
    u()->InstallUpdate();
    QVERIFY(again.contains("[FW]: Deleting previously downloaded update:  \"update.zip\""));
    QTRY_VERIFY_WITH_TIMEOUT(!u()->updateInProgress, 15000);
    // The partial update's tail request, then the whole archive.
    QCOMPARE(m_server.requests().size(), 2);
    // A finished download writes new metadata beside the file.
    QVERIFY2(QFile::exists(m_app + "/update.zip.metadata"), qPrintable(again.lines().join('\n')));
}

void TestFvUpdater::killedInstallIsRepairedAtStart()
{
    const UpdateArchive archive = UpdateArchive::make(m_tmp.filePath("kill-update.zip"), newEntries());
    QVERIFY(archive.ok);
    const QByteArray metadata = QStringLiteral("5.0.32;%1;%2").arg(archive.length).arg(archive.signature).toUtf8();
    QSet<QString> outcomes;
    // Each round kills the install at a later step, starting from a fresh old installation and the
    // same waiting download.
    int step = 1;
    for (;; ++step) {
        // A bound of 100 rounds so that a probe that never exits normally cannot loop forever.
        QVERIFY(step < 100);
        QDir(m_app).removeRecursively();
        makeOldInstallation(m_app);
        QVERIFY(QFile::copy(m_tmp.filePath("kill-update.zip"), m_app + "/update.zip"));
        writeFile(m_app + "/update.zip.metadata", metadata);

        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("KWB_VELLARO_DELAYED");
        install.setProcessEnvironment(env);
        install.start(kProbe, {"install", m_app, QString::number(step)});
        QVERIFY(install.waitForFinished(30000));
        // A normal exit means the probe ran past its last step without being stopped; a stopped
        // run ends in a crash exit.
        if (install.exitStatus() == QProcess::NormalExit) {
            QCOMPARE(install.exitCode(), 0);
            break; // no step left to stop at: the installation ran whole
        }

        // A fresh start-up process repairs what the stopped install left behind.
        QProcess start;
        start.setProcessEnvironment(env);
        start.start(kProbe, {"startup", m_app});
        QVERIFY(start.waitForFinished(30000));
        QCOMPARE(start.exitCode(), 0);
        const auto files = installedFiles(m_app);
        // After repair the folder must be wholly old or wholly new, never a mix; the message shows
        // the folder and both processes' stderr.
        QVERIFY2(files == kOld || files == kNew,
                 qPrintable(QStringLiteral("stopped at step %1: %2\n[install]\n%3\n[start-up]\n%4")
                                .arg(step)
                                .arg(describeFolder(m_app), QString::fromLocal8Bit(install.readAllStandardError()),
                                     QString::fromLocal8Bit(start.readAllStandardError()))));
        QVERIFY(QFileInfo(m_app + "/app.bin").permissions().testFlag(QFile::ExeOwner));
        QVERIFY(!QFile::exists(m_app + "/update.zip.journal"));
        // No backups and no journal are left, whichever version won.
        QCOMPARE(QDir(m_app).entryList({"*.oldversion*"}, QDir::Files), QStringList());
        outcomes << (files == kOld ? "old" : "new");
    }
    // Stops before, among and after the backups and files of the installation.
    QVERIFY2(step > 10, qPrintable(QString::number(step)));
    QVERIFY(outcomes.contains("old"));
    QVERIFY(outcomes.contains("new"));
    // The last round ran whole, so the folder ends as kNew.
    QCOMPARE(installedFiles(m_app), kNew);
}

void TestFvUpdater::unrestorableBackupIsKeptForTheNextStart()
{
    const UpdateArchive archive = UpdateArchive::make(m_app + "/update.zip", newEntries());
    QVERIFY(archive.ok);
    writeFile(m_app + "/update.zip.metadata",
              QStringLiteral("5.0.32;%1;%2").arg(archive.length).arg(archive.signature).toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KWB_VELLARO_DELAYED");
    // Runs the probe; a run that does not finish in 30 s counts as a crash exit.
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kProbe, args);
        return p.waitForFinished(30000) ? p.exitStatus() : QProcess::CrashExit;
    };
    // Killed once app.bin is moved aside; then a folder takes its name, so
    // the start-up cannot put the old app.bin back.
    QCOMPARE(run({"install", m_app, "2"}), QProcess::CrashExit);
    QVERIFY(QFile::exists(m_app + "/app.bin.oldversion"));
    // Writing inside creates a folder named app.bin, which blocks the restore.
    writeFile(m_app + "/app.bin/held.txt", "x");
    // The start-up still ends normally, but it must keep the backup rather than lose the old app.
    QCOMPARE(run({"startup", m_app}), QProcess::NormalExit);
    QFile backup(m_app + "/app.bin.oldversion");
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), QByteArray("old app"));
    backup.close();

    // Once the name is free, the next start restores the old version.
    QVERIFY(QDir(m_app + "/app.bin").removeRecursively());
    // With the name free, this start restores app.bin, its mode and the rest of kOld, and clears
    // the journal and backups.
    QCOMPARE(run({"startup", m_app}), QProcess::NormalExit);
    QCOMPARE(installedFiles(m_app), kOld);
    QVERIFY(QFileInfo(m_app + "/app.bin").permissions().testFlag(QFile::ExeOwner));
    QVERIFY(!QFile::exists(m_app + "/update.zip.journal"));
    QCOMPARE(QDir(m_app).entryList({"*.oldversion*"}, QDir::Files), QStringList());
}

int main(int argc, char *argv[])
{
    // A non-negative code means this process ran as the restarted copy and exits with it;
    // otherwise the tests run.
    if (const int code = runAsRestartedCopy(); code >= 0)
        return code;
    QCoreApplication app(argc, argv);
    TestFvUpdater test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updater_install.moc"
