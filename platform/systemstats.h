#pragma once
#include <array>
#include <cstdint>
#include <QString>

// Processor and memory state: /proc and the cpuid instruction.
namespace platform {

// The folder read as /proc; tests point it at fixture files.
void setProcRoot(const QString &root);
QString procRoot();

// From the first "cpu" line of stat, in clock ticks (only ratios matter).
struct CpuTimes {
    uint64_t idle = 0;   // idle + iowait
    uint64_t kernel = 0; // system + irq + softirq + steal, plus idle
    uint64_t user = 0;   // user + nice
    bool valid = false;
};
CpuTimes cpuTimes();

// From meminfo: MemTotal and MemAvailable, in bytes.
struct MemoryInfo {
    uint64_t totalPhys = 0;
    uint64_t availPhys = 0;
    bool valid = false;
};
MemoryInfo memoryInfo();

// One leaf of the processor identification instruction.
struct CpuIdLeaf {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    bool valid = false;
};
CpuIdLeaf cpuIdLeaf(uint32_t leaf);

} // namespace platform
