// The upload pass against the local cloud service: captures go up segment by
// segment (also while still being written), the server's assembled file is
// the capture byte for byte, and every fault of the server or the connection
// leaves the segment pending for the next pass, with nothing written twice.
#include "upload/uploadqueue.h"

#include "cloudserverprocess.h"
#include "tests/fixtures/logcapture.h"
#include "uploadtestkit.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTimer>

namespace {
constexpr quint32 kFileId = 41;
const QString kName = QStringLiteral("capture 41.mp4");

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Irregular piece sizes that add up to total.
QList<qint64> irregularSizes(qint64 total, quint32 seed)
{
    QRandomGenerator generator(seed);
    QList<qint64> sizes;
    qint64 left = total;
    while (left > 0) {
        const qint64 size = qMin<qint64>(left, 1 + generator.bounded(400000));
        sizes << size;
        left -= size;
    }
    return sizes;
}
} // namespace

class TstUploadQueueSegments : public UploadPassFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void growingRecordingArrivesWhole();
    void faultsLeaveTheSegmentPending_data();
    void faultsLeaveTheSegmentPending();
    void passGate_data();
    void passGate();
    void previewWithoutGif();
    void passRightAfterARefusedCertificate();

private:
    void addCapture(const QByteArray &data, const QList<qint64> &sizes, bool finalized, bool withPreview);
    void appendToCapture(const QByteArray &data, qint64 &pos, const QList<qint64> &sizes, int &segId, int count);
    int pendingSegments() const { return scalar("SELECT COUNT(*) FROM segments WHERE seg_uploaded = 'false'").toInt(); }
};

void TstUploadQueueSegments::initTestCase()
{
    setUpWorld();
}

void TstUploadQueueSegments::init()
{
    setUpQueue();
}

void TstUploadQueueSegments::cleanup()
{
    tearDownQueue();
}

void TstUploadQueueSegments::addCapture(const QByteArray &data, const QList<qint64> &sizes, bool finalized,
                                        bool withPreview)
{
    QFile f(m_files.filePath(kName));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    const QString preview = withPreview ? kName + ".jpg" : kName;
    if (withPreview) {
        QFile jpg(m_files.filePath(kName + ".jpg"));
        QVERIFY(jpg.open(QIODevice::WriteOnly));
        jpg.write(randomBytes(3000, 7));
        QFile gif(m_files.filePath(kName + ".gif"));
        QVERIFY(gif.open(QIODevice::WriteOnly));
        gif.write(randomBytes(9000, 8));
    }
    exec("INSERT INTO files (file_name, file_id, file_created, file_size, file_uploaded, file_preview, "
         "file_finalized, file_toupload, file_duration, file_pseudoname, file_uploadkey, file_preview_uploaded, "
         "file_segments_count, file_preview_gif) VALUES (?, ?, 0, ?, 'false', ?, ?, 'true', 0, ?, '', 'false', ?, "
         "'true')",
         {kName, kFileId, finalized ? data.size() : 0, preview, finalized ? "true" : "false", "my capture",
          finalized ? sizes.size() : 0});
    qint64 pos = 0;
    int segId = 0;
    if (finalized)
        appendToCapture(data, pos, sizes, segId, int(sizes.size()));
}

// Catalogues the next count pieces, as the recorder does after writing them.
void TstUploadQueueSegments::appendToCapture(const QByteArray &data, qint64 &pos, const QList<qint64> &sizes,
                                             int &segId, int count)
{
    QFile f(m_files.filePath(kName));
    QVERIFY(f.open(QIODevice::Append));
    for (int i = 0; i < count && segId < sizes.size(); ++i, ++segId) {
        const qint64 size = sizes.at(segId);
        if (f.size() < pos + size)
            f.write(data.mid(pos, size));
        exec("INSERT INTO segments VALUES (?, ?, ?, 'false', ?)", {kFileId, pos, size, segId});
        pos += size;
    }
}

