// The partial update against the local update server: range requests for the
// signed central directory and the changed entries, extraction, installation,
// and the fall-back to the full download.
#include "fakesettings.h"
#include "installworld.h"
#include "restartmark.h"
#include "tests/fixtures/logcapture.h"
#include "updatearchive.h"
#include "updater/centraldirectory.h"
#include "updater/fvavailableupdate.h"
#include "updater/fvupdater.h"
#include "updateserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {


const QFile::Permissions kPlain = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

QByteArray bigContent()
{
    QByteArray data;
    for (int i = 0; i < 30000; ++i)
        data += QByteArray::number(i * 7919 % 100003) + ' ';
    return data;
}

// The archive of the new version: a stored and a deflated file beside the
// changed one, a folder and an empty file. The installation differs from it
// only in "app.bin".
QJsonArray archiveEntries(bool storedApp = false, const QString &app = QStringLiteral("new app"))
{
    QJsonObject changed = UpdateArchive::text("app.bin", app, 0755);
    if (storedApp)
        changed.insert("stored", true);
    return {changed,
            QJsonObject{{"name", "lib/"}},
            QJsonObject{{"name", "lib/core.so"}, {"text", QString::fromLatin1(bigContent())}},
            QJsonObject{{"name", "readme.txt"}, {"text", "readme, stored"}, {"stored", true}},
            QJsonObject{{"name", "empty.dat"}, {"text", ""}, {"stored", true}}};
}

QMap<QString, QByteArray> oldFiles()
{
    return {{"app.bin", "old app"}, {"lib/core.so", bigContent()}, {"readme.txt", "readme, stored"}, {"empty.dat", ""}};
}

QStringList leftovers(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(".nvz") || path.endsWith(".newversion") || path.endsWith(".journal")
            || path.endsWith("update.zip"))
            found << QDir(root).relativeFilePath(path);
    }
    return found;
}

QByteArray fileContent(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray derItem(char tag, const QByteArray &content)
{
    return QByteArray(1, tag) + char(content.size()) + content;
}

// r and s as the DER of a signature carries them (sign bytes kept).
void derValues(const QByteArray &der, QByteArray &r, QByteArray &s)
{
    const int lr = uchar(der.at(3));
    r = der.mid(4, lr);
    s = der.mid(6 + lr, uchar(der.at(5 + lr)));
}

// The value without its DER sign byte.
QByteArray magnitude(QByteArray value)
{
    while (value.size() > 1 && value.at(0) == 0)
        value.remove(0, 1);
    return value;
}

// The signature der made over, re-encoded as the row names it: the values
// stay those of the valid signature, only their encoding changes.
QByteArray reencoded(const QByteArray &der, const QString &how)
{
    QByteArray r, s;
    derValues(der, r, s);
    const QByteArray body = derItem(0x02, r) + derItem(0x02, s);
    if (how == "trailing byte after s")
        return derItem(0x30, body + QByteArray(1, '\0'));
    if (how == "long-form sequence length")
        return QByteArray("\x30\x81", 2) + char(body.size()) + body;
    if (how == "sequence length 0x81 read as one byte") {
        // Zero bytes before r and s fill the sequence to 129 bytes, which a
        // one-byte length cannot give: 0x81 starts a long form.
        const int fill = 129 - 4 - int(r.size() + s.size());
        const QByteArray padded = derItem(0x02, QByteArray(fill / 2, '\0') + r)
            + derItem(0x02, QByteArray(fill - fill / 2, '\0') + s);
        return QByteArray("\x30\x81", 2) + padded;
    }
    if (how == "r length in long form")
        return derItem(0x30, QByteArray("\x02\x81", 2) + char(r.size()) + r + derItem(0x02, s));
    if (how == "r length past the end")
        return derItem(0x30, QByteArray(1, 0x02) + char(r.size() + 30) + r + derItem(0x02, s));
    if (how == "s length past the end")
        return derItem(0x30, derItem(0x02, r) + QByteArray(1, 0x02) + char(s.size() + 1) + s);
    if (how == "r tag")
        return derItem(0x30, derItem(0x03, r) + derItem(0x02, s));
    if (how == "s tag")
        return derItem(0x30, derItem(0x02, r) + derItem(0x04, s));
    // Values of 21 bytes without a sign byte: their last 20 bytes are the
    // valid value, the whole is not below q.
    if (how == "r with a non-zero byte before its 20")
        return derItem(0x30, derItem(0x02, QByteArray(1, 0x01) + magnitude(r)) + derItem(0x02, s));
    if (how == "s with a non-zero byte before its 20")
        return derItem(0x30, derItem(0x02, r) + derItem(0x02, QByteArray(1, 0x01) + magnitude(s)));
    if (how == "r of value zero")
        return derItem(0x30, derItem(0x02, QByteArray(20, '\0')) + derItem(0x02, s));
    return der;
}

} // namespace

class TestFvUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneChangedEntryIsFetchedByItsRange_data();
    void oneChangedEntryIsFetchedByItsRange();
    void badPartialFallsBackToFullDownload_data();
    void badPartialFallsBackToFullDownload();
    void directorySignatureEncodings_data();
    void directorySignatureEncodings();
    void segmentExtraction_data();
    void segmentExtraction();
    void failedPartialInstallIsUndone_data();
    void failedPartialInstallIsUndone();
    void checkDuringPartialUpdateKeepsItsProposal_data();
    void checkDuringPartialUpdateKeepsItsProposal();

private:
    FvUpdater *u() { return FvUpdater::instance(); }
    void propose(const UpdateArchive &archive, const QString &file = QStringLiteral("update.zip"));
    bool waitIdle(int ms);
    bool restartRequested();

    QTemporaryDir m_tmp;
    QString m_app;
    QString m_files;
    QString m_mark;
    FakeSettings m_settings;
    UpdateServer m_server;
    // Partial archives by the DER lengths of their directory's r and s,
    // made once for the rows that share them.
    QMap<QPair<int, int>, QPair<QByteArray, UpdateArchive>> m_signedArchives;
};

void TestFvUpdater::initTestCase()
{
    QVERIFY(startInstallWorld(m_tmp, m_server, m_settings, &m_files, &m_mark));
}

void TestFvUpdater::init()
{
    QVERIFY(m_server.control({{"reset", true}, {"mode", "feed"}, {"files_mode", "serve"}}));
    m_app = m_tmp.filePath("app");
    QDir(m_app).removeRecursively();
    const auto files = oldFiles();
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(m_app + '/' + it.key(), it.value(), kPlain);
    u()->applicationDirectory = m_app + QLatin1Char('/');
    u()->setAutoInstall(true);
    u()->updateInProgress = false;
    u()->partialUpdateHash.clear();
    u()->partialUpdateEntries.clear();
    QFile::remove(m_mark);
}

void TestFvUpdater::cleanup()
{
    // A restart leaves the busy flag set; init clears it.
    QTRY_VERIFY_WITH_TIMEOUT(u()->updateReply == nullptr, 20000);
    delete u()->proposedUpdate;
    u()->proposedUpdate = nullptr;
}

void TestFvUpdater::propose(const UpdateArchive &archive, const QString &file)
{
    delete u()->proposedUpdate;
    u()->proposedUpdate = new FvAvailableUpdate();
    u()->proposedUpdate->setEnclosureUrl(QStringLiteral("https://127.0.0.1:%1/files/%2").arg(m_server.port()).arg(file));
    u()->proposedUpdate->setEnclosureVersion(QStringLiteral("5.0.32"));
    u()->proposedUpdate->setEnclosureLength(archive.length);
    u()->proposedUpdate->setDsaSignature(archive.signature);
    u()->proposedUpdate->setSha1Hash(archive.sha1);
}

