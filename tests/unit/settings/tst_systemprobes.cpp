// The system probes: processor load and memory over fixture files and the
// real /proc, processor identification, the 4K decision, crop bounds, file
// checks and the codec library's version.
#include "core/settingsmanager.h"
#include "core/systemprobes.h"
#include "platform/systemstats.h"
#include "tests/fixtures/logcapture.h"
#include "testprofile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/sysinfo.h>

namespace {
// Opening with Truncate replaces the whole fixture on each rewrite, so a shorter stat file leaves
// no old tail behind. A failed QVERIFY here returns only from this helper, and the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QString cpuinfoField(const QByteArray &cpuinfo, const QByteArray &name)
{
    // Takes the first line whose text before the first colon, trimmed, equals the name exactly.
    // Searching for "model" therefore skips "model name". A colon at position 0 is ignored, and an
    // empty string comes back when no line matches.
    for (const QByteArray &line : cpuinfo.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == name)
            return QString::fromLatin1(line.mid(colon + 1).trimmed());
    }
    return {};
}
} // namespace

// QtTest runs the private slots in declaration order, and cpuLoadOverFixtures depends on being
// first so that its first sample has no history to compare against.
class TstSystemProbes : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void cpuLoadOverFixtures();
    void cpuLoadOnThisMachine();
    void memoryStatusOverFixtures();
    void memoryStatusOnThisMachine();
    void cpuIdDecoding_data();
    void cpuIdDecoding();
    void cpuIdOnThisMachine();
    void fourKDecision_data();
    void fourKDecision();
    void fourKOnThisMachine();
    void boundsWithoutColor_data();
    void boundsWithoutColor();
    void fileExistsTable();
    void openH264Version_data();
    void openH264Version();
    void openH264BesideTheExecutable();
};

void TstSystemProbes::cleanup()
{
    // Runs after every test function, so a fixture directory set by one test never feeds the next.
    // The OnThisMachine tests then read the real /proc.
    platform::setProcRoot("/proc");
}

// Runs first in this process, so the first call measures from boot.
void TstSystemProbes::cpuLoadOverFixtures()
{
    QTemporaryDir dir;
    // From here cpuLoad reads the stat file in this temporary directory instead of /proc/stat.
    platform::setProcRoot(dir.path());
    const QString stat = dir.filePath("stat");
    // user nice system idle iowait irq softirq steal guest guest_nice
    writeFile(stat, "cpu  60 40 100 700 100 0 0 0 5 5\ncpu0 60 40 100 700 100 0 0 0 5 5\nintr 1 2\n");
    // The guest fields are left out of the total: 60+40+100+700+100+0+0+0 is 1000. Idle plus
    // iowait, 700+100, is 800, so the load is 1 - 800/1000 = 0.2. QCOMPARE on floats compares
    // fuzzily.
    QCOMPARE(cpuLoad(), 0.2f); // idle 800 of 1000
    writeFile(stat, "cpu  160 40 250 1200 200 50 50 50 0 0\n");
    // Deltas from the stored sample: the total goes from 1000 to 2000 and idle from 800 to 1400,
    // so 1 - 600/1000 = 0.4.
    QCOMPARE(cpuLoad(), 0.4f); // idle 600 of 1000
    QCOMPARE(cpuLoad(), 1.0f); // no time passed counts as fully busy

    // A missing file, a non-numeric field and a file with no cpu line each give -1.
    QFile::remove(stat);
    QCOMPARE(cpuLoad(), -1.0f);
    writeFile(stat, "cpu  160 40 250 x 200\n");
    QCOMPARE(cpuLoad(), -1.0f);
    writeFile(stat, "intr 1 2\n");
    QCOMPARE(cpuLoad(), -1.0f);
    // Failures left the history alone: measured from the second sample.
    writeFile(stat, "cpu  260 40 250 2100 200 50 50 50 0 0\n");
    // Against the stored 2000/1400 the new sample is 3000/2300, so 1 - 900/1000 = 0.1.
    QCOMPARE(cpuLoad(), 0.1f); // idle 900 of 1000
}

void TstSystemProbes::cpuLoadOnThisMachine()
{
    // The history may still hold the fixture sample, so this first call only primes it. The second
    // call then measures a real interval, and its value can only be range-checked.
    cpuLoad();
    const float load = cpuLoad();
    QVERIFY2(load >= 0.0f && load <= 1.0f, qPrintable(QString::number(load)));
}