// A recording still being written: its segments go up as they are
// catalogued, over several passes; the pieces sent after the recorder
// finalised the row carry the final size and count, and the last one
// completes the file. Its preview (the GIF) follows.
void TstUploadQueueSegments::growingRecordingArrivesWhole()
{
    const QByteArray data = randomBytes(2621440, 40);
    const QList<qint64> sizes = irregularSizes(data.size(), 41);
    QVERIFY(sizes.size() >= 8);
    addCapture(QByteArray(), sizes, false, true);
    m_queue->isRecording = true;

    LogCapture log;
    qint64 pos = 0;
    int segId = 0;
    const int third = int(sizes.size()) / 3;
    for (int pass = 0; pass < 2; ++pass) {
        appendToCapture(data, pos, sizes, segId, third);
        QCOMPARE(runPass(), QList<int>{0});
        QCOMPARE(pendingSegments(), 0);
        QVERIFY(log.contains("[UP]: No segments to upload!"));
    }
    QCOMPARE(scalar("SELECT file_uploaded FROM files"), QStringLiteral("false"));
    QVERIFY(m_host->popups.isEmpty()); // no notice while recording

    // The rest is written and the recorder finalises the row.
    appendToCapture(data, pos, sizes, segId, int(sizes.size()));
    exec("UPDATE files SET file_finalized = 'true', file_size = ?, file_segments_count = ? WHERE file_id = ?",
         {data.size(), sizes.size(), kFileId});
    m_queue->isRecording = false;
    QCOMPARE(runPass(), QList<int>{0});

    QCOMPARE(sha256(m_server.assembled(kFileId)), sha256(data));
    QCOMPARE(m_server.written(kFileId), qint64(data.size()));
    QCOMPARE(m_done, QList<uint>{kFileId});
    QCOMPARE(pendingSegments(), 0);
    QCOMPARE(scalar("SELECT file_uploaded || '|' || file_uploadkey || '|' || file_preview_uploaded FROM files"),
             QStringLiteral("true|KEY-1|true"));
    QCOMPARE(m_server.assembled(kFileId, "preview.gif"), randomBytes(9000, 8));

    // What the server saw: one POST per piece, in order, with the items of
    // the protocol; finalized turns to 1 once the row is finalised.
    const QList<QJsonObject> uploads = m_server.uploads();
    QCOMPARE(uploads.size(), sizes.size() + 1);
    const QStringList keys{"file_name",  "file_pseudoname", "file_id",    "segment_id", "file_preview_ext",
                           "finalized",  "start_pos",       "length",     "fullsize",   "file_segments_count",
                           "bits",       "os",              "md5val",     "machine_id", "user_token",
                           "user_rand",  "user_hash",       "upload_key"};
    qint64 offset = 0;
    for (int i = 0; i < uploads.size(); ++i) {
        const QJsonObject &u = uploads.at(i);
        QStringList seen;
        for (const QJsonValue &p : u.value("query").toArray())
            seen << p.toArray().at(0).toString();
        QCOMPARE(seen, keys);
        QCOMPARE(CloudServerProcess::item(u, "md5val"), u.value("md5").toString());
        QCOMPARE(CloudServerProcess::item(u, "file_name"), kName);
        QCOMPARE(CloudServerProcess::item(u, "file_pseudoname"), QStringLiteral("my capture"));
        QCOMPARE(CloudServerProcess::item(u, "user_token"), kToken);
        QCOMPARE(CloudServerProcess::item(u, "upload_key"), QStringLiteral("KEY-1"));
        const bool late = i >= 2 * third;
        if (i < sizes.size()) {
            QCOMPARE(CloudServerProcess::item(u, "segment_id"), QString::number(i));
            QCOMPARE(CloudServerProcess::item(u, "file_preview_ext"), QString());
            QCOMPARE(CloudServerProcess::item(u, "start_pos"), QString::number(offset));
            QCOMPARE(CloudServerProcess::item(u, "length"), QString::number(sizes.at(i)));
            QCOMPARE(CloudServerProcess::item(u, "finalized"), late ? "1" : "0");
            QCOMPARE(CloudServerProcess::item(u, "file_segments_count"), late ? QString::number(sizes.size()) : "0");
            // While recording, the size is what the disk held when asked.
            if (late)
                QCOMPARE(CloudServerProcess::item(u, "fullsize"), QString::number(data.size()));
            else
                QVERIFY(CloudServerProcess::item(u, "fullsize").toLongLong() >= offset + sizes.at(i));
            offset += sizes.at(i);
        } else {
            QCOMPARE(CloudServerProcess::item(u, "file_preview_ext"), QStringLiteral("gif"));
            QCOMPARE(CloudServerProcess::item(u, "start_pos"), QStringLiteral("0"));
            QCOMPARE(CloudServerProcess::item(u, "length"), QStringLiteral("9000"));
            QCOMPARE(CloudServerProcess::item(u, "fullsize"), QStringLiteral("9000"));
            QCOMPARE(CloudServerProcess::item(u, "segment_id"), QString::number(sizes.size() - 1));
        }
    }
    const QStringList secrets{kToken, kSalt, m_queue->user_rand, m_queue->user_hash, "user_token="};
    const QString line = log.firstLineHolding(secrets);
    QVERIFY2(line.isEmpty(), qPrintable("secret in log: " + line));
}

