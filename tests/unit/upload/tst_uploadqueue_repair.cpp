// The upload pass's repairs against the local cloud service: the server's
// file actions (start over, rebuild, delete), the questions about missing,
// resized and corrupted captures (answered here through the modal
// responder), pieces that cannot be sent, and no question while recording.
#include "upload/uploadqueue.h"

#include "cloudserverprocess.h"
#include "tests/fixtures/logcapture.h"
#include "tests/fixtures/modalresponder.h"
#include "uploadtestkit.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>

namespace {
// The file_id of every row these tests insert, so the log line checked in
// untrustedUploadServerRevertsTheFile reads "for: 17".
constexpr quint32 kFileId = 17;
// The capture's name inside the test folder. Its previews are this name plus ".jpg" and ".gif",
// and the space in it is kept in every row and message compared below.
const QString kName = QStringLiteral("capture 17.mp4");

} // namespace

// Each test builds one capture through addCapture or direct inserts, runs one or more passes with
// runPass, and then compares the catalogue rows, the files left on disk, the server's recorded
// uploads and the dialogs answered by a ModalResponder.
class TstUploadQueueRepair : public UploadPassFixture
{
    Q_OBJECT

private slots:
    // Runs once for the whole class, before any test function.
    void initTestCase();
    // Qt Test calls this before every test function and before every data row, so each row gets a
    // fresh queue.
    void init();
    // Undoes init after every test function and every data row.
    void cleanup();

    void serverActions_data();
    void serverActions();
    void sizeAndPresenceQuestions_data();
    void sizeAndPresenceQuestions();
    void corruptedCaptureIsOfferedForSaving();
    void oversizedPieceIsSkipped_data();
    void oversizedPieceIsSkipped();
    void smallUnfinishedCapture_data();
    void smallUnfinishedCapture();
    void segmentBeyondTheEnd();
    void killedRecordingIsRepairedAndUploaded();
    void missingPreviewIsNotSent();
    void untrustedUploadServerRevertsTheFile();
    void namesOutsideTheCapturesFolder_data();
    void namesOutsideTheCapturesFolder();

private:
    // The capture on disk and its rows: finalised, with the given pieces.
    void addCapture(qint64 onDisk, qint64 catalogued, const QList<qint64> &sizes, bool finalized = true);
    // Used to compare whole segment tables as one string, e.g. "0:3000:true:0 3000:2000:false:1".
    QString segmentRows() const;
    QString fileRow() const;
    // Sorted by name, so a full capture lists as kName, kName + ".gif", kName + ".jpg", the order
    // the `all` list below uses.
    QStringList filesOnDisk() const { return QDir(m_files.path()).entryList(QDir::Files, QDir::Name); }
};

void TstUploadQueueRepair::initTestCase()
{
    setUpWorld();
}

void TstUploadQueueRepair::init()
{
    setUpQueue();
}

void TstUploadQueueRepair::cleanup()
{
    tearDownQueue();
}

// The capture holds randomBytes(onDisk, 3), so tests can rebuild the expected server copy from the
// size alone. Its catalogued size and its pieces are set independently of what is on disk.
void TstUploadQueueRepair::addCapture(qint64 onDisk, qint64 catalogued, const QList<qint64> &sizes, bool finalized)
{
    // A negative onDisk writes no capture at all, which is how the missing-file question is
    // reached.
    if (onDisk >= 0) {
        QFile f(m_files.filePath(kName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(randomBytes(onDisk, 3));
    }
    // Both previews are written for every capture, 500 bytes each and unrelated to the capture's
    // bytes.
    for (const char *suffix : {".jpg", ".gif"}) {
        QFile f(m_files.filePath(kName + suffix));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(randomBytes(500, 4));
    }
    // An unfinalised row gets file_segments_count 0 even when segment rows follow, as the recorder
    // leaves it before finalising.
    exec("INSERT INTO files (file_name, file_id, file_created, file_size, file_uploaded, file_preview, "
         "file_finalized, file_toupload, file_duration, file_pseudoname, file_uploadkey, file_preview_uploaded, "
         "file_segments_count, file_preview_gif) VALUES (?, ?, 0, ?, 'false', ?, ?, 'true', 0, 'p', '', 'false', ?, "
         "'true')",
         {kName, kFileId, catalogued, kName + ".jpg", finalized ? "true" : "false", finalized ? sizes.size() : 0});
    // Pieces are laid end to end: sizes {1000000, 1000000, 621440} start at 0, 1000000 and
    // 2000000, the `original` string in serverActions_data.
    qint64 pos = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        // Values in order: file id, start position, size, not yet uploaded, segment id.
        exec("INSERT INTO segments VALUES (?, ?, ?, 'false', ?)", {kFileId, pos, sizes.at(i), i});
        pos += sizes.at(i);
    }
}

// "pos:size:uploaded:id" per segment row, in order.
QString TstUploadQueueRepair::segmentRows() const
{
    // Queries through the connection of the calling thread.
    QSqlQuery q(threadDatabase());
    QStringList rows;
    // The order is fixed by segment id so the joined string is stable. A failed query gives no
    // rows, the same as an empty table.
    if (q.exec("SELECT seg_pos, seg_size, seg_uploaded, seg_id FROM segments ORDER BY seg_id, seg_pos"))
        while (q.next())
            rows << QStringLiteral("%1:%2:%3:%4")
                        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString());
    // An empty table yields an empty string, which the "delete" row expects as QString().
    return rows.join(' ');
}

