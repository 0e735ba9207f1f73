// The settings store: keys and defaults of a fresh profile, persistence,
// change announcements, protected secrets and concurrent use.
#include "core/settingsmanager.h"
#include "platform/secretstore.h"
#include "tests/fixtures/logcapture.h"
#include "testprofile.h"

#include <QDir>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>
#include <sys/stat.h>

namespace {

using Profile = TestProfile;

// Every test that needs a ready store comes through here: it builds a store and runs initialize(),
// the start-up pass that fills in defaults and writes the file. Each test builds its Profile
// first, so the store starts over that profile's file.
std::unique_ptr<SettingsManager> makeStore()
{
    auto s = std::make_unique<SettingsManager>();
    s->initialize();
    return s;
}

} // namespace

// QtTest runs the private slots in the order they are declared. The data-driven slots that share a
// store across rows depend on the slot after them to release it.
class TstSettingsManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultLocation();
    void freshProfileDefaults_data();
    void freshProfileDefaults();
    void freshProfileFileAndDirs();
    void bubblePosDefault();
    void persistsAcrossInstances();
    void storedValuesConvertToKeyType();
    void notifyOnlyOnRealChange_data();
    void notifyOnlyOnRealChange();
    void everyWriteReachesTheFile();
    void startWritesTheFileAtMostOnce_data();
    void startWritesTheFileAtMostOnce();
    void valueAlreadyStoredLeavesTheFile_data();
    void valueAlreadyStoredLeavesTheFile();
    void writeDuringTheStartReachesTheFileAtOnce();
    void valuesWrittenTogetherTakeOneWrite();
    void writeLogLine();
    void unknownKey();
    void setQualityClearsNeverSetOnce();
    void blackHoleDriverTypeIsFixed();
    void secretsStoredProtected();
    void legacyClearSecretsMigrated();
    void unreadableProtectedSecret();
    void secretStoreRoundTrip();
    void secretStoreTamperedAndKeyFile();
    void dirCreationFailureGoesOn();
    void concurrentWritersAndWriteFromSlot();
    void instanceIsOneObject();

private:
    // The shared profile and store stay empty until a data-driven slot fills them at its first
    // row. The next slot resets them, store before profile.
    std::unique_ptr<Profile> m_freshProfile;
    std::unique_ptr<SettingsManager> m_fresh;
    std::unique_ptr<Profile> m_sharedProfile;
    std::unique_ptr<SettingsManager> m_shared;
};

void TstSettingsManager::initTestCase()
{
    // 47 is the number of rows in freshProfileDefaults_data. It is also the key count that
    // freshProfileFileAndDirs and startWritesTheFileAtMostOnce expect in the file, so adding a key
    // means changing all four places.
    QCOMPARE(SettingsManager::knownKeys().size(), 47);
}

// The store lives in the INI file "Quillfen/vellaro.conf" under the user's
// configuration folder: a value the store writes is found there by a plain
// INI reader, and a value written there is what the store reads.
void TstSettingsManager::defaultLocation()
{
    // The path is built by hand from XDG_CONFIG_HOME, so the test is skipped where that variable
    // is unset rather than guessing the folder.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (xdg.isEmpty())
        QSKIP("needs XDG_CONFIG_HOME (the test world sets it)");
    const QString path = xdg + "/Quillfen/vellaro.conf";
    // The world's own profile: put back what was there.
    QFile original(path);
    // The file's current bytes are taken before the store touches it; a file that fails to open
    // counts as absent.
    const bool existed = original.open(QIODevice::ReadOnly);
    const QByteArray before = existed ? original.readAll() : QByteArray();
    original.close();
    // A failed QCOMPARE returns from the slot, and the guard's destructor still runs, so the file
    // is put back on every exit.
    auto restore = qScopeGuard([&] {
        QFile f(path);
        // A file that did not exist before is removed; otherwise it is truncated and the saved
        // bytes are written back.
        if (!existed) {
            f.remove();
        } else if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(before);
        }
    });

    {
        // This store is never initialized, and its block closes before the file is read. The check
        // therefore shows that a single write reaches the file even without the start-up pass.
        SettingsManager store;
        store.writeSetting("audio_level", 77);
    }
    // A QSettings object on the same path stands for a plain INI reader that knows nothing of the
    // store.
    QSettings file(path, QSettings::IniFormat);
    QCOMPARE(file.value("audio_level").toInt(), 77);

    file.setValue("audio_level", 55);
    // The edit is synced before the new store starts, or initialize() could find the store's 77
    // instead of 55.
    file.sync();
    SettingsManager store;
    store.initialize();
    // initialize() keeps the stored 55 instead of putting back the default of 239.
    QCOMPARE(store.readSettingInt("audio_level"), 55);
}

