// A recorder killed in the middle of a recording leaves a file that plays up
// to its last fragment, and rows that name only bytes on disk.
#include "recordingsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace rectest;

class TestRecordingKill : public QObject
{
    Q_OBJECT
private slots:
    void killedAfterTwoFragments();
};

void TestRecordingKill::killedAfterTwoFragments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Recorder rec(recorderArgs(
        dir.path(), QStringLiteral("--seconds 120 --rect 0,0,1280,720 --quality 0 --sys --mic").split(' ') << testMic()));
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 15000), qPrintable(rec.log()));
    // Killed once the catalogue names the header and two whole fragments.
    const QString fragments = waitForCataloguedFragments(rec, dir.path(), 2);
    QVERIFY2(fragments.isEmpty(), qPrintable(fragments));
    QCOMPARE(rec.process().state(), QProcess::Running);
    ::kill(pid_t(rec.process().processId()), SIGKILL);
    QVERIFY(rec.finish(10000));
    QCOMPARE(rec.process().exitStatus(), QProcess::CrashExit);

    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 1);
    const Catalogue::FileRow row = rows.first();
    QCOMPARE(row.finalized, QStringLiteral("false"));
    const QString path = dir.filePath(QStringLiteral("files/") + row.name);
    const QList<Catalogue::Segment> segs = cat.segments(row.id);
    QString why;
    const qint64 end = checkContiguous(segs, &why);
    QVERIFY2(end >= 0, qPrintable(why));
    QVERIFY2(segs.size() >= 3, "the header and at least two fragments are catalogued");
    // The blocks catalogued are bytes on disk: every block is written whole
    // before its row, so a kill between the two leaves at most a block the
    // catalogue does not name yet, never a row without its bytes.
    const qint64 size = QFileInfo(path).size();
    QVERIFY2(end <= size, qPrintable(QStringLiteral("catalogued %1, on disk %2").arg(end).arg(size)));

    bool ok = true;
    const QList<Box> boxes = topBoxes(path, &ok);
    QVERIFY2(ok, qPrintable(boxTypes(boxes).join(' ')));
    const QStringList types = boxTypes(boxes);
    QCOMPARE(types.mid(0, 2), QStringList({QStringLiteral("ftyp"), QStringLiteral("moov")}));
    QVERIFY(types.size() >= 4 && types.size() % 2 == 0);
    QCOMPARE(types.last(), QStringLiteral("mdat"));

    const QString errors = decodeErrors(path);
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
    const QList<StreamInfo> streams = probeStreams(path);
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams.at(0).codec, QStringLiteral("h264"));
    // The two whole fragments hold at least 2 s of pictures each.
    QVERIFY2(streams.at(0).duration >= 4.0, qPrintable(QString::number(streams.at(0).duration)));
}

QTEST_GUILESS_MAIN(TestRecordingKill)
#include "tst_recording_kill.moc"