bool TestFvUpdater::waitIdle(int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        QTest::qWait(10);
        if (!u()->updateInProgress && !u()->updateReply)
            return true;
    }
    return false;
}

bool TestFvUpdater::restartRequested()
{
    return restartMarkWritten(m_mark);
}

void TestFvUpdater::oneChangedEntryIsFetchedByItsRange_data()
{
    QTest::addColumn<bool>("autoInstall");
    QTest::addColumn<QByteArray>("planted"); // a ".newversion" of app.bin found before the run
    QTest::addColumn<bool>("requestAgain");  // the kept plan is installed by a second install request
    QTest::newRow("installed at once") << true << QByteArray() << false;
    QTest::newRow("kept until the user installs") << false << QByteArray() << false;
    QTest::newRow("kept, installed by the next install request") << false << QByteArray() << true;
    // Of the right size, but not what the signed directory names: fetched
    // over, never installed.
    QTest::newRow("planted new version of the right size") << true << QByteArray("bad app") << false;
}

void TestFvUpdater::oneChangedEntryIsFetchedByItsRange()
{
    QFETCH(bool, autoInstall);
    QFETCH(QByteArray, planted);
    QFETCH(bool, requestAgain);
    const UpdateArchive archive =
        UpdateArchive::make(m_files + "/update.zip", archiveEntries(), UpdateArchive::testKey(), {{"partial", true}});
    QVERIFY(archive.ok);
    propose(archive);
    u()->setAutoInstall(autoInstall);
    if (!planted.isEmpty())
        writeFile(m_app + "/app.bin.newversion", planted, kPlain);
    QSignalSpy quit(u(), &FvUpdater::appQuit);
    QSignalSpy ready(u(), &FvUpdater::downloadFinishedSuccessfully);
    QSignalSpy lock(u(), &FvUpdater::UIElementLock);
    LogCapture log;

    u()->InstallUpdate();
    // A restart leaves the busy flag set: the run has ended either way.
    QTRY_VERIFY_WITH_TIMEOUT((!u()->updateInProgress && !u()->updateReply) || quit.size() == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(quit.size() == 1 || ready.size() == 1, 30000);
    QVERIFY2(!log.contains("[FW]: Partial update failed, proceeding with full update"),
             qPrintable(log.lines().join('\n')));

    // The tail holding the directory, then the changed entry's span alone:
    // nothing else of the archive travels.
    const QJsonObject span = archive.info.value("entries").toObject().value("app.bin").toObject();
    const qint64 first = span.value("offset").toInteger();
    const qint64 last = span.value("end").toInteger() - 1;
    const QJsonArray requests = m_server.requests();
    QStringList ranges;
    for (const QJsonValue &value : requests) {
        const QJsonObject headers = value.toObject().value("headers").toObject();
        QCOMPARE(value.toObject().value("path").toString(), QStringLiteral("/files/update.zip"));
        QVERIFY(headers.value("User-Agent").toString().startsWith("KWB Updater/"));
        ranges << headers.value("Range").toString();
    }
    const qint64 tailFirst = std::max<qint64>(0, qint64(archive.length) - 65536);
    QCOMPARE(ranges, (QStringList{QStringLiteral("bytes=%1-%2").arg(tailFirst).arg(archive.length - 1),
                                  QStringLiteral("bytes=%1-%2").arg(first).arg(last)}));
    QVERIFY(log.contains("[FW]: CentralDirectory SIGNATURE MATCH!"));

    if (!autoInstall) {
        // Fetched and checked, not installed: the plan waits for the user.
        QCOMPARE(quit.size(), 0);
        QCOMPARE(lock.last().at(0).toInt(), 4);
        QCOMPARE(fileContent(m_app + "/app.bin"), QByteArray("old app"));
        QCOMPARE(fileContent(m_app + "/app.bin.newversion"), QByteArray("new app"));
        QVERIFY(!QFile::exists(m_app + "/app.bin.nvz"));
        if (requestAgain) {
            // The same update proposed again, now to be installed at once:
            // the plan is used as it is, nothing is fetched again.
            u()->setAutoInstall(true);
            u()->InstallUpdate();
            QVERIFY(log.contains("[FW]: Partial update is already avaliable"));
            QCOMPARE(m_server.requests().size(), requests.size());
        } else {
            u()->InstallUpdateFromDownloadedFile(false);
        }
    }
    QCOMPARE(quit.size(), 1);
    QVERIFY(restartRequested());
    QCOMPARE(fileContent(m_app + "/app.bin"), QByteArray("new app"));
    QCOMPARE(fileContent(m_app + "/app.bin.oldversion"), QByteArray("old app"));
    QVERIFY(QFileInfo(m_app + "/app.bin").permissions().testFlag(QFile::ExeOwner));
    QCOMPARE(fileContent(m_app + "/lib/core.so"), bigContent());
    QCOMPARE(leftovers(m_app), QStringList());
    QVERIFY(u()->partialUpdateEntries.isEmpty());
}

void TestFvUpdater::badPartialFallsBackToFullDownload_data()
{
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QStringList>("stale"); // installed files that differ as well
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<QString>("filesMode");
    QTest::addColumn<QString>("partialLine");
    QTest::addColumn<bool>("installed");

    // A flipped byte breaks the whole-file signature too, so the full
    // download that follows is refused as well.
    QTest::newRow("byte flipped in the directory")
        << archiveEntries() << QStringList() << QJsonObject{{"partial", true}, {"flip", QJsonObject{{"directory", true}}}}
        << "serve" << "[FW]: CentralDirectory SIGNATURE NOT MATCH!" << false;
    QTest::newRow("byte flipped in the changed entry")
        << archiveEntries() << QStringList() << QJsonObject{{"partial", true}, {"flip", QJsonObject{{"entry", "app.bin"}}}}
        << "serve" << "extrtactedFiles amoun mismatch 1 != 0" << false;
    // Stored: the entry keeps its size, only its digest tells.
    QTest::newRow("byte flipped in a stored entry")
        << archiveEntries(true) << QStringList() << QJsonObject{{"partial", true}, {"flip", QJsonObject{{"entry", "app.bin"}}}}
        << "serve" << "[FW]: SHA1 hash mismatch for \"app.bin\"" << false;
    QTest::newRow("server ignores Range") << archiveEntries() << QStringList() << QJsonObject{{"partial", true}}
                                          << "ignore_range" << "[FW]: The server did not answer with the range" << true;
    QTest::newRow("archive without a signed directory") << archiveEntries() << QStringList() << QJsonObject{}
                                                        << "serve" << "[FW]: ZIP archive comment( 0 ):" << true;
    QTest::newRow("most of the archive changed")
        << archiveEntries() << QStringList{"lib/core.so"} << QJsonObject{{"partial", true}} << "serve"
        << "Compressed size is greater than half of the zip size, skipping partial update" << true;
}

void TestFvUpdater::badPartialFallsBackToFullDownload()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QStringList, stale);
    QFETCH(QJsonObject, options);
    QFETCH(QString, filesMode);
    QFETCH(QString, partialLine);
    QFETCH(bool, installed);
    for (const QString &name : stale)
        writeFile(m_app + '/' + name, "stale", kPlain);
    const UpdateArchive archive =
        UpdateArchive::make(m_files + "/update.zip", entries, UpdateArchive::testKey(), options);
    QVERIFY(archive.ok);
    propose(archive);
    QVERIFY(m_server.control({{"files_mode", filesMode}}));
    QSignalSpy quit(u(), &FvUpdater::appQuit);
    LogCapture log;

    u()->InstallUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("[FW]: Starting full update"), 30000);
    // A restart leaves the busy flag set: the run has ended either way.
    QTRY_VERIFY_WITH_TIMEOUT((!u()->updateInProgress && !u()->updateReply) || quit.size() == 1, 30000);
    QVERIFY2(!log.firstLineHolding({partialLine}).isEmpty(), qPrintable(log.lines().join('\n')));
    QVERIFY(log.contains("[FW]: Partial update failed, proceeding with full update"));

    // The last request is the plain download of the whole archive.
    const QJsonArray requests = m_server.requests();
    QVERIFY(!requests.isEmpty());
    QVERIFY(!requests.last().toObject().value("headers").toObject().contains("Range"));
    if (installed) {
        QTRY_COMPARE_WITH_TIMEOUT(quit.size(), 1, 30000);
        QCOMPARE(fileContent(m_app + "/app.bin"), QByteArray("new app"));
        QCOMPARE(fileContent(m_app + "/lib/core.so"), bigContent());
    } else {
        QCOMPARE(quit.size(), 0);
        QCOMPARE(fileContent(m_app + "/app.bin"), QByteArray("old app"));
    }
    // A failed extraction leaves neither its output nor a plan.
    QVERIFY(!QFile::exists(m_app + "/app.bin.newversion"));
    QVERIFY(u()->partialUpdateEntries.isEmpty());
}