void TstSettingsManager::freshProfileDefaults_data()
{
    // Rows whose expected value is an invalid QVariant are the three paths and bubble_pos. They
    // depend on the machine, so those rows check only that the key is in the file.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    // In the order initialize() handles them; paths are checked separately.
    const QList<QPair<const char *, QVariant>> table = {
        {"login", QString()},
        {"password", QString()},
        {"salt", QString()},
        {"is_authenticated_user", false},
        {"settings_path", QVariant()},
        {"files_path", QVariant()},
        {"isVideoQualityNeverSet", true},
        {"FVNewVersionPolicy", QString("install")},
        {"startstop_hotkey", QString("Alt+S")},
        {"startstop_nativeKey", 0u},
        {"startstop_nativeModifier", 0u},
        {"proxy_server", false},
        {"proxy_type", 0},
        {"proxy_host", QString()},
        {"proxy_port", QString()},
        {"proxy_login", QString()},
        {"proxy_pwd", QString()},
        {"proxy_verification_status", 0},
        {"auto_upload", false},
        {"instant_share_disabled_manually", false},
        {"mouse_highlight_disabled_manually", false},
        {"mouse_highlight", false},
        {"mute_audio", false},
        {"mute_camera", false},
        {"audiodev", QString()},
        {"cameradev", QString()},
        {"disable_sys", false},
        {"save_path", QVariant()},
        {"recording_quality_last_received", 0},
        {"audio_level", 239},
        {"interp_time", true},
        {"system_sounds", false},
        {"is_first_start", true},
        {"recording_4k_fails", false},
        {"bubble_pos", QVariant()},
        {"bubble_horizontal", false},
        {"bubble_pin", true},
        {"bubble_side", 0},
        {"bubble_ishstuck", false},
        {"bubble_isvstuck", false},
        {"camera_size_percentage", 20.0},
        {"camera_fullframe", 0},
        {"camera_relative_pos_x", 0.0},
        {"camera_relative_pos_y", 0.0},
        {"camera_corner_x", 0},
        {"camera_corner_y", 0},
        {"recording_quality", 0},
    };
    // The row names are collected in table order so that the table itself is checked against
    // knownKeys().
    QStringList order;
    for (const auto &row : table) {
        QTest::newRow(row.first) << QString(row.first) << row.second;
        order << row.first;
    }
    // The comparison is of the list, so the order must match too. A new key needs its row at the
    // same position as in knownKeys().
    QCOMPARE(SettingsManager::knownKeys(), order);
}

void TstSettingsManager::freshProfileDefaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    // One fresh profile serves every row.
    if (!m_fresh) {
        m_freshProfile = std::make_unique<Profile>();
        m_fresh = makeStore();
    }
    const Profile &p = *m_freshProfile;
    const QVariant v = m_fresh->readSetting(key);
    // The metaType is compared before the value, because QVariant equality can convert between
    // types. For example, startstop_nativeKey must hold an unsigned 0, not an int 0.
    if (expected.isValid()) {
        QCOMPARE(v.metaType(), expected.metaType());
        QCOMPARE(v, expected);
    }
    // Every key, defaults included, is written to the store at the first start.
    QSettings raw(p.confPath(), QSettings::IniFormat);
    // A key counts as written even when its value is the default, so every key, including the path
    // and position rows, must be in the file.
    QVERIFY2(raw.contains(key), qPrintable(key));
}

void TstSettingsManager::freshProfileFileAndDirs()
{
    // The store is released before its profile, so it never outlives the folder it reads.
    m_fresh.reset();
    m_freshProfile.reset();
    Profile p;
    // The data folder must not exist beforehand, so the next lines prove that the start-up pass
    // creates it, together with its Records subfolder.
    QVERIFY(!QDir(p.dataDir()).exists());
    auto s = makeStore();
    QCOMPARE(s->readSettingStr("settings_path"), p.dataDir());
    QCOMPARE(s->readSettingStr("files_path"), p.dataDir() + "/Records");
    QVERIFY(QDir(p.dataDir() + "/Records").exists());
    // save_path defaults to the first Pictures location; value(0) gives an empty string where
    // there is none.
    QCOMPARE(s->readSettingStr("save_path"), QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0));
    QVERIFY(s->readSettingBool("is_first_start"));

    const QString text = p.confText();
    // The raw text shows how defaults are written: the double 20.0 is stored as "20", and the
    // hotkey as its text.
    QVERIFY(text.contains("\naudio_level=239\n"));
    QVERIFY(text.contains("\nstartstop_hotkey=Alt+S\n"));
    QVERIFY(text.contains("\ncamera_size_percentage=20\n"));
    QSettings raw(p.confPath(), QSettings::IniFormat);
    // A fresh file holds exactly the known keys, with no extras.
    QCOMPARE(raw.allKeys().size(), 47);
}

void TstSettingsManager::bubblePosDefault()
{
    // primaryScreen() can be null on a headless run, and the default position cannot be derived
    // without a screen.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        QSKIP("no screen");
    Profile p;
    auto s = makeStore();
    const QRect g = screen->virtualGeometry();
    // The default is x = right - 99 and y = (bottom - 99) / 2 of the virtual geometry. For
    // 1920x1080, right is 1919 and bottom is 1079, giving (1820, 980 / 2 = 490).
    QCOMPARE(s->readSettingPoint("bubble_pos"), QPoint(g.right() - 99, (g.bottom() - 99) / 2));
    if (g == QRect(0, 0, 1920, 1080)) {
        QCOMPARE(s->readSettingPoint("bubble_pos"), QPoint(1820, 490));
        // QSettings writes a QPoint in the INI file as @Point(x y).
        QVERIFY(p.confText().contains("\nbubble_pos=@Point(1820 490)\n"));
    }
}

void TstSettingsManager::persistsAcrossInstances()
{
    // In each row, readBack equals written except where the store converts to the key's type.
    struct Row
    {
        const char *key;
        QVariant written;
        QVariant readBack;
    };
    // The rows cover the edges of each type. They include the largest unsigned value, a negative
    // int, a fraction, a point with a negative coordinate, text "2" that becomes int 2 for
    // recording_quality, non-ASCII text and an empty string that must survive as empty.
    const Row rows[] = {
        {"login", QVariant("anna@example.org"), QVariant("anna@example.org")},
        {"auto_upload", QVariant(true), QVariant(true)},
        {"bubble_pin", QVariant(false), QVariant(false)},
        {"startstop_nativeKey", QVariant(4294967295u), QVariant(4294967295u)},
        {"audio_level", QVariant(17), QVariant(17)},
        {"bubble_side", QVariant(-3), QVariant(-3)},
        {"camera_relative_pos_x", QVariant(12.625), QVariant(12.625)},
        {"bubble_pos", QVariant(QPoint(-40, 77)), QVariant(QPoint(-40, 77))},
        {"recording_quality", QVariant("2"), QVariant(2)}, // converted to the key's type
        {"proxy_pwd", QVariant(QString::fromUtf8("p@ss wörd")), QVariant(QString::fromUtf8("p@ss wörd"))},
        {"startstop_hotkey", QVariant(QString()), QVariant(QString())}, // empty is not "no value"
    };
    // The profile outlives both stores, so the second store reads the file the first one wrote.
    Profile p;
    {
        // The first store lives in this block, so it is destroyed before the second one starts.
        // Each value is checked in memory at once, then again after the restart.
        auto s = makeStore();
        for (const Row &r : rows) {
            s->writeSetting(r.key, r.written);
            QVERIFY2(s->readSetting(r.key) == r.readBack, r.key);
        }
        // This key is outside the known keys; it has no type to convert to.
        s->writeSetting("some_extra", "x y");
    }
    auto s = makeStore();
    for (const Row &r : rows) {
        const QVariant v = s->readSetting(r.key);
        // Comparing the metaType catches a value that reads equal but has the wrong type, such as
        // the text "2" for recording_quality.
        QVERIFY2(v == r.readBack && v.metaType() == r.readBack.metaType(),
                 qPrintable(QString("%1: %2").arg(r.key, v.toString())));
    }
    // Outside the table a value reads back as the store keeps it.
    QCOMPARE(s->readSetting("some_extra").toString(), QString("x y"));
    // Nothing here writes is_first_start, so it is still true on the second start.
    QCOMPARE(s->readSettingBool("is_first_start"), true);
}