void TstSystemProbes::memoryStatusOverFixtures()
{
    QTemporaryDir dir;
    platform::setProcRoot(dir.path());
    // memoryStatus reports bytes, so each kB figure below is multiplied by 1024.
    writeFile(dir.filePath("meminfo"),
              "MemTotal:       16318532 kB\nMemFree:         1000000 kB\nMemAvailable:    8159266 kB\n");
    // Sentinel values show whether memoryStatus writes its outputs when it fails.
    quint64 total = 1, available = 2;
    memoryStatus(total, available);
    QCOMPARE(total, quint64(16318532) * 1024);
    QCOMPARE(available, quint64(8159266) * 1024);

    // Without a MemAvailable line neither output is written, even though MemTotal is present.
    writeFile(dir.filePath("meminfo"), "MemTotal:       16318532 kB\nMemFree:         1000000 kB\n");
    total = 1, available = 2;
    memoryStatus(total, available);
    QCOMPARE(total, quint64(1));
    QCOMPARE(available, quint64(2));

    // A missing meminfo file also leaves both outputs untouched.
    QFile::remove(dir.filePath("meminfo"));
    memoryStatus(total, available);
    QCOMPARE(total, quint64(1));
    QCOMPARE(available, quint64(2));
}

void TstSystemProbes::memoryStatusOnThisMachine()
{
    struct sysinfo si {};
    QCOMPARE(sysinfo(&si), 0);
    quint64 total = 0, available = 0;
    memoryStatus(total, available);
    // sysinfo counts totalram in units of mem_unit bytes. Available memory changes between calls,
    // so it is only bounded.
    QCOMPARE(total, quint64(si.totalram) * si.mem_unit);
    QVERIFY(available > 0 && available <= total);
}

void TstSystemProbes::cpuIdDecoding_data()
{
    QTest::addColumn<uint>("eax");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("model");
    // CPUID leaf 1 layout: bits 4-7 hold the model, 8-11 the family, 16-19 the extended model and
    // 20-27 the extended family. For 0x000506E3 the family is 6 and the model 0xE, and the
    // extended model 5 is prepended: 0x5E.
    QTest::newRow("Intel family 6, extended model added") << 0x000506E3u << 6 << 0x5e;
    QTest::newRow("Intel 6/0x2a") << 0x000206A7u << 6 << 42;
    // For 0x00800F11 the family is 0xF, so the extended family 8 is added: 0x17. The model 1 with
    // extended model 0 stays 1.
    QTest::newRow("base family 15 adds both") << 0x00800F11u << 0x17 << 0x01;
    QTest::newRow("AMD family 0x10") << 0x00100F42u << 0x10 << 0x04;
    QTest::newRow("AMD family 0x15 with extended model") << 0x00600F12u << 0x15 << 0x01;
    // For 0x00A50F00 the family is 0xF + 0xA = 0x19, and the model is 0 with the extended model 5
    // prepended: 0x50.
    QTest::newRow("family 15 model with extension") << 0x00A50F00u << 0x19 << 0x50;
    // Only families 6 and 15 take the extended model; family 5 keeps model 4 here.
    QTest::newRow("family 5 ignores extended model") << 0x00010543u << 5 << 4;
    // The extended family is added only for base family 15, so 0xFF is ignored and the family
    // stays 6.
    QTest::newRow("family 6 ignores extended family") << 0x0FF00600u << 6 << 0;
}

void TstSystemProbes::cpuIdDecoding()
{
    QFETCH(uint, eax);
    QFETCH(int, family);
    QFETCH(int, model);
    QCOMPARE(cpuDisplayFamily(eax), family);
    QCOMPARE(cpuDisplayModel(eax), model);
}

void TstSystemProbes::cpuIdOnThisMachine()
{
    // "Genu" "ineI" "ntel" as the three registers hold them.
    const CpuVendorText intel = cpuVendorFromRegisters(0x756e6547, 0x49656e69, 0x6c65746e);
    QCOMPARE(QByteArray(intel.data()), QByteArray("GenuineIntel"));
    // The vendor text holds twelve characters and a terminating zero at index 12.
    QCOMPARE(intel[12], '\0');
#if defined(__x86_64__) || defined(__i386__)
    QFile f("/proc/cpuinfo");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray info = f.readAll();
    // The kernel's cpuinfo prints family and model in decimal, hence QString::number on the
    // probe's values.
    QCOMPARE(QString::fromLatin1(cpuVendor().data()), cpuinfoField(info, "vendor_id"));
    QCOMPARE(QString::number(cpuFamily()), cpuinfoField(info, "cpu family"));
    QCOMPARE(QString::number(cpuModel()), cpuinfoField(info, "model"));
#else
    QSKIP("x86 only");
#endif
}

