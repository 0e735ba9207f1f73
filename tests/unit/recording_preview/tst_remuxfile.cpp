/*
 * Tests remuxFile, which should turn a fragmented MP4 recording into a regular one whose moov box
 * comes before mdat. initTestCase creates a temporary directory once, along with a shared
 * recording built by writeFragmentedMp4; most tests read that recording but none overwrite it.
 * Outputs are checked in two ways: by walking the top-level MP4 boxes, and by reading every packet
 * with libavformat into sorted lines of timestamps and payload hashes that can be compared across
 * files. Progress and cancellation pass through recordProgress with a ProgressLog as context, and
 * failure cases check the return code together with the exact remuxMessage text.
 */
#include "recording/remuxfile.h"
#include "testmedia.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Returns an empty array when the file can't be opened, so the box walk yields nothing and size
// checks fail instead of throwing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Top-level box types of an MP4 file, in file order.
QStringList topLevelBoxes(const QString &path)
{
    const QByteArray data = readAll(path);
    QStringList boxes;
    qint64 pos = 0;
    // Each box header is a 4-byte big-endian size followed by a 4-byte type. A size of 1 means a
    // 64-bit size follows at offset 8, and 0 means the box runs to the end of the file. For
    // example, a size of 1000 at pos 0 puts the next box at pos 1000.
    while (pos + 8 <= data.size()) {
        const auto *p = reinterpret_cast<const uchar *>(data.constData() + pos);
        quint64 size = qFromBigEndian<quint32>(p);
        const QString type = QString::fromLatin1(data.mid(pos + 4, 4));
        if (size == 1 && pos + 16 <= data.size())
            size = qFromBigEndian<quint64>(p + 8);
        else if (size == 0)
            size = quint64(data.size() - pos);
        boxes << type;
        // A size below the 8-byte header would not advance the walk, and 0 would loop forever, so
        // the walk stops. A size of 1 without 16 bytes available also ends here.
        if (size < 8)
            break;
        pos += qint64(size);
    }
    return boxes;
}

// Per-stream facts used to compare stream layout between input and output.
struct StreamInfo {
    int type;
    int codecId;
    // Used by readMedia to rescale another file's packets of the same index into this stream's
    // ticks.
    AVRational timeBase;
    int64_t duration;
};

struct MediaInfo {
    QString error;
    QList<StreamInfo> streams;
    int64_t duration = 0; // AV_TIME_BASE units
    // "stream pts dts hash" per packet, sorted; timestamps in the time base
    // of the stream, or of the matching stream of `as` when given.
    QStringList packets;
};

// With `as`, timestamps are rescaled into the time base of the same stream index in `as`, so files
// muxed with different time bases still compare line for line. For example, pts 3000 in 1/90000
// becomes 427 in 1/12800.
MediaInfo readMedia(const QString &path, const MediaInfo *as = nullptr)
{
    MediaInfo info;
    AVFormatContext *ic = nullptr;
    if (avformat_open_input(&ic, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        info.error = "open failed";
        return info;
    }
    // The return value is not checked; the duration and codec parameters are taken as they stand
    // afterwards.
    avformat_find_stream_info(ic, nullptr);
    info.duration = ic->duration;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream *st = ic->streams[i];
        info.streams << StreamInfo{st->codecpar->codec_type, st->codecpar->codec_id, st->time_base,
                                   st->duration};
    }
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        const int index = pkt->stream_index;
        const AVRational tb = ic->streams[index]->time_base;
        // Packets of streams the other file lacks keep their own time base.
        const AVRational to = as && index < as->streams.size() ? as->streams[index].timeBase : tb;
        // PASS_MINMAX leaves AV_NOPTS_VALUE (INT64_MIN) unscaled, so packets without timestamps
        // still match between files.
        const auto rounding = AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
        const QByteArray hash = QCryptographicHash::hash(
            QByteArrayView(pkt->data, pkt->size), QCryptographicHash::Sha1);
        info.packets << QString("%1 %2 %3 %4")
                            .arg(index)
                            .arg(av_rescale_q_rnd(pkt->pts, tb, to, rounding))
                            .arg(av_rescale_q_rnd(pkt->dts, tb, to, rounding))
                            .arg(QString::fromLatin1(hash.toHex()));
        // The packet is unreferenced on each pass so av_read_frame can refill the same pkt without
        // holding on to earlier payloads.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    // Sorting makes the comparison independent of how the muxer interleaved the streams.
    std::sort(info.packets.begin(), info.packets.end());
    return info;
}