// A stored value of another type is converted; one that does not convert
// gives the type's zero value.
void TstSettingsManager::storedValuesConvertToKeyType()
{
    // Each value in this file needs conversion: "abc" for an int, "true" for a bool, "12" for a
    // point, "7.5" for a double and "0x10" for an unsigned.
    Profile p;
    p.writeConf("[General]\naudio_level=abc\nauto_upload=true\nbubble_pos=12\ncamera_size_percentage=7.5\n"
                "startstop_nativeModifier=0x10\n");
    auto s = makeStore();
    // "abc" does not convert to int, so the value is 0. Likewise "12" is no point and gives
    // QPoint(), and "0x10" is not read as hex and gives unsigned 0.
    QCOMPARE(s->readSetting("audio_level"), QVariant(0));
    QCOMPARE(s->readSetting("auto_upload"), QVariant(true));
    QCOMPARE(s->readSetting("bubble_pos"), QVariant(QPoint()));
    QCOMPARE(s->readSetting("camera_size_percentage"), QVariant(7.5));
    QCOMPARE(s->readSetting("startstop_nativeModifier"), QVariant(0u));
}

void TstSettingsManager::notifyOnlyOnRealChange_data()
{
    // Each row pairs a Q_PROPERTY name with the settings key behind it. The value differs from
    // that key's default, so the first write is a real change.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("login") << QByteArray("login") << "login" << QVariant("bob");
    QTest::newRow("enableProxy") << QByteArray("enableProxy") << "proxy_server" << QVariant(true);
    QTest::newRow("currentProxy") << QByteArray("currentProxy") << "proxy_type" << QVariant(2);
    QTest::newRow("server") << QByteArray("server") << "proxy_host" << QVariant("proxy.lan");
    QTest::newRow("port") << QByteArray("port") << "proxy_port" << QVariant("3128");
    QTest::newRow("name") << QByteArray("name") << "proxy_login" << QVariant("pu");
    QTest::newRow("pas") << QByteArray("pas") << "proxy_pwd" << QVariant("pp");
    QTest::newRow("proxyVerificationStatus") << QByteArray("proxyVerificationStatus") << "proxy_verification_status"
                                             << QVariant(2);
    QTest::newRow("auto_upload") << QByteArray("auto_upload") << "auto_upload" << QVariant(true);
    QTest::newRow("is_authenticated_user") << QByteArray("is_authenticated_user") << "is_authenticated_user"
                                           << QVariant(true);
    QTest::newRow("muteAudio") << QByteArray("muteAudio") << "mute_audio" << QVariant(true);
    QTest::newRow("muteCamera") << QByteArray("muteCamera") << "mute_camera" << QVariant(true);
    QTest::newRow("systemSounds") << QByteArray("systemSounds") << "system_sounds" << QVariant(true);
    QTest::newRow("quality") << QByteArray("quality") << "recording_quality" << QVariant(1);
    QTest::newRow("mouse_highlight") << QByteArray("mouse_highlight") << "mouse_highlight" << QVariant(true);
}

// Writing the current value again announces the write but not a change.
void TstSettingsManager::notifyOnlyOnRealChange()
{
    QFETCH(QByteArray, property);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    // One store serves every row: each row has a key of its own.
    if (!m_shared) {
        m_sharedProfile = std::make_unique<Profile>();
        m_shared = makeStore();
    }
    SettingsManager *s = m_shared.get();
    const QMetaObject *mo = s->metaObject();
    // A missing property gives index -1, and property(-1) is an invalid QMetaProperty, which the
    // next check catches.
    const QMetaProperty prop = mo->property(mo->indexOfProperty(property));
    QVERIFY(prop.isValid());
    QVERIFY(prop.hasNotifySignal());
    // The spy on the property's own NOTIFY signal counts real changes; settingChanged counts every
    // write.
    QSignalSpy notify(s, prop.notifySignal());
    QSignalSpy changed(s, &SettingsManager::settingChanged);

    // The second write repeats the first, so it must be announced but must not count as a change.
    s->writeSetting(key, value);
    s->writeSetting(key, value);
    QCOMPARE(notify.count(), 1);
    QCOMPARE(changed.count(), 2);
    // The second announcement carries the key and the value, so a repeated write is not a bare
    // ping.
    QCOMPARE(changed.at(1).at(0).toString(), key);
    QCOMPARE(changed.at(1).at(1), value);
    // Text properties usually compare 0 with 0 here; "3128" is the exception. The next check
    // compares the text itself.
    QCOMPARE(prop.read(s).toInt(), value.toInt()); // enums and bools read back as numbers
    if (value.metaType().id() == QMetaType::QString)
        QCOMPARE(notify.at(0).at(0).toString(), value.toString());

    // Through the property's WRITE, where there is one: same rule (setQuality
    // also clears isVideoQualityNeverSet, a write of its own).
    if (prop.isWritable()) {
        // The property's WRITE sets the value it already has. It must not fire NOTIFY, but it
        // still adds one settingChanged: 2 + 1 = 3. For quality, setQuality also writes
        // isVideoQualityNeverSet the first time, giving 4.
        QVERIFY(prop.write(s, prop.read(s)));
        QCOMPARE(notify.count(), 1);
        QCOMPARE(changed.count(), property == "quality" ? 4 : 3);
    }
}