void TstSystemProbes::fourKDecision_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<int>("threads");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("avail");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("reason");

    const QSize big(3840, 2160);
    const quint64 gib = quint64(1) << 30;
    // The expected messages are compared exactly as decide4KSupport writes them.
    const QString slowPc = "This PC is not fast enought to record in 4K.";
    const QString small = "This Display is smaller than 4K.";
    const QString cpu = "CPU is not fast enought to record in 4K.";
    const QString ram = "Not enought RAM to use 4K recording.";
    const QString old = "CPU is too old or unknown for 4K recording, type: ";

    // A passing decision still writes a reason, the thread-check message.
    QTest::newRow("everything passes, reason still set")
        << false << big << 8 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 0x55 << true << cpu;
    // A recorded earlier failure decides alone; the other facts are fine here.
    QTest::newRow("failed before overrides all")
        << true << big << 8 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 0x55 << false << slowPc;
    QTest::newRow("failed before, small display") << true << QSize(800, 600) << 1 << quint64(0) << quint64(0)
                                                  << "GenuineIntel" << 6 << 1 << false << slowPc;
    // These four rows pin the display edge: 1920x1200 and 1920x1080 fail, while one more pixel in
    // height or in width passes.
    QTest::newRow("1920x1200 too small")
        << false << QSize(1920, 1200) << 8 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 0x55 << false << small;
    QTest::newRow("1920x1080 too small")
        << false << QSize(1920, 1080) << 8 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 0x55 << false << small;
    QTest::newRow("1920x1201 passes")
        << false << QSize(1920, 1201) << 8 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 0x55 << true << cpu;
    QTest::newRow("1921x1080 passes")
        << false << QSize(1921, 1080) << 8 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 0x55 << true << cpu;
    // Two threads fail and four pass, both with the thread-check message.
    QTest::newRow("2 threads") << false << big << 2 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 0x55 << false
                               << cpu;
    QTest::newRow("4 threads") << false << big << 4 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 0x55 << true
                               << cpu;
    // The memory limits are 0x100000 available (1 MiB) and 0x200000 total (2 MiB). One byte under
    // either fails, and exactly at the limits passes.
    QTest::newRow("available below 1 MiB")
        << false << big << 8 << 8 * gib << quint64(0xfffff) << "GenuineIntel" << 6 << 0x55 << false << ram;
    QTest::newRow("total below 2 MiB")
        << false << big << 8 << quint64(0x1fffff) << quint64(0x100000) << "GenuineIntel" << 6 << 0x55 << false << ram;
    QTest::newRow("memory at the limits")
        << false << big << 8 << quint64(0x200000) << quint64(0x100000) << "GenuineIntel" << 6 << 0x55 << true << cpu;
    // Unreadable memory reported as zeros fails the memory check.
    QTest::newRow("unreadable memory") << false << big << 8 << quint64(0) << quint64(0) << "GenuineIntel" << 6
                                       << 0x55 << false << ram;
    // Failing both threads and memory yields the memory message, so the later failing check's
    // reason replaces the earlier one.
    QTest::newRow("2 threads and no memory")
        << false << big << 2 << quint64(0) << quint64(0) << "GenuineIntel" << 6 << 0x55 << false << ram;
    QTest::newRow("Intel 6/42 passes")
        << false << big << 8 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 42 << true << cpu;
    // The reason prints family and model as two-digit lowercase hex, so model 41 appears as 0x29.
    // Model 42 is the lowest one accepted for family 6.
    QTest::newRow("Intel 6/41 fails") << false << big << 8 << 8 * gib << 4 * gib << "GenuineIntel" << 6 << 41
                                      << false << old + "GenuineIntel, family: 0x06, model: 0x29";
    // Family 15 is rejected for this vendor whatever the model.
    QTest::newRow("Intel family 15 fails") << false << big << 8 << 8 * gib << 4 * gib << "GenuineIntel" << 15 << 6
                                           << false << old + "GenuineIntel, family: 0x0f, model: 0x06";
    // For the second vendor the family decides: 0x15 passes and 0x10 fails.
    QTest::newRow("AMD 0x15 passes") << false << big << 8 << 8 * gib << 4 * gib << "AuthenticAMD" << 0x15 << 2
                                     << true << cpu;
    QTest::newRow("AMD 0x10 fails") << false << big << 8 << 8 * gib << 4 * gib << "AuthenticAMD" << 0x10 << 4
                                    << false << old + "AuthenticAMD, family: 0x10, model: 0x04";
    // With zero memory and an old CPU the CPU message wins, so the CPU age check runs after the
    // memory check.
    QTest::newRow("old CPU overrides the RAM reason") << false << big << 8 << quint64(0) << quint64(0)
                                                      << "AuthenticAMD" << 0x10 << 0x1a << false
                                                      << old + "AuthenticAMD, family: 0x10, model: 0x1a";
    // A vendor text matching neither checked vendor passes the age check whatever its family and
    // model.
    QTest::newRow("other vendor passes")
        << false << big << 8 << 8 * gib << 4 * gib << "HygonGenuine" << 1 << 0 << true << cpu;
    QTest::newRow("unknown vendor text passes")
        << false << big << 8 << 8 * gib << 4 * gib << "" << 0 << 0 << true << cpu;
}

