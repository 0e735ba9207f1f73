// Opening, creating and migrating the catalogue: every starting point ends at
// version 58 with exactly the declared schema and its rows intact, or is
// refused with the open-failure box.
#include "core/database.h"
#include "tests/fixtures/logcapture.h"
#include "tests/fixtures/modalresponder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The fixture SQL scripts and schema58.txt are read from here. The path is the build's source
// directory macro joined to the literal by string concatenation.
const QString kFixtures = QStringLiteral(VELLARO_SOURCE_DIR "/tests/fixtures/catalogue/");

// Runs the sqlite3 shell on `dbPath` with the extra arguments and `input` on stdin, and returns
// its stdout. It returns a marked text instead when the shell did not start, exited nonzero, or
// wrote anything to stderr, so a QCOMPARE against the expected output shows the failure.
QString runSqlite(const QString &dbPath, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), QStringList{dbPath} + args);
    if (!p.waitForStarted(10000))
        return QStringLiteral("<sqlite3 did not start>");
    p.write(input);
    // Closing stdin gives the shell end-of-file, so it runs the script and exits instead of
    // waiting for more commands. With empty input it just runs the arguments.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    const QByteArray err = p.readAllStandardError();
    // Anything on stderr counts as a failure, not only a nonzero exit code.
    if (p.exitCode() != 0 || !err.isEmpty())
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(err));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds the fixture `name` as "<dir>/vellaro.sqlite": a SQL script of
// tests/fixtures/catalogue, or one of the special starting points.
void makeFixture(const QString &name, const QString &dir)
{
    // The name "missing" leaves the directory with no file at all, so openCatalogue starts from
    // nothing.
    const QString db = dir + QStringLiteral("/vellaro.sqlite");
    if (name == QLatin1String("missing"))
        return;
    if (name == QLatin1String("empty") || name == QLatin1String("garbage")) {
        QFile f(db);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (name == QLatin1String("garbage"))
            f.write(QByteArray("This is a text file, not a catalogue.\n").repeated(200));
        return;
    }
    // Any other name is a script in kFixtures. It is piped into sqlite3, which creates the
    // database file as it runs it.
    QFile script(kFixtures + name + QStringLiteral(".sql"));
    QVERIFY2(script.open(QIODevice::ReadOnly), qPrintable(script.fileName()));
    // The scripts print nothing, so empty output means the script ran cleanly. Otherwise the
    // comparison shows runSqlite's marked failure text.
    QCOMPARE(runSqlite(db, {}, script.readAll()), QString());
}