void TestFvUpdater::directorySignatureEncodings_data()
{
    QTest::addColumn<int>("rLength"); // the DER lengths of the valid signature
    QTest::addColumn<int>("sLength");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("accepted");

    // A DSA value below q encodes in 21 bytes with its sign byte, in 20, and
    // in 19 or fewer about once in 256 to 512 signatures: all are valid.
    for (int r : {19, 20, 21}) {
        for (int s : {19, 20, 21})
            QTest::addRow("r %d bytes, s %d bytes", r, s) << r << s << QString() << true;
    }
    for (const char *how :
         {"trailing byte after s", "long-form sequence length", "sequence length 0x81 read as one byte",
          "r length in long form", "r length past the end", "s length past the end", "r tag", "s tag",
          "r with a non-zero byte before its 20", "s with a non-zero byte before its 20", "r of value zero"})
        QTest::newRow(how) << 21 << 20 << QString::fromLatin1(how) << false;
}

void TestFvUpdater::directorySignatureEncodings()
{
    QFETCH(int, rLength);
    QFETCH(int, sLength);
    QFETCH(QString, encoding);
    QFETCH(bool, accepted);
    // The archive of the new version with its directory signed by a
    // signature of these lengths, made once and the same on every run.
    const QPair<int, int> lengths(rLength, sLength);
    if (!m_signedArchives.contains(lengths)) {
        const QString path = m_tmp.filePath(QStringLiteral("signed-%1-%2.zip").arg(rLength).arg(sLength));
        const UpdateArchive archive =
            UpdateArchive::make(path, archiveEntries(), UpdateArchive::testKey(),
                                {{"partial", true}, {"cd_signature_lengths", QJsonArray{rLength, sLength}}});
        QVERIFY(archive.ok);
        m_signedArchives.insert(lengths, {fileContent(path), archive});
    }
    const UpdateArchive archive = m_signedArchives.value(lengths).second;
    QByteArray data = m_signedArchives.value(lengths).first;
    const QByteArray der = QByteArray::fromBase64(archive.info.value("cd_signature").toString().toLatin1());
    QCOMPARE(int(uchar(der.at(3))), rLength);
    QCOMPARE(int(uchar(der.at(5 + rLength))), sLength);

    // The comment is not signed: it carries the signature as the row encodes it.
    const QString signature = QString::fromLatin1(reencoded(der, encoding).toBase64());
    const qsizetype eocd = data.lastIndexOf(QByteArray("PK\x05\x06", 4));
    const QByteArray comment = "CD-SHA1:" + signature.toLatin1();
    QByteArray commentLength(2, '\0');
    qToLittleEndian<quint16>(quint16(comment.size()), commentLength.data());
    data = data.left(eocd + 20) + commentLength + comment;
    writeFile(m_files + "/update.zip", data);

    // The full download's check of the same signature over the same digest.
    const qint64 cdOffset = archive.info.value("cd_offset").toInteger();
    const QByteArray digest = QCryptographicHash::hash(
        data.mid(cdOffset, archive.info.value("cd_size").toInteger()) + data.mid(eocd, 20) + QByteArray(2, '\0'),
        QCryptographicHash::Sha1);
    {
        LogCapture quiet;
        QCOMPARE(FvUpdater::verifyUpdateSignature(digest, signature), accepted);
    }

    // The partial update: the directory is taken and the changed entry
    // fetched, or the run ends before anything but the tail is fetched.
    LogCapture log;
    const bool planned = u()->tryPartialUpdate(
        QUrl(QStringLiteral("https://127.0.0.1:%1/files/update.zip").arg(m_server.port())), ulong(data.size()),
        u()->applicationDirectory, QStringLiteral("update.zip"));
    QVERIFY2(planned == accepted, qPrintable(log.lines().join('\n')));
    QCOMPARE(log.contains("[FW]: CentralDirectory SIGNATURE MATCH!"), accepted);
    QCOMPARE(m_server.requests().size(), accepted ? 2 : 1);
    QCOMPARE(fileContent(m_app + "/app.bin.newversion"), accepted ? QByteArray("new app") : QByteArray("<missing>"));
    QCOMPARE(fileContent(m_app + "/app.bin"), QByteArray("old app"));
    u()->partialUpdateEntries.clear();
}

