// The recorder's output: the write callback and its segment rows, the files
// row, the final rows, and the pure rules of the start and finishing steps.
#include "core/database.h"
#include "recording/ffmpegaudiomixenc.h"
#include "recording/ffmpegmux.h"
#include "recording/ffmpegvideocap.h"
#include "recording/ffmpegvideoenc.h"
#include "tests/fixtures/logcapture.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

// One segments row as the tests read it: the byte offset of a block in its file, the block's
// length, and its index among that file's blocks.
struct SegRow {
    qint64 pos, size, id;
};

// Reads every segment row of one file in seg_id order, so callers can check that blocks follow
// each other; gives an empty list when the file has no rows and also when the query does not run.
QList<SegRow> segmentRows(quint32 fileId)
{
    QList<SegRow> out;
    QSqlQuery q(threadDatabase());
    q.prepare(QStringLiteral("SELECT seg_pos, seg_size, seg_id FROM segments WHERE file_id=? ORDER BY seg_id"));
    q.addBindValue(fileIdValue(fileId));
    q.exec();
    while (q.next())
        out << SegRow{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()};
    return out;
}

// Reads the files row of one id as its first 14 columns, in table order, because the tests below
// address columns by position; gives an empty list when no row matches.
QVariantList fileRow(quint32 fileId)
{
    QVariantList out;
    QSqlQuery q(threadDatabase());
    q.prepare(QStringLiteral("SELECT * FROM files WHERE file_id=?"));
    q.addBindValue(fileIdValue(fileId));
    if (q.exec() && q.next())
        for (int i = 0; i < 14; ++i)
            out << q.value(i);
    return out;
}

} // namespace

// Every test shares one catalogue inside m_dir and one ffmpegMux made in initTestCase, so state a
// test leaves on the mux (failure flags, counters, outputContext) is seen by the next one unless
// it is reset.
class TestMuxOutput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void blockSizes_data();
    void blockSizes();
    void blocksFollowEachOther();
    void shortWriteFails();
    void withoutOwnerFails();
    void openWritesHeaderAndRow_data();
    void openWritesHeaderAndRow();
    void openFailsWithoutDirectory();
    void fileShorterThanCatalogueStaysUnfinalised();
    void videoSizeFit_data();
    void videoSizeFit();
    void failureTimeoutBase_data();
    void failureTimeoutBase();
    void packetWriter();

private:
    QTemporaryDir m_dir;
    // Shared by every test and used as the owner of each sink that openSink makes.
    ffmpegMux *m_mux = nullptr;
    // A sink over a temporary file, owned by the recorder for its mutex.
    OutputSink openSink(const QString &name, quint32 fileId)
    {
        OutputSink s;
        s.fileId = fileId;
        s.path = m_dir.filePath(name);
        // fopen with "wb" truncates, so a name reused across data rows starts empty each time; a
        // null file here is checked by the caller.
        s.file = fopen(QFile::encodeName(s.path).constData(), "wb");
        // write_packet refuses a sink whose owner is null, as withoutOwnerFails shows, so each
        // sink made here gets the shared mux.
        s.owner = m_mux;
        return s;
    }
};

void TestMuxOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(openCatalogue(m_dir.path()));
    m_mux = new ffmpegMux();
}

void TestMuxOutput::cleanup()
{
    // A refused or failed block sets these on the shared mux, and blockSizes checks outputFailed
    // against each row's result, so they must start cleared in every test.
    m_mux->outputFailed = false;
    m_mux->outputError = 0;
}

void TestMuxOutput::blockSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("row");
    // Boundaries: 2097152 (2 MiB) is taken without a warning, 2097153 is warned about yet still
    // written, zero is warned about and returns 0 with no row, and 134217729 (128 MiB + 1) and -1
    // are refused with EFBIG and EINVAL.
    QTest::newRow("one byte") << 1 << false << 1 << true;
    QTest::newRow("2 MiB") << 2097152 << false << 2097152 << true;
    QTest::newRow("2 MiB + 1") << 2097153 << true << 2097153 << true;
    QTest::newRow("zero: flush only") << 0 << true << 0 << false;
    QTest::newRow("over 128 MiB: refused") << 134217729 << true << AVERROR(EFBIG) << false;
    QTest::newRow("negative: refused") << -1 << true << AVERROR(EINVAL) << false;
}

