// The web bridge against a real temporary catalogue: gallery searches and
// paging, row JSON, deletion (disk, rows, cloud queue, summary), renaming,
// sharing and share links, the signed-in mask, and what the pages are given.
#include "controller/appcontroller.h"
#include "core/database.h"
#include "core/settingsmanager.h"
#include "gallery/apicalls.h"
#include "gallery/apicallsplayer.h"
#include "gallery/pageapicalls.h"
#include "recording/ffmpegmux.h"
#include "tests/fixtures/logcapture.h"
#include "tests/fixtures/modalresponder.h"
#include "tests/fixtures/otherxclient.h"
#include "ui/uicontroller.h"
#include "updater/fvupdater.h"
#include "upload/uploadqueue.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The settings singleton. The same object is passed in both settings roles to ApiCalls and
// FvUpdater.
SettingsManager *settings() { return SettingsManager::instance(); }

// One catalogue row in insertRow's column order. uploaded and gif hold the text "true" or "false"
// as the table stores them.
struct Row
{
    uint id;
    QString name;
    QString preview;
    uint created;
    int duration;
    uint size;
    QString title;
    QString uploaded = QStringLiteral("false");
    QString gif = QStringLiteral("false");
};

// Inserts a files row plus one segments row for it. It returns false at the first failed exec. The
// remaining columns are fixed: finalized 'true', toupload 'false', upload key 'key', preview
// uploaded 'true'. The bind order below must match the column list.
bool insertRow(const Row &r)
{
    QSqlQuery q(threadDatabase());
    q.prepare(QStringLiteral("INSERT INTO files (file_id, file_name, file_preview, file_created, file_duration, "
                             "file_size, file_pseudoname, file_uploaded, file_finalized, file_toupload, "
                             "file_uploadkey, file_preview_uploaded, file_preview_gif) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'true', 'false', 'key', 'true', ?)"));
    for (const QVariant &v : QVariantList {qlonglong(r.id), r.name, r.preview, qlonglong(r.created), r.duration,
                                           qlonglong(r.size), r.title, r.uploaded, r.gif})
        q.addBindValue(v);
    if (!q.exec())
        return false;
    // A single segment per file lets the deletion tests check that segments are removed together
    // with their file.
    q.prepare(QStringLiteral("INSERT INTO segments (file_id, seg_pos, seg_size, seg_uploaded) VALUES (?, 0, 1, 'false')"));
    q.addBindValue(qlonglong(r.id));
    return q.exec();
}

int count(const QString &sql)
{
    QSqlQuery q(threadDatabase());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// Extracts the file_id values of a JSON array of objects, keeping the array's order. Unparsable
// JSON gives an empty list.
QList<uint> ids(const QString &json)
{
    QList<uint> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array())
        out << uint(v.toObject().value(QStringLiteral("file_id")).toInteger());
    return out;
}

// The search fixture: screenshots 1-3 and videos 4-8, created in id order.
const QList<Row> kRows = {
    {1, "1.png", "1.png", 1000, 0, 100, "abc"},
    {2, "2.png", "2.png", 2000, 0, 200, "a_c"},
    {3, "3.png", "3.png", 3000, 0, 300, "50% off"},
    {4, "4.mp4", "4.mp4.jpg", 4000, 10, 4000, "Meeting"},
    {5, "5.mp4", "5.mp4.jpg", 5000, 20, 5000, "meeting notes"},
    {6, "6.mp4", "6.mp4.jpg", 6000, 30, 6000, "axc"},
    {7, "7.mp4", "7.mp4.jpg", 7000, 40, 7000, "Demo"},
    {8, "8.mp4", "8.mp4.jpg", 8000, 50, 8000, "O'Brien \"quoted\""},
};

} // namespace

// Lets Row be used as a QTest data column in deleteFiles_data.
Q_DECLARE_METATYPE(Row)

