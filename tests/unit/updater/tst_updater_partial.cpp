/*
 * Tests central directory parsing and update planning without any network. One test builds a
 * signed partial archive with UpdateArchive, reads its central directory back with
 * parseCentralDirectory and hands the entries to checkFilesForUpdate, which gives each entry a
 * status by comparing it with the files under an install root. Directories assembled by header()
 * check where parsing stops on a broken or short record, and a 20000-entry directory checks that
 * planning copes at that size. All tests share the FvUpdater singleton, which initTestCase
 * initializes once with FakeSettings.
 */
#include "fakesettings.h"
#include "tests/fixtures/logcapture.h"
#include "updatearchive.h"
#include "updater/centraldirectory.h"
#include "updater/fvupdater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QtEndian>
#include <QtTest>

namespace {

// Creates the parent directories, truncates, and fails the test unless every byte is written; a
// failing QVERIFY here returns only from this helper.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// One central directory header as an archive writer makes it.
QByteArray header(const QByteArray &name, quint32 offset, const QByteArray &comment)
{
    // A 46-byte fixed header: method 8 at offset 10, compressed size 100 at 20, uncompressed 300
    // at 24, name length at 28, extra length 4 at 30, comment length at 32, local header offset at
    // 42; name, a 4-byte extra field and the comment follow.
    QByteArray h(46, '\0');
    memcpy(h.data(), "PK\x01\x02", 4);
    qToLittleEndian<quint16>(8, h.data() + 10);
    qToLittleEndian<quint32>(100, h.data() + 20);
    qToLittleEndian<quint32>(300, h.data() + 24);
    qToLittleEndian<quint16>(quint16(name.size()), h.data() + 28);
    qToLittleEndian<quint16>(4, h.data() + 30);
    qToLittleEndian<quint16>(quint16(comment.size()), h.data() + 32);
    qToLittleEndian<quint32>(offset, h.data() + 42);
    return h + name + QByteArray("\xfe\xca\0\0", 4) + comment;
}

} // namespace

class TestFvUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void statusesOfARealArchive();
    void parseStopsAtTheFirstBadRecord_data();
    void parseStopsAtTheFirstBadRecord();
    void thousandsOfEntries();

private:
    FvUpdater *u() { return FvUpdater::instance(); }
    QTemporaryDir m_tmp;
    FakeSettings m_settings;
};

void TestFvUpdater::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // Keeps init's log lines out of the test output.
    LogCapture log;
    FvUpdater::init(&m_settings, &m_settings);
}

void TestFvUpdater::statusesOfARealArchive()
{
    const QString root = m_tmp.filePath("app");
    const QByteArray prepared = "prepared new content";
    // The installed files paired with the archive below: equal content is kept, other content,
    // another size or a missing file is downloaded, and a .newversion equal to the archive's
    // content is installed while a different one is downloaded again.
    writeFile(root + "/same.txt", "same");
    writeFile(root + "/changed.txt", "old!");
    writeFile(root + "/bigger.txt", "old");
    writeFile(root + "/nodigest.txt", "same");
    writeFile(root + "/prepared.txt", "old");
    writeFile(root + "/prepared.txt.newversion", prepared);
    writeFile(root + "/stale.txt", "old");
    writeFile(root + "/stale.txt.newversion", "not what the archive holds");
    QVERIFY(QDir().mkpath(root + "/lib"));

    const QString zip = m_tmp.filePath("partial.zip");
    const UpdateArchive archive = UpdateArchive::make(
        zip,
        {UpdateArchive::text("same.txt", "same"), UpdateArchive::text("changed.txt", "new!"),
         UpdateArchive::text("bigger.txt", "new and longer"), UpdateArchive::text("missing.txt", "new"),
         QJsonObject{{"name", "newdir/"}}, QJsonObject{{"name", "lib/"}},
         UpdateArchive::text("libopenh264.dll", "codec"),
         QJsonObject{{"name", "nodigest.txt"}, {"text", "same"}, {"nodigest", true}},
         UpdateArchive::text("prepared.txt", QString::fromLatin1(prepared)),
         UpdateArchive::text("stale.txt", "the real new content")},
        UpdateArchive::testKey(), {{"partial", true}});
    QVERIFY(archive.ok);
    QFile f(zip);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    // cd_offset and cd_size from the archive info locate the central directory within the file's
    // bytes.
    const qint64 cdOffset = archive.info.value("cd_offset").toInteger();
    QList<ZipEntry> entries = parseCentralDirectory(data.mid(cdOffset, archive.info.value("cd_size").toInteger()));
    QCOMPARE(entries.size(), 10);

    // Names, offsets and digests as the archive holds them.
    const QJsonObject spans = archive.info.value("entries").toObject();
    for (const ZipEntry &e : entries) {
        // Every parsed offset matches the one UpdateArchive recorded; the nodigest entry has no
        // digest, folders are skipped, every other entry carries a 20-byte SHA-1.
        QCOMPARE(qint64(e.localHeaderOffset), spans.value(e.name).toObject().value("offset").toInteger());
        if (e.name == "nodigest.txt")
            QVERIFY(e.sha1.isEmpty());
        else if (!e.name.endsWith('/'))
            QCOMPARE(e.sha1.size(), 20);
    }
    QCOMPARE(entries.at(1).sha1, QCryptographicHash::hash("new!", QCryptographicHash::Sha1));
    // 14 is the length of "new and longer".
    QCOMPARE(entries.at(2).uncompressedSize, 14u);

    LogCapture log;
    u()->checkFilesForUpdate(entries, root + '/');
    QMap<QString, int> statuses;
    for (const ZipEntry &e : entries)
        statuses.insert(e.name, e.status);
    const QMap<QString, int> expected{{"same.txt", ZipEntry::Keep},         {"changed.txt", ZipEntry::Download},
                                      {"bigger.txt", ZipEntry::Download},   {"missing.txt", ZipEntry::Download},
                                      {"newdir/", ZipEntry::Install},       {"lib/", ZipEntry::Keep},
                                      {"libopenh264.dll", ZipEntry::Keep},  {"nodigest.txt", ZipEntry::Download},
                                      {"prepared.txt", ZipEntry::Install},  {"stale.txt", ZipEntry::Download}};
    QCOMPARE(statuses, expected);
    // bigger.txt has 3 local bytes ("old") against the 14 the archive announces.
    QVERIFY(log.contains("[FW]: checkFilesForUpdate \"bigger.txt\"  - Download ( \"size mismatch local: 3, expected: 14\" )"));
    // 7 counts the five Download and two Install statuses in the expected map.
    QVERIFY(log.contains("[FW]: checkFilesForUpdate Found 7 files that need updating"));
}