void TestMuxOutput::blockSizes()
{
    QFETCH(int, size);
    QFETCH(bool, warned);
    QFETCH(int, result);
    QFETCH(bool, row);
    // A distinct file id per data row (1001, 1002, …) keeps each row's segments apart in the
    // shared catalogue even though every row writes sizes.bin.
    static quint32 next = 1000;
    const quint32 id = ++next;
    OutputSink s = openSink(QStringLiteral("sizes.bin"), id);
    QVERIFY(s.file);
    // The callback never reads past what it writes: a small buffer serves
    // the refused sizes.
    QByteArray data(size > 0 && size <= 2097153 ? size : 16, 'x');
    LogCapture log;
    QCOMPARE(ffmpegMux::write_packet(&s, reinterpret_cast<uint8_t *>(data.data()), size), result);
    const QString warning = QStringLiteral("[MUX]: write_packet  pos: 0  << file size: 0  size: %1").arg(size);
    QCOMPARE(log.contains(warning), warned);
    if (size > 134217728)
        QVERIFY(log.contains(QStringLiteral("[MUX]: write_packet ERROR: too large segment!!! %1").arg(size)));
    if (size < 0)
        QVERIFY(log.contains(QStringLiteral("[MUX]: write_packet negative size!!!!")));
    // Only a refused block marks the mux as failed; a warned but accepted block does not.
    QCOMPARE(bool(m_mux->outputFailed), result < 0);
    fclose(s.file);
    // Rows written so far are still stored with an already expired deadline, which the checks
    // below depend on.
    QVERIFY(ffmpegMux::writePendingRows(&s, QDeadlineTimer(0)));
    const QList<SegRow> rows = segmentRows(id);
    QCOMPARE(rows.size(), row ? 1 : 0);
    if (row) {
        QCOMPARE(rows[0].pos, 0);
        QCOMPARE(rows[0].size, qint64(size));
        QCOMPARE(rows[0].id, 0);
        // For id 1001 and size 1 the expected line reads "pos:0 segsz:1 fsz:1|1".
        QVERIFY(log.contains(QString::asprintf("[MUX]: DB <=file[%u|0]: pos:0 segsz:%d fsz:%d|%d", id, size, size, size)));
    }
    // What a row names is on disk.
    QCOMPARE(QFileInfo(s.path).size(), qint64(row ? size : 0));
}

void TestMuxOutput::blocksFollowEachOther()
{
    OutputSink s = openSink(QStringLiteral("follow.bin"), 2000);
    QByteArray data(1000, 'y');
    // Each call returns the size it was given; 28 + 1000 + 7 + 513 gives 1548 bytes in all.
    for (int size : {28, 1000, 7, 513})
        QCOMPARE(ffmpegMux::write_packet(&s, reinterpret_cast<uint8_t *>(data.data()), size), size);
    fclose(s.file);
    // The rows wait for the recorder thread; here the test writes them.
    QVERIFY(segmentRows(2000).isEmpty());
    QVERIFY(ffmpegMux::writePendingRows(&s, QDeadlineTimer(0)));
    const QList<SegRow> rows = segmentRows(2000);
    QCOMPARE(rows.size(), 4);
    qint64 end = 0;
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].id, qint64(i));
        // Each block starts where the one before ended: offsets 0, 28, 1028 and 1035.
        QCOMPARE(rows[i].pos, end);
        end += rows[i].size;
    }
    QCOMPARE(end, 1548);
    // The sink itself keeps the running write offset and the next block index, which match the
    // rows.
    QCOMPARE(qint64(s.writePosition), end);
    QCOMPARE(s.segmentIndex, 4u);
    QCOMPARE(QFileInfo(s.path).size(), end);
}

