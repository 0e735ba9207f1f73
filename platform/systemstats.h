#pragma once
#include <cstdint>
#include <QString>

// Processor and memory state: /proc and the cpuid instruction.
namespace platform {

struct CpuTimes {
    uint64_t idle = 0;
    uint64_t kernel = 0; // includes idle, as the processor-load formula expects
    uint64_t user = 0;
    bool valid = false;
};
CpuTimes cpuTimes();

struct MemoryInfo {
    uint64_t totalPhys = 0;
    uint64_t availPhys = 0;
    uint32_t memoryLoad = 0; // percent in use
    bool valid = false;
};
MemoryInfo memoryInfo();

struct CpuId {
    QString vendor;
    int family = 0;
    int model = 0;
};
CpuId cpuId();

} // namespace platform