class TestApiCalls : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The captures folder inside the temporary directory. It is also stored as the files_path
    // setting.
    QString files;
    AppController *controller = nullptr;
    UploadQueue *queue = nullptr;
    ApiCalls *api = nullptr;
    // When set as controller->coder with a fileId, it marks that row as the one being recorded.
    ffmpegMux *mux = nullptr;

    // A failing QVERIFY only returns from this helper; the failure is still recorded for the test.
    void fillSearchFixture()
    {
        for (const Row &r : kRows)
            QVERIFY(insertRow(r));
    }
    // Creates a one-byte file in the captures folder, so deletion can find it on disk.
    void touch(const QString &name)
    {
        QFile f(files + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    bool exists(const QString &name) { return QFile::exists(files + QLatin1Char('/') + name); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void search_data();
    void search();
    void searchCountIgnoresPaging();
    void pagingAppliesToOneSearchOnly();
    void rowJson();
    void infoItems();

    void deleteFiles_data();
    void deleteFiles();
    void deleteUploadedQueuesCloudDeletion();
    void namesLeavingTheFolderAreNotRemoved();
    void massDelete();

    void rename();
    void shareClickedQueuesUpload();
    void shareLinkDeliveredOnceAndNotLogged();
    void shareLinkTakesClipboardFromAnotherProgram();
    void signedInMask_data();
    void signedInMask();
    void credentialsNeverLogged();
    void pageObjectsLackAccountAndAppOnlyOperations();
    void playerObject();
    void saveAsksForTheTarget_data();
    void saveAsksForTheTarget();
};

// The catalogue and files_path are set up before any ApiCalls object is built.
void TestApiCalls::initTestCase()
{
    QVERIFY(dir.isValid());
    files = dir.filePath(QStringLiteral("captures"));
    QVERIFY(QDir().mkpath(files));
    QVERIFY(openCatalogue(dir.path()));
    settings()->writeSetting(QStringLiteral("files_path"), files);
    FvUpdater::init(settings(), settings());
}

// Each test starts from empty tables and a freshly built controller, upload queue, ApiCalls and
// mux.
void TestApiCalls::init()
{
    // The controller closes the catalogue when it goes.
    QVERIFY(openCatalogue(dir.path()));
    QSqlQuery q(threadDatabase());
    QVERIFY2(q.exec(QStringLiteral("DELETE FROM files")), qPrintable(q.lastError().text()));
    QVERIFY(q.exec(QStringLiteral("DELETE FROM segments")));
    QVERIFY(q.exec(QStringLiteral("DELETE FROM deletion_queue")));
    controller = new AppController;
    controller->uiController.reset(new UIController(controller, nullptr));
    queue = new UploadQueue(controller);
    api = new ApiCalls(settings(), settings(), controller, queue);
    controller->apiCalls = api;
    mux = new ffmpegMux;
    // The settings singleton outlives each test, so sign-in and auto upload are reset here rather
    // than inherited.
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), false);
    settings()->writeSetting(QStringLiteral("auto_upload"), false);
}

void TestApiCalls::cleanup()
{
    // Cleared before mux is deleted, so the controller never holds a dangling coder.
    controller->coder = nullptr;
    delete mux;
    controller->uiController.reset();
    delete controller;
}

// args are the leading arguments of invokeGalleryInfoSearch, in the order date range, duration
// range, size range, text and type. recording names a row that is being recorded, or 0 for none.
// expected lists the ids in the order returned.
void TestApiCalls::search_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<uint>("recording");
    QTest::addColumn<QList<uint>>("expected");
    using L = QList<uint>;
    // Newest first by default.
    QTest::newRow("all") << QVariantList {} << 0u << L {8, 7, 6, 5, 4, 3, 2, 1};
    // A type of 0 selects screenshots and 1 selects videos, as the expected ids show.
    QTest::newRow("images") << QVariantList {0, 0, -1, -1, 0, 0, "", 0} << 0u << L {3, 2, 1};
    QTest::newRow("videos") << QVariantList {0, 0, -1, -1, 0, 0, "", 1} << 0u << L {8, 7, 6, 5, 4};
    // "a_c" matches abc, a_c and axc, which are ids 1, 2 and 6, returned newest first.
    QTest::newRow("underscore is any one character") << QVariantList {0, 0, -1, -1, 0, 0, "a_c"} << 0u
                                                     << L {6, 2, 1};
    QTest::newRow("percent alone matches all") << QVariantList {0, 0, -1, -1, 0, 0, "%"} << 0u
                                               << L {8, 7, 6, 5, 4, 3, 2, 1};
    // The backslash escapes the percent sign, so only "50% off" contains "0%".
    QTest::newRow("escaped percent") << QVariantList {0, 0, -1, -1, 0, 0, "0\\%"} << 0u << L {3};
    QTest::newRow("case-insensitive text") << QVariantList {0, 0, -1, -1, 0, 0, "meeting"} << 0u << L {5, 4};
    QTest::newRow("quotes stay text") << QVariantList {0, 0, -1, -1, 0, 0, "'Brien \"quo"} << 0u << L {8};
    QTest::newRow("sql in the text is text") << QVariantList {0, 0, -1, -1, 0, 0, "') OR 1=1 --"} << 0u << L {};
    // Both date bounds are inclusive: created values 2000 to 5000 give ids 5, 4, 3 and 2.
    QTest::newRow("dates") << QVariantList {2000, 5000} << 0u << L {5, 4, 3, 2};
    // Durations 20 to 40 inclusive give ids 7, 6 and 5; screenshots have duration 0 and fall
    // outside.
    QTest::newRow("durations") << QVariantList {0, 0, 20, 40} << 0u << L {7, 6, 5};
    QTest::newRow("duration 0 is no condition") << QVariantList {0, 0, 0, 0, 0, 0, "", 0} << 0u << L {3, 2, 1};
    // Sizes 300 to 5000 give ids 3, 4 and 5.
    QTest::newRow("sizes") << QVariantList {0, 0, -1, -1, 300, 5000} << 0u << L {5, 4, 3};
    QTest::newRow("recording left out") << QVariantList {} << 7u << L {8, 6, 5, 4, 3, 2, 1};
    // A start date of 6000 gives 8, 7 and 6, and the recording id 7 is dropped, leaving 8 and 6.
    QTest::newRow("recording and a date") << QVariantList {6000} << 7u << L {8, 6};
}