void TestMuxOutput::shortWriteFails()
{
    // A full disk: the block is refused with an error, and no row names it.
    OutputSink s;
    s.fileId = 3000;
    s.path = QStringLiteral("/dev/full");
    s.file = fopen("/dev/full", "wb");
    QVERIFY(s.file);
    // Without buffering, fwrite on /dev/full fails inside write_packet itself instead of later at
    // fclose.
    setvbuf(s.file, nullptr, _IONBF, 0);
    s.owner = m_mux;
    QByteArray data(4096, 'z');
    LogCapture log;
    const int ret = ffmpegMux::write_packet(&s, reinterpret_cast<uint8_t *>(data.data()), data.size());
    fclose(s.file);
    QCOMPARE(ret, AVERROR(ENOSPC));
    QVERIFY(m_mux->outputFailed);
    QVERIFY(ffmpegMux::writePendingRows(&s, QDeadlineTimer(0)));
    QVERIFY(segmentRows(3000).isEmpty());
    // The refused block took no index, so the next block would still be number 0.
    QCOMPARE(s.segmentIndex, 0u);
    QCOMPARE(int(m_mux->outputError), ENOSPC);
    // Nothing more is taken after a failed block.
    s.file = fopen("/dev/null", "wb");
    QCOMPARE(ffmpegMux::write_packet(&s, reinterpret_cast<uint8_t *>(data.data()), 10), AVERROR(ENOSPC));
    fclose(s.file);
    QVERIFY2(log.contains(QStringLiteral("[MUX]: write_packet write error:  0  to write:  4096 ferror:  1  error: "
                                         "\"No space left on device\"")),
             qPrintable(log.lines().join('\n')));
}

void TestMuxOutput::withoutOwnerFails()
{
    OutputSink s = openSink(QStringLiteral("orphan.bin"), 4000);
    s.owner = nullptr;
    QByteArray data(10, 'o');
    LogCapture log;
    QVERIFY(ffmpegMux::write_packet(&s, reinterpret_cast<uint8_t *>(data.data()), 10) < 0);
    fclose(s.file);
    QVERIFY(log.contains(QStringLiteral("[MUX]: parent class is incorrect!")));
    QVERIFY(segmentRows(4000).isEmpty());
}

void TestMuxOutput::openWritesHeaderAndRow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("pseudoname");
    // The pseudoname column is the name without its last extension: "a.b.mp4" gives "a.b", and
    // "plain" stays as it is.
    QTest::newRow("recording name") << QStringLiteral("13.12.2026_23.00.00_REC.mp4") << true
                                    << QStringLiteral("13.12.2026_23.00.00_REC");
    QTest::newRow("two dots") << QStringLiteral("a.b.mp4") << false << QStringLiteral("a.b");
    QTest::newRow("no dot") << QStringLiteral("plain") << false << QStringLiteral("plain");
}