void TstSettingsManager::everyWriteReachesTheFile()
{
    // The store shared by the rows above is released before its profile.
    m_shared.reset();
    m_sharedProfile.reset();
    Profile p;
    auto s = makeStore();
    // The file is read while the store is alive, so each single write must already be on disk.
    s->writeSetting("cameradev", "Cam One");
    QVERIFY(p.confText().contains("\ncameradev=Cam One\n"));
    // Repeating the same value comes before a different write, which must still reach the file.
    s->writeSetting("cameradev", "Cam One");
    s->writeSetting("mute_camera", true);
    QVERIFY(p.confText().contains("\nmute_camera=true\n"));
}

void TstSettingsManager::startWritesTheFileAtMostOnce_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<QString>("key");
    // A fresh profile needs one write. An untouched complete file needs none. A removed key, a
    // value in a non-canonical form, a clear secret or an empty folder each need one rewrite.
    QTest::addColumn<QVariant>("raw"); // put in the file before the start; invalid: the key removed
    QTest::addColumn<int>("writes");
    QTest::newRow("fresh profile") << true << QString() << QVariant() << 1;
    QTest::newRow("every value in place") << false << QString() << QVariant() << 0;
    QTest::newRow("a key missing") << false << "audio_level" << QVariant() << 1;
    QTest::newRow("a value in another form") << false << "auto_upload" << QVariant("1") << 1;
    QTest::newRow("a secret in clear") << false << "salt" << QVariant("clearsalt") << 1;
    QTest::newRow("an empty folder") << false << "files_path" << QVariant("") << 1;
}

// The start-up pass writes every value back with one flush of the file, and
// none when the file already holds them all.
void TstSettingsManager::startWritesTheFileAtMostOnce()
{
    QFETCH(bool, fresh);
    QFETCH(QString, key);
    QFETCH(QVariant, raw);
    QFETCH(int, writes);
    Profile p;
    // Based on the counts compared against it, take() gives the number of writes to the settings
    // file since the previous take().
    FileWrites files(p.confPath());
    QVERIFY(files.isValid());
    if (!fresh) {
        // A full start-up pass, whose store is destroyed at once, leaves a complete file to edit.
        makeStore().reset();
        if (!key.isEmpty()) {
            QSettings edit(p.confPath(), QSettings::IniFormat);
            // An invalid raw value means the key is removed instead of set.
            if (raw.isValid())
                edit.setValue(key, raw);
            else
                edit.remove(key);
        }
        p.readAnew();
        // Taking the count here discards the set-up's writes, so only the next start is counted.
        files.take();
    }

    auto s = makeStore();
    QCOMPARE(files.take(), writes);
    // The file holds what the store holds.
    QSettings file(p.confPath(), QSettings::IniFormat);
    // After any start the file holds exactly the 47 known keys.
    QCOMPARE(file.allKeys().size(), 47);
    for (const QString &k : SettingsManager::knownKeys()) {
        const QVariant stored = file.value(k);
        // Secrets are compared by form, not by value: each is empty or starts with "enc1:", never
        // clear text.
        if (SettingsManager::isSecretKey(k))
            QVERIFY2(stored.toString().isEmpty() || stored.toString().startsWith("enc1:"), qPrintable(k));
        else if (k == "bubble_pos")
            QCOMPARE(stored.toPoint(), s->readSettingPoint(k));
        else
            QVERIFY2(stored.toString() == s->readSetting(k).toString(), qPrintable(k));
    }
    // The "1" written for auto_upload reads as true; every other row leaves it at its default of
    // false.
    QCOMPARE(s->readSettingBool("auto_upload"), key == "auto_upload");
    // The clear salt keeps its value through the rewrite; only its stored form changes.
    QCOMPARE(s->readSettingStr("salt"), key == "salt" ? QString("clearsalt") : QString());
    // An empty files_path, like an absent one, yields the default Records folder.
    QCOMPARE(s->readSettingStr("files_path"), p.dataDir() + "/Records");
    s.reset();

    // And the next start finds everything in place.
    p.readAnew();
    // A third start finds the file complete and writes nothing. This includes a salt protected by
    // the second start, whose fresh nonce must not cause a rewrite.
    files.take();
    makeStore().reset();
    QCOMPARE(files.take(), 0);
}