// Returns the SHA-256 of the whole file, or an empty array when the file cannot be opened. The
// tests use it to show that a file is byte for byte as it was.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Every row of every table as column -> value texts (NULL as "<null>"), read on
// a connection of its own.
using Rows = QList<QMap<QString, QString>>;
// Returns an empty map when the file does not exist, so a fixture that starts as "missing" has no
// rows before opening.
QMap<QString, Rows> readRows(const QString &dbPath)
{
    QMap<QString, Rows> out;
    if (!QFile::exists(dbPath))
        return out;
    {
        // The connection is named "reader" so it never collides with the catalogue's per-thread
        // connections. The inner block ensures the handle and its queries are destroyed before
        // removeDatabase; otherwise Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery tables(db);
            // The table list comes from sqlite_master, so each table found is dumped, whatever its
            // name.
            tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
            QStringList names;
            while (tables.next())
                names << tables.value(0).toString();
            for (const QString &table : names) {
                QSqlQuery q(db);
                // Ordering by rowid lets opensAtVersion58 pair the i-th row from before migration
                // with the i-th row after.
                q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
                Rows rows;
                while (q.next()) {
                    QMap<QString, QString> row;
                    const QSqlRecord rec = q.record();
                    // Every value becomes text. NULL gets its own marker so that it stays distinct
                    // from an empty string.
                    for (int i = 0; i < rec.count(); ++i)
                        row[rec.fieldName(i)] =
                            rec.isNull(i) ? QStringLiteral("<null>") : rec.value(i).toString();
                    rows << row;
                }
                out[table] = rows;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return out;
}

QStringList sqlLines(const LogCapture &log)
{
    // Only the catalogue's lines tagged "[SQL]:" are compared, so other logging does not disturb
    // the expected sequences.
    return log.linesStartingWith(QStringLiteral("[SQL]:"));
}

// This is the exact .schema output every catalogue at version 58 must produce. It is empty if the
// file cannot be read, which then fails the comparisons.
QString expectedSchema()
{
    QFile f(kFixtures + QStringLiteral("schema58.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

const QString kCorrupted = QStringLiteral("[SQL]: corrupted sqlite file");
const QString kRebuild = QStringLiteral("[SQL]: upgrade sqlite database");
// This is the upgrade line followed by two spaces and 57. Every fixture below version 58 is
// expected to log it last; a version 58 file logs nothing.
const QString kRung58 = QStringLiteral("[SQL]: upgrade sqlite database  57");

// The full text of the refusal box, with `dir` on its path line. It is compared whole, so any
// wording change in the catalogue must be mirrored here.
QString openFailureText(const QString &dir)
{
    return QStringLiteral("Unable to establish a database connection.\nThis app needs SQLite "
                          "support.\n\nDB path:\n%1/vellaro.sqlite\n\nClick Cancel to exit.")
        .arg(dir);
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    // Closing the GUI thread's connection after each test means the next test's openCatalogue
    // starts without one.
    void cleanup() { closeThreadDatabase(); }

    void opensAtVersion58_data();
    void opensAtVersion58();
    void currentVersionIsLeftUntouched();
    void positionalInsertsLandInTheirColumns();
    void oldWebCachesAreRemovedOnlyFromOldCatalogues_data();
    void oldWebCachesAreRemovedOnlyFromOldCatalogues();
    void failedRebuildKeepsTheOldTables();
    void unusableFilesAreRefused_data();
    void unusableFilesAreRefused();
    void failedOldUpgradeAsksToRemove_data();
    void failedOldUpgradeAsksToRemove();
    void columnExistsMatchesExactNames();
    void catalogueTool_data();
    void catalogueTool();
    void plainFileNames_data();
    void plainFileNames();
    void leftRecordingsAreFinalisedOnlyWhenBlocksMatch_data();
    void leftRecordingsAreFinalisedOnlyWhenBlocksMatch();
};

// Each row names a fixture and the exact sequence of "[SQL]:" lines that opening it must log.
void TestCatalogue::opensAtVersion58_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("expectedLog");

    // A missing or empty file is reported as corrupted, then built new, then taken through both
    // upgrade lines.
    const QStringList fromNew{kCorrupted, kRebuild, kRung58};
    QTest::newRow("missing file") << "missing" << fromNew;
    QTest::newRow("empty file") << "empty" << fromNew;
    // When one table already exists, creating it fails and that failure is logged, yet opening
    // still goes on to the rebuild.
    QTest::newRow("only segments")
        << "one-table-segments"
        << QStringList{kCorrupted, "[SQL]: segments table creation failed", kRebuild, kRung58};
    QTest::newRow("only files")
        << "one-table-files"
        << QStringList{kCorrupted, "[SQL]: files table creation failed", kRebuild, kRung58};
    // A version 0 file first gets its two missing columns added, then is rebuilt like versions 52
    // to 56.
    QTest::newRow("version 0 without file_uploadkey")
        << "v0"
        << QStringList{"[SQL]: have SQL tables", "[SQL]: adding file_uploadkey to files",
                       "[SQL]: adding file_preview_uploaded to files", kRebuild, kRung58};
    // Versions 52 to 56 need the rebuild and the last step, version 57 needs only the last step,
    // and version 58 logs nothing.
    for (int v = 52; v <= 56; ++v)
        QTest::addRow("version %d", v) << QStringLiteral("v%1").arg(v) << QStringList{kRebuild, kRung58};
    QTest::newRow("version 57") << "v57" << QStringList{kRung58};
    QTest::newRow("version 58") << "v58" << QStringList{};
}

void TestCatalogue::opensAtVersion58()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, expectedLog);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    makeFixture(fixture, dir.path());
    const QString dbPath = dir.filePath(QStringLiteral("vellaro.sqlite"));
    // Rows are read before opening, on their own connection, so they show the fixture as it was
    // built.
    const QMap<QString, Rows> before = readRows(dbPath);

    ModalResponder boxes;
    {
        // The capture is scoped so that only lines logged during openCatalogue are compared.
        LogCapture log;
        QVERIFY(openCatalogue(dir.path()));
        QCOMPARE(sqlLines(log), expectedLog);
    }
    // Opening any of these fixtures must not show a single message box.
    QCOMPARE(boxes.count(), 0);
    // The catalogue must be using the GUI thread's own per-thread connection.
    QCOMPARE(catalogueDatabase.connectionName(), threadConnectionName());
    QVERIFY(catalogueDatabase.isOpen());
    {
        QSqlQuery q(catalogueDatabase);
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), 58);
    }
    // The connection is closed before the file is inspected from outside by sqlite3 and by
    // readRows.
    closeThreadDatabase();

    QCOMPARE(runSqlite(dbPath, {QStringLiteral(".schema")}), expectedSchema());

    // Every value that was there is still there; columns that are new to the
    // row hold their defaults.
    const QMap<QString, QString> defaults{{"file_segments_count", "0"},
                                          {"file_preview_gif", "false"},
                                          {"seg_id", "-1"},
                                          {"file_uploadkey", "<null>"},
                                          {"file_preview_uploaded", "<null>"}};
    const QMap<QString, Rows> after = readRows(dbPath);
    // Exactly these three tables must remain. A leftover or extra table would change the key list.
    QCOMPARE(after.keys(), (QStringList{"deletion_queue", "files", "segments"}));
    for (const QString &table : after.keys()) {
        // A table absent before, for example in a missing file, gives an empty Rows here, so it
        // must also have no rows afterwards.
        const Rows &old = before.value(table);
        const Rows &now = after.value(table);
        QCOMPARE(now.size(), old.size());
        for (int i = 0; i < now.size(); ++i) {
            for (auto it = now[i].cbegin(); it != now[i].cend(); ++it) {
                // For example, a version 0 row without file_uploadkey must read "<null>" after
                // migration. A new column that is not listed in `defaults` yields "?" and fails.
                const QString expected =
                    old[i].contains(it.key()) ? old[i].value(it.key()) : defaults.value(it.key(), "?");
                QVERIFY2(it.value() == expected,
                         qPrintable(QStringLiteral("%1 row %2 %3: %4, expected %5")
                                        .arg(table)
                                        .arg(i)
                                        .arg(it.key(), it.value(), expected)));
            }
        }
    }
}

