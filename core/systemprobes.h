#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>

// Small questions the program asks the machine: processor load and identity,
// memory, 4K capability, the codec library's version, crop bounds.

// Busy fraction of all processors since the previous call (0 to 1); 1.0 when
// no time has passed, -1.0 when the times cannot be read. GUI thread only.
float cpuLoad();

// Total and available physical memory in bytes; both keep the caller's
// values when the system cannot tell.
void memoryStatus(quint64 &total, quint64 &available);

// The 12 characters of identification leaf 0 (EBX, EDX, ECX) and a zero byte.
using CpuVendorText = std::array<char, 13>;
CpuVendorText cpuVendor();
int cpuFamily(); // display family
int cpuModel();  // display model

// The decoding rules behind the three above, on raw register values.
CpuVendorText cpuVendorFromRegisters(uint32_t ebx, uint32_t edx, uint32_t ecx);
int cpuDisplayFamily(uint32_t leaf1Eax);
int cpuDisplayModel(uint32_t leaf1Eax);

// True when 4K recording may be offered; reason receives a user-visible text
// (also when the result is true).
bool check4KSupport(QString &reason);

// What check4KSupport looks at, and its decision on them.
struct FourKFacts
{
    int idealThreadCount = 0;
    bool recording4kFails = false;
    QSize desktop;         // the primary screen's virtual desktop
    quint64 totalPhys = 0; // bytes
    quint64 availPhys = 0; // bytes
    QString vendor;
    int family = 0;
    int model = 0;
};
bool decide4KSupport(const FourKFacts &facts, QString &reason);

// The smallest rectangle holding every pixel that differs from color (all
// four channels compared); a null QRect when none differs.
QRect getBoundsWithoutColor(QImage image, QColor color);

// True for an existing regular file (a directory gives false).
bool fileExists(QString path);

// The version of the codec library beside the executable, as "major.minor.
// revision"; version is written only when the result is true.
bool checkForOpenH264Version(QString &version);
// The same for the library in another folder.
bool checkForOpenH264VersionIn(const QString &dir, QString &version);
