// Folders left empty in the settings file: the defaults stand in, so that
// neither the catalogue nor the recordings land at the file system's root.
#include "core/settingsmanager.h"
#include "testprofile.h"
#include "tests/fixtures/logcapture.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtTest>

class TstSettingsEmptyPaths : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void emptyFolderMeansDefault_data();
    void emptyFolderMeansDefault();
    void overlongValueMeansDefault();
};

void TstSettingsEmptyPaths::initTestCase()
{
    // The application's own names: its settings file and data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setApplicationName(QStringLiteral("vellaro"));
}

void TstSettingsEmptyPaths::emptyFolderMeansDefault_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<bool>("filesDefault");
    QTest::addColumn<bool>("settingsDefault");
    QTest::newRow("files_path empty") << QByteArray("[General]\nfiles_path=\nsettings_path=@OWN@\n") << true << false;
    QTest::newRow("settings_path empty") << QByteArray("[General]\nsettings_path=\nfiles_path=@OWN@\n") << false
                                         << true;
    QTest::newRow("both empty") << QByteArray("[General]\nsettings_path=\nfiles_path=\n") << true << true;
    QTest::newRow("blanks") << QByteArray("[General]\nsettings_path=\"  \"\nfiles_path=\" \"\n") << true << true;
}

void TstSettingsEmptyPaths::emptyFolderMeansDefault()
{
    QFETCH(QByteArray, conf);
    QFETCH(bool, filesDefault);
    QFETCH(bool, settingsDefault);
    TestProfile profile;
    const QString own = profile.dir.filePath(QStringLiteral("own"));
    profile.writeConf(QByteArray(conf).replace("@OWN@", own.toUtf8()));

    SettingsManager store;
    store.initialize();
    const QString files = store.readSettingStr(QStringLiteral("files_path"));
    const QString settings = store.readSettingStr(QStringLiteral("settings_path"));
    const QString data = profile.dataDir();
    QCOMPARE(files, filesDefault ? data + QStringLiteral("/Records") : own);
    QCOMPARE(settings, settingsDefault ? data : own);
    QVERIFY(QDir(files).exists());
    QVERIFY(QDir(settings).exists());
}

// A settings file with a value of megabytes (damaged or planted): the default
// stands in, the file shrinks back, and no log line carries the value.
void TstSettingsEmptyPaths::overlongValueMeansDefault()
{
    TestProfile profile;
    const QByteArray huge(5 * 1024 * 1024, 'a');
    profile.writeConf("[General]\nlogin=" + huge + "\nsave_path=" + QByteArray(70000, 'b') + "\nproxy_host="
                      + QByteArray(65536, 'c') + "\n");
    LogCapture log;
    SettingsManager store;
    store.initialize();
    QCOMPARE(store.readSettingStr(QStringLiteral("login")), QString());
    QVERIFY(store.readSettingStr(QStringLiteral("save_path")).size() < 1000);
    // The longest value kept is exactly the limit.
    QCOMPARE(store.readSettingStr(QStringLiteral("proxy_host")).size(), 65536);
    QVERIFY(log.contains(QStringLiteral("[SettingsManager]: initialize login is too long, 5242880 characters, using the default")));
    for (const QString &line : log.lines())
        QVERIFY2(line.size() < 4096, qPrintable(line.left(200)));
    QVERIFY(QFileInfo(profile.confPath()).size() < 200 * 1024);
}

QTEST_MAIN(TstSettingsEmptyPaths)
#include "tst_settings_emptypaths.moc"
