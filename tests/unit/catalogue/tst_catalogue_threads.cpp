// Per-thread catalogue connections: the GUI thread uses openCatalogue's
// connection, every other thread a clone named after its QThread, removed
// when the thread finishes.
#include "core/database.h"
#include "tests/fixtures/logcapture.h"
#include "tests/fixtures/modalresponder.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

QString nameOf(const QThread *thread)
{
    // Expected connection name: "db_thr_" followed by the QThread object's address in hex. Because
    // addresses can be reused, the leftover-connection test exists.
    return QStringLiteral("db_thr_") + QString::number(quintptr(thread), 16);
}

// Inserts one segments row for `fileId` through the calling thread's connection.
bool insertSegment(quint32 fileId, int segId)
{
    QSqlQuery q(threadDatabase());
    if (!q.prepare(QStringLiteral("INSERT INTO segments VALUES(?,?,?,?,?)")))
        return false;
    q.addBindValue(fileIdValue(fileId));
    // The position is segId times 1000 and the size is 1000, so segId 3 lands at 3000 and rows of
    // one file never overlap.
    q.addBindValue(qlonglong(segId) * 1000);
    q.addBindValue(1000);
    q.addBindValue(QStringLiteral("false"));
    q.addBindValue(segId);
    return q.exec();
}

int segmentCount(quint32 fileId)
{
    QSqlQuery q(threadDatabase());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM segments WHERE file_id=?"));
    q.addBindValue(fileIdValue(fileId));
    // Returns -1 when the query fails, which no real count can equal.
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// Qt's complaints about connections used across threads or removed while held.
QStringList misuseLines(const LogCapture &log)
{
    QStringList out;
    for (const QString &l : log.lines())
        if (l.contains(QLatin1String("does not belong")) || l.contains(QLatin1String("still in use"))
            || l.contains(QLatin1String("duplicate connection")))
            out << l;
    return out;
}

// A thread that can be started more than once (QThread::create's cannot).
class RepeatableThread : public QThread
{
public:
    explicit RepeatableThread(std::function<void()> body) : m_body(std::move(body)) {}

protected:
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

// Collects what a worker saw of its own connection, so the test thread can check it after wait().
struct WorkerResult
{
    QString name;
    QString expectedName;
    bool sameConnectionTwice = false;
    bool open = false;
    bool inserted = false;
};

WorkerResult useCatalogue(quint32 fileId)
{
    WorkerResult r;
    r.expectedName = nameOf(QThread::currentThread());
    // The connection is asked for twice and must be the same named connection with the same driver
    // both times.
    QSqlDatabase first = threadDatabase();
    QSqlDatabase second = threadDatabase();
    r.name = first.connectionName();
    r.sameConnectionTwice = second.connectionName() == r.name && first.driver() == second.driver();
    r.open = first.isOpen();
    r.inserted = insertSegment(fileId, 0);
    return r;
}

} // namespace

class TestCatalogueThreads : public QObject
{
    Q_OBJECT

private slots:
    // Every test opens a fresh catalogue in its own temporary directory. cleanup closes the GUI
    // connection before the directory is deleted.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(openCatalogue(m_dir->path()));
    }
    void cleanup()
    {
        closeThreadDatabase();
        m_dir.reset();
    }

    void guiThreadUsesOpenCataloguesConnection();
    void workerClonesItsOwnConnection();
    void liveThreadsHaveDifferentNames();
    void restartedThreadGetsAWorkingConnection();
    void leftoverConnectionOfAReusedAddressIsReplaced();
    void adoptedThreadConnectionRemovedAtExit();
    void concurrentWriters();
    void failedCloneIsReportedOnTheGuiThread();
    void closeRemovesTheGuiConnection();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCatalogueThreads::guiThreadUsesOpenCataloguesConnection()
{
    const QString name = threadConnectionName();
    QCOMPARE(name, nameOf(QThread::currentThread()));
    // The name ends in hex digits without a leading zero, as QString::number prints a non-null
    // address.
    QVERIFY(QRegularExpression(QStringLiteral("^db_thr_[1-9a-f][0-9a-f]*$")).match(name).hasMatch());

    LogCapture log;
    QSqlDatabase a = threadDatabase();
    QSqlDatabase b = threadDatabase();
    QCOMPARE(a.connectionName(), catalogueDatabase.connectionName());
    QCOMPARE(a.connectionName(), name);
    QCOMPARE(a.driver(), catalogueDatabase.driver());
    QCOMPARE(b.driver(), a.driver());
    QVERIFY(a.isOpen());
    QVERIFY(insertSegment(1, 0));
    QCOMPARE(misuseLines(log), QStringList());
}

void TestCatalogueThreads::workerClonesItsOwnConnection()
{
    LogCapture log;
    WorkerResult r;
    bool registeredWhileRunning = false;
    bool removedWhenFinished = false;
    std::unique_ptr<QThread> t(QThread::create([&] {
        r = useCatalogue(2);
        // Registration is checked while the thread runs; the finished hook checks that it was
        // removed.
        registeredWhileRunning = QSqlDatabase::contains(r.name);
        // Runs on this thread after the catalogue's own finished handler,
        // before wait() returns to the test.
        QObject::connect(
            QThread::currentThread(), &QThread::finished, QThread::currentThread(),
            [&] { removedWhenFinished = !QSqlDatabase::contains(r.name); }, Qt::DirectConnection);
    }));
    t->start();
    QVERIFY(t->wait(10000));

    QCOMPARE(r.name, r.expectedName);
    QVERIFY(r.name != threadConnectionName());
    QVERIFY(r.sameConnectionTwice);
    QVERIFY(r.open);
    QVERIFY(r.inserted);
    QVERIFY(registeredWhileRunning);
    QVERIFY2(removedWhenFinished, "a finished thread's connection stays registered");
    QVERIFY(!QSqlDatabase::contains(r.name));
    QCOMPARE(segmentCount(2), 1);
    QCOMPARE(misuseLines(log), QStringList());
}

void TestCatalogueThreads::liveThreadsHaveDifferentNames()
{
    // Each thread waits on `release` after taking its connection. Both are therefore alive at
    // once, and the two live QThread objects must have different names.
    QSemaphore bothAlive;
    QSemaphore release;
    QString names[2];
    bool inserted[2] = {false, false};
    std::unique_ptr<QThread> threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i].reset(QThread::create([&, i] {
            names[i] = threadDatabase().connectionName();
            inserted[i] = insertSegment(10 + i, 0);
            bothAlive.release();
            release.acquire();
        }));
        threads[i]->start();
    }
    // Both threads must reach this point within 10 seconds.
    QVERIFY(bothAlive.tryAcquire(2, 10000));
    QVERIFY(QSqlDatabase::contains(names[0]));
    QVERIFY(QSqlDatabase::contains(names[1]));
    release.release(2);
    for (auto &t : threads)
        QVERIFY(t->wait(10000));

    QVERIFY(names[0] != names[1]);
    QCOMPARE(names[0], nameOf(threads[0].get()));
    QCOMPARE(names[1], nameOf(threads[1].get()));
    QVERIFY(inserted[0] && inserted[1]);
}