// A version 58 file must only be read. Its hash and modification time must stay the same and no
// journal may remain.
void TestCatalogue::currentVersionIsLeftUntouched()
{
    QTemporaryDir dir;
    makeFixture(QStringLiteral("v58"), dir.path());
    const QString dbPath = dir.filePath(QStringLiteral("vellaro.sqlite"));
    const QByteArray hash = fileHash(dbPath);
    // An empty hash here would mean the fixture file was never written.
    QVERIFY(!hash.isEmpty());
    const QFileInfo info(dbPath);
    const QDateTime modified = info.lastModified();

    QVERIFY(openCatalogue(dir.path()));
    // Reads through the GUI thread's connection leave it as it was, too.
    QSqlQuery q(threadDatabase());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM files")) && q.next());
    QCOMPARE(q.value(0).toInt(), 5);
    // finish() ends the active SELECT before the connection is closed.
    q.finish();
    closeThreadDatabase();

    QCOMPARE(fileHash(dbPath), hash);
    QCOMPARE(QFileInfo(dbPath).lastModified(), modified);
    // "-journal" is SQLite's rollback journal file. Its absence shows that no write transaction
    // was left behind.
    QVERIFY(!QFile::exists(dbPath + QStringLiteral("-journal")));
}

// Inserts without column names bind by position. After migrating v56, the columns must therefore
// stand in exactly the order the SELECT below lists.
void TestCatalogue::positionalInsertsLandInTheirColumns()
{
    QTemporaryDir dir;
    makeFixture(QStringLiteral("v56"), dir.path());
    QVERIFY(openCatalogue(dir.path()));
    QSqlDatabase db = threadDatabase();

    QSqlQuery count(db);
    QVERIFY(count.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM files), (SELECT COUNT(*) FROM segments)")));
    QVERIFY(count.next());
    // The v56 fixture holds 3 files and 10 segments, so the migration kept every row.
    QCOMPARE(count.value(0).toInt(), 3);
    QCOMPARE(count.value(1).toInt(), 10);
    count.finish();

    // The id is above 2147483647. Reading it back as a 64-bit value equal to the unsigned id shows
    // it was not stored as a negative number.
    const quint32 id = 4000000001u;
    QSqlQuery ins(db);
    QVERIFY(ins.prepare(QStringLiteral("INSERT INTO files VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")));
    // The quotes and SQL in the texts are bound as values, so they must come back unchanged and
    // leave the table in place.
    const QVariantList values{QStringLiteral("name'); DROP TABLE files;--.mp4"),
                              fileIdValue(id),
                              qlonglong(1700000000),
                              qlonglong(5000000000),
                              QStringLiteral("false"),
                              QStringLiteral("preview.jpg"),
                              QStringLiteral("false"),
                              QStringLiteral("true"),
                              7,
                              QStringLiteral("Pseudo \"name\""),
                              QStringLiteral("__BLOCKED"),
                              QStringLiteral("false"),
                              12,
                              QStringLiteral("true")};
    for (const QVariant &v : values)
        ins.addBindValue(v);
    QVERIFY2(ins.exec(), qPrintable(ins.lastError().text()));

    QSqlQuery sel(db);
    QVERIFY(sel.prepare(QStringLiteral(
        "SELECT file_name, file_id, file_created, file_size, file_uploaded, file_preview, "
        "file_finalized, file_toupload, file_duration, file_pseudoname, file_uploadkey, "
        "file_preview_uploaded, file_segments_count, file_preview_gif FROM files WHERE file_id=?")));
    sel.addBindValue(fileIdValue(id));
    QVERIFY(sel.exec() && sel.next());
    // Values are compared as text, position by position, because the SELECT lists the columns in
    // insert order.
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(sel.value(i).toString(), values.at(i).toString());
    QCOMPARE(sel.value(1).toLongLong(), qlonglong(id));

    QSqlQuery seg(db);
    QVERIFY(seg.prepare(QStringLiteral("INSERT INTO segments VALUES(?,?,?,?,?)")));
    // The five positional values are file id, position, size, uploaded flag and seg_id. The
    // read-back checks that size and seg_id landed in their columns.
    for (const QVariant &v : QVariantList{fileIdValue(id), qlonglong(0), 100, QStringLiteral("false"), 0})
        seg.addBindValue(v);
    QVERIFY(seg.exec());
    QSqlQuery segSel(db);
    QVERIFY(segSel.exec(QStringLiteral("SELECT file_id, seg_pos, seg_size, seg_uploaded, seg_id FROM segments WHERE file_id=4000000001")));
    QVERIFY(segSel.next());
    QCOMPARE(segSel.value(2).toInt(), 100);
    QCOMPARE(segSel.value(4).toInt(), 0);

    QSqlQuery del(db);
    QVERIFY(del.prepare(QStringLiteral("INSERT INTO deletion_queue VALUES(?,?,?,?,?,?)")));
    // Of the six deletion_queue values, the fourth and fifth must come back as file_pseudoname and
    // file_uploadkey.
    for (const QVariant &v : QVariantList{fileIdValue(id), "a.mp4", "a.jpg", "A", "key", "true"})
        del.addBindValue(v);
    QVERIFY(del.exec());
    QSqlQuery delSel(db);
    QVERIFY(delSel.exec(QStringLiteral("SELECT file_pseudoname, file_uploadkey FROM deletion_queue WHERE file_id=4000000001")));
    QVERIFY(delSel.next());
    QCOMPARE(delSel.value(0).toString(), QStringLiteral("A"));
    QCOMPARE(delSel.value(1).toString(), QStringLiteral("key"));
}