void TstSettingsManager::valueAlreadyStoredLeavesTheFile_data()
{
    QTest::addColumn<QString>("key");
    // An invalid value means the value the store already holds. An invalid again repeats the
    // value.
    QTest::addColumn<QVariant>("value"); // invalid: the value the store holds
    QTest::addColumn<int>("writes");
    QTest::addColumn<QVariant>("again"); // written next; invalid: value again
    QTest::newRow("hotkey text") << "startstop_hotkey" << QVariant() << 0 << QVariant();
    QTest::newRow("native key") << "startstop_nativeKey" << QVariant(0u) << 0 << QVariant();
    QTest::newRow("native modifier") << "startstop_nativeModifier" << QVariant() << 0 << QVariant();
    QTest::newRow("a new native key") << "startstop_nativeKey" << QVariant(38u) << 1 << QVariant();
    QTest::newRow("number") << "audio_level" << QVariant(239) << 0 << QVariant();
    // The text "239" equals the stored int 239, so no write. The same goes for 0.0 from QML on the
    // int key camera_corner_x.
    QTest::newRow("number as text") << "audio_level" << QVariant("239") << 0 << QVariant();
    QTest::newRow("another number, then as text") << "audio_level" << QVariant(240) << 1 << QVariant("240");
    QTest::newRow("number from QML") << "camera_corner_x" << QVariant(0.0) << 0 << QVariant();
    QTest::newRow("fraction") << "camera_size_percentage" << QVariant(20.0) << 0 << QVariant();
    QTest::newRow("point") << "bubble_pos" << QVariant() << 0 << QVariant();
    // A new point needs one write; the same point as a QPointF then needs none, and the same holds
    // in the other direction.
    QTest::newRow("another point, then from QML") << "bubble_pos" << QVariant(QPoint(3, 4)) << 1
                                                  << QVariant(QPointF(3, 4));
    QTest::newRow("point from QML, then whole") << "bubble_pos" << QVariant(QPointF(5, 6)) << 1
                                                << QVariant(QPoint(5, 6));
    QTest::newRow("flag") << "bubble_pin" << QVariant(true) << 0 << QVariant();
    // An empty secret matches the stored empty value. A new secret is written once; writing the
    // same clear text again writes nothing, even though each protection produces different cipher
    // text.
    QTest::newRow("empty secret") << "proxy_pwd" << QVariant(QString()) << 0 << QVariant();
    QTest::newRow("new secret") << "proxy_pwd" << QVariant("pw") << 1 << QVariant();
    QTest::newRow("new key outside the table") << "my_extra" << QVariant(5) << 1 << QVariant();
}

// Writing what the store already holds (as the hotkey's restoring does at
// every start) is announced but leaves the file alone, whether the store
// has the value as this process wrote it or as read from the file; so does
// a second write of a new value (a secret, protected afresh each time, among
// them).
void TstSettingsManager::valueAlreadyStoredLeavesTheFile()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(int, writes);
    QFETCH(QVariant, again);
    Profile p;
    // A first store writes the complete file, and the counter starts only after it. The second
    // start must then write nothing.
    makeStore().reset();
    p.readAnew();
    FileWrites files(p.confPath());
    QVERIFY(files.isValid());
    auto s = makeStore();
    QCOMPARE(files.take(), 0);
    if (!value.isValid())
        value = s->readSetting(key);
    if (!again.isValid())
        again = value;
    QSignalSpy changed(s.get(), &SettingsManager::settingChanged);

    // The first write costs the row's writes count; the second never writes, yet both are
    // announced.
    s->writeSetting(key, value);
    QCOMPARE(files.take(), writes);
    s->writeSetting(key, again);
    QCOMPARE(files.take(), 0);
    QCOMPARE(changed.count(), 2);
    s.reset();
    p.readAnew();
    auto next = makeStore();
    const QVariant read = next->readSetting(key);
    // Points are compared as QPointF, so a stored QPoint(5, 6) equals the QPointF(5, 6) that was
    // written. Everything else is compared as text, so 0.0 and 0 both read "0".
    if (read.typeId() == QMetaType::QPoint)
        QCOMPARE(read.toPointF(), value.toPointF());
    else
        QCOMPARE(read.toString(), value.toString());
}

// A write made while the start-up pass runs (here by a receiver of its
// announcements) reaches the file at once, as every write does.
void TstSettingsManager::writeDuringTheStartReachesTheFileAtOnce()
{
    Profile p;
    // The complete file already exists, so this start is not a fresh profile.
    makeStore().reset();
    // The store is built directly, not through makeStore, so that the slot is connected before
    // initialize() runs.
    SettingsManager s;
    QString seen;
    // A direct connection runs the slot inside initialize() on this thread, in the middle of the
    // start-up pass.
    connect(
        &s, &SettingsManager::settingChanged, &s,
        [&](const QString &key, const QVariant &) {
            // login is the first key the pass handles. The write comes while every later key,
            // audiodev among them, is still pending.
            if (key == "login") {
                s.writeSetting("audiodev", "Mic X");
                // The file text is read inside the slot, so it proves the write was on disk before
                // the pass ended.
                seen = p.confText();
            }
        },
        Qt::DirectConnection);
    s.initialize();
    QVERIFY2(seen.contains("\naudiodev=Mic X\n"), qPrintable(seen));
    // The pass reads the key later and keeps the value.
    QCOMPARE(s.readSettingStr("audiodev"), QString("Mic X"));
    QSettings raw(p.confPath(), QSettings::IniFormat);
    QCOMPARE(raw.value("audiodev").toString(), QString("Mic X"));
}

// Values written together (a hotkey's text and native codes) reach the
// file with one write, and with none when they were all in place already;
// each is announced as a single write would be.
void TstSettingsManager::valuesWrittenTogetherTakeOneWrite()
{
    Profile p;
    auto s = makeStore();
    FileWrites files(p.confPath());
    QVERIFY(files.isValid());
    QSignalSpy changed(s.get(), &SettingsManager::settingChanged);
    const QList<QPair<QString, QVariant>> values = {
        {"startstop_hotkey", "Ctrl+Shift+R"}, {"startstop_nativeKey", 27u}, {"startstop_nativeModifier", 5u}};
    // Three changed values cost one file write and three announcements.
    s->writeSettings(values);
    QCOMPARE(files.take(), 1);
    QCOMPARE(changed.count(), 3);
    // The same three values again cost no write but three more announcements, giving 6.
    s->writeSettings(values);
    QCOMPARE(files.take(), 0);
    QCOMPARE(changed.count(), 6);
    s.reset();
    p.readAnew();
    auto next = makeStore();
    QCOMPARE(next->readSettingStr("startstop_hotkey"), QString("Ctrl+Shift+R"));
    QCOMPARE(next->readSetting("startstop_nativeKey").toUInt(), 27u);
    QCOMPARE(next->readSetting("startstop_nativeModifier").toUInt(), 5u);
}