void TestMuxOutput::openWritesHeaderAndRow()
{
    QFETCH(QString, name);
    QFETCH(bool, upload);
    QFETCH(QString, pseudoname);
    ffmpegMux &mux = *m_mux;
    // open_output_dest uses the output folder, the fitted video parameters, an initialised video
    // codec and the audio parameters, so all of them are set first.
    mux.outputDir = m_dir.path();
    mux.uploadAfterRecording = upload;
    VideoParams in;
    in.width = 64;
    in.height = 48;
    in.time_base = {1, 25};
    in.frame_rate = {25, 1};
    in.sample_aspect_ratio = {1, 1};
    in.pix_fmt = 0;
    mux.outputVideo = ffmpegMux::outputVideoParams(in, 1280, 800);
    QVERIFY(mux.venc->init_video_codec(QString(), mux.outputVideo, -1, false) > 0);
    mux.outputAudio = AudioParams{44100, 2, 3, {1, 44100}, 1};

    // The start time in column 2 must lie between this moment and five seconds later.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // On success it returns 0, gives the mux a nonzero file id and puts the same id on the static
    // sink that write_packet serves.
    QCOMPARE(mux.open_output_dest(name, 0), 0);
    const quint32 id = mux.fileId;
    QVERIFY(id != 0);
    QCOMPARE(ffmpegMux::sink.fileId, id);
    QCOMPARE(mux.vcap->gifName, name + QStringLiteral(".gif"));
    QCOMPARE(mux.vcap->jpegName, name + QStringLiteral(".jpg"));
    QCOMPARE(mux.vcap->outputDir, m_dir.path());

    QVariantList row = fileRow(id);
    QCOMPARE(row.size(), 14);
    QCOMPARE(row[0].toString(), name);
    QCOMPARE(quint32(row[1].toLongLong()), id);
    QVERIFY(row[2].toLongLong() >= before && row[2].toLongLong() <= before + 5);
    // At opening the size column is 0 and column 6 is "false"; finishOutput changes both.
    QCOMPARE(row[3].toLongLong(), 0);
    QCOMPARE(row[4].toString(), QStringLiteral("false"));
    QCOMPARE(row[5].toString(), name + QStringLiteral(".jpg"));
    QCOMPARE(row[6].toString(), QStringLiteral("false"));
    QCOMPARE(row[7].toString(), upload ? QStringLiteral("true") : QStringLiteral("false"));
    QCOMPARE(row[8].toLongLong(), 0);
    QCOMPARE(row[9].toString(), pseudoname);
    QCOMPARE(row[10].toString(), QString());
    QCOMPARE(row[11].toString(), QStringLiteral("false"));
    QCOMPARE(row[12].toLongLong(), 0);
    QCOMPARE(row[13].toString(), QStringLiteral("true"));

    // The header reached the disk through the callback, block by block.
    const QList<SegRow> header = segmentRows(id);
    QVERIFY(!header.isEmpty());
    // The last header block ends exactly at the file's size on disk, so no written byte lacks a
    // row.
    QCOMPARE(header.last().pos + header.last().size, QFileInfo(m_dir.filePath(name)).size());

    // The test writes the trailer itself and clears outputContext before releaseOutput and
    // finishOutput.
    QVERIFY(av_write_trailer(mux.outputContext) >= 0);
    mux.outputContext = nullptr;
    mux.releaseOutput();
    // The value passed here shows up in column 8 of the row.
    QVERIFY(mux.finishOutput(7));
    row = fileRow(id);
    const QList<SegRow> all = segmentRows(id);
    qint64 sum = 0;
    for (const SegRow &r : all)
        sum += r.size;
    QCOMPARE(row[6].toString(), QStringLiteral("true"));
    // After finishing, the size column equals both the sum of all segment sizes and the size on
    // disk, and column 12 holds the number of segment rows.
    QCOMPARE(row[3].toLongLong(), sum);
    QCOMPARE(row[3].toLongLong(), QFileInfo(m_dir.filePath(name)).size());
    QCOMPARE(row[8].toLongLong(), 7);
    QCOMPARE(row[12].toLongLong(), qint64(all.size()));
    mux.venc->freeUnused();
    mux.amix->freeUnused();
}