// Catalogues at version 55 or below, version 0 included, have the web cache directories removed on
// opening. Version 56 and a newly created catalogue keep them.
void TestCatalogue::oldWebCachesAreRemovedOnlyFromOldCatalogues_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("removed");
    QTest::newRow("version 55") << "v55" << true;
    QTest::newRow("version 0") << "v0" << true;
    QTest::newRow("version 56") << "v56" << false;
    QTest::newRow("new catalogue") << "missing" << false;
}

void TestCatalogue::oldWebCachesAreRemovedOnlyFromOldCatalogues()
{
    QFETCH(QString, fixture);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    makeFixture(fixture, dir.path());
    const QDir root(dir.path());
    // Each directory gets a file, so removal has to take a non-empty directory. Records is created
    // as well and must survive in every case.
    for (const char *sub : {"cache/http", "QtWebEngine/Default", "Records"}) {
        QVERIFY(root.mkpath(sub));
        QFile f(root.filePath(sub + QStringLiteral("/data")));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(openCatalogue(dir.path()));
    QCOMPARE(root.exists(QStringLiteral("cache")), !removed);
    QCOMPARE(root.exists(QStringLiteral("QtWebEngine")), !removed);
    QVERIFY(root.exists(QStringLiteral("Records/data")));
}

void TestCatalogue::failedRebuildKeepsTheOldTables()
{
    QTemporaryDir dir;
    // In this fixture both data moves of the rebuild fail, yet opening still succeeds and reaches
    // version 58.
    makeFixture(QStringLiteral("rebuild-fails-56"), dir.path());
    const QString dbPath = dir.filePath(QStringLiteral("vellaro.sqlite"));
    LogCapture log;
    QVERIFY(openCatalogue(dir.path()));
    QCOMPARE(sqlLines(log), (QStringList{kRebuild, "[SQL]: moving data to new segments table failed!",
                                        "[SQL]: moving data to new files table failed!", kRung58}));
    closeThreadDatabase();

    const QString schema = runSqlite(dbPath, {QStringLiteral(".schema")});
    // No table whose name contains "_rename" may be left behind after the failed moves.
    QVERIFY2(!schema.contains(QLatin1String("_rename")), qPrintable(schema));
    QVERIFY2(schema.contains(QLatin1String("file_segments_count unsigned int, file_preview_gif bool "
                                           "NOT NULL DEFAULT 'false'")),
             qPrintable(schema));
    // The output means: user_version is 58, the one files row kept its pseudoname with
    // file_preview_gif false, and the one segment kept its size of 10.
    QCOMPARE(runSqlite(dbPath, {QStringLiteral("PRAGMA user_version; SELECT file_pseudoname, "
                                               "file_preview_gif FROM files; SELECT seg_size FROM segments;")}),
             QStringLiteral("58\nKept|false\n10\n"));
}

void TestCatalogue::unusableFilesAreRefused_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("directoryExists");
    QTest::addColumn<bool>("fileUnchanged");
    // Each case must be refused with one Critical box that offers only Cancel. `fileUnchanged`
    // requires the existing file to keep its hash; otherwise no file may be created at all.
    QTest::newRow("not an SQLite file") << "garbage" << true << true;
    QTest::newRow("column missing at version 58") << "missing-column" << true << true;
    QTest::newRow("directory missing") << "missing" << false << false;
}

