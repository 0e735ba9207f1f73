// The recorder and a catalogue that other processes share: the start-up
// repair of another start leaves a recording in progress alone, and a
// catalogue that refuses the recording's rows makes the recording fail
// instead of leaving a file that passes as complete.
#include "core/database.h"
#include "recordingsupport.h"

#include <QDir>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

using namespace rectest;

namespace {

// One recording "rec.mp4" of a small area of the test screen, without sound
// inputs; files and catalogue under dir.
QStringList driverArgs(const QString &dir, int seconds)
{
    return recorderArgs(dir, {QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--rect"),
                              QStringLiteral("0,0,320,240"), QStringLiteral("--quality"), QStringLiteral("0"),
                              QStringLiteral("--no-mic"), QStringLiteral("--no-sys"), QStringLiteral("--name"),
                              QStringLiteral("rec.mp4")});
}

QStringList endSignals(Recorder &rec)
{
    QStringList out;
    for (const QString &line : rec.sigLines())
        if (!line.startsWith(QLatin1String("SIG updateLevelDuration")))
            out << line;
    return out;
}

bool execOn(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

class TestRecorderCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void repairLeavesARecordingInProgress();
    void refusedRowsFailTheRecording_data();
    void refusedRowsFailTheRecording();
};

// A second start over the same captures folder and catalogue (another
// profile, say) repairs what earlier runs left unfinished while a recording
// is being written: the recording's file and row stay as its recorder makes
// them, and it ends finalised by its recorder.
void TestRecorderCatalogue::repairLeavesARecordingInProgress()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString files = dir.filePath(QStringLiteral("files"));
    Recorder rec(driverArgs(dir.path(), 8));
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 30000), qPrintable(rec.log()));
    const auto blocks = [&] {
        Catalogue cat(dir.filePath(QStringLiteral("db")));
        const QList<Catalogue::FileRow> rows = cat.files();
        return rows.isEmpty() ? QList<Catalogue::Segment>() : cat.segments(rows.first().id);
    };
    QVERIFY(QTest::qWaitFor([&] { return blocks().size() >= 2; }, 30000));

    // A recording an earlier run left: the repair finalises it, which shows
    // that it ran over this catalogue.
    QVERIFY(openCatalogue(dir.filePath(QStringLiteral("db"))));
    QSqlDatabase db = threadDatabase();
    QVERIFY(execOn(db, QStringLiteral("INSERT INTO files VALUES('left.mp4',7,0,0,'false','left.mp4.jpg','false',"
                                      "'true',0,'left','','false',0,'false')")));
    QVERIFY(execOn(db, QStringLiteral("INSERT INTO segments VALUES(7,0,100,'false',0)")));
    {
        QFile left(files + QStringLiteral("/left.mp4"));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write(QByteArray(250, 'l'));
    }
    QVERIFY(rec.process().state() == QProcess::Running);
    const int finalised = finaliseLeftRecordings(files);
    {
        Catalogue cat(dir.filePath(QStringLiteral("db")));
        const QList<Catalogue::FileRow> rows = cat.files();
        QCOMPARE(rows.size(), 2);
        const Catalogue::FileRow &recording = rows.first().name == QLatin1String("rec.mp4") ? rows.first() : rows.last();
        const Catalogue::FileRow &left = rows.first().name == QLatin1String("rec.mp4") ? rows.last() : rows.first();
        QCOMPARE(left.finalized, QStringLiteral("true"));
        QCOMPARE(left.size, 250);
        QCOMPARE(recording.name, QStringLiteral("rec.mp4"));
        QCOMPARE(recording.finalized, QStringLiteral("false"));
        QCOMPARE(recording.size, 0);
        QCOMPARE(recording.segmentsCount, 0);
    }
    QCOMPARE(finalised, 1);
    closeThreadDatabase();

    QVERIFY(rec.finish(60000));
    QCOMPARE(rec.process().exitCode(), 0);
    QCOMPARE(endSignals(rec),
             (QStringList{QStringLiteral("SIG recordingStarted 0"), QStringLiteral("SIG recordingDone 0")}));
    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    const auto recording = std::find_if(rows.cbegin(), rows.cend(),
                                        [](const Catalogue::FileRow &r) { return r.name == QLatin1String("rec.mp4"); });
    QVERIFY(recording != rows.cend());
    QCOMPARE(recording->finalized, QStringLiteral("true"));
    const QList<Catalogue::Segment> segs = cat.segments(recording->id);
    QString why;
    QCOMPARE(checkContiguous(segs, &why), recording->size);
    QCOMPARE(recording->segmentsCount, qint64(segs.size()));
    QCOMPARE(QFileInfo(files + QStringLiteral("/rec.mp4")).size(), recording->size);
    QCOMPARE(decodeErrors(files + QStringLiteral("/rec.mp4")), QString());
}

void TestRecorderCatalogue::refusedRowsFailTheRecording_data()
{
    QTest::addColumn<QString>("trigger"); // what the catalogue refuses
    QTest::addColumn<bool>("row");        // the recording's row exists afterwards

    QTest::newRow("the final row") << QStringLiteral("BEFORE UPDATE ON files WHEN NEW.file_finalized = 'true'")
                                   << true;
    QTest::newRow("a block's row") << QStringLiteral("BEFORE INSERT ON segments WHEN NEW.seg_id = 1") << true;
    QTest::newRow("the recording's own row") << QStringLiteral("BEFORE INSERT ON files") << false;
}

// A catalogue that refuses one of the recording's rows (not busy: it will not
// take the row later either). The user is told the recording failed, and the
// file is not taken as complete: its row, if any, stays unfinalised.
void TestRecorderCatalogue::refusedRowsFailTheRecording()
{
    QFETCH(QString, trigger);
    QFETCH(bool, row);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("db"))));
    QVERIFY(openCatalogue(dir.filePath(QStringLiteral("db"))));
    QVERIFY(execOn(threadDatabase(), QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, "
                                                    "'refused by the test'); END")
                                         .arg(trigger)));
    closeThreadDatabase();

    Recorder rec(driverArgs(dir.path(), 5));
    QVERIFY(rec.finish(60000));
    const QString log = rec.log();
    QVERIFY2(log.contains(QLatin1String("catalogue row not written")), qPrintable(log.right(3000)));
    {
        Catalogue cat(dir.filePath(QStringLiteral("db")));
        const QList<Catalogue::FileRow> rows = cat.files();
        QCOMPARE(rows.size(), row ? 1 : 0);
        if (row) {
            QCOMPARE(rows.first().finalized, QStringLiteral("false"));
            QCOMPARE(rows.first().size, 0);
        }
    }
    QCOMPARE(endSignals(rec),
             (QStringList{QStringLiteral("SIG recordingStarted 0"), QStringLiteral("SIG recordingDone 0"),
                          QStringLiteral("SIG recordingFailed 2")}));
    QCOMPARE(rec.process().exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestRecorderCatalogue)
#include "tst_recordercatalogue.moc"
