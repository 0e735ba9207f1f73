// Recordings through the headless driver on the test screen and sound:
// the file, its catalogue rows and previews.
#include "recordingsupport.h"

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

using namespace rectest;

class TestRecording : public QObject
{
    Q_OBJECT
private slots:
    void tenSecondRecording();
    void twoRecordingsInARow();
    void missingMicrophone();
};

namespace {

QSize gifSize(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray h = f.read(10);
    if (h.size() < 10 || !h.startsWith("GIF89a"))
        return {};
    return QSize(qFromLittleEndian<quint16>(h.constData() + 6), qFromLittleEndian<quint16>(h.constData() + 8));
}

} // namespace

void TestRecording::tenSecondRecording()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList args = recorderArgs(
        dir.path(), QStringLiteral("--seconds 10 --rect 0,0,1280,720 --quality 1 --sys --upload --mic").split(' ') << testMic());
    Recorder rec(args);
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 15000), qPrintable(rec.log()));

    // While it records, no row may name bytes the file does not hold yet.
    const QString filesDir = dir.filePath(QStringLiteral("files"));
    int polls = 0, pollsWithRows = 0;
    while (rec.process().state() != QProcess::NotRunning) {
        Catalogue cat(dir.filePath(QStringLiteral("db")));
        for (const Catalogue::FileRow &row : cat.files()) {
            bool ok = false;
            const QList<Catalogue::Segment> segs = cat.segments(row.id, &ok);
            if (!ok || segs.isEmpty() || row.finalized != QLatin1String("false"))
                continue;
            // Size after the rows: every row read names bytes already written.
            const qint64 size = QFileInfo(filesDir + QLatin1Char('/') + row.name).size();
            ++pollsWithRows;
            for (const Catalogue::Segment &s : segs)
                QVERIFY2(s.pos + s.size <= size, "a row points past the file");
        }
        ++polls;
        rec.process().waitForFinished(250);
    }
    QVERIFY(rec.finish(30000));
    QVERIFY2(pollsWithRows >= 2, qPrintable(QStringLiteral("polls %1 with rows %2").arg(polls).arg(pollsWithRows)));

    const QStringList sig = rec.sigLines();
    QCOMPARE(rec.process().exitCode(), 0);
    QCOMPARE(sig.count(QStringLiteral("SIG recordingStarted 0")), 1);
    QCOMPARE(sig.last(), QStringLiteral("SIG recordingDone 0"));
    QVERIFY(sig.filter(QStringLiteral("recordingFailed")).isEmpty());
    QVERIFY2(sig.filter(QStringLiteral("SIG updateLevelDuration")).size() >= 150, qPrintable(sig.join('\n').left(500)));
    QVERIFY(rec.log().contains(QLatin1String(", encoding")));

    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 1);
    const Catalogue::FileRow row = rows.first();
    const QString path = filesDir + QLatin1Char('/') + row.name;
    QVERIFY(row.name.endsWith(QLatin1String("_REC.mp4")));
    QCOMPARE(row.finalized, QStringLiteral("true"));
    QCOMPARE(row.toUpload, QStringLiteral("true"));
    QCOMPARE(row.previewGif, QStringLiteral("true"));
    QCOMPARE(row.preview, row.name + QStringLiteral(".jpg"));
    QCOMPARE(row.pseudoname, row.name.left(row.name.lastIndexOf(QLatin1Char('.'))));
    QVERIFY2(row.duration >= 9 && row.duration <= 11, qPrintable(QString::number(row.duration)));

    const QList<Catalogue::Segment> segs = cat.segments(row.id);
    QString why;
    const qint64 end = checkContiguous(segs, &why);
    QVERIFY2(end >= 0, qPrintable(why));
    QCOMPARE(row.segmentsCount, qint64(segs.size()));
    QCOMPARE(end, row.size);
    QCOMPARE(QFileInfo(path).size(), row.size);
    for (const Catalogue::Segment &s : segs)
        QCOMPARE(s.uploaded, QStringLiteral("false"));

    // Fragmented MP4: ftyp, moov with mvex, then moof/mdat pairs.
    bool ok = true;
    const QList<Box> boxes = topBoxes(path, &ok);
    QVERIFY2(ok, qPrintable(boxTypes(boxes).join(' ')));
    QStringList types = boxTypes(boxes);
    QVERIFY2(types.size() >= 4, qPrintable(types.join(' ')));
    QCOMPARE(types.at(0), QStringLiteral("ftyp"));
    QCOMPARE(types.at(1), QStringLiteral("moov"));
    QVERIFY(boxTypes(boxes.at(1).children).contains(QStringLiteral("mvex")));
    if (types.last() == QLatin1String("mfra"))
        types.removeLast();
    QVERIFY(types.size() % 2 == 0);
    for (int i = 2; i < types.size(); i += 2) {
        QCOMPARE(types.at(i), QStringLiteral("moof"));
        QCOMPARE(types.at(i + 1), QStringLiteral("mdat"));
    }
    QVERIFY2(types.size() >= 6, "at least two fragments in 10 s");

    const QList<StreamInfo> streams = probeStreams(path);
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams.at(0).codec, QStringLiteral("h264"));
    QCOMPARE(streams.at(1).codec, QStringLiteral("aac"));
    QVERIFY2(qAbs(streams.at(0).duration - streams.at(1).duration) <= 0.3,
             qPrintable(QStringLiteral("video %1 audio %2").arg(streams.at(0).duration).arg(streams.at(1).duration)));
    // About the 10 s asked for; frames carry their grab times, so a loaded
    // machine that takes longer to stop shows it here.
    QVERIFY2(streams.at(0).duration > 9.0 && streams.at(0).duration < 13.0,
             qPrintable(QString::number(streams.at(0).duration)));
    const QString errors = decodeErrors(path);
    QVERIFY2(errors.isEmpty(), qPrintable(errors));

    // Previews at half the capture size.
    QCOMPARE(gifSize(path + QStringLiteral(".gif")), QSize(640, 360));
    QImageReader jpeg(path + QStringLiteral(".jpg"));
    QCOMPARE(jpeg.format(), QByteArray("jpeg"));
    QCOMPARE(jpeg.size(), QSize(640, 360));
}

