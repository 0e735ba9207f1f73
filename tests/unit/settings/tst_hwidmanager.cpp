// The machine id: which stored ids are kept, how a new one is made, stored
// and announced, and that racing first calls agree on one id.
#include "core/hwidmanager.h"
#include "tests/fixtures/logcapture.h"
#include "testprofile.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>

namespace {
// A fresh profile, plus reads and writes of the "hwid" key through default QSettings. Those
// resolve to this profile's file because initTestCase set the organization and application names.
struct Store : TestProfile
{
    // A new QSettings on each call, so this returns what is stored now, not a value the holder
    // cached.
    QString stored() const { return QSettings().value("hwid").toString(); }
    void store(const QString &id) const
    {
        QSettings s;
        s.setValue("hwid", id);
    }
};

// The shape of a newly made id: braced lowercase hex in 8-4-4-4-12 groups, 38 characters.
const QRegularExpression kNewId("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
} // namespace

class TstHwidManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storedId_data();
    void storedId();
    void checkedOncePerProcess();
    void racingFirstCallsGetOneId();
    void instanceIsOneHolder();
};

void TstHwidManager::initTestCase()
{
    QCoreApplication::setOrganizationName("Quillfen");
    QCoreApplication::setApplicationName("vellaro");
}

void TstHwidManager::storedId_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("kept");
    // A stored id is kept when it has braces at 0 and 37 and hyphens at 9, 14, 19 and 24, with at
    // least 38 characters. Case and the other characters are not examined, and a longer text is
    // kept whole, tail included.
    QTest::newRow("valid lowercase") << "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}" << true;
    QTest::newRow("valid uppercase kept as is") << "{ABCDEF01-2345-6789-ABCD-EF0123456789}" << true;
    QTest::newRow("digits not examined") << "{zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz}" << true;
    QTest::newRow("longer keeps the tail") << "{ABCDEF01-2345-6789-ABCD-EF0123456789}xy" << true;
    QTest::newRow("no hyphen at 19") << "{ABCDEF01-2345-6789XABCD-EF0123456789}" << false;
    QTest::newRow("no hyphen at 9") << "{ABCDEF01X2345-6789-ABCD-EF0123456789}" << false;
    QTest::newRow("no hyphen at 14") << "{ABCDEF01-2345X6789-ABCD-EF0123456789}" << false;
    QTest::newRow("no hyphen at 24") << "{ABCDEF01-2345-6789-ABCDXEF0123456789}" << false;
    QTest::newRow("no opening brace") << "(ABCDEF01-2345-6789-ABCD-EF0123456789}" << false;
    QTest::newRow("no closing brace at 37") << "{ABCDEF01-2345-6789-ABCD-EF0123456789)" << false;
    QTest::newRow("37 characters") << "{ABCDEF01-2345-6789-ABCD-EF012345678}" << false;
    QTest::newRow("unbraced uuid") << "ABCDEF01-2345-6789-ABCD-EF0123456789" << false;
    QTest::newRow("missing") << QString() << false;
}

void TstHwidManager::storedId()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    Store store;
    // A null row leaves the key unset rather than storing any string.
    if (!stored.isNull())
        store.store(stored);
    QCOMPARE(HwidManager::isValidHwid(stored), kept);

    LogCapture log;
    // Each row builds its own holder, so the stored value is read anew.
    HwidManager holder;
    const QString id = holder.hwid();
    if (kept) {
        QCOMPARE(id, stored);
        // A kept id logs nothing under "[HM]:" and leaves the stored text untouched.
        QVERIFY(log.linesStartingWith("[HM]:").isEmpty());
        QCOMPARE(store.stored(), stored);
    } else {
        QVERIFY2(kNewId.match(id).hasMatch(), qPrintable(id));
        // A replaced id is logged once, quoted, and written back over the bad one.
        QCOMPARE(log.linesStartingWith("[HM]:"), QStringList("[HM]: Creating new HWID: \"" + id + "\""));
        QCOMPARE(store.stored(), id);
        // The next run reads the stored id without making another.
        HwidManager nextRun;
        QCOMPARE(nextRun.hwid(), id);
        // There is still only one creation line, so nextRun read the id and did not make one.
        QCOMPARE(log.linesStartingWith("[HM]:").size(), 1);
    }
}

// The stored id is read and checked once; later calls return the cached text.
void TstHwidManager::checkedOncePerProcess()
{
    Store store;
    store.store("{ABCDEF01-2345-6789-ABCD-EF0123456789}");
    HwidManager holder;
    QCOMPARE(holder.hwid(), QString("{ABCDEF01-2345-6789-ABCD-EF0123456789}"));
    // The holder already cached the id, so the broken value is never read and is not overwritten
    // either.
    store.store("broken");
    QCOMPARE(holder.hwid(), QString("{ABCDEF01-2345-6789-ABCD-EF0123456789}"));
    QCOMPARE(store.stored(), QString("broken"));
}

void TstHwidManager::racingFirstCallsGetOneId()
{
    Store store;
    LogCapture log;
    HwidManager holder;
    // All eight threads are first callers on one holder that has read nothing yet.
    std::vector<QString> ids(8);
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t i = 0; i < ids.size(); ++i) {
        threads.emplace_back(QThread::create([&holder, &ids, i] { ids[i] = holder.hwid(); }));
        threads.back()->start();
    }
    for (auto &t : threads)
        QVERIFY(t->wait(10000));
    QVERIFY(kNewId.match(ids[0]).hasMatch());
    for (const QString &id : ids)
        QCOMPARE(id, ids[0]);
    // Exactly one thread makes and logs an id. The others receive that same id, which is also the
    // one stored.
    QCOMPARE(log.linesStartingWith("[HM]: Creating new HWID:").size(), 1);
    QCOMPARE(store.stored(), ids[0]);
}

void TstHwidManager::instanceIsOneHolder()
{
    Store store;
    HwidManager *a = nullptr;
    // instance is called first on another thread and then on the main thread, and both return the
    // same holder.
    std::unique_ptr<QThread> t(QThread::create([&a] { a = HwidManager::instance(); }));
    t->start();
    QVERIFY(t->wait(10000));
    QCOMPARE(a, HwidManager::instance());
    const QString id = HwidManager::instance()->hwid();
    // The shared holder's id is the one written to the profile.
    QCOMPARE(id, store.stored());
}

QTEST_GUILESS_MAIN(TstHwidManager)
#include "tst_hwidmanager.moc"