// Context for recordProgress. Once a step reaches cancelAt, the callback returns answer; a
// cancelAt of 0 never cancels.
struct ProgressLog {
    QList<int> steps;
    int cancelAt = 0;
    int answer = -1;
};

int recordProgress(void *context, int step)
{
    auto *log = static_cast<ProgressLog *>(context);
    log->steps << step;
    // A return of 0 lets the remux continue. With cancelAt 1 and answer -7, the first step returns
    // -7, which the cancel test expects to see back as "code:-7".
    return log->cancelAt > 0 && step >= log->cancelAt ? log->answer : 0;
}

// Uses libavutil's own wording for a code, so the expected messages match the local build.
QString errText(int code)
{
    char buf[256] = {0};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

} // namespace

class tst_RemuxFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fragmentedBecomesRegular();
    void dataStreamIsDropped();
    void progressOneStepPerMiB();
    void cancelledByCallback();
    void readErrorMidwayFails();
    void failures_data();
    void failures();
    void toolReportsStepsAndResult();

private:
    QString make(const QString &name, const TestMediaOptions &options = {});
    QTemporaryDir dir;
    QString recording;
};

// A generator error is only warned about. The path is still returned, so later checks on the file
// report the failure.
QString tst_RemuxFile::make(const QString &name, const TestMediaOptions &options)
{
    const QString path = dir.filePath(name);
    const QString error = writeFragmentedMp4(path, options);
    if (!error.isEmpty())
        qWarning() << "test media:" << error;
    return path;
}

void tst_RemuxFile::initTestCase()
{
    QVERIFY(dir.isValid());
    // Silences libav below error level, including during the provoked failure cases.
    av_log_set_level(AV_LOG_ERROR);
    recording = make("rec.mp4");
    const QStringList boxes = topLevelBoxes(recording);
    // The input really is fragmented: several fragments, index up front.
    QVERIFY2(boxes.count("moof") >= 3, qPrintable(boxes.join(' ')));
}

void tst_RemuxFile::fragmentedBecomesRegular()
{
    const QString out = dir.filePath("regular.mp4");
    ProgressLog progress;
    QCOMPARE(remuxFile(recording.toUtf8(), out.toUtf8(), &progress, recordProgress), 0);
    QCOMPARE(QString(remuxMessage()), QString());
    QCOMPARE(progress.steps, QList<int>{1});

    const QStringList boxes = topLevelBoxes(out);
    QVERIFY2(!boxes.contains("moof"), qPrintable(boxes.join(' ')));
    QVERIFY2(boxes.contains("moov") && boxes.contains("mdat"), qPrintable(boxes.join(' ')));
    QVERIFY2(boxes.indexOf("moov") < boxes.indexOf("mdat"), qPrintable(boxes.join(' ')));

    // Packets compared in the output's time bases.
    const MediaInfo res = readMedia(out);
    // The input is read after the output so that its timestamps are rescaled into res's time
    // bases; the reverse order would compare raw ticks of different units.
    const MediaInfo in = readMedia(recording, &res);
    QCOMPARE(res.error, QString());
    QCOMPARE(res.streams.size(), 2);
    QCOMPARE(res.streams.size(), in.streams.size());
    for (int i = 0; i < in.streams.size(); ++i) {
        QCOMPARE(res.streams[i].type, in.streams[i].type);
        QCOMPARE(res.streams[i].codecId, in.streams[i].codecId);
    }
    QCOMPARE(res.streams[0].codecId, int(AV_CODEC_ID_H264));
    QCOMPARE(res.streams[1].codecId, int(AV_CODEC_ID_AAC));
    QCOMPARE(res.packets.size(), in.packets.size());
    // Equal sorted lines mean every payload hash and every timestamp survived unchanged.
    QCOMPARE(res.packets, in.packets);
    // Same length to the millisecond.
    QVERIFY2(qAbs(res.duration - in.duration) <= 1000,
             qPrintable(QString("%1 vs %2").arg(res.duration).arg(in.duration)));
}