// Calls the overload whose parameter count equals the number of test arguments, as a page would
// when leaving arguments out.
void TestApiCalls::search()
{
    QFETCH(QVariantList, args);
    QFETCH(uint, recording);
    QFETCH(QList<uint>, expected);
    fillSearchFixture();
    if (recording) {
        mux->fileId = recording;
        controller->coder = mux;
        controller->videoState = Common::VideoRecordingState::Recording;
    }
    // Through the meta-object, with the arguments a page leaves out missing.
    PageApiCalls page(api, nullptr);
    const QMetaObject *mo = page.metaObject();
    QMetaMethod method;
    // methodOffset skips QObject's own methods. The last overload with a matching count wins.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        if (mo->method(i).name() == "invokeGalleryInfoSearch" && mo->method(i).parameterCount() == args.size())
            method = mo->method(i);
    QVERIFY(method.isValid());
    QString json;
    QList<QGenericArgument> generic;
    QList<uint> uints;
    QList<int> ints;
    QString text;
    // Q_ARG stores the address of its value. Reserving room for the maximum of 8 keeps last()
    // addresses valid while later values are appended.
    uints.reserve(8);
    ints.reserve(8);
    for (int i = 0; i < args.size(); ++i) {
        const QMetaType type = method.parameterMetaType(i);
        if (type.id() == QMetaType::UInt) {
            uints << args[i].toUInt();
            generic << Q_ARG(uint, uints.last());
        } else if (type.id() == QMetaType::Int) {
            ints << args[i].toInt();
            generic << Q_ARG(int, ints.last());
        } else {
            // Only one text parameter exists, so a single QString is enough to hold it.
            text = args[i].toString();
            generic << Q_ARG(QString, text);
        }
    }
    // invoke takes exactly eight argument slots after the return value; empty QGenericArgument
    // entries count as absent.
    while (generic.size() < 8)
        generic << QGenericArgument();
    QVERIFY(method.invoke(&page, Qt::DirectConnection, Q_RETURN_ARG(QString, json), generic[0], generic[1],
                          generic[2], generic[3], generic[4], generic[5], generic[6], generic[7]));
    QCOMPARE(ids(json), expected);
    // After switching to Busy, a default search must include the previously recorded id again.
    controller->videoState = Common::VideoRecordingState::Busy;
    // Busy is not recording: nothing is left out.
    if (recording)
        QVERIFY(ids(api->invokeGalleryInfoSearch()).contains(recording));
}

void TestApiCalls::searchCountIgnoresPaging()
{
    fillSearchFixture();
    // Sets paging first, to show that counts still cover every match: 5 videos, and 3 titles
    // matching "a_c".
    api->invokeGalleryInfoSearchLimit(0, true, 2, 1);
    QCOMPARE(api->invokeGalleryInfoSearchCount(0, 0, -1, -1, 0, 0, QString(), 1), 5u);
    QCOMPARE(api->invokeGalleryInfoSearchCount(0, 0, -1, -1, 0, 0, QStringLiteral("a_c")), 3u);
    QSqlQuery(threadDatabase()).exec(QStringLiteral("ALTER TABLE files RENAME TO files_gone"));
    QCOMPARE(api->invokeGalleryInfoSearchCount(), 0u);
    QCOMPARE(api->invokeGalleryInfoSearch(), QString());
    QSqlQuery(threadDatabase()).exec(QStringLiteral("ALTER TABLE files_gone RENAME TO files"));
}

void TestApiCalls::pagingAppliesToOneSearchOnly()
{
    fillSearchFixture();
    // The limit call returns true and shapes only the next search. Its expected ids are 1, 2 and
    // 3; the next call returns to the default newest-first order of all eight rows.
    QVERIFY(api->invokeGalleryInfoSearchLimit(5, false, 3, 0));
    QCOMPARE(ids(api->invokeGalleryInfoSearch()), (QList<uint> {1, 2, 3}));
    QCOMPARE(ids(api->invokeGalleryInfoSearch()), (QList<uint> {8, 7, 6, 5, 4, 3, 2, 1}));
    // In title order, Demo (7) and Meeting (4) are the second and third rows, so the last argument
    // acts as a row offset of 1 with a page size of 2.
    api->invokeGalleryInfoSearchLimit(2, false, 2, 1);
    // By title: "50% off", "Demo", "Meeting", ...
    QCOMPARE(ids(api->invokeGalleryInfoSearch()), (QList<uint> {7, 4}));
    // For videos, the expected 6 and 5 are the third and fourth rows of 8, 7, 6, 5, 4.
    api->invokeGalleryInfoSearchLimit(3, true, 2, 2);
    QCOMPARE(ids(api->invokeGalleryInfoSearch(0, 0, -1, -1, 0, 0, QString(), 1)), (QList<uint> {6, 5}));
}