void TestFvUpdater::segmentExtraction_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<int>("method");      // -1: the archive's own
    QTest::addColumn<int>("sizeDelta");   // added to the announced size
    QTest::addColumn<int>("cutSegment");  // bytes cut off the segment's end
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("line");

    const QJsonObject deflated{{"name", "f.bin"}, {"size", 200000}, {"seed", 3}};
    const QJsonObject stored{{"name", "f.bin"}, {"size", 70000}, {"seed", 4}, {"stored", true}};
    const QJsonObject empty{{"name", "f.bin"}, {"text", ""}, {"stored", true}};
    QTest::newRow("deflated") << deflated << -1 << 0 << 0 << true << "Successfully extracted and verified";
    QTest::newRow("stored, several chunks") << stored << -1 << 0 << 0 << true << "SHA1 hash verified for";
    QTest::newRow("stored, empty") << empty << -1 << 0 << 0 << true << "SHA1 hash verified for";
    QTest::newRow("unsupported method") << deflated << 12 << 0 << 0 << false << "Unsupported compression method";
    QTest::newRow("announced size too small") << deflated << -1 << -1 << 0 << false << "Decompressed size mismatch";
    QTest::newRow("announced size too large") << stored << -1 << 1 << 0 << false << "Decompressed size mismatch";
    QTest::newRow("deflated, segment cut short") << deflated << -1 << 0 << 1000 << false << "Unsuccessful extraction";
    QTest::newRow("stored, segment cut short") << stored << -1 << 0 << 1000 << false
                                               << "Failed to read chunk from segment file";
}