void TestCatalogue::unusableFilesAreRefused()
{
    QFETCH(QString, fixture);
    QFETCH(bool, directoryExists);
    QFETCH(bool, fileUnchanged);
    QTemporaryDir tmp;
    // In the missing-directory case, the path points two levels below the temporary directory, and
    // those levels are never created.
    const QString dir = directoryExists ? tmp.path() : tmp.filePath(QStringLiteral("no/such/dir"));
    if (directoryExists)
        makeFixture(fixture, dir);
    const QString dbPath = dir + QStringLiteral("/vellaro.sqlite");
    // For the missing directory this is empty, and the test then checks only that no file appears.
    const QByteArray hash = fileHash(dbPath);

    ModalResponder boxes;
    QVERIFY(!openCatalogue(dir));
    QCOMPARE(boxes.count(), 1);
    const ModalResponder::Record box = boxes.records().first();
    QCOMPARE(box.title, QStringLiteral("Cannot open database"));
    QCOMPARE(box.text, openFailureText(dir));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    QVERIFY(!catalogueDatabase.isOpen());
    if (fileUnchanged)
        QCOMPARE(fileHash(dbPath), hash);
    else
        QVERIFY(!QFile::exists(dbPath));
}

void TestCatalogue::failedOldUpgradeAsksToRemove_data()
{
    QTest::addColumn<bool>("remove");
    QTest::newRow("No: refused") << false;
    QTest::newRow("Yes: a new catalogue") << true;
}

