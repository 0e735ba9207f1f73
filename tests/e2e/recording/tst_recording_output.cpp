// Faults of the recording's output: a full disk, the captures folder removed,
// a catalogue another process holds, names taken at the previews' places,
// and recordings left unfinished by an earlier run.
#include "recordingsupport.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/file.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <unistd.h>

using namespace rectest;

namespace {

// A small file system of its own (tmpfs), unmounted with the object.
class SmallDisk
{
public:
    // Makes the directory, then mounts a tmpfs of kib KiB over it; for kib 384 the options read
    // "size=384k". errno is taken straight after the mount, so error() describes a failed mount.
    // After a success it holds whatever errno held before.
    SmallDisk(const QString &path, int kib)
        : m_path(path)
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
        m_error = errno;
    }
    // Unmounts only what this object mounted, so a failed mount never unmounts something else at
    // the path. MNT_DETACH detaches at once even while the recorder still holds files there.
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // Meaningful only when mounted() is false.
    QString error() const { return QString::fromLocal8Bit(strerror(m_error)); }

private:
    QString m_path;
    bool m_mounted = false;
    int m_error = 0;
};

// Returns a marker when the file cannot be opened, so a comparison with the expected text fails
// rather than matching an empty string.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
}

// Scans the recorder's lines in order and returns what follows the first "OUTPUTERROR " prefix,
// which is 12 characters long. With no such line the result is empty, so a comparison with an
// errno number fails.
QString outputError(Recorder &rec)
{
    for (const QString &l : rec.lines())
        if (l.startsWith(QLatin1String("OUTPUTERROR ")))
            return l.mid(12);
    return QString();
}

// Splits on single spaces, so extra must hold no doubled spaces or values containing spaces. The
// microphone arguments always come last.
QStringList recorderArgsFor(const QString &dir, const QString &extra)
{
    return recorderArgs(dir, extra.split(' ') << QStringLiteral("--mic") << testMic());
}

} // namespace

class TestRecordingOutput : public QObject
{
    Q_OBJECT
private slots:
    void lostOutput_data();
    void lostOutput();
    void lockedCatalogue();
    void previewNamesTaken();
    void unfinishedRecordingsAtStart();
};

// Each row pairs the way the output is lost with the errno expected in the recorder's OUTPUTERROR
// line.
void TestRecordingOutput::lostOutput_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<int>("error");
    // The moving picture fills 384 KiB in a few fragments, however fast the
    // machine grabs it.
    QTest::newRow("disk full") << true << int(ENOSPC);
    QTest::newRow("captures folder removed") << false << int(ENOENT);
}

void TestRecordingOutput::lostOutput()
{
    QFETCH(bool, fullDisk);
    QFETCH(int, error);
    PrivateX x;
    QVERIFY2(!x.display().isEmpty(), x.failure().constData());
    QVERIFY(x.playMovingPicture());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder the recorder writes its files into. For the full disk, the small tmpfs is mounted
    // over it before the recorder starts, so the file is created on it.
    const QString files = dir.filePath(QStringLiteral("files"));
    std::unique_ptr<SmallDisk> disk;
    if (fullDisk) {
        disk = std::make_unique<SmallDisk>(files, 384);
        // Mounting usually needs privileges; without them the row is skipped rather than failed.
        if (!disk->mounted())
            QSKIP(qPrintable(QStringLiteral("no tmpfs for a full disk: ") + disk->error()));
    }
    Recorder rec(recorderArgsFor(dir.path(), QStringLiteral("--seconds 120 --rect 0,0,640,360 --quality 1 --no-sys")),
                 x.environment());
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 15000), qPrintable(rec.log()));
    QString name;
    {
        // Scoped, so this Catalogue object is gone before the recording goes on; only the file's
        // name is kept.
        Catalogue cat(dir.filePath(QStringLiteral("db")));
        const QList<Catalogue::FileRow> rows = cat.files();
        QCOMPARE(rows.size(), 1);
        name = rows.first().name;
    }
    if (!fullDisk) {
        // Gives the recording a second of writing before the folder, and the file in it, is taken
        // away.
        QTest::qWait(1000);
        QVERIFY(QDir(files).removeRecursively());
    }
    // The recording ends on the failed block, well before its 120 s.
    QVERIFY2(rec.finish(100000), "the recording went on without its file");
    QCOMPARE(rec.process().exitCode(), 1);
    const QStringList sig = rec.sigLines();
    QCOMPARE(sig.mid(sig.size() - 2),
             QStringList({QStringLiteral("SIG recordingDone 0"), QStringLiteral("SIG recordingFailed 2")}));
    // The cause the user is told about.
    QCOMPARE(outputError(rec), QString::number(error));

    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().finalized, QStringLiteral("false"));
    // An unfinalised row keeps size 0; its extent is read from its segments instead.
    QCOMPARE(rows.first().size, 0);
    QString why;
    const qint64 end = checkContiguous(cat.segments(rows.first().id), &why);
    QVERIFY2(end >= 0, qPrintable(why));
    if (fullDisk) {
        // The half-written block is gone from the file and from the rows:
        // the file ends where the last block written whole ends.
        QVERIFY(end > 0);
        QCOMPARE(QFileInfo(files + QLatin1Char('/') + name).size(), end);
    } else {
        QVERIFY(!QFileInfo::exists(files + QLatin1Char('/') + name));
    }
}