void TestMuxOutput::openFailsWithoutDirectory()
{
    // A folder that does not exist makes open_output_dest return AVERROR(ENOENT) and log both the
    // error text and the path it tried.
    m_mux->outputDir = m_dir.filePath(QStringLiteral("missing"));
    LogCapture log;
    QCOMPARE(m_mux->open_output_dest(QStringLiteral("x.mp4"), 0), AVERROR(ENOENT));
    QVERIFY(log.contains(QStringLiteral("[MUX]:  file error:  \"No such file or directory\"")));
    QVERIFY2(log.contains(QStringLiteral("[MUX]:  Could not open file ' \"%1/x.mp4\" '").arg(m_mux->outputDir)),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
}

void TestMuxOutput::fileShorterThanCatalogueStaysUnfinalised()
{
    // Setting the static sink directly stands in for an opened output; the 100-byte write leaves
    // one block at offset 0.
    ffmpegMux::sink = openSink(QStringLiteral("short.bin"), 5000);
    QByteArray data(100, 's');
    QCOMPARE(ffmpegMux::write_packet(&ffmpegMux::sink, reinterpret_cast<uint8_t *>(data.data()), 100), 100);
    QSqlQuery q(threadDatabase());
    // A files row is inserted by hand with all 14 columns, column 6 "false", so finishOutput has a
    // row to update.
    q.prepare(QStringLiteral("INSERT INTO files VALUES('short.bin',?,0,0,'false','','false','false',0,'short','',"
                             "'false',0,'true')"));
    q.addBindValue(fileIdValue(5000));
    QVERIFY(q.exec());
    // Something cut the file behind the recorder's back.
    QVERIFY(QFile::resize(ffmpegMux::sink.path, 40));
    LogCapture log;
    // When the file is shorter than its blocks claim (40 bytes against 100), finishOutput fails,
    // logs the mismatch, leaves the row unfinished and still closes the sink's file.
    QVERIFY(!m_mux->finishOutput(3));
    QVERIFY(log.contains(QStringLiteral("Error: segment_pos is greater than file size")));
    QCOMPARE(fileRow(5000)[6].toString(), QStringLiteral("false"));
    QVERIFY(ffmpegMux::sink.file == nullptr);
}

void TestMuxOutput::videoSizeFit_data()
{
    QTest::addColumn<QSize>("in");
    QTest::addColumn<QSize>("max");
    QTest::addColumn<QSize>("out");
    QTest::addColumn<QStringList>("logs");
    // 2560x1440 into 1280x800: the width goes to 1280 and the height to 1440·1280/2560 = 720,
    // which already fits, so only one step is logged.
    QTest::newRow("1440p in SD") << QSize(2560, 1440) << QSize(1280, 800) << QSize(1280, 720)
                                 << QStringList{QStringLiteral("[MUX]: video W scaled 2560x1440 => 1280x720")};
    // 1365x1000: the width goes to 1280 with a height of 937 (rounded down), and because 937 > 800
    // the height goes to 800 with a width of 1280·800/937 = 1092.
    QTest::newRow("both steps in SD") << QSize(1365, 1000) << QSize(1280, 800) << QSize(1092, 800)
                                      << QStringList{QStringLiteral("[MUX]: video W scaled 1365x1000 => 1280x937"),
                                                     QStringLiteral("[MUX]: video H scaled 1280x937 => 1092x800")};
    // Sizes within the limit are only rounded down to even numbers, without a log line.
    QTest::newRow("odd in HD") << QSize(1001, 601) << QSize(1920, 1200) << QSize(1000, 600) << QStringList{};
    QTest::newRow("1080p in HD") << QSize(1920, 1080) << QSize(1920, 1200) << QSize(1920, 1080) << QStringList{};
}

void TestMuxOutput::videoSizeFit()
{
    QFETCH(QSize, in);
    QFETCH(QSize, max);
    QFETCH(QSize, out);
    QFETCH(QStringList, logs);
    LogCapture log;
    int w = in.width(), h = in.height();
    ffmpegMux::fitVideoSize(w, h, max.width(), max.height());
    QCOMPARE(QSize(w, h), out);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[MUX]: video")), logs);
}

void TestMuxOutput::failureTimeoutBase_data()
{
    QTest::addColumn<int>("cpu");
    QTest::addColumn<int>("t");
    // Below 90 the base is 500, from 90 to 94 it is 1000, and from 95 upward it is 2000.
    QTest::newRow("idle") << 0 << 500;
    QTest::newRow("89") << 89 << 500;
    QTest::newRow("90") << 90 << 1000;
    QTest::newRow("94") << 94 << 1000;
    QTest::newRow("95") << 95 << 2000;
    QTest::newRow("100") << 100 << 2000;
}

void TestMuxOutput::failureTimeoutBase()
{
    QFETCH(int, cpu);
    QFETCH(int, t);
    QCOMPARE(ffmpegMux::failureTimeoutBase(cpu), t);
}

namespace {

// Makes a packet with a 16-byte payload, equal pts and dts, and the time base of the stream it
// stands for.
AVPacket *packet(int stream, AVRational timeBase, int64_t pts, int64_t duration)
{
    AVPacket *p = av_packet_alloc();
    av_new_packet(p, 16);
    p->stream_index = stream;
    p->time_base = timeBase;
    p->pts = p->dts = pts;
    p->duration = duration;
    return p;
}

} // namespace

void TestMuxOutput::packetWriter()
{
    // A muxer that discards what it gets, with the recording's two streams.
    AVFormatContext *ctx = nullptr;
    // The "null" muxer accepts the header and packets and writes nothing.
    QVERIFY(avformat_alloc_output_context2(&ctx, nullptr, "null", nullptr) >= 0);
    AVStream *v = avformat_new_stream(ctx, nullptr);
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_H264;
    v->codecpar->width = 64;
    v->codecpar->height = 48;
    v->time_base = {1, 12800};
    AVStream *a = avformat_new_stream(ctx, nullptr);
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_AAC;
    a->codecpar->sample_rate = 44100;
    a->time_base = {1, 44100};
    QVERIFY(avformat_write_header(ctx, nullptr) >= 0);

    ffmpegMux &mux = *m_mux;
    // The shared mux keeps counters from earlier tests, so they are zeroed and running is set
    // before packets are counted.
    mux.videoEnd = 0;
    mux.videoPackets = mux.audioPackets = mux.otherPackets = 0;
    for (auto &d : mux.streamDuration)
        d = 0;
    mux.running = 1;

    // Without an output every packet is dropped.
    mux.outputContext = nullptr;
    // With no output, both a real packet and a null one are dropped and no counter moves.
    mux.handleEncodedFrame(packet(0, {1, 25}, 0, 1));
    mux.handleEncodedFrame(nullptr);
    QCOMPARE(quint64(mux.videoPackets), 0u);

    mux.outputContext = ctx;
    // Frame 2 of 25 fps: 1024 + 512 ticks of 1/12800.
    mux.handleEncodedFrame(packet(0, {1, 25}, 2, 1));
    QCOMPARE(qint64(mux.videoEnd), 1536);
    QCOMPARE(qint64(mux.streamDuration[0]), 512);
    // Two audio packets of 1024 samples each add up to 2048 ticks of 1/44100, and the video end
    // stays at 1536.
    mux.handleEncodedFrame(packet(1, {1, 44100}, 0, 1024));
    mux.handleEncodedFrame(packet(1, {1, 44100}, 1024, 1024));
    QCOMPARE(qint64(mux.streamDuration[1]), 2048);
    QCOMPARE(qint64(mux.videoEnd), 1536);
    // A stream the output does not have: dropped, not counted.
    mux.handleEncodedFrame(packet(2, {1, 25}, 3, 1));
    mux.handleEncodedFrame(packet(-1, {1, 25}, 3, 1));
    QCOMPARE(quint64(mux.videoPackets), 1u);
    QCOMPARE(quint64(mux.audioPackets), 2u);
    QCOMPARE(quint64(mux.otherPackets), 0u);
    // Accepted packets mark the first write without stopping the mux.
    QVERIFY(mux.firstPacketWritten);
    QCOMPARE(int(mux.running), 1);

    // Clearing outputContext before the context is freed leaves the shared mux without a pointer
    // to freed memory.
    mux.outputContext = nullptr;
    av_write_trailer(ctx);
    avformat_free_context(ctx);
}

QTEST_MAIN(TestMuxOutput)
#include "tst_muxoutput.moc"