void TestCatalogue::failedOldUpgradeAsksToRemove()
{
    QFETCH(bool, remove);
    QTemporaryDir dir;
    // This fixture makes both column additions of an old catalogue fail, which leads to the
    // question whether to remove it.
    makeFixture(QStringLiteral("no-files-table"), dir.path());

    ModalResponder boxes;
    boxes.answerBox(remove ? QMessageBox::Yes : QMessageBox::No);
    LogCapture log;
    QCOMPARE(openCatalogue(dir.path()), remove);

    const QList<ModalResponder::Record> shown = boxes.records();
    // Answering No brings a second box, the refusal. Answering Yes removes the file and builds a
    // new catalogue, so only the question is shown.
    QCOMPARE(shown.size(), remove ? 1 : 2);
    QCOMPARE(shown[0].title, QStringLiteral("Database upgrade failed."));
    QCOMPARE(shown[0].text, QStringLiteral(" Remove database to fix that?"));
    QCOMPARE(shown[0].icon, QMessageBox::Question);
    QCOMPARE(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);

    const QStringList head{"[SQL]: have SQL tables", "[SQL]: adding file_uploadkey to files",
                           "[SQL]: SQL table upgrade failed",
                           "[SQL]: adding file_preview_uploaded to files",
                           "[SQL]: SQL table upgrade failed"};
    const QStringList lines = sqlLines(log);
    // The first five lines are the same for both answers: each column addition is followed by its
    // failure line.
    QCOMPARE(lines.mid(0, head.size()), head);
    if (remove) {
        QCOMPARE(lines.mid(head.size()),
                 (QStringList{"[SQL]: remove database", kCorrupted, kRebuild, kRung58}));
        closeThreadDatabase();
        const QMap<QString, Rows> rows = readRows(dir.filePath(QStringLiteral("vellaro.sqlite")));
        QCOMPARE(rows.keys(), (QStringList{"deletion_queue", "files", "segments"}));
        // The replacement catalogue is a new one, so segments starts out empty.
        QVERIFY(rows.value("segments").isEmpty());
    } else {
        QCOMPARE(shown[1].title, QStringLiteral("Cannot open database"));
        QCOMPARE(shown[1].text, openFailureText(dir.path()));
    }
}

// Column names must match exactly, including case. A prefix, another table's column, an unknown
// table, or a table name with a parenthesis all give false.
void TestCatalogue::columnExistsMatchesExactNames()
{
    QTemporaryDir dir;
    QVERIFY(openCatalogue(dir.path()));
    QVERIFY(columnExists(QStringLiteral("files"), QStringLiteral("file_preview_gif")));
    QVERIFY(columnExists(QStringLiteral("segments"), QStringLiteral("seg_id")));
    QVERIFY(!columnExists(QStringLiteral("files"), QStringLiteral("FILE_PREVIEW_GIF")));
    QVERIFY(!columnExists(QStringLiteral("files"), QStringLiteral("file_preview")
                                                       + QStringLiteral("_gi")));
    QVERIFY(!columnExists(QStringLiteral("segments"), QStringLiteral("file_name")));
    QVERIFY(!columnExists(QStringLiteral("no_such_table"), QStringLiteral("file_id")));
    QVERIFY(!columnExists(QStringLiteral("files("), QStringLiteral("file_id")));
}