void tst_RemuxFile::dataStreamIsDropped()
{
    TestMediaOptions options;
    // The timecode option adds a third stream of data type, which the remuxer is expected to leave
    // out.
    options.timecode = true;
    const QString in = make("timecode.mp4", options);
    const MediaInfo input = readMedia(in);
    QCOMPARE(input.streams.size(), 3);
    QCOMPARE(input.streams[2].type, int(AVMEDIA_TYPE_DATA));

    const QString out = dir.filePath("timecode-out.mp4");
    QCOMPARE(remuxFile(in.toUtf8(), out.toUtf8(), nullptr, nullptr), 0);
    const MediaInfo res = readMedia(out);
    QCOMPARE(res.streams.size(), 2);
    QCOMPARE(res.streams[0].type, int(AVMEDIA_TYPE_VIDEO));
    QCOMPARE(res.streams[1].type, int(AVMEDIA_TYPE_AUDIO));
    QStringList kept;
    // Drops the input lines of stream 2. The trailing space in the prefix keeps indexes such as 20
    // from matching.
    for (const QString &p : readMedia(in, &res).packets)
        if (!p.startsWith("2 "))
            kept << p;
    QCOMPARE(res.packets, kept);
}

void tst_RemuxFile::progressOneStepPerMiB()
{
    // Every packet is larger than 1 MiB: each one raises the step once, no
    // matter how many MiB it carries.
    TestMediaOptions options;
    options.noise = true;
    options.audio = false;
    options.width = 1280;
    options.height = 1024;
    options.frames = 5;
    const QString in = make("noise.mp4", options);
    const MediaInfo input = readMedia(in);
    QCOMPARE(input.packets.size(), 5);

    ProgressLog progress;
    QCOMPARE(remuxFile(in.toUtf8(), dir.filePath("noise-out.mp4").toUtf8(), &progress,
                       recordProgress),
             0);
    QCOMPARE(progress.steps, (QList<int>{1, 2, 3, 4, 5}));
    // Confirms the premise of the test: together, the five noise frames make the file larger than
    // 5 MiB.
    QVERIFY(QFileInfo(in).size() > 5 * 1048576);
}

void tst_RemuxFile::cancelledByCallback()
{
    const QString out = dir.filePath("cancelled.mp4");
    ProgressLog progress;
    progress.cancelAt = 1;
    progress.answer = -7;
    // A return of 2 marks cancellation, kept apart from 1 for errors.
    QCOMPARE(remuxFile(recording.toUtf8(), out.toUtf8(), &progress, recordProgress), 2);
    QCOMPARE(QString(remuxMessage()), QString("Interrupted by user: code:-7"));
    QCOMPARE(progress.steps, QList<int>{1});
    // The partial output is closed properly and left for the caller.
    QVERIFY(QFileInfo::exists(out));
    QVERIFY(topLevelBoxes(out).contains("moov"));

    // The next call starts with an empty message.
    QCOMPARE(remuxFile(recording.toUtf8(), dir.filePath("again.mp4").toUtf8(), nullptr, nullptr), 0);
    QCOMPARE(QString(remuxMessage()), QString());
}