void TstUploadQueueSegments::faultsLeaveTheSegmentPending_data()
{
    QTest::addColumn<QByteArray>("fault");   // the server's upload fault, JSON
    QTest::addColumn<QList<int>>("codes");   // of the pass that meets it
    QTest::addColumn<int>("pending");        // segments left pending by that pass
    QTest::addColumn<QString>("how");        // what the test does while the piece is in flight

    // Five pieces; the third (or for 204 the last) meets the fault. The
    // network layer sends a request again by itself when the connection
    // closes before any answer: a dropping server drops every attempt.
    QTest::newRow("no acknowledgement") << QByteArray(R"({"mode": "noack", "skip": 2})") << QList<int>{127} << 3
                                        << "";
    QTest::newRow("204 on the completing piece") << QByteArray(R"({"mode": "http204", "skip": 4})")
                                                 << QList<int>{0} << 0 << "";
    QTest::newRow("connection dropped after storing") << QByteArray(R"({"mode": "dropafter", "skip": 2, "times": 100})")
                                                      << QList<int>{127} << 3 << "";
    QTest::newRow("connection dropped mid-body") << QByteArray(R"({"mode": "dropbefore", "skip": 2, "times": 100})")
                                                 << QList<int>{127} << 3 << "";
    QTest::newRow("stall, then the offline refresh") << QByteArray(R"({"mode": "stall", "skip": 2})")
                                                     << QList<int>{127} << 3 << "refresh";
    QTest::newRow("server restart mid-file") << QByteArray(R"({"mode": "stall", "skip": 2})") << QList<int>{127}
                                             << 3 << "restart";
    QTest::newRow("server error") << QByteArray(R"({"status": 500, "skip": 2})") << QList<int>{127} << 3 << "";
    // The server stores the piece and answers only after the client gave
    // up; the answer goes out while the next passes run.
    QTest::newRow("stored, answered after the time-out")
        << QByteArray(R"({"mode": "late", "skip": 2, "hold": "release-late"})") << QList<int>{127} << 3 << "late";
}

