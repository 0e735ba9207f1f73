// Recordings through the headless driver on the test screen and sound:
// the file, its catalogue rows and previews.
#include "recordingsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <atomic>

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

// A loop of 10 ms sleeps in this process, as the recorder's meter runs in
// its own: what the machine let such a loop do over a stretch of time, how
// many passes and how long the longest took. Times are the monotonic
// clock's milliseconds, the clock of the recorder's log times.
class SleepLoop : public QThread
{
public:
    ~SleepLoop() override { stop(); }
    void stop()
    {
        m_stop = true;
        wait();
    }
    // Passes that ended within [fromMs, toMs]; read after stop().
    int passes(qint64 fromMs, qint64 toMs, qint64 *longestMs) const
    {
        int n = 0;
        *longestMs = 0;
        for (qsizetype i = 1; i < m_ends.size(); ++i) {
            if (m_ends[i] < fromMs || m_ends[i] > toMs)
                continue;
            ++n;
            *longestMs = std::max(*longestMs, m_ends[i] - m_ends[i - 1]);
        }
        return n;
    }

protected:
    void run() override
    {
        m_ends << QDeadlineTimer::current().deadline();
        while (!m_stop) {
            QThread::usleep(10000);
            m_ends << QDeadlineTimer::current().deadline();
        }
    }

private:
    std::atomic_bool m_stop{false};
    QList<qint64> m_ends;
};

// The recorder's log with each line's monotonic time in front.
QProcessEnvironment timedLogEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{message}"));
    return env;
}

// The time in ms of the first line of a timed log holding text, or -1.
qint64 loggedAtMs(const QString &log, QLatin1String text)
{
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (!line.contains(text))
            continue;
        bool ok = false;
        const double seconds = line.trimmed().section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        return ok ? qRound64(seconds * 1000) : -1;
    }
    return -1;
}

} // namespace

void TestRecording::tenSecondRecording()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList args = recorderArgs(
        dir.path(), QStringLiteral("--seconds 10 --rect 0,0,1280,720 --quality 1 --sys --upload --mic").split(' ') << testMic());
    SleepLoop sleeper;
    sleeper.start();
    Recorder rec(args, timedLogEnvironment());
    QVERIFY2(rec.waitForLine(QStringLiteral("SIG recordingStarted"), 30000), qPrintable(rec.log()));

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
    sleeper.stop();
    QVERIFY2(pollsWithRows >= 2, qPrintable(QStringLiteral("polls %1 with rows %2").arg(polls).arg(pollsWithRows)));

    const QStringList sig = rec.sigLines();
    QCOMPARE(rec.process().exitCode(), 0);
    QCOMPARE(sig.count(QStringLiteral("SIG recordingStarted 0")), 1);
    QCOMPARE(sig.last(), QStringLiteral("SIG recordingDone 0"));
    QVERIFY(sig.filter(QStringLiteral("recordingFailed")).isEmpty());
    QVERIFY(rec.log().contains(QLatin1String(", encoding")));

    // The recording's first moment and its stop, on the recorder's clock.
    const QString log = rec.log();
    const qint64 beganMs = loggedAtMs(log, QLatin1String(", encoding"));
    const qint64 stoppedMs = loggedAtMs(log, QLatin1String("[MUX]: finalize threads..."));
    QVERIFY2(beganMs > 0 && stoppedMs > beganMs, qPrintable(log.left(3000)));
    qint64 longestPassMs = 0;
    const int passes = sleeper.passes(beganMs, stoppedMs, &longestPassMs);
    QVERIFY2(passes > 0, "the sleep loop ran no pass while the recording ran");

    // The meter comes every fourth pass of the recorder's 10 ms loop: its
    // lines number about a quarter of the passes a loop of 10 ms sleeps made
    // here meanwhile, whatever the machine's speed; a meter every few tenths
    // of a second falls far short.
    const qsizetype meterLines = sig.filter(QStringLiteral("SIG updateLevelDuration")).size();
    QVERIFY2(meterLines >= 0.6 * passes / 4,
             qPrintable(QStringLiteral("%1 meter lines in %2 ms, where a 10 ms loop made %3 passes")
                            .arg(meterLines)
                            .arg(stoppedMs - beganMs)
                            .arg(passes)));
    // The stop is asked for 10 s after the first moment and taken at the
    // recorder's next pass: late only by what the machine holds a sleeping
    // thread back, never by seconds more.
    QVERIFY2(stoppedMs - beganMs - 10000 < 3000 + 4 * longestPassMs,
             qPrintable(QStringLiteral("stopped %1 ms after the first moment; longest 10 ms sleep %2 ms")
                            .arg(stoppedMs - beganMs)
                            .arg(longestPassMs)));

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
    // The picture runs from the first moment to the stop (frames carry their
    // grab times, the last one held to the stop), about the 10 s asked for;
    // the catalogue gives its whole seconds.
    const double video = streams.at(0).duration;
    QVERIFY2(video > 9.0 && qAbs(video - (stoppedMs - beganMs) / 1000.0) <= 0.3,
             qPrintable(QStringLiteral("video %1 s, recorded from %2 to %3 ms").arg(video).arg(beganMs).arg(stoppedMs)));
    QVERIFY2(row.duration >= video - 1.05 && row.duration <= video + 0.05,
             qPrintable(QStringLiteral("catalogue %1 s, video %2 s").arg(row.duration).arg(video)));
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