void TstSettingsManager::writeLogLine()
{
    Profile p;
    auto s = makeStore();
    // The capture starts after the start-up pass, so only the two writes' lines are seen.
    LogCapture log;
    s->writeSetting("audiodev", "Mic A");
    s->writeSetting("audio_level", 12);
    // The value appears in QVariant's debug form, with its type name.
    QCOMPARE(log.lines(), QStringList({
                              "[SettingsManager]: writeSetting \"audiodev\" set to QVariant(QString, \"Mic A\")",
                              "[SettingsManager]: writeSetting \"audio_level\" set to QVariant(int, 12)",
                          }));
}

void TstSettingsManager::unknownKey()
{
    Profile p;
    auto s = makeStore();
    // Reading an unknown key gives an invalid QVariant, an empty string or QPoint(0, 0).
    QCOMPARE(s->readSetting("my_extra"), QVariant());
    QCOMPARE(s->readSettingStr("my_extra"), QString());
    QCOMPARE(s->readSettingPoint("my_extra"), QPoint(0, 0));
    // The capture starts after the reads, so the warning checked below comes from the write alone.
    LogCapture log;
    QSignalSpy changed(s.get(), &SettingsManager::settingChanged);
    // A write to an unknown key is logged as unknown, yet it is still announced, kept and written
    // to the file as given.
    s->writeSetting("my_extra", 5);
    QCOMPARE(changed.count(), 1);
    QVERIFY(log.contains("[SettingsManager]: writeSetting Unknown parameter: \"my_extra\""));
    QCOMPARE(s->readSettingInt("my_extra"), 5);
    QVERIFY(p.confText().contains("\nmy_extra=5\n"));
}

void TstSettingsManager::setQualityClearsNeverSetOnce()
{
    Profile p;
    auto s = makeStore();
    // A fresh profile has isVideoQualityNeverSet true.
    QVERIFY(s->readSettingBool("isVideoQualityNeverSet"));
    QSignalSpy changed(s.get(), &SettingsManager::settingChanged);
    QSignalSpy quality(s.get(), &SettingsManager::qualityChanged);
    // The first setQuality announces recording_quality and then isVideoQualityNeverSet, so the
    // flag's announcement sits at index 1.
    s->setQuality(Common::RECORDING_QUALITY_HD);
    QCOMPARE(s->quality(), Common::RECORDING_QUALITY_HD);
    QCOMPARE(quality.count(), 1);
    QCOMPARE(quality.at(0).at(0).value<Common::RecordingQuality>(), Common::RECORDING_QUALITY_HD);
    QVERIFY(!s->readSettingBool("isVideoQualityNeverSet"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), QString("isVideoQualityNeverSet"));

    // With the flag already cleared, a second setQuality adds only one announcement, 2 + 1 = 3.
    s->setQuality(Common::RECORDING_QUALITY_4K);
    QCOMPARE(changed.count(), 3); // only recording_quality this time
    QCOMPARE(s->readSettingInt("recording_quality"), 2);
}

void TstSettingsManager::blackHoleDriverTypeIsFixed()
{
    Profile p;
    auto s = makeStore();
    QSignalSpy spy(s.get(), &SettingsManager::blackHoleDriverTypeChanged);
    // The write through setProperty is accepted, but the value stays "2ch" and no change is
    // signalled.
    QVERIFY(s->setProperty("blackHoleDriverType", "x"));
    QCOMPARE(s->property("blackHoleDriverType").toString(), QString("2ch"));
    QCOMPARE(spy.count(), 0);
}

void TstSettingsManager::secretsStoredProtected()
{
    Profile p;
    // The capture starts before the first store, so the log of every write and of both starts is
    // checked for clear secrets.
    LogCapture log;
    {
        auto s = makeStore();
        s->writeSetting("password", "hunter2hash");
        s->writeSetting("salt", "s4lty");
        // setPas writes proxy_pwd, the key checked in the file below.
        s->setPas("proxy-secret");
        QCOMPARE(s->readSettingStr("password"), QString("hunter2hash"));
        QCOMPARE(s->pas(), QString("proxy-secret"));
    }
    // Neither the raw text nor the parsed values may show a secret; each stored value starts with
    // "enc1:".
    const QString text = p.confText();
    for (const char *secret : {"hunter2hash", "s4lty", "proxy-secret"})
        QVERIFY2(!text.contains(secret), secret);
    QSettings raw(p.confPath(), QSettings::IniFormat);
    for (const char *key : {"password", "salt", "proxy_pwd"})
        QVERIFY(raw.value(key).toString().startsWith("enc1:"));

    // A new store reads the same secrets back, so the key that protected them is found again.
    auto s = makeStore();
    QCOMPARE(s->readSettingStr("password"), QString("hunter2hash"));
    QCOMPARE(s->readSettingStr("salt"), QString("s4lty"));
    QCOMPARE(s->pas(), QString("proxy-secret"));
    // Writes to secrets are logged with their key, but no log line carries a secret's value.
    QVERIFY(log.contains("[SettingsManager]: writeSetting \"password\""));
    for (const QString &line : log.lines())
        for (const char *secret : {"hunter2hash", "s4lty", "proxy-secret"})
            QVERIFY2(!line.contains(secret), qPrintable(line));

    // The key file is the user's alone.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(p.dataDir() + "/.settings-key").constData(), &st), 0);
    // The mode bits are compared with 0600, which is owner read and write only.
    QCOMPARE(st.st_mode & 0777, 0600u);
}