// "finalized|size|count|uploaded|preview_uploaded|toupload", or "<none>".
QString TstUploadQueueRepair::fileRow() const
{
    // The columns are joined with SQLite's || operator into one value, so a single comparison
    // checks six columns at once.
    return scalar("SELECT file_finalized || '|' || file_size || '|' || file_segments_count || '|' || file_uploaded "
                  "|| '|' || file_preview_uploaded || '|' || file_toupload FROM files");
}

// Every row starts from the same capture of 2621440 bytes in three pieces. It differs only in the
// answer the server gives to a request and in the state expected after that one pass.
void TstUploadQueueRepair::serverActions_data()
{
    QTest::addColumn<QByteArray>("fault"); // met by the second piece, after one was accepted
    QTest::addColumn<bool>("preview");     // the capture is uploaded, its preview is sent
    QTest::addColumn<QString>("segments");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("onDisk");
    QTest::addColumn<QString>("serverId");

    // The catalogue's own pieces, none marked sent: the expected state after the first accepted
    // piece is reverted.
    const QString original = "0:1000000:false:0 1000000:1000000:false:1 2000000:621440:false:2";
    // The pieces after a rebuild are cut at 1048576 bytes: 1048576 + 1048576 + 524288 = 2621440,
    // the same total as `original`.
    const QString rebuilt = "0:1048576:false:0 1048576:1048576:false:1 2097152:524288:false:2";
    // Every file of the capture is still on disk, in filesOnDisk's name order.
    const QStringList all{kName, kName + ".gif", kName + ".jpg"};
    QTest::newRow("start over") << QByteArray(R"({"status": 416, "action": 0})") << false << original
                                << "true|2621440|3|false|false|true" << all << "srv-1";
    QTest::newRow("rebuild") << QByteArray(R"({"status": 416, "action": 1})") << false << rebuilt
                             << "true|2621440|3|false|false|true" << all << "srv-1";
    // A deletion request removes the row, all segment rows and all three files on disk.
    QTest::newRow("delete") << QByteArray(R"({"status": 416, "action": 2})") << false << QString() << "<none>"
                            << QStringList() << "srv-1";
    // An action the client does not know, or one that is not a number, leaves the same state as
    // "start over".
    QTest::newRow("unknown action") << QByteArray(R"({"status": 416, "action": 7})") << false << original
                                    << "true|2621440|3|false|false|true" << all << "srv-1";
    QTest::newRow("action not a number") << QByteArray(R"({"status": 416, "action": "x1"})") << false << original
                                         << "true|2621440|3|false|false|true" << all << "srv-1";
    // This reason alone, without an action, leads to the rebuilt pieces.
    QTest::newRow("position mismatch")
        << QByteArray(R"({"status": 416, "reason": "Uploaded position mismatch"})") << false << rebuilt
        << "true|2621440|3|false|false|true" << all << "srv-1";
    // The first piece stays accepted: nothing is reverted.
    QTest::newRow("other reason") << QByteArray(R"({"status": 416, "reason": "Out of range"})") << false
                                  << "0:1000000:true:0 1000000:1000000:false:1 2000000:621440:false:2"
                                  << "true|2621440|3|false|false|true" << all << "srv-1";
    // A different srvid in the refusal is kept as the queue's upload server id, and the pieces are
    // reverted.
    QTest::newRow("another server") << QByteArray(R"({"status": 416, "srvid": "srv-2"})") << false << original
                                    << "true|2621440|3|false|false|true" << all << "srv-2";
    // An accepted answer from another server in the middle of the file.
    QTest::newRow("server changed, asks to rebuild") << QByteArray(R"({"status": 200, "srvid": "srv-2", "action": 1})")
                                                     << false << rebuilt << "true|2621440|3|false|false|true" << all
                                                     << "srv-2";
    // Without an action the first piece stays sent and the second stays pending, as with "other
    // reason".
    QTest::newRow("server changed, no action") << QByteArray(R"({"status": 200, "srvid": "srv-2"})") << false
                                               << "0:1000000:true:0 1000000:1000000:false:1 2000000:621440:false:2"
                                               << "true|2621440|3|false|false|true" << all << "srv-2";
    // Here skip is 0, so the first request, the preview's, meets the answer. The expected row
    // still shows the preview counted as sent, and no server id is recorded.
    QTest::newRow("preview not registered")
        << QByteArray(R"({"status": 516, "info": "This video file is not registered!", "skip": 0})") << true
        << "0:1000000:true:0 1000000:1000000:true:1 2000000:621440:true:2" << "true|2621440|3|true|true|true" << all
        << "";
}