void TestRecordingOutput::lockedCatalogue()
{
    PrivateX x;
    QVERIFY2(!x.display().isEmpty(), x.failure().constData());
    QVERIFY(x.playMovingPicture());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Ended by SIGTERM (in order, like its stop) once the catalogue has been
    // held long enough.
    Recorder rec(recorderArgsFor(dir.path(), QStringLiteral("--seconds 300 --rect 0,0,640,360 --quality 1 --no-sys "
                                                            "--name held.mp4")),
                 x.environment());
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 15000), qPrintable(rec.log()));

    // Another process takes the catalogue: from the start, until more than
    // one wait of a connection (5 s) after the first fragment's block is in
    // the file (whenever the machine gets that far), then past the
    // recording's end, and within the time its finishing waits for the
    // catalogue.
    QProcess holder;
    // The sqlite3 shell opens the recorder's catalogue file and holds it for as long as its
    // transaction stays open.
    holder.start(QStringLiteral("sqlite3"), {dir.filePath(QStringLiteral("db/vellaro.sqlite"))});
    QVERIFY(holder.waitForStarted(5000));
    // BEGIN EXCLUSIVE takes the lock. The echoed 'locked' proves the statement ran, so timing
    // starts only once the lock is held.
    holder.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
    QElapsedTimer locked;
    locked.start();
    // The meter keeps coming while the catalogue is held (its lines pass the
    // interface thread, which never waits for the catalogue), up to the
    // recording's end.
    qint64 lastMeter = 0;
    qint64 longestGap = 0;
    qsizetype seen = rec.lines().size();
    // Polls in 50 ms steps and looks only at lines past seen. Each meter line records its gap from
    // the previous one; for example, lines at 400 and 900 ms give a gap of 500. It stops on done,
    // after 90 s under the lock, or when the recorder exits, and returns done() so the caller can
    // tell success from a time-out.
    const auto watchMeterUntil = [&](const std::function<bool()> &done) {
        while (!done() && locked.elapsed() < 90000 && rec.process().state() == QProcess::Running) {
            rec.process().waitForReadyRead(50);
            const QStringList lines = rec.lines();
            const qint64 now = locked.elapsed();
            for (qsizetype i = seen; i < lines.size(); ++i) {
                if (lines[i].startsWith(QLatin1String("SIG updateLevelDuration"))) {
                    longestGap = std::max(longestGap, now - lastMeter);
                    lastMeter = now;
                }
            }
            seen = lines.size();
        }
        return done();
    };
    const QString file = dir.filePath(QStringLiteral("files/held.mp4"));
    // Waits for the first whole fragment in the file, however slow the machine is, while still
    // timing the meter.
    QVERIFY2(watchMeterUntil([&] { return wholeFragments(file) > 0; }),
             qPrintable(QStringLiteral("no fragment in the file: ") + rec.log().right(2000)));
    const qint64 firstBlock = locked.elapsed();
    // Holds the lock 6 s past the first block, longer than the 5 s a connection waits.
    QVERIFY(watchMeterUntil([&] { return locked.elapsed() >= firstBlock + 6000; }));
    // The stretch since the last meter line counts as a gap too, so a meter that stopped near the
    // end is still caught.
    longestGap = std::max(longestGap, locked.elapsed() - lastMeter);
    QVERIFY2(longestGap < 2500, qPrintable(QStringLiteral("no meter line for %1 ms").arg(longestGap)));
    ::kill(pid_t(rec.process().processId()), SIGTERM);
    // For 2 s after SIGTERM the lock stays held; the recording must not report done until the
    // catalogue is released.
    const qint64 stopped = locked.elapsed();
    watchMeterUntil([&] { return locked.elapsed() >= stopped + 2000; });
    QVERIFY2(!rec.sawLine(QStringLiteral("SIG recordingDone")), "finished while the catalogue was held");
    // COMMIT releases the lock and .quit ends the shell; closing the write channel sends
    // end-of-input in case .quit is not read.
    holder.write("COMMIT;\n.quit\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));

    // Once released, the recording finishes normally with exit code 0 and no failure.
    QVERIFY(rec.finish(15000));
    const QString log = rec.log();
    QCOMPARE(rec.process().exitCode(), 0);
    const QStringList sig = rec.sigLines();
    QCOMPARE(sig.last(), QStringLiteral("SIG recordingDone 0"));
    QVERIFY2(!sig.join('\n').contains(QLatin1String("recordingFailed")), qPrintable(log.right(3000)));

    verifyOnlyRowFinalised(dir.path());
}