void TestFvUpdater::segmentExtraction()
{
    QFETCH(QJsonObject, entry);
    QFETCH(int, method);
    QFETCH(int, sizeDelta);
    QFETCH(int, cutSegment);
    QFETCH(bool, ok);
    QFETCH(QString, line);
    const QString archivePath = m_tmp.filePath("segment.zip");
    const UpdateArchive archive =
        UpdateArchive::make(archivePath, {entry}, UpdateArchive::testKey(), {{"partial", true}});
    QVERIFY(archive.ok);
    const QByteArray data = fileContent(archivePath);
    const QJsonObject span = archive.info.value("entries").toObject().value("f.bin").toObject();
    const qint64 first = span.value("offset").toInteger();
    const qint64 end = span.value("end").toInteger();
    writeFile(m_app + "/f.bin.nvz", data.mid(first, end - first - cutSegment));

    // The entry as the signed directory describes it.
    const QList<ZipEntry> parsed = parseCentralDirectory(
        data.mid(archive.info.value("cd_offset").toInteger(), archive.info.value("cd_size").toInteger()));
    QCOMPARE(parsed.size(), 1);
    ZipEntry zipEntry = parsed.first();
    if (method >= 0)
        zipEntry.method = quint16(method);
    zipEntry.uncompressedSize = quint32(qint64(zipEntry.uncompressedSize) + sizeDelta);

    LogCapture log;
    const QString out = m_app + "/f.bin.newversion";
    QCOMPARE(u()->extractCheckDownloadedSegment(zipEntry, m_app + "/f.bin.nvz", out), ok);
    QVERIFY2(!log.firstLineHolding({line}).isEmpty(), qPrintable(log.lines().join('\n')));
    QCOMPARE(QFile::exists(out), ok);
    if (ok)
        QCOMPARE(QCryptographicHash::hash(fileContent(out), QCryptographicHash::Sha1), zipEntry.sha1);
    // The segment is the caller's to remove.
    QVERIFY(QFile::exists(m_app + "/f.bin.nvz"));
}