// Values an earlier version stored in clear text are read as they are and
// stored protected by the start-up pass.
void TstSettingsManager::legacyClearSecretsMigrated()
{
    Profile p;
    // Secrets in clear text, as an older file would hold them, together with an ordinary login.
    p.writeConf("[General]\npassword=oldhash\nsalt=clearsalt\nproxy_pwd=pw1\nlogin=anna\n");
    LogCapture log;
    {
        auto s = makeStore();
        QCOMPARE(s->readSettingStr("password"), QString("oldhash"));
        QCOMPARE(s->readSettingStr("salt"), QString("clearsalt"));
        QCOMPARE(s->pas(), QString("pw1"));
        // Before the file is rewritten, the clear values read as they are.
        QCOMPARE(s->login(), QString("anna"));
    }
    // After the first store, no clear secret is left in the file, while login stays as plain text.
    const QString text = p.confText();
    QVERIFY(!text.contains("oldhash"));
    QVERIFY(!text.contains("clearsalt"));
    QVERIFY(!text.contains("pw1"));
    QVERIFY(text.contains("\nlogin=anna\n"));
    auto s = makeStore();
    // The next start decrypts the migrated salt back to the old clear value.
    QCOMPARE(s->readSettingStr("salt"), QString("clearsalt"));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("clearsalt") && !line.contains("oldhash"), qPrintable(line));
}

// Without its key a protected value reads as empty, never as the cipher text.
void TstSettingsManager::unreadableProtectedSecret()
{
    Profile p;
    {
        auto s = makeStore();
        s->writeSetting("salt", "abc");
    }
    // Removing the key file makes the stored enc1: value impossible to decrypt.
    QVERIFY(QFile::remove(p.dataDir() + "/.settings-key"));
    LogCapture log;
    auto s = makeStore();
    // The salt reads as empty, not as the cipher text, and the log names the key that failed.
    QCOMPARE(s->readSettingStr("salt"), QString());
    QVERIFY(log.contains("[SettingsManager]: initialize cannot read the protected value of \"salt\""));
}

void TstSettingsManager::secretStoreRoundTrip()
{
    QTemporaryDir dir;
    platform::SecretStore store(dir.filePath("keys"));
    // ok starts false and legacy starts true, so the checks below prove that the calls set both.
    bool ok = false, legacy = true;
    // The text mixes non-ASCII, an emoji and the INI-sensitive characters ;= and a quote.
    const QString clear = QString::fromUtf8("päss wörd \xF0\x9F\x94\x91 ;=\"");
    const QString a = store.protect(clear, &ok);
    QVERIFY(ok);
    QVERIFY(platform::SecretStore::isProtected(a));
    QVERIFY(!a.contains(clear));
    QCOMPARE(store.unprotect(a, &ok, &legacy), clear);
    QVERIFY(ok);
    // Text that protect() produced is not legacy clear text.
    QVERIFY(!legacy);
    // A fresh nonce each time.
    QVERIFY(store.protect(clear) != a);
    // Another store over the same folder shares the key.
    platform::SecretStore other(dir.filePath("keys"));
    // A second store over the same folder decrypts the first one's output, so the key is kept in
    // that folder.
    QCOMPARE(other.unprotect(a, &ok), clear);
    // Empty text survives the round trip.
    QCOMPARE(store.unprotect(store.protect(QString())), QString());
    // Clear legacy text passes through.
    QCOMPARE(store.unprotect("plain", &ok, &legacy), QString("plain"));
    QVERIFY(ok && legacy);
}

