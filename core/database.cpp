/*
 * Opens and migrates the SQLite catalogue of recordings, and gives each thread its own connection
 * to it. openCatalogue runs on one thread and stores its named connection in catalogueDatabase.
 * Catalogues below version 52 are repaired or recreated first. Then the versioned ladder runs,
 * each rung committing its statements together with its user_version, and integrity and required
 * columns are checked last. Other threads call threadDatabase, which clones that connection under
 * a per-thread name and releases the clone when the thread ends. finaliseLeftRecordings marks
 * unfinished recordings as finished when their file is unlocked and matches its stored blocks.
 */
#include "core/database.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Every migration helper queries this connection and threadDatabase clones it, so openCatalogue
// must have set it before another thread asks for a connection.
QSqlDatabase catalogueDatabase;

namespace {

// ---- per-thread connections ----------------------------------------------

// The connection a worker thread cloned. A plain pointer, so that it can still
// be read safely while the thread's other thread-local objects are destroyed.
thread_local QString *t_clonedName = nullptr;
// Set on the thread whose connection openCatalogue made.
thread_local bool t_ownsCatalogue = false;

// Releasing twice is harmless, because the pointer is cleared before the connection is removed.
// The finished handler and the exit guard can therefore both call this.
void releaseClone()
{
    if (!t_clonedName)
        return;
    const QString name = *t_clonedName;
    delete t_clonedName;
    t_clonedName = nullptr;
    QSqlDatabase::removeDatabase(name);
}

// Removes the clone when a thread not started through QThread (an adopted
// thread) ends; QThreads release theirs from their finished signal.
struct CloneExitGuard
{
    CloneExitGuard() = default;
    ~CloneExitGuard() { releaseClone(); }
};
// A thread_local object with a destructor is only built on threads that use it, so threadDatabase
// takes its address to make sure it exists.
thread_local CloneExitGuard t_cloneExitGuard;

// False when there is no application object at all.
bool isApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void showBox(const std::function<void()> &box)
{
    // Boxes need a widget application; a console tool only gets the log lines.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        box();
}

// The box is queued onto the application object's thread, because widgets belong to the GUI thread
// and this can run on any thread that asked for a connection.
void reportCloneFailure(const QString &name, const QSqlDatabase &db)
{
    qWarning() << "[SQL]: threadDatabase: cannot open connection" << name << db.lastError().text();
    QCoreApplication *app = QCoreApplication::instance();
    if (!qobject_cast<QApplication *>(app))
        return;
    QMetaObject::invokeMethod(
        app,
        [] {
            QMessageBox::critical(nullptr, QObject::tr("Cannot open database"),
                                  QObject::tr("Unable to establish a database connection."),
                                  QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}

// ---- statements ------------------------------------------------------------

const char *const kCountTables = "SELECT COUNT(*) FROM sqlite_master WHERE type='table' ;";

// A new catalogue gets only these two tables. Later rungs add seg_id, file_segments_count,
// deletion_queue and file_preview_gif.
const char *const kCreateSegments =
    "create table segments (file_id unsigned int,seg_pos unsigned int,seg_size unsigned int,"
    "seg_uploaded bool);";

const char *const kCreateFiles =
    "create table files (file_name varchar(128),file_id unsigned int,file_created unsigned long,"
    "file_size unsigned int,file_uploaded bool,file_preview varchar(128),file_finalized bool,"
    "file_toupload bool,file_duration unsigned int,file_pseudoname varchar(128),"
    "file_uploadkey varchar(32),file_preview_uploaded bool);";

// Only catalogues below version 52 may lack these two columns, and upgradeOldTables adds each one
// only when it is absent.
const char *const kAddUploadKey = "ALTER TABLE files ADD COLUMN file_uploadkey varchar(32)";
const char *const kAddPreviewUploaded = "ALTER TABLE files ADD COLUMN file_preview_uploaded bool";

// Existing rows take the defaults, -1 for seg_id and 0 for file_segments_count, which NOT NULL
// requires.
const char *const kAddSegId = "ALTER TABLE segments ADD COLUMN seg_id int NOT NULL DEFAULT '-1'";
const char *const kAddSegmentsCount =
    "ALTER TABLE files ADD COLUMN file_segments_count unsigned int NOT NULL DEFAULT '0'";

const char *const kCreateDeletionQueue =
    "create table deletion_queue (file_id unsigned int,file_name varchar(128),"
    "file_preview varchar(128),file_pseudoname varchar(128),file_uploadkey varchar(32),"
    "file_preview_uploaded bool);";

// Rung 57 changes column types by building a new table, copying into it, dropping the old one and
// renaming. This version types seg_pos as unsigned long.
const char *const kCreateSegmentsRename =
    "create table segments_rename (file_id unsigned int,seg_pos unsigned long,"
    "seg_size unsigned int,seg_uploaded bool,seg_id int NOT NULL DEFAULT '-1');";
const char *const kCopySegments =
    "INSERT INTO segments_rename SELECT `file_id`,`seg_pos`,`seg_size`,`seg_uploaded`,`seg_id` "
    "FROM `segments`;";
const char *const kDropSegments = "DROP TABLE `segments`;";
const char *const kRenameSegments = "ALTER TABLE `segments_rename` RENAME TO `segments`";
const char *const kDropSegmentsRename = "DROP TABLE `segments_rename`;";

// The column order must match kCopyFiles, because the INSERT ... SELECT below copies by position,
// not by name.
const char *const kCreateFilesRename =
    "CREATE TABLE `files_rename` (`file_name`\tvarchar(128),`file_id`\tunsignedint,"
    "`file_created`\tunsignedlong,`file_size`\tunsignedlong,`file_uploaded`\tbool,"
    "`file_preview`\tvarchar(128),`file_finalized`\tbool,`file_toupload`\tbool,"
    "`file_duration`\tunsignedint,`file_pseudoname`\tvarchar(128),`file_uploadkey`\tvarchar(32),"
    "`file_preview_uploaded`\tbool,`file_segments_count`\tunsignedint NOT NULL DEFAULT '0');";
const char *const kCopyFiles =
    "INSERT INTO files_rename SELECT `file_name`,`file_id`,`file_created`,`file_size`,"
    "`file_uploaded`,`file_preview`,`file_finalized`,`file_toupload`,`file_duration`,"
    "`file_pseudoname`,`file_uploadkey`,`file_preview_uploaded`,`file_segments_count` "
    "FROM `files`;";
const char *const kDropFiles = "DROP TABLE `files`;";
const char *const kRenameFiles = "ALTER TABLE `files_rename` RENAME TO `files`";
const char *const kDropFilesRename = "DROP TABLE `files_rename`;";

// Booleans are stored as the text 'false' or 'true'. finaliseLeftRecordings compares
// file_finalized against those strings.
const char *const kAddPreviewGif =
    "ALTER TABLE files ADD COLUMN file_preview_gif bool NOT NULL DEFAULT 'false'";

// Columns without which the other parts of the application cannot work.
struct TableColumns
{
    const char *table;
    QStringList columns;
};
// The list is built on the first call and kept. unusableReason checks every name in it.
const QList<TableColumns> &requiredColumns()
{
    static const QList<TableColumns> tables{
        {"files",
         {"file_name", "file_id", "file_created", "file_size", "file_uploaded", "file_preview",
          "file_finalized", "file_toupload", "file_duration", "file_pseudoname", "file_uploadkey",
          "file_preview_uploaded", "file_segments_count", "file_preview_gif"}},
        {"segments", {"file_id", "seg_pos", "seg_size", "seg_uploaded", "seg_id"}},
        {"deletion_queue",
         {"file_id", "file_name", "file_preview", "file_pseudoname", "file_uploadkey",
          "file_preview_uploaded"}},
    };
    return tables;
}

// Nothing is logged here; callers that care read catalogueDatabase.lastError().
bool exec(const QString &sql)
{
    QSqlQuery query(catalogueDatabase);
    return query.exec(sql);
}

int readUserVersion()
{
    QSqlQuery query(catalogueDatabase);
    if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
        return query.value(0).toInt();
    return 0;
}

// Number of tables, or -1 when the statement fails or gives no row.
int countTables()
{
    QSqlQuery query(catalogueDatabase);
    if (query.exec(QString::fromLatin1(kCountTables)) && query.next())
        return query.value(0).toInt();
    return -1;
}

// A failure, for example a table that already exists, is only logged.
void createTables()
{
    if (!exec(QString::fromLatin1(kCreateSegments)))
        qDebug() << "[SQL]: segments table creation failed";
    if (!exec(QString::fromLatin1(kCreateFiles)))
        qDebug() << "[SQL]: files table creation failed";
}

// Segments are rebuilt first, then files, each on its own. If a copy fails, the half-made table is
// dropped and the old one kept. If it succeeds, the old table is dropped and the copy takes its
// name.
void rebuildTables()
{
    qDebug() << "[SQL]: upgrade sqlite database";
    if (!exec(QString::fromLatin1(kCreateSegmentsRename))) {
        qDebug() << "[SQL]: new segments table creation failed";
    } else if (exec(QString::fromLatin1(kCopySegments))) {
        exec(QString::fromLatin1(kDropSegments));
        exec(QString::fromLatin1(kRenameSegments));
    } else {
        qDebug() << "[SQL]: moving data to new segments table failed!";
        exec(QString::fromLatin1(kDropSegmentsRename));
    }

    if (!exec(QString::fromLatin1(kCreateFilesRename))) {
        qDebug() << "[SQL]: new files table creation failed";
    } else if (exec(QString::fromLatin1(kCopyFiles))) {
        exec(QStringLiteral("PRAGMA foreign_keys"));
        exec(QStringLiteral("PRAGMA foreign_keys=\"0\""));
        exec(QString::fromLatin1(kDropFiles));
        exec(QString::fromLatin1(kRenameFiles));
    } else {
        qDebug() << "[SQL]: moving data to new files table failed!";
        exec(QString::fromLatin1(kDropFilesRename));
    }
}

// One rung of the ladder: its statements and the new user_version commit
// together, so an interrupted migration leaves the previous version intact.
void runRung(int version, const std::function<void()> &body)
{
    // IMMEDIATE takes the write lock at once. If BEGIN fails, the body still runs but outside a
    // transaction, and no COMMIT or ROLLBACK follows.
    const bool inTransaction = exec(QStringLiteral("BEGIN IMMEDIATE"));
    body();
    exec(QStringLiteral("PRAGMA user_version=`%1`").arg(version));
    // A failed commit is rolled back, which undoes both the body and the version, so the rung runs
    // again at the next open.
    if (inTransaction && !exec(QStringLiteral("COMMIT"))) {
        qWarning() << "[SQL]: migration to version" << version << "not committed:"
                   << catalogueDatabase.lastError().text();
        exec(QStringLiteral("ROLLBACK"));
    }
}

// Rungs run in ascending order, and only those numbered above startVersion. From 55, rungs 56, 57
// and 58 run. A new file at version 0 runs all seven. createdNow comes from openCatalogue when
// fewer than two tables were found.
void runLadder(int startVersion, const QString &directory, bool createdNow)
{
    const std::pair<int, std::function<void()>> rungs[] = {
        {52, [createdNow] {
             // An older catalogue that already had tables only gets its version stamped here.
             // upgradeOldTables added its columns earlier.
             if (createdNow)
                 createTables();
         }},
        {53, [] { exec(QString::fromLatin1(kAddSegId)); }},
        {54, [] { exec(QString::fromLatin1(kAddSegmentsCount)); }},
        {55, [] { exec(QString::fromLatin1(kCreateDeletionQueue)); }},
        {56, [createdNow, directory] {
             // Old web-view caches of earlier versions. A catalogue made just
             // now had no earlier version here, and the directory may be one
             // the user chose, whose own folders must stay.
             if (createdNow)
                 return;
             // A missing folder counts as removed, so this rung succeeds on any directory.
             QDir(directory + QStringLiteral("/cache")).removeRecursively();
             QDir(directory + QStringLiteral("/QtWebEngine")).removeRecursively();
         }},
        {57, [] { rebuildTables(); }},
        {58, [] {
             qDebug() << "[SQL]: upgrade sqlite database " << 57;
             exec(QString::fromLatin1(kAddPreviewGif));
         }},
    };
    // The array is already in ascending order, which the ladder depends on.
    for (const auto &[version, body] : rungs)
        if (startVersion < version)
            runRung(version, body);
}

// Empty when the catalogue is usable, otherwise the reason.
QString unusableReason()
{
    {
        // The braces destroy this query before columnExists runs its own. quick_check gives a
        // single row "ok" when it finds nothing; otherwise only its first row is reported.
        QSqlQuery query(catalogueDatabase);
        if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next())
            return QStringLiteral("quick_check failed: ") + query.lastError().text();
        const QString result = query.value(0).toString();
        if (result != QLatin1String("ok"))
            return QStringLiteral("quick_check: ") + result;
    }
    // The first missing column found is the reason, for example "column missing:
    // files.file_preview_gif".
    for (const TableColumns &t : requiredColumns())
        for (const QString &column : t.columns)
            if (!columnExists(QString::fromLatin1(t.table), column))
                return QStringLiteral("column missing: %1.%2").arg(QLatin1String(t.table), column);
    return {};
}

// Always returns false, so callers can return its result directly. The box has only a Cancel
// button.
bool openFailed(const QString &directory)
{
    showBox([&directory] {
        QMessageBox::critical(nullptr, QObject::tr("Cannot open database"),
                              QObject::tr("Unable to establish a database connection.\n"
                                          "This app needs SQLite support.\n\n"
                                          "DB path:\n%1/vellaro.sqlite\n\n"
                                          "Click Cancel to exit.")
                                  .arg(directory),
                              QMessageBox::Cancel);
    });
    return false;
}

bool askToRemoveDatabase()
{
    // Without a widget application no box is shown and the answer stays No, so a console tool
    // never deletes the catalogue.
    QMessageBox::StandardButton answer = QMessageBox::No;
    showBox([&answer] {
        answer = QMessageBox::question(nullptr, QObject::tr("Database upgrade failed."),
                                       QObject::tr(" Remove database to fix that?"),
                                       QMessageBox::Yes | QMessageBox::No);
    });
    return answer == QMessageBox::Yes;
}

// Adds the columns that databases older than version 52 may lack. False when
// an addition failed.
bool upgradeOldTables()
{
    // The second column is still tried when the first addition fails.
    bool ok = true;
    if (!columnExists(QStringLiteral("files"), QStringLiteral("file_uploadkey"))) {
        qDebug() << "[SQL]: adding file_uploadkey to files";
        if (!exec(QString::fromLatin1(kAddUploadKey))) {
            qDebug() << "[SQL]: SQL table upgrade failed";
            ok = false;
        }
    }
    if (!columnExists(QStringLiteral("files"), QStringLiteral("file_preview_uploaded"))) {
        qDebug() << "[SQL]: adding file_preview_uploaded to files";
        if (!exec(QString::fromLatin1(kAddPreviewUploaded))) {
            qDebug() << "[SQL]: SQL table upgrade failed";
            ok = false;
        }
    }
    return ok;
}

void dropConnection(const QString &name)
{
    // The global handle is cleared before the removal so that no QSqlDatabase object still holds
    // the connection when it is removed.
    catalogueDatabase = QSqlDatabase();
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

} // namespace

QString threadConnectionName()
{
    // The name comes from the address of the current QThread object in hex, for example
    // "db_thr_7f3a1c002b40". A later thread can get the same address; threadDatabase handles that
    // case.
    return QStringLiteral("db_thr_") + QString::number(quintptr(QThread::currentThread()), 16);
}

bool openCatalogue(const QString &directory)
{
    const QString name = threadConnectionName();
    const QString path = directory + QStringLiteral("/vellaro.sqlite");
    // The loop repeats only after the user agreed to delete the file and the deletion succeeded.
    for (;;) {
        dropConnection(name);
        catalogueDatabase = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        catalogueDatabase.setDatabaseName(path);
        // This flag makes threadDatabase on this thread return this connection itself rather than
        // a clone.
        t_ownsCatalogue = true;
        if (!catalogueDatabase.open()) {
            qWarning() << "[SQL]: cannot open" << path << catalogueDatabase.lastError().text();
            return openFailed(directory);
        }

        const int startVersion = readUserVersion();
        bool createdNow = false;
        if (startVersion < 52) {
            const int tables = countTables();
            // Fewer than two tables, or -1 when counting fails, means files and segments are not
            // both there. The file is then treated as new, and rung 52 creates the tables.
            if (tables < 2) {
                qDebug() << "[SQL]: corrupted sqlite file";
                createdNow = true;
            } else {
                qDebug() << "[SQL]: have SQL tables";
                // Deletion is offered only when adding a column failed. If the user declines, the
                // ladder and the final check still run on the old tables.
                if (!upgradeOldTables() && askToRemoveDatabase()) {
                    qDebug() << "[SQL]: remove database";
                    catalogueDatabase.close();
                    // A file that is already gone counts as removed.
                    if (QFile::exists(path) && !QFile::remove(path)) {
                        qWarning() << "[SQL]: cannot remove" << path;
                        return openFailed(directory);
                    }
                    // Reopening makes an empty file, which then takes the new-catalogue path.
                    continue;
                }
            }
        }

        runLadder(startVersion, directory, createdNow);

        // The check follows the ladder, so a rung that failed shows up here as a missing column.
        const QString reason = unusableReason();
        if (!reason.isEmpty()) {
            qWarning() << "[SQL]: unusable catalogue" << path << reason;
            catalogueDatabase.close();
            return openFailed(directory);
        }
        return true;
    }
}

// A table_info row holds the column name in field 1. An unknown table gives no rows, so the result
// is false. The table name is inserted unquoted into the statement.
bool columnExists(const QString &table, const QString &column)
{
    QSqlQuery query(catalogueDatabase);
    if (!query.exec(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")")))
        return false;
    while (query.next())
        if (query.value(1).toString() == column)
            return true;
    return false;
}

QSqlDatabase threadDatabase()
{
    const QString name = threadConnectionName();
    // Counts as ours when this thread opened the catalogue, or when it cloned it under this same
    // name.
    const bool ours = t_ownsCatalogue || (t_clonedName && *t_clonedName == name);
    // Passing true reopens the connection if it was closed.
    if (ours && QSqlDatabase::contains(name))
        return QSqlDatabase::database(name, true);

    // A connection of this name that this thread did not make was left by a
    // finished thread whose QThread object had the same address.
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);

    // The clone copies the connection settings under the new name; it is opened below.
    QSqlDatabase db = QSqlDatabase::cloneDatabase(catalogueDatabase, name);
    // The owning thread never records a clone, and a clone is recorded only when one was
    // registered.
    if (QSqlDatabase::contains(name) && !t_ownsCatalogue) {
        releaseClone();
        (void)&t_cloneExitGuard;
        t_clonedName = new QString(name);
        // The application thread gets no finished handler. Its clone lasts until
        // closeThreadDatabase or its exit guard.
        if (!isApplicationThread()) {
            QThread *thread = QThread::currentThread();
            // The handler uses a direct connection, so it runs in the finishing thread itself,
            // where t_clonedName is that thread's own value. It is single-shot, so it is dropped
            // after its first emission.
            QObject::connect(
                thread, &QThread::finished, thread,
                [name] {
                    // closeThreadDatabase may already have released the clone.
                    if (t_clonedName && *t_clonedName == name)
                        releaseClone();
                },
                Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
        }
    }
    // A connection that fails to open is still returned, so queries on it fail.
    if (!db.open())
        reportCloneFailure(name, db);
    return db;
}

void closeThreadDatabase()
{
    // This closes and clears the shared catalogue handle whichever thread calls it. The thread's
    // named connection, clone or original, is removed after that.
    if (catalogueDatabase.isOpen())
        catalogueDatabase.close();
    catalogueDatabase = QSqlDatabase();
    t_ownsCatalogue = false;
    const QString name = threadConnectionName();
    if (t_clonedName && *t_clonedName == name)
        releaseClone();
    else if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

namespace {

// The size of a recording nobody writes, -1 when it is missing, not a plain
// file, empty or locked by its writer.
qint64 idleRecordingSize(const QString &path)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, so a link gives -1.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    qint64 size = -1;
    struct stat st {};
    // The non-blocking shared lock fails at once if another holder has an exclusive flock on the
    // file. Closing the descriptor releases the lock.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && flock(fd, LOCK_SH | LOCK_NB) == 0)
        size = st.st_size;
    ::close(fd);
    return size;
}

} // namespace

int finaliseLeftRecordings(const QString &filesDirectory)
{
    QSqlDatabase db = threadDatabase();
    // All rows are read before the loop, so this SELECT is finished before the transactions below
    // begin.
    QList<QPair<quint32, QString>> left;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT file_id, file_name FROM files WHERE file_finalized='false' AND "
                                   "file_size=0")))
            return 0;
        while (q.next())
            left.append({quint32(q.value(0).toLongLong()), q.value(1).toString()});
    }
    int done = 0;
    for (const auto &[fileId, name] : std::as_const(left)) {
        // Names that fail isPlainFileName are skipped before any path is built from them.
        if (!isPlainFileName(name))
            continue;
        const qint64 size = idleRecordingSize(filesDirectory + QLatin1Char('/') + name);
        if (size < 0)
            continue;
        // The blocks must run from the start without a gap and stay inside
        // the file.
        QSqlQuery segs(db);
        segs.prepare(QStringLiteral("SELECT seg_pos, seg_size, seg_id FROM segments WHERE file_id=? ORDER BY seg_id"));
        segs.addBindValue(fileIdValue(fileId));
        if (!segs.exec())
            continue;
        qint64 end = 0;
        qint64 count = 0;
        bool contiguous = true;
        while (segs.next()) {
            // Block ids must run 0, 1, 2 and so on, and each block must start where the one before
            // it ended. Blocks (pos 0, size 100, id 0) and (pos 100, size 50, id 1) give end 150
            // and count 2. A block at pos 120, or with id 5, stops the walk.
            if (segs.value(2).toLongLong() != count || segs.value(0).toLongLong() != end) {
                contiguous = false;
                break;
            }
            end += segs.value(1).toLongLong();
            ++count;
        }
        segs.finish();
        // end greater than size means the blocks claim more bytes than the file holds.
        if (!contiguous || end > size) {
            qWarning() << "[SQL]: unfinished recording" << name << "left as it is: its blocks do not match the file";
            continue;
        }
        if (!db.transaction())
            continue;
        bool ok = true;
        // With size 200 and end 150, a block at pos 150 with size 50 and id 2 is added, and count
        // becomes 3. When size equals end, no block is added.
        if (size > end) {
            QSqlQuery ins(db);
            // The values follow the table's column order: file_id, seg_pos, seg_size,
            // seg_uploaded, seg_id.
            ins.prepare(QStringLiteral("INSERT INTO segments VALUES(?,?,?,?,?)"));
            ins.addBindValue(fileIdValue(fileId));
            ins.addBindValue(end);
            ins.addBindValue(size - end);
            ins.addBindValue(QStringLiteral("false"));
            ins.addBindValue(count);
            ok = ins.exec();
            ++count;
        }
        QSqlQuery up(db);
        up.prepare(QStringLiteral("UPDATE files SET file_finalized='true', file_size=?, file_segments_count=? "
                                  "WHERE file_id=? AND file_finalized='false'"));
        up.addBindValue(size);
        up.addBindValue(count);
        up.addBindValue(fileIdValue(fileId));
        // After a failed insert the update is not run, and the rollback below undoes the whole
        // file.
        ok = ok && up.exec();
        if (!ok || !db.commit()) {
            qWarning() << "[SQL]: unfinished recording" << name << "not finalised:" << db.lastError().text();
            db.rollback();
            continue;
        }
        qDebug() << "[SQL]: unfinished recording finalised from the disk:" << name << "size:" << size
                 << "blocks:" << count;
        ++done;
    }
    // The count of files finalised; it is also 0 when the first SELECT fails.
    return done;
}