void TstUploadQueueSegments::faultsLeaveTheSegmentPending()
{
    QFETCH(QByteArray, fault);
    QFETCH(QList<int>, codes);
    QFETCH(int, pending);
    QFETCH(QString, how);

    const QByteArray data = randomBytes(2621440, 50);
    const QList<qint64> sizes{100000, 700001, 21, 1200000, 2621440 - 100000 - 700001 - 21 - 1200000};
    addCapture(data, sizes, true, false);
    m_server.setControl(QJsonObject{{"upload", QJsonDocument::fromJson(fault).object()}});

    const int before = m_codes.size();
    LogCapture log;
    m_queue->processQueue();
    if (!how.isEmpty()) {
        // The third piece (21 bytes) is at the server, which holds its
        // answer, and the queue has seen its last progress report (a report
        // restarts the time-out in full).
        QVERIFY(QTest::qWaitFor([&] { return m_server.uploads().size() == 3; }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return log.contains("[UP]: progress  21/21"); }, 30000));
        if (how == "refresh" || how == "late") {
            // What the controller does on "refresh the offline state".
            m_queue->uploadTimer->start(100);
        } else {
            // Down until the pass has given up, then up again where it was.
            m_server.stop();
        }
    }
    QVERIFY(QTest::qWaitFor([&] { return m_queue->is_running == 0 && !m_queue->uploadReply; }, 30000));
    if (how == "restart") {
        m_server.setControl({});
        QVERIFY(m_server.start({kToken + ":" + kSalt + ":alice"}));
    }
    if (how == "late")
        m_server.release("release-late");
    QCOMPARE(m_codes.mid(before), codes);
    QCOMPARE(pendingSegments(), pending);
    QCOMPARE(scalar("SELECT file_uploaded FROM files"), QStringLiteral("false"));
    QVERIFY(m_done.isEmpty());
    if (codes.first() == 127 && fault.contains("drop"))
        QVERIFY(m_queue->serviceUploadURL.isEmpty()); // the next pass asks for an upload server again

    // The next passes resume where the fault left off.
    m_server.setControl({});
    for (int pass = 0; pass < 4 && m_done.isEmpty(); ++pass)
        runPass();
    QCOMPARE(m_done, QList<uint>{kFileId});
    QCOMPARE(pendingSegments(), 0);
    QCOMPARE(sha256(m_server.assembled(kFileId)), sha256(data));
    QCOMPARE(m_server.written(kFileId), qint64(data.size()));
    QCOMPARE(scalar("SELECT file_uploaded FROM files"), QStringLiteral("true"));
}

void TstUploadQueueSegments::passGate_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("autoAllowed");
    QTest::addColumn<bool>("urlHeld");
    QTest::addColumn<bool>("deletionQueued");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QStringList>("requests"); // "GET <action>" or "POST"

    const QStringList upload{"POST", "POST"};
    QTest::newRow("auto upload") << true << false << true << true << false << QList<int>{0} << upload;
    QTest::newRow("forced pass") << true << true << false << true << false << QList<int>{0} << upload;
    QTest::newRow("neither") << true << false << false << true << false << QList<int>{0} << QStringList();
    QTest::newRow("signed out") << false << true << true << true << false << QList<int>{0} << QStringList();
    // Asking for an upload server does not wait for the automatic-upload rule.
    QTest::newRow("no upload server yet") << true << false << false << false << false << QList<int>{0}
                                          << QStringList{"GET get_upload_url", "POST", "POST"};
    QTest::newRow("deletions first") << true << true << false << true << true << QList<int>{0}
                                     << QStringList{"GET delete_file"};
}

void TstUploadQueueSegments::passGate()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, manual);
    QFETCH(bool, autoAllowed);
    QFETCH(bool, urlHeld);
    QFETCH(bool, deletionQueued);
    QFETCH(QList<int>, codes);
    QFETCH(QStringList, requests);

    const QByteArray data = randomBytes(5000, 60);
    addCapture(data, {3000, 2000}, true, false);
    if (deletionQueued)
        exec("INSERT INTO deletion_queue (file_id, file_name, file_pseudoname, file_uploadkey) VALUES (9, 'x.mp4', "
             "'x', 'K')");
    m_settings.values.insert("is_authenticated_user", signedIn);
    m_host->manual = manual;
    m_host->autoAllowed = autoAllowed;
    if (urlHeld) {
        m_queue->serviceUploadURL = QStringLiteral("https://%1/upload").arg(m_server.hostSetting());
        m_queue->serviceUploadKey = QStringLiteral("KEY-1");
    }
    QCOMPARE(runPass(), codes);
    QStringList seen;
    for (const auto &r : m_server.requests())
        if (!r.value("a").isEmpty())
            seen << "GET " + r.value("a");
    for (int i = 0; i < m_server.uploads().size(); ++i)
        seen << "POST";
    QCOMPARE(seen, requests);
    QCOMPARE(scalar("SELECT file_uploaded FROM files"), requests.endsWith("POST") ? "true" : "false");
}