// The step of the installation at which the second new version vanishes.
int g_step = 0;
QString g_vanish;

void TestFvUpdater::failedPartialInstallIsUndone_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line");
    // The second new version disappears after the first file was swapped and
    // the second backed up.
    QTest::newRow("new version gone after its file was backed up") << "vanish"
                                                                   << "Unable to put the new version in place";
    // The second file cannot be moved to its backup name (a folder holds
    // it) after the first was swapped: without a backup it is not replaced.
    QTest::newRow("a backup cannot be made") << "blocked backup" << "Unable to back up";
}

void TestFvUpdater::failedPartialInstallIsUndone()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    // Either way both old files come back, nothing of the new version stays
    // in place and no journal is left.
    writeFile(m_app + "/app.bin.newversion", "new app");
    writeFile(m_app + "/lib/core.so.newversion", "new core");
    QList<ZipEntry> plan(3);
    plan[0].name = "app.bin";
    plan[0].status = ZipEntry::Install;
    plan[1].name = "lib/core.so";
    plan[1].status = ZipEntry::Install;
    plan[1].localHeaderOffset = 100;
    plan[2].name = "readme.txt"; // Keep: untouched
    plan[2].localHeaderOffset = 200;

    g_step = 0;
    g_vanish = m_app + "/lib/core.so.newversion";
    if (fault == "vanish") {
        FvUpdater::installStepHook = [] {
            if (++g_step == 4)
                QFile::remove(g_vanish);
        };
    } else {
        writeFile(m_app + "/lib/core.so.oldversion/held.txt", "in the way");
    }
    QSignalSpy quit(u(), &FvUpdater::appQuit);
    LogCapture log;
    const bool installed = u()->installPartialUpdate(plan, u()->applicationDirectory);
    FvUpdater::installStepHook = nullptr;
    QVERIFY(!installed);
    QVERIFY2(!log.firstLineHolding({line}).isEmpty(), qPrintable(log.lines().join('\n')));
    QCOMPARE(fileContent(m_app + "/app.bin"), QByteArray("old app"));
    QCOMPARE(fileContent(m_app + "/lib/core.so"), bigContent());
    QCOMPARE(fileContent(m_app + "/readme.txt"), QByteArray("readme, stored"));
    QVERIFY(!QFile::exists(m_app + "/app.bin.oldversion"));
    QVERIFY(!QFileInfo(m_app + "/lib/core.so.oldversion").isFile());
    QVERIFY(!QFile::exists(m_app + "/update.zip.journal"));
    QCOMPARE(quit.size(), 0);

    // Nothing to install is a failed installation as well.
    QList<ZipEntry> keepOnly(1);
    keepOnly[0].name = "app.bin";
    QVERIFY(!u()->installPartialUpdate(keepOnly, u()->applicationDirectory));
}