void TestApiCalls::rowJson()
{
    QVERIFY(insertRow({42, "a.mp4", "a.mp4.jpg", 1700000000, 12, 4096, "Title", "true", "true"}));
    const QString json = api->invokeGalleryInfoItems({42});
    // Checks that the JSON is written indented, with array entries nested four spaces deep.
    QVERIFY2(json.contains(QStringLiteral("\n    {\n        \"")), qPrintable(json)); // indented
    const QJsonObject row = QJsonDocument::fromJson(json.toUtf8()).array().first().toObject();
    QVERIFY(row.contains(QStringLiteral("_rowid_")));
    QVERIFY(!row.contains(QStringLiteral("rowid")));
    QVERIFY(row.value(QStringLiteral("_rowid_")).isDouble());
    QCOMPARE(row.value(QStringLiteral("file_id")).toInteger(), 42);
    QCOMPARE(row.value(QStringLiteral("file_created")).toInteger(), 1700000000);
    QCOMPARE(row.value(QStringLiteral("file_uploaded")).toString(), QStringLiteral("true"));
    QCOMPARE(row.value(QStringLiteral("file_preview_gif")).toString(), QStringLiteral("true"));
    QCOMPARE(row.value(QStringLiteral("file_pseudoname")).toString(), QStringLiteral("Title"));
    // An unknown id yields an empty array; simplified() normalises its whitespace.
    QCOMPARE(api->invokeGalleryInfoItems({9999}).simplified(), QStringLiteral("[ ]"));
}

void TestApiCalls::infoItems()
{
    fillSearchFixture();
    // Numeric strings count as ids and "junk" is ignored. The rows come back newest first whatever
    // order they were requested in.
    QCOMPARE(ids(api->invokeGalleryInfoItems({3, QStringLiteral("5"), 1, QStringLiteral("junk")})),
             (QList<uint> {5, 3, 1}));
    QCOMPARE(ids(api->invokeGalleryInfoAll()).size(), 8);
    mux->fileId = 5;
    controller->coder = mux;
    controller->videoState = Common::VideoRecordingState::Recording;
    // A row being recorded is left out both of item lookups and of the full list.
    QCOMPARE(ids(api->invokeGalleryInfoItems({3, 5})), (QList<uint> {3}));
    QCOMPARE(ids(api->invokeGalleryInfoAll()).size(), 7);
}

// summary is the exact JSON expected back, and announced is how many fileDeletedSuccessfully
// signals are expected. In these rows, deleted_files is 2 per removed row even when its file is
// missing from disk. A missing file or preview is counted in notfound_files or notfound_previews
// instead.
void TestApiCalls::deleteFiles_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<QStringList>("onDisk");
    QTest::addColumn<QVariantList>("request");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("announced");
    QTest::newRow("screenshot") << Row {1, "s.png", "s.png", 1, 0, 1, "shot"} << QStringList {"s.png"}
                                << QVariantList {1}
                                << "{\"deleted_files\":2,\"deleted_videos\":0,\"deleted_images\":1,"
                                   "\"deleted_uploaded\":0,\"notfound_files\":0,\"notfound_previews\":0,"
                                   "\"is_online\":\"0\"}"
                                << 1;
    QTest::newRow("video, jpeg missing, gif present")
        << Row {2, "v.mp4", "v.mp4.jpg", 1, 5, 1, "video", "false", "true"} << QStringList {"v.mp4", "v.mp4.gif"}
        << QVariantList {2}
        << "{\"deleted_files\":2,\"deleted_videos\":1,\"deleted_images\":0,\"deleted_uploaded\":0,"
           "\"notfound_files\":0,\"notfound_previews\":1,\"is_online\":\"0\"}"
        << 1;
    QTest::newRow("unknown id") << Row {3, "k.png", "k.png", 1, 0, 1, "kept"} << QStringList {"k.png"}
                                << QVariantList {77}
                                << "{\"deleted_files\":0,\"deleted_videos\":0,\"deleted_images\":0,"
                                   "\"deleted_uploaded\":0,\"notfound_files\":0,\"notfound_previews\":0,"
                                   "\"is_online\":\"0\"}"
                                << 0;
    QTest::newRow("file gone from disk") << Row {4, "g.mp4", "g.mp4.jpg", 1, 5, 1, "gone"} << QStringList {}
                                         << QVariantList {4}
                                         << "{\"deleted_files\":2,\"deleted_videos\":1,\"deleted_images\":0,"
                                            "\"deleted_uploaded\":0,\"notfound_files\":1,\"notfound_previews\":1,"
                                            "\"is_online\":\"0\"}"
                                         << 1;
}