void TstSettingsManager::secretStoreTamperedAndKeyFile()
{
    QTemporaryDir dir;
    platform::SecretStore store(dir.path());
    // ok starts true, so the false checked below must have been set by unprotect().
    bool ok = true;
    const QString a = store.protect("secret value", &ok);
    QVERIFY(ok);
    // mid(5) drops the five characters of "enc1:", leaving the base64 payload.
    QByteArray raw = QByteArray::fromBase64(a.mid(5).toLatin1());
    // Flipping the lowest bit of a single byte in the payload must make the value fail to decrypt.
    raw[14] = char(raw[14] ^ 1);
    const QString tampered = "enc1:" + QString::fromLatin1(raw.toBase64());
    // A tampered value gives empty text and ok false, never partly decrypted text.
    QCOMPARE(store.unprotect(tampered, &ok), QString());
    QVERIFY(!ok);
    // Text that is not valid base64 after the prefix fails the same way.
    QCOMPARE(store.unprotect("enc1:%%%", &ok), QString());
    QVERIFY(!ok);

    // Several stores creating the key at once end up with one key.
    QTemporaryDir race;
    // Six threads each make a store over the same folder, which has no key yet, and protect their
    // own index.
    std::vector<QString> outs(6);
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t i = 0; i < outs.size(); ++i) {
        threads.emplace_back(QThread::create([&, i] {
            platform::SecretStore s(race.filePath("k"));
            outs[i] = s.protect(QString::number(i));
        }));
        threads.back()->start();
    }
    for (auto &t : threads)
        QVERIFY(t->wait(10000));
    platform::SecretStore reader(race.filePath("k"));
    // One reader decrypts all six outputs, so every thread used the same key.
    for (size_t i = 0; i < outs.size(); ++i)
        QCOMPARE(reader.unprotect(outs[i], &ok), QString::number(i));
    // Hidden is included so that a dot-named key file is counted; exactly one file remains.
    QCOMPARE(QDir(race.filePath("k")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A folder that cannot be created is reported and the store goes on.
void TstSettingsManager::dirCreationFailureGoesOn()
{
    Profile p;
    // A regular file stands where the folders' parent should be, so creating a folder beneath it
    // fails.
    const QString blocker = p.dir.filePath("file");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    p.writeConf(QString("[General]\nsettings_path=%1/db\nfiles_path=%1/rec\n").arg(blocker).toUtf8());
    LogCapture log;
    auto s = makeStore();
    // The path is logged first; then each folder's failure gets its own line, and the start does
    // not stop there.
    QVERIFY(log.contains(QString("[SettingsManager]: createDirsIfNeeded filesPath:  \"%1/rec\"").arg(blocker)));
    QVERIFY(log.contains(
        QString("[SettingsManager]: createDirsIfNeeded video dir creation failed:  \"%1/rec\"").arg(blocker)));
    QVERIFY(log.contains(
        QString("[SettingsManager]: createDirsIfNeeded settings dir creation failed:  \"%1/db\"").arg(blocker)));
    // After the failures the store still takes and returns writes.
    s->writeSetting("audio_level", 5);
    QCOMPARE(s->readSettingInt("audio_level"), 5);
}

// Writers on several threads, and a write made from inside a change slot
// (which runs under the store's lock), finish without a deadlock.
void TstSettingsManager::concurrentWritersAndWriteFromSlot()
{
    Profile p;
    auto s = makeStore();
    // The counter is atomic because the direct slot runs on the writer threads.
    std::atomic<int> slotWrites{0};
    // A direct connection runs the slot on the writing thread, and it writes to the store again
    // from there.
    connect(
        s.get(), &SettingsManager::settingChanged, s.get(),
        [&](const QString &key, const QVariant &value) {
            if (key == "audio_level") {
                // The slot forwards each audio_level value to camera_fullframe.
                s->writeSetting("camera_fullframe", value);
                ++slotWrites;
            }
        },
        Qt::DirectConnection);

    constexpr int kPerThread = 40;
    // Each key is written by one thread only; my_extra is outside the known keys.
    const QStringList keys = {"audio_level", "bubble_side", "camera_corner_x", "my_extra"};
    std::vector<std::unique_ptr<QThread>> threads;
    for (const QString &key : keys) {
        // The store is captured by reference and the key by value, so each thread keeps its own
        // copy of the key.
        threads.emplace_back(QThread::create([&s, key] {
            for (int i = 1; i <= kPerThread; ++i) {
                // Writes are mixed with reads of the slot's key and of login, so readers and
                // writers contend for the store.
                s->writeSetting(key, i);
                s->readSettingInt("camera_fullframe");
                s->login();
            }
        }));
        threads.back()->start();
    }
    // The main thread writes login while the workers run.
    for (int i = 0; i < kPerThread; ++i)
        s->writeSetting("login", QString::number(i));
    for (auto &t : threads)
        QVERIFY(t->wait(30000));

    // Each of the 40 audio_level writes is announced, so the slot runs 40 times.
    QCOMPARE(slotWrites.load(), kPerThread);
    for (const QString &key : keys)
        QCOMPARE(s->readSettingInt(key), kPerThread);
    QCOMPARE(s->readSettingInt("camera_fullframe"), kPerThread);
    QSettings raw(p.confPath(), QSettings::IniFormat);
    // The file holds the last value too.
    QCOMPARE(raw.value("audio_level").toInt(), kPerThread);
}

namespace {
// These globals are atomic because the message handler may run on any thread that logs.
std::atomic<int> g_initializeLines{0};
std::atomic<SettingsManager *> g_reentrant{nullptr};

// Asks for the store from inside its own initialisation, as a component
// reached while the store starts up would.
void reentrantHandler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    // Only the exact start-up line of initialize() counts. instance() is called from inside it, on
    // the initializing thread.
    if (msg == "[SettingsManager]: initialize") {
        ++g_initializeLines;
        g_reentrant = SettingsManager::instance();
    }
}
} // namespace

// The process-wide store is created once, also when several threads ask at
// the same time; a call made during its initialisation on the same thread
// gets the object being initialised. Asked to, as the application's start
// does, it holds the writes of its first pass and those that follow until
// the start is over, and then writes the file once.
void TstSettingsManager::instanceIsOneObject()
{
    Profile p;
    FileWrites files(p.confPath());
    QVERIFY(files.isValid());
    // The hold is set before anything asks for the process-wide store, so it covers the store's
    // first pass.
    SettingsManager::holdWritesUntilStarted();
    // The previous handler is saved so it can be put back once the store exists.
    const QtMessageHandler previous = qInstallMessageHandler(reentrantHandler);
    std::vector<SettingsManager *> got(4, nullptr);
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        // Four threads ask for the store at once; each result is checked against the main
        // thread's.
        threads.emplace_back(QThread::create([&got, i] { got[i] = SettingsManager::instance(); }));
        threads.back()->start();
    }
    for (auto &t : threads)
        QVERIFY(t->wait(30000));
    SettingsManager *main = SettingsManager::instance();
    qInstallMessageHandler(previous);
    QVERIFY(main);
    for (SettingsManager *g : got)
        QCOMPARE(g, main);
    // A single start-up line means a single initialization across the five callers.
    QCOMPARE(g_initializeLines.load(), 1);
    // The call made from inside initialize() got the same object.
    QCOMPARE(g_reentrant.load(), main);
    QCOMPARE(main->readSettingInt("audio_level"), 239);

    // Under the hold, these writes and the first pass itself leave the file untouched.
    main->writeSettings({{"startstop_nativeKey", 39u}, {"startstop_nativeModifier", 8u}});
    main->writeSetting("is_first_start", false);
    QCOMPARE(files.take(), 0);
    // flushHeldWrites() puts the pass and the held writes into the file with one write.
    main->flushHeldWrites();
    QCOMPARE(files.take(), 1);
    QSettings raw(p.confPath(), QSettings::IniFormat);
    QCOMPARE(raw.value("audio_level").toInt(), 239);
    QCOMPARE(raw.value("startstop_nativeKey").toUInt(), 39u);
    QCOMPARE(raw.value("is_first_start").toBool(), false);
    // The hold is over: a write reaches the file at once.
    main->writeSetting("audio_level", 100);
    QCOMPARE(files.take(), 1);
}

int main(int argc, char **argv)
{
    // A GUI application without widgets: the primary screen gives the panel's
    // default position, and a failed folder is reported by its log line only.
    QGuiApplication app(argc, argv);
    // These names give the settings file's folder and file name, the path defaultLocation builds
    // by hand.
    QCoreApplication::setOrganizationName("Quillfen");
    QCoreApplication::setOrganizationDomain("Quillfen");
    QCoreApplication::setApplicationName("vellaro");
    // qExec runs the slots in declaration order with the command line's test options.
    TstSettingsManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsmanager.moc"