void tst_RemuxFile::readErrorMidwayFails()
{
    // The input breaks off with an error after half of it: a TCP peer that
    // sends half the recording, waits until the reader has it all, then
    // resets the connection.
    const QByteArray data = readAll(recording);
    QVERIFY(data.size() > 20000);
    // Creates a loopback server on an ephemeral port; addr's zeroed port asks the kernel to choose
    // one, and getsockname reads it back.
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    QVERIFY(bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
    QVERIFY(listen(server, 1) == 0);
    QVERIFY(getsockname(server, reinterpret_cast<sockaddr *>(&addr), &len) == 0);

    std::thread peer([server, &data]() {
        const int c = accept(server, nullptr, nullptr);
        if (c < 0)
            return;
        const qsizetype half = data.size() / 2;
        for (qsizetype sent = 0; sent < half;) {
            const ssize_t n = send(c, data.constData() + sent, size_t(half - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        // Polls the socket's unsent or unacknowledged output queue for up to about 5 s, so the
        // reader holds every sent byte before the reset discards anything still queued.
        int unacked = 1;
        for (int i = 0; i < 5000 && ioctl(c, TIOCOUTQ, &unacked) == 0 && unacked > 0; ++i)
            usleep(1000);
        // Linger on with a zero timeout makes close send RST instead of FIN, so the reader gets
        // ECONNRESET rather than a clean end of file.
        const linger reset{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(c);
    });

    const QString in = QString("tcp://127.0.0.1:%1").arg(ntohs(addr.sin_port));
    const QString out = dir.filePath("broken.mp4");
    const int result = remuxFile(in.toUtf8(), out.toUtf8(), nullptr, nullptr);
    // Joins before checking, so the peer has finished with the connection before the server socket
    // is closed.
    peer.join();
    close(server);

    QCOMPARE(result, 1);
    QCOMPARE(QString::fromUtf8(remuxMessage()),
             QString("Error occurred: error:%1 (\"%2\")").arg(AVERROR(ECONNRESET)).arg(errText(AVERROR(ECONNRESET))));
    // What was copied is still a finished file.
    const MediaInfo res = readMedia(out);
    QCOMPARE(res.error, QString());
    QVERIFY(!res.packets.isEmpty());
    // Having fewer packets than the full recording shows that the copy stopped partway.
    QVERIFY(res.packets.size() < readMedia(recording).packets.size());
}

// Each row pairs an input and an output with the exact expected message. The codes come from
// AVERROR, so they follow the platform's errno values.
void tst_RemuxFile::failures_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("message");

    const QString missing = dir.filePath("missing.mp4");
    QTest::newRow("missing input")
        << missing << dir.filePath("o1.mp4")
        << QString("Could not open input file '%1': error:%2 (\"%3\")")
               .arg(missing)
               .arg(AVERROR(ENOENT))
               .arg(errText(AVERROR(ENOENT)));

    const QString text = dir.filePath("notes.mp4");
    QFile f(text);
    f.open(QIODevice::WriteOnly);
    f.write("this is not a video\n");
    f.close();
    QTest::newRow("not an mp4")
        << text << dir.filePath("o2.mp4")
        << QString("Could not open input file '%1': error:%2 (\"%3\")")
               .arg(text)
               .arg(AVERROR_INVALIDDATA)
               .arg(errText(AVERROR_INVALIDDATA));

    const QString unwritable = dir.filePath("no/such/folder/out.mp4");
    QTest::newRow("unwritable output")
        << recording << unwritable
        << QString("Could not open output file '%1': error:%2 (\"%3\")")
               .arg(unwritable)
               .arg(AVERROR(ENOENT))
               .arg(errText(AVERROR(ENOENT)));

    // /dev/full opens normally but fails writes with ENOSPC, so this row reaches the writing error
    // rather than an open error.
    QTest::newRow("full disk")
        << recording << QString("/dev/full")
        << QString("Error occurred when writing output file: error:%1 (\"%2\")")
               .arg(AVERROR(ENOSPC))
               .arg(errText(AVERROR(ENOSPC)));
}

void tst_RemuxFile::failures()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QFETCH(QString, message);
    ProgressLog progress;
    // Progress is passed here too, so the failure paths are exercised with a callback installed.
    QCOMPARE(remuxFile(in.toUtf8(), out.toUtf8(), &progress, recordProgress), 1);
    QCOMPARE(QString::fromUtf8(remuxMessage()), message);
}

void tst_RemuxFile::toolReportsStepsAndResult()
{
    // A command-line wrapper whose stdout, as the expected output below shows, lists each step and
    // then the result. With --cancel-at, its callback answers -1.
    const QString tool = QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro-remux");
    QVERIFY2(QFileInfo::exists(tool), qPrintable(tool));

    QProcess p;
    p.start(tool, {recording, dir.filePath("tool.mp4")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString(p.readAllStandardOutput()), QString("step 1\nresult 0\n"));

    p.start(tool, {"--cancel-at", "1", recording, dir.filePath("tool2.mp4")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(QString(p.readAllStandardOutput()),
             QString("step 1\nresult 2\nmessage Interrupted by user: code:-1\n"));
    // When cancelled, the message is expected on stderr as well as on stdout.
    QVERIFY(QString(p.readAllStandardError()).contains("Interrupted by user: code:-1\n"));
}

QTEST_GUILESS_MAIN(tst_RemuxFile)
#include "tst_remuxfile.moc"
