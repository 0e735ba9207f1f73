/*
 * Tests the version-string helpers and the skipped-version store. These are splitVersionParts'
 * tokenising, CompareVersions' ordering checked in both directions, its single log line when a
 * trailing zero is dropped, and FVIgnoredVersions deciding whether an offered version is ignored.
 * initTestCase points the user configuration at a temporary folder and sets the application
 * identity, including the running version 5.0.31 that isIgnored compares against. init clears the
 * stored skipped version before every test and data row, so no row sees another row's choice.
 */
#include "tests/fixtures/logcapture.h"
#include "updater/fvignoredversions.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestUpdaterVersions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void splitParts_data();
    void splitParts();
    void compare_data();
    void compare();
    void trailingZeroLogsOnce();
    void ignored_data();
    void ignored();
    void skippedVersionStore();

private:
    // Opens the same settings store the code under test writes to, keyed by organisation domain
    // and application name. It is returned by value, so each call reads the current contents.
    QSettings store()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationDomain(),
                         QCoreApplication::applicationName());
    }
    // Temporary folder used as the user configuration home, so the tests never touch real settings
    // and the folder is removed with the test object.
    QTemporaryDir m_config;
};

void TestUpdaterVersions::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set before any QSettings is opened, so the native store on Linux is created inside the
    // temporary folder.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    // The store is opened with the domain, not the organisation name.
    QCoreApplication::setOrganizationDomain(QStringLiteral("QuillfenDomain"));
    QCoreApplication::setApplicationName(QStringLiteral("vellaro"));
    // The running version that isIgnored compares offered versions against, as the "running
    // version" rows rely on.
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.31"));
}

void TestUpdaterVersions::init()
{
    QSettings s = store();
    // Clearing the key before every test function and data row keeps a version remembered by one
    // row from affecting the next.
    s.remove(QStringLiteral("FVLatestSkippedVersion"));
    // Writes the removal out at once, so the store opened by the code under test does not read a
    // stale value.
    s.sync();
}

void TestUpdaterVersions::splitParts_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("parts");
    // A version splits into runs of digits, runs of letters, and single separator characters, each
    // separator kept as its own part.
    QTest::newRow("dotted") << "5.0.31" << QStringList{"5", ".", "0", ".", "31"};
    QTest::newRow("pre-release") << "1.0b12" << QStringList{"1", ".", "0", "b", "12"};
    // Two dots in a row give two separator parts, not an empty number between them.
    QTest::newRow("double separator") << "1..2" << QStringList{"1", ".", ".", "2"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("space and dash") << "1 -rc" << QStringList{"1", " ", "-", "rc"};
    // "é" is two bytes outside ASCII: one letter run with the letters around it.
    QTest::newRow("non-ASCII") << QString::fromUtf8("2a\xc3\xa9z") << QStringList{"2", QString::fromUtf8("a\xc3\xa9z")};
}

void TestUpdaterVersions::splitParts()
{
    QFETCH(QString, version);
    QFETCH(QStringList, parts);
    QStringList got;
    // The QString is converted to UTF-8 bytes, so splitting works on bytes; the non-ASCII row
    // shows those bytes joining the letter run around them.
    for (const std::string &p : splitVersionParts(version.toStdString()))
        got << QString::fromStdString(p);
    QCOMPARE(got, parts);
}

void TestUpdaterVersions::compare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    // The result is -1, 0 or 1 as a is older than, equal to or newer than b.
    QTest::newRow("31 < 32") << "5.0.31" << "5.0.32" << -1;
    QTest::newRow("equal") << "5.0.31" << "5.0.31" << 0;
    // Parts are compared pairwise from the left, so 1 against 0 in the second part decides before
    // the lengths matter.
    QTest::newRow("shorter but newer") << "5.1" << "5.0.31" << 1;
    // Digit runs compare as integers, so 10 is greater than 9.
    QTest::newRow("numbers not text") << "1.10" << "1.9" << 1;
    QTest::newRow("2 < 10") << "2.0" << "10.0" << -1;
    // Both "007" and "7" read as the number 7.
    QTest::newRow("leading zeros") << "1.007" << "1.7" << 0;
    QTest::newRow("trailing zero part") << "1.0" << "1.0.0" << 0;
    QTest::newRow("trailing zero, one part") << "1" << "1.0" << 0;
    QTest::newRow("zero not last") << "1.0" << "1.0.0.0" << -1;
    QTest::newRow("trailing non-zero") << "1.0" << "1.0.1" << -1;
    // A letter part after the shared prefix makes that version older than the bare one, on either
    // side, as the next row shows.
    QTest::newRow("pre-release older") << "1.0b1" << "1.0" << -1;
    QTest::newRow("pre-release other side") << "1.0" << "1.0rc" << 1;
    QTest::newRow("letters as bytes") << "1.0a" << "1.0b" << -1;
    // A trailing separator ranks newer than having none.
    QTest::newRow("trailing separator") << "1.0." << "1.0" << 1;
    QTest::newRow("letters older than digits") << "1.a" << "1.1" << -1;
    QTest::newRow("separator older than digits") << "1..1" << "1.1" << -1;
    // Different separator characters compare as equal.
    QTest::newRow("separators equal") << "1-2" << "1.2" << 0;
    QTest::newRow("empty vs 0") << "" << "0" << 0;
    QTest::newRow("empty vs 1") << "" << "1" << -1;
    // Numbers above INT_MAX are clamped to it, so both second parts read as 2147483647 and compare
    // equal; one less than that stays smaller.
    QTest::newRow("clamped at INT_MAX") << "1.2147483647" << "1.99999999999999999999" << 0;
    QTest::newRow("below the clamp") << "1.2147483646" << "1.2147483647" << -1;
    QTest::newRow("letter prefix smaller") << "1.0a" << "1.0ab" << -1;
    QTest::newRow("non-ASCII are letters") << QString::fromUtf8("1.\xc3\xa9") << "1.1" << -1;
}