void TestRecordingOutput::previewNamesTaken()
{
    // Preview names are predictable; what sits there stays as it is, also
    // what a link points to.
    PrivateX x;
    QVERIFY2(!x.display().isEmpty(), x.failure().constData());
    QVERIFY(x.playMovingPicture());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString files = dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(files));
    // link true puts a symbolic link at the preview's name, pointing to a ".victim" file outside
    // the folder; false puts a regular file there.
    struct Taken {
        QString name;
        bool link;
    };
    const QList<Taken> table = {
        {QStringLiteral("a.mp4.gif"), true},
        {QStringLiteral("a.mp4.jpg"), true},
        {QStringLiteral("b.mp4.gif"), false},
        {QStringLiteral("b.mp4.jpg"), false},
    };
    for (const Taken &t : table) {
        const QString victim = dir.filePath(t.name + QStringLiteral(".victim"));
        QFile f(t.link ? victim : files + QLatin1Char('/') + t.name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
        f.close();
        if (t.link)
            QVERIFY(QFile::link(victim, files + QLatin1Char('/') + t.name));
    }
    // Two short recordings, whose names match the taken preview names a.mp4.* and b.mp4.*.
    for (const QString &name : {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}) {
        Recorder rec(recorderArgsFor(dir.path(), QStringLiteral("--seconds 3 --rect 0,0,640,360 --quality 0 --no-sys "
                                                                "--name ")
                                                     + name),
                     x.environment());
        QVERIFY(rec.finish(30000));
        QCOMPARE(rec.process().exitCode(), 0);
        QVERIFY2(QFileInfo(files + QLatin1Char('/') + name).size() > 0, qPrintable(rec.log().right(2000)));
    }
    // For links, the target outside the folder is checked, and the link itself must still be a
    // link.
    for (const Taken &t : table) {
        const QString path = t.link ? dir.filePath(t.name + QStringLiteral(".victim")) : files + QLatin1Char('/') + t.name;
        QCOMPARE(readAll(path), QStringLiteral("keep me"));
        if (t.link)
            QVERIFY(QFileInfo(files + QLatin1Char('/') + t.name).isSymLink());
    }
}