void TstSystemProbes::fourKDecision()
{
    FourKFacts f;
    QFETCH(bool, fails);
    QFETCH(QSize, desktop);
    QFETCH(int, threads);
    QFETCH(quint64, total);
    QFETCH(quint64, avail);
    QFETCH(QString, vendor);
    QFETCH(int, family);
    QFETCH(int, model);
    QFETCH(bool, result);
    QFETCH(QString, reason);
    f.recording4kFails = fails;
    f.desktop = desktop;
    f.idealThreadCount = threads;
    f.totalPhys = total;
    f.availPhys = avail;
    f.vendor = vendor;
    f.family = family;
    f.model = model;
    // The sentinel proves that every row overwrites the reason, whether it passes or fails.
    QString got = "untouched";
    QCOMPARE(decide4KSupport(f, got), result);
    QCOMPARE(got, reason);
}

// Through the real settings store and the test world's 1920x1080 screen.
void TstSystemProbes::fourKOnThisMachine()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || screen->virtualGeometry().size() != QSize(1920, 1080))
        QSKIP("needs the test world's 1920x1080 screen");
    TestProfile profile;
    QString reason;
    // With the stored flag unset, the small screen decides.
    QVERIFY(!check4KSupport(reason));
    QCOMPARE(reason, QString("This Display is smaller than 4K."));
    // Once stored, recording_4k_fails overrides everything, as in the table's "failed before"
    // rows.
    SettingsManager::instance()->writeSetting("recording_4k_fails", true);
    QVERIFY(!check4KSupport(reason));
    QCOMPARE(reason, QString("This PC is not fast enought to record in 4K."));
}

void TstSystemProbes::boundsWithoutColor_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QRect>("bounds");

    QImage clear(20, 16, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // The result is the bounding box of the pixels whose value differs from the color, alpha
    // included. When none differ it is a null QRect.
    QTest::newRow("nothing differs") << clear << QColor(Qt::transparent) << QRect();

    QImage one = clear;
    one.setPixel(5, 7, qRgba(255, 0, 0, 255));
    QTest::newRow("one pixel") << one << QColor(Qt::transparent) << QRect(5, 7, 1, 1);

    QImage two = clear;
    two.setPixel(2, 3, qRgba(0, 0, 255, 255));
    two.setPixel(10, 1, qRgba(0, 255, 0, 128));
    // The pixels at (2,3) and (10,1) give min x 2, min y 1, max x 10 and max y 3. The QPoint
    // corners are inclusive, so the rect is 9 by 3.
    QTest::newRow("two pixels") << two << QColor(Qt::transparent) << QRect(QPoint(2, 1), QPoint(10, 3));

    QImage corners = clear;
    corners.setPixel(0, 0, qRgba(1, 1, 1, 255));
    corners.setPixel(19, 15, qRgba(1, 1, 1, 255));
    QTest::newRow("corners") << corners << QColor(Qt::transparent) << QRect(0, 0, 20, 16);

    QImage alphaOnly = clear;
    alphaOnly.setPixel(4, 4, qRgba(0, 0, 0, 1));
    // An alpha of 1 against a fully transparent background is enough to count as a difference.
    QTest::newRow("alpha differs") << alphaOnly << QColor(Qt::transparent) << QRect(4, 4, 1, 1);

    QImage white(8, 8, QImage::Format_RGB32);
    white.fill(Qt::white);
    QTest::newRow("opaque background") << white << QColor(Qt::white) << QRect();
    QImage dot = white;
    dot.setPixel(7, 0, qRgb(254, 255, 255));
    // One channel off by one counts as a difference.
    QTest::newRow("opaque background, one off") << dot << QColor(Qt::white) << QRect(7, 0, 1, 1);

    QTest::newRow("empty image") << QImage() << QColor(Qt::transparent) << QRect();
}

void TstSystemProbes::boundsWithoutColor()
{
    QFETCH(QImage, image);
    QFETCH(QColor, color);
    QFETCH(QRect, bounds);
    LogCapture log;
    const QRect r = getBoundsWithoutColor(image, color);
    QCOMPARE(r, bounds);
    QCOMPARE(r.isNull(), bounds.isNull());
    // Each call writes exactly one log line, including for an empty image.
    QCOMPARE(log.lines(), QStringList("[UTILS]: getBoundsWithoutColor"));
}