void TestUpdaterVersions::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    // Every row is checked both ways round, so a result that does not flip sign when the arguments
    // are swapped fails.
    QCOMPARE(CompareVersions(a.toStdString(), b.toStdString()), result);
    // The order is antisymmetric.
    QCOMPARE(CompareVersions(b.toStdString(), a.toStdString()), -result);
}

void TestUpdaterVersions::trailingZeroLogsOnce()
{
    LogCapture log;
    // Dropping the trailing zero logs exactly one line, not one per part.
    QCOMPARE(CompareVersions("5.0.31", "5.0.31.0"), 0);
    QCOMPARE(log.lines(), QStringList{"[FW]: CompareVersions have 0 as minor version, ignore it"});
}

void TestUpdaterVersions::ignored_data()
{
    QTest::addColumn<QString>("skipped");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("ignored");
    // An empty skipped column stores nothing; the offer is then ignored unless it is newer than
    // 5.0.31.
    QTest::newRow("running version") << "" << "5.0.31" << true;
    QTest::newRow("newer") << "" << "5.0.32" << false;
    QTest::newRow("older") << "" << "5.0.30" << true;
    QTest::newRow("equal by trailing zero") << "" << "5.0.31.0" << true;
    // "5.0.31b" is a pre-release of the running version, so it counts as older and is ignored.
    QTest::newRow("pre-release of running") << "" << "5.0.31b" << true;
    QTest::newRow("skipped exactly") << "5.0.40" << "5.0.40" << true;
    QTest::newRow("newer than skipped") << "5.0.40" << "5.0.41" << false;
    // A remembered skip ignores only that version: an offer below it but above the running version
    // is still shown.
    QTest::newRow("below skipped, still newer") << "5.0.40" << "5.0.35" << false;
    QTest::newRow("skipped is exact text") << "5.0.40" << "5.0.40.0" << false;
}

void TestUpdaterVersions::ignored()
{
    QFETCH(QString, skipped);
    QFETCH(QString, offered);
    QFETCH(bool, ignored);
    // Rows with an empty skipped column store nothing, and init has already cleared the key.
    if (!skipped.isEmpty())
        FVIgnoredVersions::rememberSkippedVersion(skipped);
    QCOMPARE(FVIgnoredVersions::isIgnored(offered), ignored);
}

void TestUpdaterVersions::skippedVersionStore()
{
    FVIgnoredVersions::rememberSkippedVersion(QStringLiteral("5.0.40"));
    QCOMPARE(store().value(QStringLiteral("FVLatestSkippedVersion")).toString(), QStringLiteral("5.0.40"));
    // It lives under the organisation domain, not the organisation name.
    QSettings byName(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName());
    // A store keyed by organisation name must not hold the key, which shows the domain is used.
    QVERIFY(!byName.contains(QStringLiteral("FVLatestSkippedVersion")));

    // A second skip replaces the first instead of adding to a list.
    FVIgnoredVersions::rememberSkippedVersion(QStringLiteral("5.0.41"));
    QCOMPARE(store().value(QStringLiteral("FVLatestSkippedVersion")).toString(), QStringLiteral("5.0.41"));

    // The running version and an empty text are never stored.
    FVIgnoredVersions::rememberSkippedVersion(QStringLiteral("5.0.31"));
    FVIgnoredVersions::rememberSkippedVersion(QString());
    // Neither call changed the value stored before them.
    QCOMPARE(store().value(QStringLiteral("FVLatestSkippedVersion")).toString(), QStringLiteral("5.0.41"));
}

QTEST_GUILESS_MAIN(TestUpdaterVersions)
#include "tst_updater_versions.moc"