// rowDeleted holds when the requested id matches the inserted row. Its files must then be gone
// from disk, and otherwise still present.
void TestApiCalls::deleteFiles()
{
    QFETCH(Row, row);
    QFETCH(QStringList, onDisk);
    QFETCH(QVariantList, request);
    QFETCH(QString, summary);
    QFETCH(int, announced);
    QVERIFY(insertRow(row));
    for (const QString &f : onDisk)
        touch(f);
    QSignalSpy deleted(api, &ApiCalls::fileDeletedSuccessfully);
    QCOMPARE(api->invokeDeleteGalleryFiles(request), summary);
    QCOMPARE(deleted.count(), announced);
    if (announced)
        QCOMPARE(deleted.first().first().toUInt(), request.first().toUInt());
    const bool rowDeleted = request.first().toUInt() == row.id;
    for (const QString &f : onDisk)
        QCOMPARE(exists(f), !rowDeleted);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM files")), rowDeleted ? 0 : 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM segments")), rowDeleted ? 0 : 1);
    // None of these rows is uploaded, so nothing is queued for deletion in the cloud.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM deletion_queue")), 0);
}

// Two uploaded rows deleted together give deleted_files 4 and deleted_uploaded 2. Each row is
// copied into deletion_queue with its name, preview, title, upload key and preview state. While
// offline, a single notice covers the whole batch.
void TestApiCalls::deleteUploadedQueuesCloudDeletion()
{
    QVERIFY(insertRow({10, "u.mp4", "u.mp4.jpg", 1, 5, 1, "up", "true"}));
    QVERIFY(insertRow({11, "w.mp4", "w.mp4.jpg", 2, 5, 1, "up2", "true"}));
    QSignalSpy notices(controller, &AppController::showPopupSignal);
    QSignalSpy deleted(api, &ApiCalls::fileDeletedSuccessfully);
    controller->uiController->setLoginState(UIController::OFFLINE);
    const QString summary = api->invokeDeleteGalleryFiles({10, 11});
    QVERIFY2(summary.contains(QStringLiteral("\"deleted_files\":4,")), qPrintable(summary));
    QVERIFY(summary.contains(QStringLiteral("\"deleted_uploaded\":2,")));
    QCOMPARE(deleted.count(), 0); // only a single-id deletion announces itself
    QSqlQuery q(threadDatabase());
    QVERIFY(q.exec(QStringLiteral("SELECT file_id, file_name, file_preview, file_pseudoname, file_uploadkey, "
                                  "file_preview_uploaded FROM deletion_queue ORDER BY file_id")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toUInt(), 10u);
    QCOMPARE(q.value(1).toString(), QStringLiteral("u.mp4"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("u.mp4.jpg"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("up"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("key"));
    QCOMPARE(q.value(5).toString(), QStringLiteral("true"));
    // The second queued row, id 11, must be present as well.
    QVERIFY(q.next());
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.first().at(1).toString(), QStringLiteral("Deletion on cloud will be done when back online"));

    // Signed in: no notice, and the summary says online.
    QVERIFY(insertRow({12, "x.mp4", "x.mp4.jpg", 3, 5, 1, "up3", "true"}));
    // While signed in, the summary reports online and no notice appears. The row is still queued,
    // making 3 entries.
    controller->uiController->setLoginState(UIController::LOGIN);
    notices.clear();
    QVERIFY(api->invokeDeleteGalleryFiles({12}).endsWith(QStringLiteral("\"is_online\":\"1\"}")));
    QCOMPARE(notices.count(), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM deletion_queue")), 3);
}

// One row names a path above the captures folder, and the other an absolute path to the same file.
// Neither file is removed. Both rows count as not found: 2 files, plus 3 previews (row 20's jpeg
// and gif, and row 21's "p"). Both rows still leave the catalogue.
void TestApiCalls::namesLeavingTheFolderAreNotRemoved()
{
    // A file beside the captures folder that catalogue names point at.
    QFile outside(dir.filePath(QStringLiteral("outside.mp4")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.close();
    QFile gif(dir.filePath(QStringLiteral("outside.gif")));
    QVERIFY(gif.open(QIODevice::WriteOnly));
    gif.close();
    QVERIFY(insertRow({20, "../outside.mp4", "../outside.jpg", 1, 5, 1, "evil", "false", "true"}));
    QVERIFY(insertRow({21, dir.filePath(QStringLiteral("outside.mp4")), "p", 1, 5, 1, "abs"}));
    const QString summary = api->invokeDeleteGalleryFiles({20, 21});
    QVERIFY2(summary.contains(QStringLiteral("\"notfound_files\":2,\"notfound_previews\":3,")), qPrintable(summary));
    QVERIFY(outside.exists());
    QVERIFY(gif.exists());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM files")), 0);
}

// The first call deletes screenshots 1 and 3, giving 4 files and 2 images. The second call deletes
// every other row except the recording 7: rows 2, 4, 5, 6 and 8, which is 10 files, 4 videos and 1
// image.
void TestApiCalls::massDelete()
{
    fillSearchFixture();
    mux->fileId = 7;
    controller->coder = mux;
    controller->videoState = Common::VideoRecordingState::Recording;
    // Images except 2, via an exclusion list far beyond SQLite's parameter limit.
    QVariantList exclusions;
    // 40,000 excluded ids are far more than SQLite accepts as bound parameters in a single
    // statement.
    for (uint id = 1000; id < 41000; ++id)
        exclusions << id;
    exclusions << 2;
    const QString summary = api->invokeGalleryMassDelete(0, 0, -1, -1, 0, 0, QString(), 0, exclusions);
    QVERIFY2(summary.startsWith(QStringLiteral("{\"deleted_files\":4,\"deleted_videos\":0,\"deleted_images\":2,")),
             qPrintable(summary));
    // Everything else but the recording.
    const QString rest = api->invokeGalleryMassDelete();
    QVERIFY2(rest.startsWith(QStringLiteral("{\"deleted_files\":10,\"deleted_videos\":4,\"deleted_images\":1,")),
             qPrintable(rest));
    // count returns the first column, so this reads the id of the one remaining row.
    QCOMPARE(count(QStringLiteral("SELECT file_id FROM files")), 7);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM files")), 1);
}

// Titles are stored verbatim, markup and newline included, and an empty title is allowed. Renaming
// an unknown id changes nothing, and reading it back gives "--".
void TestApiCalls::rename()
{
    QVERIFY(insertRow({5, "r.mp4", "r.mp4.jpg", 1, 5, 1, "Old"}));
    api->invokeUpdatePseudoName(5, QStringLiteral("New <b>title</b>\nline two"));
    QCOMPARE(api->getPseudoName(5), QStringLiteral("New <b>title</b>\nline two"));
    api->invokeUpdatePseudoName(5, QString());
    QCOMPARE(api->getPseudoName(5), QString());
    api->invokeUpdatePseudoName(6, QStringLiteral("nobody"));
    QCOMPARE(api->getPseudoName(6), QStringLiteral("--"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM files")), 1);
}

// The row is not uploaded yet, so asking for its link queues an upload instead. This sets
// file_toupload to "true", activates the uploader once, updates the gallery item and clears
// noShareAfterUpload.
void TestApiCalls::shareClickedQueuesUpload()
{
    QVERIFY(insertRow({9, "s.mp4", "s.mp4.jpg", 1, 5, 1, "share"}));
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), true);
    controller->noShareAfterUpload = true;
    QSignalSpy activate(api, &ApiCalls::activateUploader);
    QSignalSpy gallery(controller->uiController.data(), &UIController::updateGallery);
    // Not uploaded yet: the link request queues the upload instead.
    api->invokeGetUploadUrl(9);
    QCOMPARE(activate.count(), 1);
    QCOMPARE(gallery.count(), 1);
    QCOMPARE(gallery.first().first().toUInt(), 9u);
    QCOMPARE(controller->noShareAfterUpload, false);
    QSqlQuery q(threadDatabase());
    QVERIFY(q.exec(QStringLiteral("SELECT file_toupload FROM files WHERE file_id = 9")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("true"));
    QVERIFY(!api->getIsUploaded(9));
    QVERIFY(!api->getIsUploaded(1234));
}

void TestApiCalls::shareLinkDeliveredOnceAndNotLogged()
{
    // Row 3 is a video and row 4 a screenshot, both uploaded; the link type follows from which row
    // it belongs to.
    QVERIFY(insertRow({3, "v.mp4", "v.mp4.jpg", 1, 5, 1, "video", "true"}));
    QVERIFY(insertRow({4, "p.png", "p.png", 1, 0, 1, "picture", "true"}));
    const QString link = QStringLiteral("https://share.vellaro.example/s/SECRETTOKEN123");
    QSignalSpy notices(controller, &AppController::showPopupSignal);
    QSignalSpy toGallery(controller->uiController.data(), &UIController::updateGalleryGotShareURL);
    LogCapture log;
    // The link must reach the clipboard, the notice, lastSharedVideoId and the gallery. The log
    // shows only a shortened link.
    emit queue->gotShareLinkCall(link, 3);
    QCOMPARE(QGuiApplication::clipboard()->text(), link);
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.first().at(0).value<Common::MsgType>(), Common::MsgExtVideoLink);
    QCOMPARE(notices.first().at(1).toString(),
             QStringLiteral("Your private sharing link is ready.<br/><b>Press Ctrl + V to paste it.</b>"));
    QCOMPARE(controller->lastSharedVideoId, 3u);
    QCOMPARE(toGallery.count(), 1);
    QVERIFY(log.contains(QStringLiteral("[ApiCalls]: callbackGotShareURL(\"https://share.vellaro.example/...\", "
                                        "3); null ")));
    // Delivered once: a later answer without a request reaches nothing.
    emit queue->gotShareLinkCall(QStringLiteral("https://share.vellaro.example/s/OTHER"), 4);
    QCOMPARE(notices.count(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), link);

    // A screenshot's link: the plain link notice, the last video untouched.
    connect(queue, &UploadQueue::gotShareLinkCall, api, &ApiCalls::gotShareLink);
    emit queue->gotShareLinkCall(link + QStringLiteral("X"), 4);
    QCOMPARE(notices.count(), 2);
    QCOMPARE(notices.last().at(0).value<Common::MsgType>(), Common::MsgExtLink);
    QCOMPARE(controller->lastSharedVideoId, 3u);
    // No log line may contain the link's token.
    QCOMPARE(log.firstLineHolding({QStringLiteral("SECRETTOKEN123")}), QString());
}

// The link arrives from the network while the user copies in another
// program: this process has seen no X event since, yet the link is what the
// notice's Ctrl + V pastes.
void TestApiCalls::shareLinkTakesClipboardFromAnotherProgram()
{
    // After the other client takes the clipboard unseen, the link must make this process the owner
    // again: neither the other window nor no owner at all.
    QVERIFY(insertRow({4, "p.png", "p.png", 1, 0, 1, "picture", "true"}));
    // This process copied before: its X clock runs from then.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    OtherClient other;
    QVERIFY(other.ok());
    QVERIFY(other.takeClipboardUnseen());
    const QString link = QStringLiteral("https://share.vellaro.example/s/LATER");
    emit queue->gotShareLinkCall(link, 4);
    QVERIFY(other.clipboardOwner() != other.window());
    QVERIFY(other.clipboardOwner() != XCB_NONE);
    QCOMPARE(QGuiApplication::clipboard()->text(), link);
}

// Each row pairs stored credentials, a login state and the authenticated setting with the exact
// mask expected. Without credentials the mask is 0, even when the state is LOGIN.
void TestApiCalls::signedInMask_data()
{
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<int>("mask");
    QTest::newRow("no credentials") << false << int(UIController::LOGIN) << true << 0;
    QTest::newRow("NOLOGIN, authenticated") << true << int(UIController::NOLOGIN) << true << 0;
    QTest::newRow("LOGIN") << true << int(UIController::LOGIN) << false << 1;
    QTest::newRow("LOGIN, authenticated") << true << int(UIController::LOGIN) << true << 3;
    QTest::newRow("OFFLINE, authenticated") << true << int(UIController::OFFLINE) << true << 67;
}

void TestApiCalls::signedInMask()
{
    QFETCH(bool, credentials);
    QFETCH(int, state);
    QFETCH(bool, authenticated);
    QFETCH(int, mask);
    // Sets the queue's credential fields directly, as the mask reads them from there.
    if (credentials) {
        queue->userId = QStringLiteral("user");
        queue->user_token = QStringLiteral("token");
        queue->user_hash = QStringLiteral("hash");
    }
    settings()->writeSetting(QStringLiteral("is_authenticated_user"), authenticated);
    controller->uiController->setLoginState(UIController::LoginState(state));
    QCOMPARE(api->invokeSignedInState(), mask);
    QSignalSpy pushed(controller->uiController.data(), &UIController::updateUserState);
    // The mask pushed to the UI must equal the one returned, carried as a ulong.
    api->updateUserState();
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(pushed.first().first().value<ulong>(), ulong(mask));
    // Without an upload queue, the mask is always 0.
    ApiCalls withoutQueue(settings(), settings(), controller, nullptr);
    QCOMPARE(withoutQueue.invokeSignedInState(), 0);
}

// login, password and salt must each be written to settings. No log line may hold the hash or the
// salt, while the user name is logged. The dialog closes and the uploader reloads once.
void TestApiCalls::credentialsNeverLogged()
{
    QStringList written;
    connect(settings(), &SettingsManager::settingChanged, this,
            [&written](QString key, QVariant) { written << key; });
    QSignalSpy reload(api, &ApiCalls::reloadUploader);
    QSignalSpy closeDialog(controller->uiController.data(), &UIController::closeCredentialsDialog);
    LogCapture log;
    api->invokeApplyNewCredentials(QStringLiteral("someone"), QStringLiteral("HASHSECRET"),
                                   QStringLiteral("SALTSECRET"));
    // The lambda captures a local by reference and the settings singleton outlives this test, so
    // the lambda is disconnected before the local goes away.
    disconnect(settings(), &SettingsManager::settingChanged, this, nullptr);
    QCOMPARE(written.filter(QRegularExpression(QStringLiteral("^(login|password|salt)$"))),
             (QStringList {"login", "password", "salt"}));
    QCOMPARE(log.firstLineHolding({QStringLiteral("HASHSECRET"), QStringLiteral("SALTSECRET")}), QString());
    QVERIFY(!log.linesStartingWith(QStringLiteral("[ApiCalls]: invokeApplyNewCredentials  applying credentials for "
                                                  "user:  \"someone\" , machineId:"))
                 .isEmpty());
    QCOMPARE(closeDialog.count(), 1);
    QCOMPARE(reload.count(), 1);
    QCOMPARE(api->invokeGetUserHash(), QStringLiteral("HASHSECRET"));
    QCOMPARE(api->invokeGetVersion(), QStringLiteral("5.0.31"));
}

// has looks for a public method or property of that name. A page must lack the account operations,
// and must offer the gallery, player, save and info calls.
void TestApiCalls::pageObjectsLackAccountAndAppOnlyOperations()
{
    PageApiCalls page(api, nullptr);
    auto has = [](const QMetaObject *mo, const char *name) {
        for (int i = 0; i < mo->methodCount(); ++i)
            if (mo->method(i).name() == name && mo->method(i).access() == QMetaMethod::Public)
                return true;
        return mo->indexOfProperty(name) >= 0;
    };
    for (const char *name : {"invokeGetUserName", "invokeGetUserSalt", "invokeGetUserHash", "invokeApplyNewCredentials",
                             "gotShareLink", "updateUserState", "updateItem"})
        QVERIFY2(!has(page.metaObject(), name), name);
    // The application's own entry points are out of every page's reach.
    for (const char *name : {"gotShareLink", "updateUserState", "updateItem"})
        QVERIFY2(!has(api->metaObject(), name), name);
    for (const char *name : {"invokeGalleryInfoSearch", "invokeGalleryInfoSearchCount", "invokeGalleryInfoSearchLimit",
                             "invokeGalleryInfoItems", "invokeGalleryInfoAll", "invokePlayerInfoString",
                             "invokeDeleteGalleryFiles", "invokeGalleryMassDelete", "invokeUpdatePseudoName",
                             "invokeShareClicked", "invokeGetUploadUrl", "getIsUploaded", "getPseudoName",
                             "invokeOpenPlayer", "invokeOpenImageEditor", "invokeSaveClicked", "getSavePath",
                             "invokeGetMachineId", "invokeGetFilesPath", "invokeGetVersion", "invokeSignedInState",
                             "invokeShowAuthMessage", "invokeShowPopUp", "readFilesPathStringValue",
                             "readVersionStringValue", "readMachineIdStringValue", "PlayerInfoStringValue"})
        QVERIFY2(has(page.metaObject(), name), name);
    // The property must expose the captures folder set in initTestCase.
    QCOMPARE(page.property("readFilesPathStringValue").toString(), files);
    // The catalogue is empty in this test, so the count is 0.
    QCOMPARE(page.invokeGalleryInfoSearchCount(), 0u);
}

void TestApiCalls::playerObject()
{
    // The player's object without a window answers its id and does nothing else.
    ApiCallsPlayer player(nullptr, 4000000000u);
    QCOMPARE(player.getFileId(), 4000000000u);
    QCOMPARE(player.property("readFileId").toUInt(), 4000000000u);
    player.invokeClosePlayer();
    player.invokeDeleteFileLater();
}

// Each test first saves row 31 to "earlier.mp4". The columns give the id to save next, the file
// name the dialog answers (empty meaning cancelled), whether a dialog appears, and the save path
// expected afterwards.
void TestApiCalls::saveAsksForTheTarget_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("savePath");
    // The path from an earlier save is "earlier.mp4".
    QTest::newRow("chosen") << 31u << "copy.mp4" << true << "copy.mp4";
    // A name without an extension gets ".mp4" appended.
    QTest::newRow("chosen without extension") << 31u << "copy" << true << "copy.mp4";
    QTest::newRow("cancelled") << 31u << "" << true << "";
    // Id 32 has no row, so no dialog opens and the earlier path stays.
    QTest::newRow("no row") << 32u << "copy.mp4" << false << "earlier.mp4";
}

void TestApiCalls::saveAsksForTheTarget()
{
    QFETCH(uint, id);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(QString, savePath);
    QVERIFY(insertRow({31, "31.mp4", "31.mp4.jpg", 1, 5, 1, "Holiday"}));
    touch(QStringLiteral("31.mp4"));
    const QString earlier = dir.filePath(QStringLiteral("earlier.mp4"));
    // Answers the next file dialog with the given path and counts the dialogs it answered.
    ModalResponder dialogs;
    dialogs.answerFile(earlier);
    api->invokeSaveClicked(31);
    QCOMPARE(api->getSavePath(31), earlier);

    dialogs.clear();
    dialogs.answerFile(answer.isEmpty() ? QString() : dir.filePath(answer));
    api->invokeSaveClicked(id);
    QCOMPARE(dialogs.count(), asked ? 1 : 0);
    const QString expected = savePath.isEmpty() ? QString() : dir.filePath(savePath);
    // The same answer for every id.
    for (uint any : {id, 0u, 4000000000u})
        QCOMPARE(api->getSavePath(any), expected);
}

// A full QApplication, since the tests use the clipboard and a UIController.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestApiCalls t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_apicalls.moc"