void TestCatalogue::catalogueTool_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    // The tool is started with the directory as its argument. On success it prints the version and
    // exits 0; the failing cases exit 1 and print nothing.
    QTest::newRow("version 52") << "v52" << 0 << "58\n";
    QTest::newRow("new") << "missing" << 0 << "58\n";
    QTest::newRow("garbage") << "garbage" << 1 << "";
    QTest::newRow("old, upgrade fails: declined") << "no-files-table" << 1 << "";
}

void TestCatalogue::catalogueTool()
{
    QFETCH(QString, fixture);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QTemporaryDir dir;
    makeFixture(fixture, dir.path());

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed, the tool runs without any display
    // server, as a command-line run would.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro-catalogue"), {dir.path()});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), output);
    // Only a successful run has to leave the exact version 58 schema.
    if (exitCode == 0) {
        QCOMPARE(runSqlite(dir.filePath(QStringLiteral("vellaro.sqlite")), {".schema"}),
                 expectedSchema());
    }
}

void TestCatalogue::plainFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    // A single name with spaces and dots is accepted. Empty names, "." and "..", any slash or
    // backslash, and an embedded NUL are refused.
    QTest::newRow("a capture") << "Recording 2026-12-15 10.00.00.mp4" << true;
    QTest::newRow("dots inside") << "a..b.mp4" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "sub/a.mp4" << false;
    QTest::newRow("parent with slash") << "../a.mp4" << false;
    QTest::newRow("backslash") << "sub\\a.mp4" << false;
    QTest::newRow("parent with backslash") << "..\\a.mp4" << false;
    QTest::newRow("NUL") << QStringLiteral("a.mp4") + QChar(0) + QStringLiteral(".jpg") << false;
}

void TestCatalogue::plainFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(isPlainFileName(name), plain);
}

namespace {

// "pos:size:id" per block of the file, in seg_id order.
QString blockRows(QSqlDatabase db)
{
    QSqlQuery q(db);
    QStringList rows;
    // file_id 7 is the row the finalising test inserts. Ordering by seg_id and then seg_pos gives
    // a fixed text to compare.
    if (q.exec(QStringLiteral("SELECT seg_pos, seg_size, seg_id FROM segments WHERE file_id=7 ORDER BY seg_id, seg_pos")))
        while (q.next())
            rows << QStringLiteral("%1:%2:%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    // With no rows this returns an empty string, which matches an empty `after` column.
    return rows.join(QLatin1Char(' '));
}

} // namespace

void TestCatalogue::leftRecordingsAreFinalisedOnlyWhenBlocksMatch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("blocks");   // "pos:size:id ..." as catalogued before the kill
    QTest::addColumn<qint64>("onDisk");    // -1: no file
    QTest::addColumn<bool>("locked");      // the writer still holds the file
    QTest::addColumn<QString>("row");      // "finalized|size|count" afterwards
    QTest::addColumn<QString>("after");    // blocks afterwards