void TstUploadQueueRepair::serverActions()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, preview);
    QFETCH(QString, segments);
    QFETCH(QString, file);
    QFETCH(QStringList, onDisk);
    QFETCH(QString, serverId);

    // 2621440 bytes on disk and in the catalogue, in three pieces summing to that size.
    addCapture(2621440, 2621440, {1000000, 1000000, 621440});
    // Marking the capture and all pieces as sent leaves only the preview to go up.
    if (preview) {
        exec("UPDATE files SET file_uploaded = 'true'");
        exec("UPDATE segments SET seg_uploaded = 'true'");
    }
    QJsonObject mode = QJsonDocument::fromJson(fault).object();
    // By default the server lets one request through before answering with the fault, as the
    // column's comment says.
    if (!mode.contains("skip"))
        mode.insert("skip", 1);
    m_server.setControl({{"upload", mode}});

    // Every row ends its pass with the single code 127.
    QCOMPARE(runPass(), QList<int>{127});
    QCOMPARE(segmentRows(), segments);
    QCOMPARE(fileRow(), file);
    QCOMPARE(filesOnDisk(), onDisk);
    QCOMPARE(m_queue->uploadServerId, serverId);
    // No row completes the file during this pass.
    QVERIFY(m_done.isEmpty());
    // Every failed upload drops the upload address; an accepted answer keeps it.
    QCOMPARE(m_queue->serviceUploadURL.isEmpty(), mode.value("status").toInt() >= 400);
}

void TstUploadQueueRepair::sizeAndPresenceQuestions_data()
{
    QTest::addColumn<qint64>("onDisk");      // -1: not on disk
    QTest::addColumn<qint64>("catalogued");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("answer");         // QMessageBox::StandardButton
    QTest::addColumn<QStringList>("asked");  // "title: text"
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("uploads");

    // Stored as plain ints because the "answer" column is an int, and converted back to a button
    // in the test.
    const int yes = QMessageBox::Yes, no = QMessageBox::No;
    // Catalogued size first, size on disk second, as built by the rows below: 4000 in the row
    // against 5000 on disk.
    const QString fix = "Fix file: Found wrong file size: 4000 != 5000 fix it?";
    // The reason shown comes from the failed open of the absent file.
    const QString missing = "Missing file: Found missing file: " + kName
        + ", error: No such file or directory remove it from database?";
    // The pass goes on with the catalogued 4000 kept in the row: the two pieces and the preview
    // give three uploads.
    QTest::newRow("resized, No: goes on with the size on disk")
        << qint64(5000) << qint64(4000) << false << no << QStringList{fix} << QList<int>{0}
        << "true|4000|2|true|true|true" << 3;
    // Yes writes the disk size (5000) into the row and sends nothing in this pass.
    QTest::newRow("resized, Yes: size fixed, nothing sent") << qint64(5000) << qint64(4000) << false << yes
                                                            << QStringList{fix} << QList<int>{0}
                                                            << "true|5000|2|false|false|true" << 0;
    // A difference of 100 bytes against 1000 on disk is corrected silently, unlike the 1000-byte
    // difference above.
    QTest::newRow("resized a little: fixed without asking") << qint64(1000) << qint64(900) << false << no
                                                            << QStringList() << QList<int>{0}
                                                            << "true|1000|2|false|false|true" << 0;
    QTest::newRow("missing, No: kept") << qint64(-1) << qint64(5000) << false << no << QStringList{missing}
                                       << QList<int>{0} << "true|5000|2|false|false|true" << 0;
    QTest::newRow("missing, Yes: forgotten") << qint64(-1) << qint64(5000) << false << yes << QStringList{missing}
                                             << QList<int>{0} << "<none>" << 0;
    // With recording on, even a Yes answer never comes into play, because no box is shown and the
    // row stays.
    QTest::newRow("missing while recording: no question") << qint64(-1) << qint64(5000) << true << yes
                                                          << QStringList() << QList<int>{0}
                                                          << "true|5000|2|false|false|true" << 0;
}