void TestRecording::twoRecordingsInARow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList args = recorderArgs(
        dir.path(), QStringLiteral("--seconds 1 --rect 0,0,640,360 --quality 0 --no-sys --repeat 2 --name same.mp4 --mic")
                        .split(' ')
            << testMic());
    Recorder rec(args);
    QVERIFY(rec.finish(30000));
    const QStringList sig = rec.sigLines();
    QCOMPARE(rec.process().exitCode(), 0);
    QCOMPARE(sig.count(QStringLiteral("SIG recordingStarted 0")), 2);
    QCOMPARE(sig.count(QStringLiteral("SIG recordingDone 0")), 2);
    QVERIFY(sig.filter(QStringLiteral("recordingFailed")).isEmpty());
    QVERIFY(rec.log().contains(QLatin1String("[MUX]: OPEN ASYS:")) == false);

    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).name, QStringLiteral("same.mp4"));
    QCOMPARE(rows.at(1).name, QStringLiteral("same (1).mp4"));
    QCOMPARE(rows.at(1).pseudoname, QStringLiteral("same (1)"));
    QVERIFY(rows.at(0).id != rows.at(1).id);
    for (const Catalogue::FileRow &row : rows) {
        QCOMPARE(row.finalized, QStringLiteral("true"));
        QCOMPARE(row.toUpload, QStringLiteral("false"));
        const QString path = dir.filePath(QStringLiteral("files/") + row.name);
        QString why;
        const qint64 end = checkContiguous(cat.segments(row.id), &why);
        QVERIFY2(end >= 0, qPrintable(why));
        QCOMPARE(end, row.size);
        QCOMPARE(QFileInfo(path).size(), row.size);
        const QString errors = decodeErrors(path);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }
    // Each run reports its own file.
    const QStringList ids = rec.lines().filter(QStringLiteral("FILEID "));
    QCOMPARE(ids, QStringList({QStringLiteral("FILEID %1").arg(rows.at(0).id),
                               QStringLiteral("FILEID %1").arg(rows.at(1).id)}));
}

void TestRecording::missingMicrophone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList args = recorderArgs(
        dir.path(), QStringLiteral("--seconds 1 --rect 0,0,320,240 --quality 0 --sys --mic vellaro_no_such_source").split(' '));
    Recorder rec(args);
    QVERIFY(rec.finish(30000));
    const QStringList sig = rec.sigLines();
    // The microphone is replaced by silence and the user is told.
    QVERIFY2(sig.filter(QRegularExpression(QStringLiteral("^SIG AudioPopup 0 "))).size() == 1,
             qPrintable(sig.join('\n')));
    QCOMPARE(rec.process().exitCode(), 0);
    QCOMPARE(sig.count(QStringLiteral("SIG recordingStarted 0")), 1);
    QCOMPARE(sig.last(), QStringLiteral("SIG recordingDone 0"));
    Catalogue cat(dir.filePath(QStringLiteral("db")));
    const QList<Catalogue::FileRow> rows = cat.files();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).finalized, QStringLiteral("true"));
    const QList<StreamInfo> streams = probeStreams(dir.filePath(QStringLiteral("files/") + rows.at(0).name));
    QCOMPARE(streams.size(), 2);
    QVERIFY(streams.at(1).packets > 0);
}

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