void TestFvUpdater::parseStopsAtTheFirstBadRecord_data()
{
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QStringList>("names");
    // a lies at offset 0 with a comment, b at 50 with none.
    const QByteArray a = header("a.txt", 0, "SHA1:00"), b = header("b.txt", 50, "");
    QTest::newRow("two records") << a + b << QStringList{"a.txt", "b.txt"};
    // An end record after the headers stops parsing without adding an entry.
    QTest::newRow("end record after them") << a + b + QByteArray("PK\x05\x06", 4) + QByteArray(60, '\0')
                                           << QStringList{"a.txt", "b.txt"};
    // A changed signature on the second header stops parsing after a.
    QTest::newRow("second signature broken") << a + QByteArray("PK\x01\x03") + b.mid(4) << QStringList{"a.txt"};
    // b cut to 50 bytes is shorter than its 46-byte header plus its 5-byte name, so only a is
    // returned.
    QTest::newRow("second cut short") << a + b.left(50) << QStringList{"a.txt"};
    // 45 bytes cannot hold even one fixed 46-byte header.
    QTest::newRow("shorter than one header") << a.left(45) << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

void TestFvUpdater::parseStopsAtTheFirstBadRecord()
{
    QFETCH(QByteArray, directory);
    QFETCH(QStringList, names);
    QStringList got;
    for (const ZipEntry &e : parseCentralDirectory(directory))
        got << e.name;
    QCOMPARE(got, names);
}

void TestFvUpdater::thousandsOfEntries()
{
    // An installation's worth of entries is planned in one pass.
    constexpr int kEntries = 20000;
    // Names dirN/fileI with N = i % 50 and offsets i × 400; for i = 19999 that gives dir49 and
    // offset 7999600, checked below.
    QByteArray directory;
    for (int i = 0; i < kEntries; ++i)
        directory += header(QStringLiteral("dir%1/file%2.bin").arg(i % 50).arg(i).toUtf8(), quint32(i) * 400,
                            "SHA1:" + QByteArray(40, 'a'));
    QList<ZipEntry> entries = parseCentralDirectory(directory);
    QCOMPARE(entries.size(), kEntries);
    QCOMPARE(entries.last().name, QStringLiteral("dir49/file19999.bin"));
    QCOMPARE(entries.last().localHeaderOffset, quint32(kEntries - 1) * 400);
    LogCapture log;
    // The "empty" folder is never created, so every file is missing and every entry must come out
    // as Download.
    u()->checkFilesForUpdate(entries, m_tmp.filePath("empty") + '/');
    QVERIFY(std::all_of(entries.cbegin(), entries.cend(), [](const ZipEntry &e) { return e.status == ZipEntry::Download; }));
}

QTEST_GUILESS_MAIN(TestFvUpdater)
#include "tst_updater_partial.moc"