void TestCatalogueThreads::restartedThreadGetsAWorkingConnection()
{
    // A QThread object run again (as the recorder is for every recording), and
    // short-lived threads whose objects may reuse a freed address.
    LogCapture log;
    // The same QThread object runs three times under the same name, and each run must get a
    // connection that can insert.
    std::atomic<int> runs{0};
    auto t = std::make_unique<RepeatableThread>([&] {
        if (useCatalogue(20).inserted)
            ++runs;
    });
    for (int i = 0; i < 3; ++i) {
        t->start();
        QVERIFY(t->wait(10000));
    }
    QCOMPARE(runs.load(), 3);

    // Twenty threads are created and destroyed one after another. Any of them may reuse a freed
    // address and must still get a working connection.
    for (int i = 0; i < 20; ++i) {
        WorkerResult r;
        std::unique_ptr<QThread> shortLived(QThread::create([&] { r = useCatalogue(21); }));
        shortLived->start();
        QVERIFY(shortLived->wait(10000));
        QVERIFY2(r.open && r.inserted, qPrintable(QStringLiteral("thread %1").arg(i)));
    }
    // 3 rows come from the repeated runs and 20 from the short-lived threads.
    QCOMPARE(segmentCount(20), 3);
    QCOMPARE(segmentCount(21), 20);
    QCOMPARE(misuseLines(log), QStringList());
}

void TestCatalogueThreads::leftoverConnectionOfAReusedAddressIsReplaced()
{
    // A connection under the new thread's name that another thread made: what
    // a dead thread at the same address would have left behind.
    LogCapture log;
    WorkerResult r;
    std::unique_ptr<QThread> t(QThread::create([&] { r = useCatalogue(30); }));
    // A QThread object's address is known before it starts, so its expected connection name can be
    // computed in advance.
    const QString name = nameOf(t.get());
    // Registers a connection under that name from the GUI thread. This is what a dead thread at
    // the same address would have left behind.
    QSqlDatabase::cloneDatabase(catalogueDatabase, name);
    QVERIFY(QSqlDatabase::contains(name));

    t->start();
    QVERIFY(t->wait(10000));
    QCOMPARE(r.name, name);
    QVERIFY(r.open);
    QVERIFY(r.inserted);
    // The replaced connection must be gone once the thread finishes, too.
    QVERIFY(!QSqlDatabase::contains(name));
    QCOMPARE(misuseLines(log), QStringList());
}