void TstUploadQueueRepair::sizeAndPresenceQuestions()
{
    QFETCH(qint64, onDisk);
    QFETCH(qint64, catalogued);
    QFETCH(bool, recording);
    QFETCH(int, answer);
    QFETCH(QStringList, asked);
    QFETCH(QList<int>, codes);
    QFETCH(QString, file);
    QFETCH(int, uploads);

    // The pieces split the larger of the two sizes in half: 5000/4000 gives 2500 + 2500, and
    // 1000/900 gives 500 + 500.
    const qint64 half = qMax<qint64>(onDisk, catalogued) / 2;
    addCapture(onDisk, catalogued, {half, qMax<qint64>(onDisk, catalogued) - half});
    m_queue->isRecording = recording;
    // Every message box raised during the pass is answered with the row's button and recorded.
    ModalResponder responder;
    responder.answerBox(QMessageBox::StandardButton(answer));
    QCOMPARE(runPass(), codes);
    QStringList seen;
    for (const ModalResponder::Record &r : responder.records()) {
        seen << r.title + ": " + r.text;
        // Each of these questions offers exactly Yes and No.
        QCOMPARE(r.buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(seen, asked);
    QCOMPARE(fileRow(), file);
    QCOMPARE(int(m_server.uploads().size()), uploads);

    // Only the missing-file row answered No is run again. Its question comes back, making two
    // records in all.
    if (!asked.isEmpty() && answer == QMessageBox::No && onDisk < 0) {
        // Asked again at the next pass, until answered Yes.
        runPass();
        QCOMPARE(responder.count(), 2);
    }
}

// A finalised capture without a single segment row: nothing can be sent,
// the user may keep a copy, then it goes.
void TstUploadQueueRepair::corruptedCaptureIsOfferedForSaving()
{
    // Finalised with no pieces: the row's segment count is 0 and no segment rows exist.
    addCapture(3000, 3000, {});
    ModalResponder responder;
    // Save makes the host keep a copy, checked through m_host->saved below.
    responder.answerBox(QMessageBox::Save);
    QCOMPARE(runPass(), QList<int>{0});
    QCOMPARE(responder.count(), 1);
    const ModalResponder::Record r = responder.records().first();
    QCOMPARE(r.title, QStringLiteral("Corrupted file"));
    // The text is compared exactly, line breaks and spelling included.
    QCOMPARE(r.text, QStringLiteral("Found corrupted file: %1, size: 3000\r\n\r\nIt wll be removed!\r\nDo You wish to "
                                    "backup and save it before removing?")
                         .arg(kName));
    QCOMPARE(r.buttons, QMessageBox::Save | QMessageBox::Discard);
    QCOMPARE(m_host->saved, QStringList{kName});
    // After saving, the row and every file of the capture are gone, and nothing was uploaded.
    QCOMPARE(fileRow(), QStringLiteral("<none>"));
    QCOMPARE(filesOnDisk(), QStringList());
    QCOMPARE(m_server.uploads().size(), 0);
}

void TstUploadQueueRepair::oversizedPieceIsSkipped_data()
{
    QTest::addColumn<bool>("preview"); // the capture is sent, its GIF preview is the piece
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("popups");
    QTest::addColumn<QList<uint>>("done");
    // The last field, file_toupload, turns false, so the capture leaves the upload list. Two
    // notices are shown, each given here as "<number>: text".
    QTest::newRow("capture: left out with a notice")
        << false << "true|104857601|1|false|false|false"
        << QStringList{QStringLiteral("4: Uploading file %1...").arg(kName),
                       QStringLiteral("3: Upload was skipped because the file %1 is broken.").arg(kName)}
        << QList<uint>();
    // The capture is there already: its preview counts as sent.
    QTest::newRow("preview: counted as sent") << true << "true|3000|1|true|true|true" << QStringList()
                                              << QList<uint>{kFileId};
}

// A piece above 100 MiB is never read nor sent. The file is sparse, so the
// test writes nothing of that size.
void TstUploadQueueRepair::oversizedPieceIsSkipped()
{
    QFETCH(bool, preview);
    QFETCH(QString, file);
    QFETCH(QStringList, popups);
    QFETCH(QList<uint>, done);
    // 104857601 is one byte over 100 MiB (104857600).
    const qint64 size = 104857601;
    if (preview) {
        // Only the GIF is oversized here. The capture itself is small and already sent.
        addCapture(3000, 3000, {3000});
        exec("UPDATE files SET file_uploaded = 'true'");
        exec("UPDATE segments SET seg_uploaded = 'true'");
        QFile gif(m_files.filePath(kName + ".gif"));
        // resize extends the file without writing its bytes.
        QVERIFY(gif.resize(size));
    } else {
        // The capture is created empty and then resized, while the row and its single piece claim
        // the full size.
        addCapture(0, size, {size});
        QFile f(m_files.filePath(kName));
        QVERIFY(f.resize(size));
    }
    // In both rows the pass ends with code 0 and makes no request.
    QCOMPARE(runPass(), QList<int>{0});
    QCOMPARE(fileRow(), file);
    QCOMPARE(m_host->popups, popups);
    QCOMPARE(m_done, done);
    QCOMPARE(m_server.uploads().size(), 0);
    if (preview) {
        // An upload key is still assigned for the skipped preview and stored in the row.
        QVERIFY(!m_queue->serviceUploadKey.isEmpty());
        QCOMPARE(scalar("SELECT file_uploadkey FROM files"), m_queue->serviceUploadKey);
    }
    // Not chosen again.
    QCOMPARE(runPass(), QList<int>{1});
}

void TstUploadQueueRepair::smallUnfinishedCapture_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("uploads");

    // The first pass logs the repair with retried=0 and the next with retried=1. The expected row
    // is finalised and sent with two uploads.
    QTest::newRow("small, never finalised: repaired and sent")
        << qint64(1000) << false
        << QStringList{"[UP]: Bad things happened here, retried=0, file_finalized=0, file_size=1000, "
                       "file_segments_count=0, isRecording=0",
                       "[UP]: retried=1, file_finalized=0, file_size=1000, file_segments_count=0, isRecording=0"}
        << "true|1000|0|true|true|true" << 2; // the capture, then its preview
    // At 1500 bytes no repair happens: the row stays unfinalised and nothing is sent.
    QTest::newRow("1500 bytes: not small") << qint64(1500) << false << QStringList() << "false|1500|0|false|false|true"
                                           << 0;
    // The same 1000-byte capture while recording is left alone.
    QTest::newRow("small, still recording") << qint64(1000) << true << QStringList() << "false|1000|0|false|false|true"
                                            << 0;
}

// A small capture left unfinalised whose catalogued piece went up already:
// it is finalised, sent again whole, and done.
void TstUploadQueueRepair::smallUnfinishedCapture()
{
    QFETCH(qint64, size);
    QFETCH(bool, recording);
    QFETCH(QStringList, lines);
    QFETCH(QString, file);
    QFETCH(int, uploads);
    // Unfinalised, so the row's segment count is 0 while one segment row covers the whole file.
    addCapture(size, size, {size}, false);
    // The only catalogued piece already counts as sent, so the file looks finished yet the row
    // never was.
    exec("UPDATE segments SET seg_uploaded = 'true'");
    m_queue->isRecording = recording;
    ModalResponder responder;
    LogCapture log;
    // At most three passes, stopping as soon as a file is reported done.
    for (int pass = 0; pass < 3 && m_done.isEmpty(); ++pass)
        runPass();
    for (const QString &line : lines)
        QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
    if (lines.isEmpty())
        QVERIFY(log.firstLineHolding({"Bad things happened"}).isEmpty());
    // The repair never asks the user.
    QCOMPARE(responder.count(), 0);
    QCOMPARE(fileRow(), file);
    QCOMPARE(int(m_server.uploads().size()), uploads);
    if (uploads > 0)
        QCOMPARE(m_server.assembled(kFileId), randomBytes(size, 3));
}

// A finalised capture whose last segment row reaches past the end of the
// file: the row is cut to the file, the next pass sends it whole.
void TstUploadQueueRepair::segmentBeyondTheEnd()
{
    // 3000 + 2500 = 5500 bytes catalogued against 5000 on disk. The last row is cut to 5000 − 3000
    // = 2000.
    addCapture(5000, 5000, {3000, 2500});
    // The first pass sends the first piece and corrects the second row.
    QCOMPARE(runPass(), QList<int>{0});
    QCOMPARE(segmentRows(), QStringLiteral("0:3000:true:0 3000:2000:false:1"));
    // The second pass sends the remaining 2000 bytes and completes the file.
    QCOMPARE(runPass(), QList<int>{0});
    QCOMPARE(fileRow(), QStringLiteral("true|5000|2|true|true|true"));
    QCOMPARE(m_server.assembled(kFileId), randomBytes(5000, 3));
}

// A recorder killed mid-way leaves its row unfinalised, naming only the
// blocks catalogued so far. The next passes finalise it from the disk and
// send it whole, without asking anything; it still plays.
void TstUploadQueueRepair::killedRecordingIsRepairedAndUploaded()
{
    QProcess rec;
    rec.setProcessChannelMode(QProcess::MergedChannels);
    // The real recorder writes into this test's folder and database for up to 60 seconds of a
    // small screen area, with no microphone or system sound.
    rec.start(QStringLiteral(VELLARO_BINARY_DIR "/bin/vellaro-rec"),
              {"--seconds", "60", "--rect", "0,0,320,240", "--quality", "0", "--no-mic", "--no-sys", "--upload",
               "--files", m_files.path(), "--db", m_profile.filePath("db"), "--name", "killed.mp4"});
    QVERIFY(rec.waitForStarted(10000));
    // Killed once the header and two fragments are catalogued.
    const bool written = QTest::qWaitFor([] { return scalar("SELECT COUNT(*) FROM segments").toInt() >= 4; }, 40000);
    rec.kill();
    QVERIFY(rec.waitForFinished(10000));
    // If the rows never appeared, the last 3000 characters of the recorder's output explain why.
    QVERIFY2(written, rec.readAll().right(3000).constData());
    // The killed recorder left its row unfinalised with size 0.
    QCOMPARE(scalar("SELECT file_finalized || '|' || file_size FROM files"), QStringLiteral("false|0"));
    // As when the kill comes between a write and its row: the last bytes on
    // disk are named by no row.
    exec("DELETE FROM segments WHERE rowid = (SELECT MAX(rowid) FROM segments)");
    // The id and name come from the row the recorder wrote, not from the constants above.
    const quint32 id = scalar("SELECT file_id FROM files").toUInt();
    const QString path = m_files.filePath(scalar("SELECT file_name FROM files"));

    ModalResponder responder;
    // Up to four passes, stopping once the file is done.
    for (int pass = 0; pass < 4 && m_done.isEmpty(); ++pass)
        runPass();
    QCOMPARE(responder.count(), 0);
    QVERIFY(!m_done.isEmpty());
    QCOMPARE(m_done.first(), id);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray local = file.readAll();
    // The copy matches the local file in size and in every byte, and the server wrote exactly that
    // many bytes, so nothing was written twice.
    QCOMPARE(m_server.assembled(id).size(), local.size());
    QVERIFY(m_server.assembled(id) == local);
    QCOMPARE(m_server.written(id), qint64(local.size()));
    // The row ends finalised with the size read from disk and marked uploaded.
    QCOMPARE(scalar("SELECT file_finalized || '|' || file_size || '|' || file_uploaded FROM files"),
             QStringLiteral("true|%1|true").arg(local.size()));

    // The server's copy is a video that can be read to its end.
    QFile copy(m_profile.filePath("copy.mp4"));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(m_server.assembled(id));
    copy.close();
    QProcess probe;
    // ffprobe reads every video packet of the copy and prints their count, so a truncated copy
    // shows up as an error or as no packets.
    probe.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_packets", "-of", "csv=p=0", copy.fileName()});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(probe.readAllStandardError(), QByteArray());
    // At least one video packet was read.
    QVERIFY(probe.readAllStandardOutput().trimmed().toInt() > 0);
}

// A capture whose preview image and GIF are gone: the preview counts as sent,
// without a request.
void TstUploadQueueRepair::missingPreviewIsNotSent()
{
    // The capture and its one piece already count as sent, so only the preview is left.
    addCapture(3000, 3000, {3000});
    exec("UPDATE files SET file_uploaded = 'true'");
    exec("UPDATE segments SET seg_uploaded = 'true'");
    QFile::remove(m_files.filePath(kName + ".jpg"));
    QFile::remove(m_files.filePath(kName + ".gif"));
    // The missing preview is marked sent without any upload.
    QCOMPARE(runPass(), QList<int>{0});
    QCOMPARE(fileRow(), QStringLiteral("true|3000|1|true|true|true"));
    QCOMPARE(m_server.uploads().size(), 0);
    // The next pass finds nothing waiting and returns 1, as at the end of oversizedPieceIsSkipped.
    QCOMPARE(runPass(), QList<int>{1});
}

// An upload server whose certificate nobody trusts: nothing is sent, the
// file goes back to waiting whole (0), and the failed request ends the pass
// once more for a retry (127).
void TstUploadQueueRepair::untrustedUploadServerRevertsTheFile()
{
    // A second local server, separate from m_server, that no request may reach with data.
    CloudServerProcess untrusted;
    QVERIFY(untrusted.start());
    addCapture(5000, 5000, {2500, 2500});
    // The first piece counts as sent beforehand. After the failure both pieces are pending again.
    exec("UPDATE segments SET seg_uploaded = 'true' WHERE seg_id = 0");
    // Holding a URL and key already means the pass goes straight to this server without asking for
    // one.
    m_queue->serviceUploadURL = QStringLiteral("https://%1/upload").arg(untrusted.hostSetting());
    m_queue->serviceUploadKey = QStringLiteral("KEY-1");
    LogCapture log;
    QCOMPARE(runPass(), (QList<int>{0, 127}));
    // The id 17 is kFileId and the action is -1, as no server answer arrived.
    QVERIFY(log.contains("[UP]: uploadError  reverting file uploaded state for: 17 , action: -1"));
    QCOMPARE(segmentRows(), QStringLiteral("0:2500:false:0 2500:2500:false:1"));
    QCOMPARE(untrusted.uploads().size(), 0);
    // The failed request clears the upload address, so the next pass asks again.
    QVERIFY(m_queue->serviceUploadURL.isEmpty());
}

void TstUploadQueueRepair::namesOutsideTheCapturesFolder_data()
{
    QTest::addColumn<QString>("capture");  // file_name; "$" stands for the folder holding the captures folder
    QTest::addColumn<QString>("preview");  // file_preview, the same way
    QTest::addColumn<bool>("captureSent"); // only the preview waits
    QTest::addColumn<QByteArray>("fault"); // the server's answer to the first piece sent, if any
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("file");

    // The same question as for a file that is gone, with the path check as its reason.
    const QString missing = QStringLiteral("Missing file: Found missing file: %1, error: not a file name inside the "
                                           "captures folder remove it from database?");
    // The row exactly as inserted below: finalised, 5000 bytes, one piece, nothing sent.
    const QString waiting = QStringLiteral("true|5000|1|false|false|true");
    QTest::newRow("capture ../secret") << "../secret.mp4" << kName + ".jpg" << false << QByteArray()
                                       << QStringList{missing.arg("../secret.mp4")} << waiting;
    QTest::newRow("capture by absolute path") << "$/secret.mp4" << kName + ".jpg" << false << QByteArray()
                                              << QStringList{missing.arg("$/secret.mp4")} << waiting;
    // A missing preview counts as sent, without a request.
    QTest::newRow("preview ../secret, its GIF beside it") << kName << "../secret.jpg" << true << QByteArray()
                                                          << QStringList() << "true|5000|1|true|true|true";
    QTest::newRow("preview by absolute path") << kName << "$/secret.jpg" << true << QByteArray() << QStringList()
                                              << "true|5000|1|true|true|true";
    // The server asks for the capture's deletion: what its row names outside
    // the folder stays.
    QTest::newRow("deleted on the server's request") << kName << "../secret.jpg" << false
                                                     << QByteArray(R"({"status": 416, "action": 2})")
                                                     << QStringList() << "<none>";
}

// A catalogue row whose names lead out of the captures folder: what they name
// is never read, sent nor removed; the capture counts as missing.
void TstUploadQueueRepair::namesOutsideTheCapturesFolder()
{
    QFETCH(QString, capture);
    QFETCH(QString, preview);
    QFETCH(bool, captureSent);
    QFETCH(QByteArray, fault);
    QFETCH(QStringList, asked);
    QFETCH(QString, file);

    // The captures folder inside the test's folder; beside it, files with
    // recognisable content.
    QVERIFY(QDir(m_files.filePath("captures")).removeRecursively());
    QVERIFY(QDir().mkpath(m_files.filePath("captures")));
    const QString captures = m_files.filePath("captures");
    // The queue now looks only inside the subfolder, so the test folder holding the "secret" files
    // lies outside it.
    m_queue->filesPath = captures;
    // Fixed fill bytes and distinct sizes let each file be recognised on disk and by its MD5 among
    // the uploads.
    const QMap<QString, QByteArray> outside{{"secret.mp4", QByteArray(5000, 'S')},
                                           {"secret.jpg", QByteArray(3000, 'J')},
                                           {"secret.gif", QByteArray(4000, 'G')}};
    for (auto it = outside.cbegin(); it != outside.cend(); ++it) {
        QFile f(m_files.filePath(it.key()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
    // The only file inside the captures folder, with the same seed-3 content as other tests.
    QFile inside(captures + "/" + kName);
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.write(randomBytes(5000, 3));
    inside.close();
    // The "$" placeholders become the absolute path of the folder holding the captures folder, in
    // the names and in the expected questions.
    capture.replace("$", m_files.path());
    preview.replace("$", m_files.path());
    for (QString &line : asked)
        line.replace("$", m_files.path());

    // Inserted directly because these names do not fit addCapture's fixed kName.
    exec("INSERT INTO files (file_name, file_id, file_created, file_size, file_uploaded, file_preview, "
         "file_finalized, file_toupload, file_duration, file_pseudoname, file_uploadkey, file_preview_uploaded, "
         "file_segments_count, file_preview_gif) VALUES (?, ?, 0, 5000, ?, ?, 'true', 'true', 0, 'p', '', 'false', 1, "
         "'true')",
         {capture, kFileId, captureSent ? "true" : "false", preview});
    // One 5000-byte piece, already sent when only the preview is meant to wait.
    exec("INSERT INTO segments VALUES (?, 0, 5000, ?, 0)", {kFileId, captureSent ? "true" : "false"});
    // Only the deletion row sets a server answer. The others use the server's default behaviour.
    if (!fault.isEmpty())
        m_server.setControl({{"upload", QJsonDocument::fromJson(fault).object()}});

    ModalResponder responder;
    // No keeps the row, so the waiting state can be compared afterwards.
    responder.answerBox(QMessageBox::No);
    runPass();
    // Each outside file must still exist with its original bytes and must match no upload's MD5.
    for (auto it = outside.cbegin(); it != outside.cend(); ++it) {
        QFile f(m_files.filePath(it.key()));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(it.key() + " was removed"));
        QCOMPARE(f.readAll(), it.value());
        const QString md5 = QCryptographicHash::hash(it.value(), QCryptographicHash::Md5).toHex();
        for (const QJsonObject &u : m_server.uploads())
            QVERIFY2(u.value("md5").toString() != md5, qPrintable(it.key() + " was sent"));
    }
    // Only the capture inside the folder is ever sent.
    QCOMPARE(m_server.uploads().size(), fault.isEmpty() ? 0 : 1);
    QStringList seen;
    for (const ModalResponder::Record &r : responder.records())
        seen << r.title + ": " + r.text;
    QCOMPARE(seen, asked);
    QCOMPARE(fileRow(), file);
}

// Runs every test function and data row in this class as one test program.
QTEST_MAIN(TstUploadQueueRepair)
#include "tst_uploadqueue_repair.moc"