void TestFvUpdater::checkDuringPartialUpdateKeepsItsProposal_data()
{
    QTest::addColumn<bool>("signedDirectory"); // the partial update can succeed
    QTest::newRow("partial update kept for later") << true;
    QTest::newRow("partial update falls back to the full download") << false;
}

void TestFvUpdater::checkDuringPartialUpdateKeepsItsProposal()
{
    QFETCH(bool, signedDirectory);
    // The update under way, and the other one a check finds meanwhile.
    const UpdateArchive first = UpdateArchive::make(m_files + "/update.zip", archiveEntries(), UpdateArchive::testKey(),
                                                    {{"partial", signedDirectory}});
    const UpdateArchive other = UpdateArchive::make(m_files + "/other.zip", archiveEntries(false, "the other app"),
                                                    UpdateArchive::testKey(), {{"partial", true}});
    QVERIFY(first.ok && other.ok);
    const QString feed = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<rss version=\"2.0\" xmlns:sparkle=\"urn:vellaro-test:s\" xmlns:fervor=\"urn:vellaro-test:f\">"
                             "<channel><title>Vellaro</title><link>{base}/</link><item><title>Version 5.0.33</title>"
                             "<link>{base}/changelog</link><pubDate>Tue, 15 Dec 2026</pubDate>"
                             "<enclosure url=\"{base}/files/other.zip\" sparkle:version=\"5.0.33\" "
                             "fervor:platform=\"Q_OS_WIN64\" sparkle:dsaSignature=\"%1\" sha1hash=\"%2\" length=\"%3\" "
                             "type=\"application/octet-stream\"/></item></channel></rss>\n")
                             .arg(other.signature, other.sha1)
                             .arg(other.length);
    QVERIFY(m_server.control({{"feed", feed}, {"files_mode", "hold"}}));
    m_settings.values.insert(QStringLiteral("FVNewVersionPolicy"), QStringLiteral("install"));
    u()->setFeedURL(m_server.feedUrl());
    propose(first);
    u()->setAutoInstall(!signedDirectory);
    QSignalSpy quit(u(), &FvUpdater::appQuit);
    QSignalSpy ready(u(), &FvUpdater::downloadFinishedSuccessfully);
    LogCapture log;

    u()->InstallUpdate();
    // The partial update waits for its first range; a check runs meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), 1, 10000);
    QSignalSpy lock(u(), &FvUpdater::UIElementLock);
    QVERIFY(u()->CheckForUpdates(true));
    QTRY_VERIFY_WITH_TIMEOUT(lock.size() >= 2 && u()->feedReply == nullptr, 10000);
    QCOMPARE(lock.last().at(0).toInt(), -2);
    QVERIFY(m_server.control({{"files_mode", "serve"}}));

    if (!signedDirectory) {
        // The full download fetches and checks the update it began with.
        QTRY_COMPARE_WITH_TIMEOUT(quit.size(), 1, 30000);
        QVERIFY2(log.contains("[FW]: Partial update failed, proceeding with full update"),
                 qPrintable(log.lines().join('\n')));
        QCOMPARE(fileContent(m_app + "/app.bin"), QByteArray("new app"));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 30000);
    QVERIFY(waitIdle(10000));
    // When the other update is proposed later, the plan made for the first
    // is not taken for it.
    propose(other, "other.zip");
    u()->setAutoInstall(true);
    u()->InstallUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(quit.size(), 1, 30000);
    QVERIFY2(!log.contains("[FW]: Partial update is already avaliable"), qPrintable(log.lines().join('\n')));
    QCOMPARE(fileContent(m_app + "/app.bin"), QByteArray("the other app"));
    QCOMPARE(leftovers(m_app), QStringList());
}

int main(int argc, char *argv[])
{
    if (const int code = runAsRestartedCopy(); code >= 0)
        return code;
    QCoreApplication app(argc, argv);
    TestFvUpdater test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updater_partialrun.moc"