void TestCatalogueThreads::adoptedThreadConnectionRemovedAtExit()
{
    LogCapture log;
    WorkerResult r;
    // A std::thread has no QThread of its own; Qt adopts it. Its connection must still be removed
    // when it exits.
    std::thread t([&] { r = useCatalogue(40); });
    t.join();
    QVERIFY(r.open);
    QVERIFY(r.inserted);
    QCOMPARE(r.name, r.expectedName);
    QVERIFY(!QSqlDatabase::contains(r.name));
    QCOMPARE(misuseLines(log), QStringList());
}

void TestCatalogueThreads::concurrentWriters()
{
    // Four threads with 25 rows each plus the GUI thread's 25 rows give 125 rows under 5 distinct
    // file ids.
    constexpr int kThreads = 4;
    constexpr int kRows = 25;
    QSemaphore start;
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            start.acquire();
            for (int row = 0; row < kRows; ++row) {
                if (!insertSegment(100 + i, row))
                    ++failures;
                // Each thread reads back its own count after every insert, and the count must
                // equal row + 1.
                if (segmentCount(100 + i) != row + 1)
                    ++failures;
            }
        }));
        threads.back()->start();
    }
    // Meanwhile the GUI thread writes too.
    start.release(kThreads);
    for (int row = 0; row < kRows; ++row)
        QVERIFY(insertSegment(200, row));
    for (auto &t : threads)
        QVERIFY(t->wait(30000));

    QCOMPARE(failures.load(), 0);
    QSqlQuery q(threadDatabase());
    // The condition file_id >= 100 takes in the workers' ids 100 to 103 and the GUI thread's 200.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT file_id) FROM segments WHERE file_id >= 100")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), (kThreads + 1) * kRows);
    QCOMPARE(q.value(1).toInt(), kThreads + 1);
}

void TestCatalogueThreads::failedCloneIsReportedOnTheGuiThread()
{
    ModalResponder boxes;
    LogCapture log;
    const QString realName = catalogueDatabase.databaseName();
    // Pointing the GUI connection at a path in a missing directory makes the worker's clone fail
    // to open. The real name is restored after the thread ends.
    catalogueDatabase.setDatabaseName(m_dir->filePath(QStringLiteral("gone/vellaro.sqlite")));

    bool open = true;
    bool inserted = true;
    QString name;
    std::unique_ptr<QThread> t(QThread::create([&] {
        QSqlDatabase db = threadDatabase();
        name = db.connectionName();
        open = db.isOpen();
        inserted = insertSegment(50, 0);
    }));
    t->start();
    QVERIFY(t->wait(10000));
    catalogueDatabase.setDatabaseName(realName);

    QVERIFY(!open);
    QVERIFY(!inserted);
    QCOMPARE(boxes.count(), 0); // never shown from the worker itself
    // The box appears later on the GUI thread, so the test waits for it.
    QVERIFY(boxes.waitForCount(1));
    const ModalResponder::Record box = boxes.records().first();
    QCOMPARE(box.title, QStringLiteral("Cannot open database"));
    QCOMPARE(box.text, QStringLiteral("Unable to establish a database connection."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Exactly one log line must name the connection that failed to open.
    const QStringList failed =
        log.linesStartingWith(QStringLiteral("[SQL]: threadDatabase: cannot open connection \"") + name + "\"");
    QCOMPARE(failed.size(), 1);

    // The GUI thread's own connection is unaffected.
    QVERIFY(insertSegment(51, 0));
}

void TestCatalogueThreads::closeRemovesTheGuiConnection()
{
    const QString name = threadConnectionName();
    QVERIFY(QSqlDatabase::contains(name));
    LogCapture log;
    closeThreadDatabase();
    // After the close, the catalogue handle itself no longer refers to a connection, and the named
    // connection is unregistered.
    QVERIFY(!catalogueDatabase.isValid());
    QVERIFY(!QSqlDatabase::contains(name));
    QCOMPARE(misuseLines(log), QStringList());
    closeThreadDatabase(); // a second close is harmless
}

QTEST_MAIN(TestCatalogueThreads)
#include "tst_catalogue_threads.moc"