// A preview whose GIF is missing goes up as the image the row names.
void TstUploadQueueSegments::previewWithoutGif()
{
    addCapture(randomBytes(4000, 70), {4000}, true, true);
    QFile::remove(m_files.filePath(kName + ".gif"));
    exec("UPDATE files SET file_uploaded = 'true', file_uploadkey = 'KEY-1'");
    exec("UPDATE segments SET seg_uploaded = 'true'");
    QCOMPARE(runPass(), QList<int>{0});
    const QList<QJsonObject> uploads = m_server.uploads();
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(CloudServerProcess::item(uploads.first(), "file_preview_ext"), QStringLiteral("jpg"));
    QCOMPARE(m_server.assembled(kFileId, "preview.jpg"), randomBytes(3000, 7));
    QCOMPARE(scalar("SELECT file_preview_uploaded FROM files"), QStringLiteral("true"));
    // Nothing waits any more.
    QCOMPARE(runPass(), QList<int>{1});
}

// A refused certificate ends the pass at once (0) while the refused request
// has still to report its failure. A pass started in that moment (as the
// user's upload request starts one whenever none runs) meets a connection
// the server serves properly: the old request's end is not taken for the new
// pass's piece, which goes up once, and so does every other.
void TstUploadQueueSegments::passRightAfterARefusedCertificate()
{
    const QByteArray data = randomBytes(300000, 80);
    addCapture(data, {100000, 100000, 100000}, true, false);
    m_queue->serviceUploadURL = QStringLiteral("https://%1/upload").arg(m_server.hostSetting());
    m_queue->serviceUploadKey = QStringLiteral("KEY-1");
    m_server.setControl({{"badcert", 1}});
    bool again = true;
    connect(m_queue, &UploadQueue::uploadFinished, this, [&](int code) {
        if (code == 0 && again) {
            again = false;
            QMetaObject::invokeMethod(m_queue, &UploadQueue::processQueue, Qt::QueuedConnection);
        }
    });
    LogCapture log;
    m_queue->processQueue();
    QVERIFY(QTest::qWaitFor([&] { return !again && m_queue->is_running == 0 && !m_queue->uploadReply; }, 30000));
    QTest::qWait(200); // any late report of the refused request arrives
    QVERIFY(log.contains("[UP]: uploadError  reverting file uploaded state for: 41 , action: -1"));
    QCOMPARE(m_codes.first(), 0);
    QCOMPARE(m_done, QList<uint>{kFileId});
    QCOMPARE(pendingSegments(), 0);
    QCOMPARE(sha256(m_server.assembled(kFileId)), sha256(data));
    QCOMPARE(m_server.written(kFileId), qint64(data.size()));
    QStringList starts;
    for (const QJsonObject &u : m_server.uploads())
        starts << CloudServerProcess::item(u, "start_pos");
    QCOMPARE(starts, (QStringList{"0", "100000", "200000"}));
    QVERIFY(!m_codes.contains(127));
    // Nothing is left of either request.
    QCOMPARE(m_host->manager.findChildren<QNetworkReply *>(), QList<QNetworkReply *>());
}

QTEST_MAIN(TstUploadQueueSegments)
#include "tst_uploadqueue_segments.moc"