void TstSystemProbes::fileExistsTable()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.mp4");
    writeFile(file, "x");
    // A symlink to a regular file counts as existing.
    QVERIFY(QFile::link(file, dir.filePath("link.mp4")));
    // The link target "gone" is never created, so this link dangles.
    QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));
    QVERIFY(fileExists(file));
    QVERIFY(fileExists(dir.filePath("link.mp4")));
    // Directories, missing paths, dangling links and the empty path are all reported as absent.
    QVERIFY(!fileExists(dir.path()));
    QVERIFY(!fileExists(dir.filePath("missing")));
    QVERIFY(!fileExists(dir.filePath("dangling")));
    QVERIFY(!fileExists(QString()));
}

void TstSystemProbes::openH264Version_data()
{
    QTest::addColumn<QString>("library"); // linked as libopenh264.so; "" none, "junk" a non-library
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("lastLine");

    const QString tag = "[AC]: checkForOpenH264Version ";
    QTest::newRow("Debian's library") << "/usr/lib/x86_64-linux-gnu/libopenh264.so.7" << true << "2.3.1"
                                      << tag + "Found OpenH264 version (Extended API): \"2.3.1\"";
    // When a library has both version functions, the extended API is the one reported.
    QTest::newRow("extended wins") << FAKE_OPENH264_BOTH << true << "7.8.9"
                                   << tag + "Found OpenH264 version (Extended API): \"7.8.9\"";
    QTest::newRow("basic only") << FAKE_OPENH264_BASIC << true << "1.2.3"
                                << tag + "Found OpenH264 version (Basic API): \"1.2.3\"";
    QTest::newRow("no version functions") << FAKE_OPENH264_NONE << false << ""
                                          << tag + "Failed to get WELS version functions from DLL";
    // Only the prefix of this line is fixed, because the loader's error text follows it.
    QTest::newRow("not a library") << "junk" << false << "" << tag + "Failed to load libopenh264.so, error code: \"";
    // An empty name creates no file, so the directory holds no libopenh264.so.
    QTest::newRow("missing") << "" << false << "" << tag + "libopenh264.so not found";
}

void TstSystemProbes::openH264Version()
{
    QFETCH(QString, library);
    QFETCH(bool, found);
    QFETCH(QString, version);
    QFETCH(QString, lastLine);
    // Absolute paths name a system library, so the row is skipped where it is absent.
    if (library.startsWith('/') && !QFile::exists(library))
        QSKIP("library not installed");
    QTemporaryDir dir;
    // Every case uses this one fixed file name in a fresh directory, since the probe looks for
    // that name in the directory it is given.
    const QString path = dir.filePath("libopenh264.so");
    if (library == "junk")
        writeFile(path, "not an ELF file");
    else if (!library.isEmpty())
        QVERIFY(QFile::link(library, path));

    LogCapture log;
    QString got = "untouched";
    QCOMPARE(checkForOpenH264VersionIn(dir.path(), got), found);
    // On failure the version output is left as it was.
    QCOMPARE(got, found ? version : QString("untouched"));
    const QStringList lines = log.linesStartingWith("[AC]:");
    // Exactly two lines are expected: the checking line, then one line naming the outcome.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString("[AC]: checkForOpenH264Version Checking for OpenH264 DLL: \"%1\"").arg(path));
    if (library == "junk")
        QVERIFY2(lines[1].startsWith(lastLine), qPrintable(lines[1]));
    else
        QCOMPARE(lines[1], lastLine);
}

// The build links the codec library beside the executable.
void TstSystemProbes::openH264BesideTheExecutable()
{
    // The expected version is the one the system-library row reads, so the test needs that library
    // to be installed.
    if (!QFile::exists("/usr/lib/x86_64-linux-gnu/libopenh264.so.7"))
        QSKIP("library not installed");
    QString version;
    QVERIFY(checkForOpenH264VersionIn(VELLARO_BINARY_DIR "/bin", version));
    QCOMPARE(version, QString("2.3.1"));
}

int main(int argc, char **argv)
{
    // QGuiApplication is needed for primaryScreen in fourKOnThisMachine.
    QGuiApplication app(argc, argv);
    // These names are in place before qExec runs any test that touches the settings store.
    QCoreApplication::setOrganizationName("Quillfen");
    QCoreApplication::setApplicationName("vellaro");
    TstSystemProbes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systemprobes.moc"
