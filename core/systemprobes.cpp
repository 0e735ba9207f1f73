/*
 * Answers small questions about the machine. It reports processor load and identity, physical
 * memory, whether 4K recording can be offered, the codec library's version, and the bounds of
 * non-background pixels in an image. Most functions are thin wrappers over platform calls. cpuLoad
 * keeps the previous processor times in two globals, so each result covers only the time since the
 * call before. check4KSupport gathers machine facts into a FourKFacts value and passes it to
 * decide4KSupport, which can be exercised on its own. The raw cpuid decoding is likewise split
 * from the reads so the rules can be checked on given register values.
 */
#include "core/systemprobes.h"

#include "core/settingsmanager.h"
#include "platform/codeclibrary.h"
#include "platform/systemstats.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <atomic>
#include <cstring>

namespace {
// Processor time at the previous cpuLoad call; both 0 until the first.
std::atomic<uint64_t> g_prevTotal{0};
std::atomic<uint64_t> g_prevIdle{0};

// Formats a number as "0x" followed by at least two lower-case hex digits, zero-padded: 6 gives
// "0x06".
QString hex2(int v)
{
    return QStringLiteral("0x%1").arg(v, 2, 16, QLatin1Char('0'));
}
} // namespace

// On the first call the previous times are both 0, so the result covers everything the counters
// have accumulated so far.
float cpuLoad()
{
    const platform::CpuTimes t = platform::cpuTimes();
    if (!t.valid)
        return -1.0f;
    const uint64_t total = t.kernel + t.user;
    const uint64_t idle = t.idle;
    const uint64_t prevTotal = g_prevTotal.load();
    const uint64_t prevIdle = g_prevIdle.load();
    float result = 1.0f;
    if (total != prevTotal) {
        // Example: total grows from 1000 to 1200 and idle from 400 to 550, so idleFraction is
        // 150/200 = 0.75 and the load is 0.25.
        const float idleFraction = float(idle - prevIdle) / float(total - prevTotal);
        result = 1.0f - idleFraction;
    }
    // The two globals are stored one after the other, not as a pair.
    g_prevTotal.store(total);
    g_prevIdle.store(idle);
    return result;
}

void memoryStatus(quint64 &total, quint64 &available)
{
    const platform::MemoryInfo m = platform::memoryInfo();
    if (!m.valid)
        return;
    total = m.totalPhys;
    available = m.availPhys;
}

// Copies each register's four bytes as they lie in memory, in the order EBX, EDX, ECX, and ends
// them with a zero byte so data() can be read as a C string.
CpuVendorText cpuVendorFromRegisters(uint32_t ebx, uint32_t edx, uint32_t ecx)
{
    CpuVendorText text{};
    std::memcpy(text.data(), &ebx, 4);
    std::memcpy(text.data() + 4, &edx, 4);
    std::memcpy(text.data() + 8, &ecx, 4);
    text[12] = '\0';
    return text;
}

int cpuDisplayFamily(uint32_t eax)
{
    // The extended family is added only when the base family is 15. Example: base 15 with extended
    // bits 2 gives 17, while base 6 stays 6.
    const int base = int((eax >> 8) & 0xf);
    return base == 15 ? base + int((eax >> 20) & 0xff) : base;
}

int cpuDisplayModel(uint32_t eax)
{
    const int base = int((eax >> 4) & 0xf);
    const int family = int((eax >> 8) & 0xf);
    // For families 6 and 15, the extended model bits supply the high nibble. Example: family 6,
    // base model 5 and extended model 3 give 5 + 48 = 53.
    return (family == 6 || family == 15) ? base + 16 * int((eax >> 16) & 0xf) : base;
}

CpuVendorText cpuVendor()
{
    const platform::CpuIdLeaf leaf = platform::cpuIdLeaf(0);
    return cpuVendorFromRegisters(leaf.ebx, leaf.edx, leaf.ecx);
}

int cpuFamily()
{
    return cpuDisplayFamily(platform::cpuIdLeaf(1).eax);
}

int cpuModel()
{
    return cpuDisplayModel(platform::cpuIdLeaf(1).eax);
}