void TestRecordingOutput::unfinishedRecordingsAtStart()
{
    // One recording killed in its course, copied under other names in the
    // states the start meets; the next start finalises only what it can
    // take from the disk.
    struct Case {
        // finalised is whether the next start is expected to finalise the recording named by
        // state.
        QString state;
        bool finalised;
    };
    const QList<Case> table = {
        {QStringLiteral("killed"), true},
        {QStringLiteral("missing"), false},
        {QStringLiteral("short"), false},
        {QStringLiteral("locked"), false},
    };
    PrivateX x;
    QVERIFY2(!x.display().isEmpty(), x.failure().constData());
    QVERIFY(x.playMovingPicture());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString files = dir.filePath(QStringLiteral("files"));
    {
        // Scoped, so this recorder is gone after the kill, before the catalogue is read directly.
        Recorder rec(recorderArgsFor(dir.path(), QStringLiteral("--seconds 60 --rect 0,0,640,360 --quality 1 --no-sys "
                                                                "--name killed.mp4")),
                     x.environment());
        QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 15000), qPrintable(rec.log()));
        // Killed once a fragment is catalogued, whenever the machine gets
        // that far.
        const QString fragments = waitForCataloguedFragments(rec, dir.path(), 1);
        QVERIFY2(fragments.isEmpty(), qPrintable(fragments));
        ::kill(pid_t(rec.process().processId()), SIGKILL);
        QVERIFY(rec.finish(10000));
    }
    qint64 catalogued = 0;
    {
        // A unique connection name, because removeDatabase must get the same name. The inner scope
        // ends db and q before that call, so the connection is no longer in use.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir.filePath(QStringLiteral("db/vellaro.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT file_id FROM files WHERE file_name='killed.mp4' AND "
                                          "file_finalized='false'")));
            QVERIFY(q.next());
            const qint64 id = q.value(0).toLongLong();
            // The bytes the killed recording's rows name, summed over its segments.
            QVERIFY(q.exec(QStringLiteral("SELECT SUM(seg_size) FROM segments WHERE file_id=%1").arg(id)));
            QVERIFY(q.next());
            catalogued = q.value(0).toLongLong();
            QVERIFY(catalogued > 0);
            // Starts at 1: the killed original serves the first case itself. With id 1 the copies
            // get ids 2, 3 and 4.
            for (int i = 1; i < table.size(); ++i) {
                const QString copy = table[i].state + QStringLiteral(".mp4");
                QVERIFY(QFile::copy(files + QStringLiteral("/killed.mp4"), files + QLatin1Char('/') + copy));
                // Copies the killed row under the copy's name and a new id, with the state text in
                // one column. The INSERT names no columns, so this select list must follow the
                // files table's column order.
                QVERIFY2(q.exec(QStringLiteral("INSERT INTO files SELECT '%1', %2, file_created, file_size, "
                                               "file_uploaded, file_preview, file_finalized, file_toupload, "
                                               "file_duration, '%3', file_uploadkey, file_preview_uploaded, "
                                               "file_segments_count, file_preview_gif FROM files WHERE file_id=%4")
                                    .arg(copy)
                                    .arg(id + i)
                                    .arg(table[i].state)
                                    .arg(id)),
                         qPrintable(q.lastError().text()));
                // Gives each copy the same segment rows as the original.
                QVERIFY(q.exec(QStringLiteral("INSERT INTO segments SELECT %1, seg_pos, seg_size, seg_uploaded, seg_id "
                                              "FROM segments WHERE file_id=%2")
                                   .arg(id + i)
                                   .arg(id)));
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    // missing loses its file, short ends one byte before the catalogued end, and locked is held
    // with an exclusive flock. LOCK_NB makes the test fail instead of block if the lock cannot be
    // taken.
    QVERIFY(QFile::remove(files + QStringLiteral("/missing.mp4")));
    QVERIFY(QFile::resize(files + QStringLiteral("/short.mp4"), catalogued - 1));
    const int lockFd = ::open(QFile::encodeName(files + QStringLiteral("/locked.mp4")).constData(), O_WRONLY);
    QVERIFY(lockFd >= 0);
    QCOMPARE(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
    // Can exceed catalogued, since a block may be on disk before its row was written.
    const qint64 onDisk = QFileInfo(files + QStringLiteral("/killed.mp4")).size();

    // The lock is held through the whole run and released only after the recorder has finished.
    Recorder next(recorderArgsFor(dir.path(), QStringLiteral("--seconds 1 --rect 0,0,640,360 --quality 0 --no-sys")),
                  x.environment());
    QVERIFY(next.finish(30000));
    ::close(lockFd);
    QCOMPARE(next.process().exitCode(), 0);

    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    // One extra row for the new recording.
    QCOMPARE(rows.size(), table.size() + 1);
    for (const Case &c : table) {
        const QString name = c.state + QStringLiteral(".mp4");
        const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                      [&name](const Catalogue::FileRow &r) { return r.name == name; });
        QVERIFY(row != rows.cend());
        // The log line must appear exactly for the case that is finalised.
        QCOMPARE(next.log().contains(QStringLiteral("[SQL]: unfinished recording finalised from the disk: \"%1\"")
                                         .arg(name)),
                 c.finalised);
        QCOMPARE(row->finalized, c.finalised ? QStringLiteral("true") : QStringLiteral("false"));
        QString why;
        const QList<Catalogue::Segment> segs = cat.segments(row->id);
        const qint64 end = checkContiguous(segs, &why);
        QVERIFY2(end >= 0, qPrintable(c.state + QLatin1Char(' ') + why));
        if (c.finalised) {
            // Every byte on disk, and only those, is named.
            QCOMPARE(row->size, onDisk);
            QCOMPARE(end, onDisk);
            QCOMPARE(row->segmentsCount, qint64(segs.size()));
        } else {
            // Rows left alone keep size 0 and still name exactly the bytes catalogued before the
            // kill.
            QCOMPARE(row->size, 0);
            QCOMPARE(end, catalogued);
        }
    }
    // The new recording is finalised as usual.
    QCOMPARE(rows.last().finalized, QStringLiteral("true"));
}

// A QCoreApplication without a GUI serves the processes and the SQL driver used here.
QTEST_GUILESS_MAIN(TestRecordingOutput)
#include "tst_recording_output.moc"