    const QString name = QStringLiteral("rec.mp4");
    // The row as inserted, unchanged: not finalized, size 0 and count 0.
    const QString left = QStringLiteral("false|0|0");
    // For example, blocks 0+100 and 100+100 cover 200 of the 250 bytes. A third block 200:50 with
    // seg_id 2 is added, and the row becomes finalized with size 250 and count 3.
    QTest::newRow("blocks from the start, bytes after them")
        << name << "0:100:0 100:100:1" << qint64(250) << false << "true|250|3" << "0:100:0 100:100:1 200:50:2";
    QTest::newRow("blocks cover the file") << name << "0:100:0 100:150:1" << qint64(250) << false << "true|250|2"
                                           << "0:100:0 100:150:1";
    // When there are no blocks, a single block 0:250:0 is made to cover the whole file.
    QTest::newRow("no block catalogued yet") << name << "" << qint64(250) << false << "true|250|1" << "0:250:0";
    // Everything below stays as it was: finalising would name bytes that no
    // block describes, and the file would go up as if it were whole.
    QTest::newRow("gap between blocks") << name << "0:100:0 150:100:1" << qint64(300) << false << left
                                        << "0:100:0 150:100:1";
    QTest::newRow("overlapping blocks") << name << "0:100:0 50:100:1" << qint64(300) << false << left
                                        << "0:100:0 50:100:1";
    QTest::newRow("first block not at the start") << name << "10:100:0" << qint64(300) << false << left << "10:100:0";
    QTest::newRow("seg_id skips one") << name << "0:100:0 100:100:2" << qint64(300) << false << left
                                      << "0:100:0 100:100:2";
    QTest::newRow("seg_id does not start at 0") << name << "0:100:1 100:100:2" << qint64(300) << false << left
                                                << "0:100:1 100:100:2";
    QTest::newRow("blocks beyond the file") << name << "0:100:0 100:200:1" << qint64(250) << false << left
                                            << "0:100:0 100:200:1";
    QTest::newRow("file missing") << name << "0:100:0" << qint64(-1) << false << left << "0:100:0";
    // An empty file is left as it is even though no block contradicts it.
    QTest::newRow("file empty") << name << "" << qint64(0) << false << left << "";
    QTest::newRow("still being written") << name << "0:100:0" << qint64(250) << true << left << "0:100:0";
    QTest::newRow("name with a backslash") << "..\\rec.mp4" << "0:100:0" << qint64(250) << false << left
                                           << "0:100:0";
}

void TestCatalogue::leftRecordingsAreFinalisedOnlyWhenBlocksMatch()
{
    QFETCH(QString, name);
    QFETCH(QString, blocks);
    QFETCH(qint64, onDisk);
    QFETCH(bool, locked);
    QFETCH(QString, row);
    QFETCH(QString, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The recording lives in the "files" subdirectory, and that is the directory given to
    // finaliseLeftRecordings.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("files")));
    const QString files = dir.filePath(QStringLiteral("files"));
    QVERIFY(openCatalogue(dir.path()));
    QSqlDatabase db = threadDatabase();
    {
        QSqlQuery q(db);
        // Only the name is bound. Finalized 'false', size 0 and count 0 give the "false|0|0"
        // starting state.
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO files VALUES(?,7,0,0,'false','p.jpg','false','true',0,'p','',"
                                         "'false',0,'false')")));
        q.addBindValue(name);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // Each "pos:size:id" becomes one segments row. SkipEmptyParts makes an empty text insert none.
    for (const QString &block : blocks.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList f = block.split(QLatin1Char(':'));
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO segments VALUES(7,?,?,'false',?)")));
        q.addBindValue(f.at(0).toLongLong());
        q.addBindValue(f.at(1).toLongLong());
        q.addBindValue(f.at(2).toLongLong());
        QVERIFY(q.exec());
    }
    const QString path = files + QLatin1Char('/') + name;
    if (onDisk >= 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(QByteArray(onDisk, 'v')), onDisk);
    }
    int writer = -1;
    if (locked) {
        // An exclusive non-blocking flock on a second descriptor stands in for a writer that still
        // holds the file; the row must then stay as it was.
        writer = ::open(QFile::encodeName(path).constData(), O_RDWR);
        QVERIFY(writer >= 0);
        QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);
    }

    LogCapture log;
    const int done = finaliseLeftRecordings(files);
    // The lock is released only after the call has returned, so it was held throughout.
    if (writer >= 0)
        ::close(writer);
    // The return value is the number of recordings finalised: 1 when the row changes, 0 when it is
    // left as it was.
    QCOMPARE(done, row == QLatin1String("false|0|0") ? 0 : 1);
    QSqlQuery q(db);
    // The three columns are joined in SQL into the same "finalized|size|count" form used in the
    // data.
    QVERIFY(q.exec(QStringLiteral("SELECT file_finalized || '|' || file_size || '|' || file_segments_count FROM files "
                                  "WHERE file_id=7")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), row);
    q.finish();
    QCOMPARE(blockRows(db), after);
}

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