// The first two checks return at once. The later checks all run, and each failing one overwrites
// reason, so the last failure found is the one reported.
bool decide4KSupport(const FourKFacts &f, QString &reason)
{
    const bool threadsOk = f.idealThreadCount >= 4;
    if (f.recording4kFails) {
        reason = QStringLiteral("This PC is not fast enought to record in 4K.");
        return false;
    }
    // Refused only when both dimensions are small: 2560x1080 passes because its width exceeds
    // 1920. A null QSize (-1x-1) also fails this check.
    if (f.desktop.width() <= 1920 && f.desktop.height() <= 1200) {
        reason = QStringLiteral("This Display is smaller than 4K.");
        return false;
    }
    // Stays the reason whenever nothing below replaces it, true result or not.
    reason = QStringLiteral("CPU is not fast enought to record in 4K.");
    // Fewer than four threads give false and keep the reason set just above.
    bool result = threadsOk;

    if (f.availPhys < 0x100000 || f.totalPhys < 0x200000) {
        result = false;
        reason = QStringLiteral("Not enought RAM to use 4K recording.");
    }

    bool cpuOk = true;
    // A vendor other than these two leaves cpuOk true.
    if (f.vendor == QLatin1String("GenuineIntel"))
        cpuOk = f.family == 6 && f.model >= 0x2a;
    else if (f.vendor == QLatin1String("AuthenticAMD"))
        cpuOk = f.family >= 0x15;
    if (!cpuOk) {
        result = false;
        reason = QStringLiteral("CPU is too old or unknown for 4K recording, type: ") + f.vendor
            + QStringLiteral(", family: ") + hex2(f.family) + QStringLiteral(", model: ") + hex2(f.model);
    }
    return result;
}

bool check4KSupport(QString &reason)
{
    FourKFacts f;
    f.idealThreadCount = QThread::idealThreadCount();
    f.recording4kFails = SettingsManager::instance()->readSettingBool(QStringLiteral("recording_4k_fails"));
    // Without a primary screen, desktop stays a null QSize, which the display check refuses.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        f.desktop = screen->virtualGeometry().size();
    // Memory that cannot be read counts as none: 4K is then refused.
    memoryStatus(f.totalPhys, f.availPhys);
    f.vendor = QString::fromLatin1(cpuVendor().data());
    f.family = cpuFamily();
    f.model = cpuModel();
    return decide4KSupport(f, reason);
}

QRect getBoundsWithoutColor(QImage image, QColor color)
{
    qDebug() << "[UTILS]:" << "getBoundsWithoutColor";
    // An image without pixels has nothing that differs.
    if (image.isNull())
        return QRect();
    // The minimums start past the last pixel and the maximums start at 0. If no pixel differs, min
    // stays greater than max and the result is a null QRect.
    int minX = image.width(), minY = image.height(), maxX = 0, maxY = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (QColor::fromRgba(image.pixel(x, y)) != color) {
                minX = qMin(minX, x);
                minY = qMin(minY, y);
                maxX = qMax(maxX, x);
                maxY = qMax(maxY, y);
            }
        }
    }
    if (minX <= maxX && minY <= maxY)
        return QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    return QRect();
}

bool fileExists(QString path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool checkForOpenH264Version(QString &version)
{
    return checkForOpenH264VersionIn(QCoreApplication::applicationDirPath(), version);
}

bool checkForOpenH264VersionIn(const QString &dir, QString &version)
{
    // The file name comes from the platform layer and is joined to dir with '/'.
    const QString path = dir + QLatin1Char('/') + platform::openH264LibraryName();
    qDebug() << "[AC]:" << "checkForOpenH264Version" << "Checking for OpenH264 DLL:" << path;
    if (!QFile::exists(path)) {
        qWarning() << "[AC]:" << "checkForOpenH264Version" << "libopenh264.so not found";
        return false;
    }
    // The library is opened by its absolute path.
    const platform::CodecLibraryVersion v = platform::openH264Version(QFileInfo(path).absoluteFilePath());
    switch (v.status) {
    case platform::CodecLibraryVersion::LoadFailed:
        qWarning() << "[AC]:" << "checkForOpenH264Version" << "Failed to load libopenh264.so, error code:" << v.error;
        return false;
    case platform::CodecLibraryVersion::NoVersionFunctions:
        qWarning() << "[AC]:" << "checkForOpenH264Version" << "Failed to get WELS version functions from DLL";
        return false;
    case platform::CodecLibraryVersion::Ok:
        break;
    }
    const QString text = QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision);
    if (v.extended)
        qInfo() << "[AC]:" << "checkForOpenH264Version" << "Found OpenH264 version (Extended API):" << text;
    else
        qInfo() << "[AC]:" << "checkForOpenH264Version" << "Found OpenH264 version (Basic API):" << text;
    version = text;
    return true;
}
