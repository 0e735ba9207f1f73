/*
 * Reads processor times and memory figures from text files under a replaceable /proc root, and
 * reads cpuid leaves on x86 targets. The root is shared state guarded by g_rootMutex, and each
 * read builds its path through procRoot(), so a setProcRoot() redirects every later read. Each
 * reader returns its struct with valid false and zero values when the file is missing or a needed
 * field does not parse.
 */
#include "systemstats.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

namespace {

QMutex g_rootMutex;
// Default root until setProcRoot() replaces it.
QString g_root = QStringLiteral("/proc");

QByteArray readProcFile(const char *name)
{
    // procRoot() copies the root under the lock, so the path is built from a stable value.
    QFile f(procRoot() + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // /proc files report size 0: read until the end.
    return f.readAll();
}

} // namespace

void setProcRoot(const QString &root)
{
    QMutexLocker lock(&g_rootMutex);
    g_root = root;
}

QString procRoot()
{
    QMutexLocker lock(&g_rootMutex);
    return g_root;
}

CpuTimes cpuTimes()
{
    CpuTimes t;
    const QByteArray stat = readProcFile("stat");
    for (const QByteArray &line : stat.split('\n')) {
        // simplified() collapses runs of spaces, so "cpu  10 2 ..." splits into "cpu" and the
        // numbers; per-core lines such as "cpu0" fail the comparison.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.isEmpty() || f[0] != "cpu")
            continue;
        // cpu user nice system idle iowait irq softirq steal [guest guest_nice]
        if (f.size() < 9)
            return t;
        uint64_t v[8];
        for (int i = 0; i < 8; ++i) {
            bool ok = false;
            v[i] = f[i + 1].toULongLong(&ok);
            if (!ok)
                return t;
        }
        // Example: "cpu 10 2 5 80 3 1 1 0" gives idle 80+3 = 83, kernel 5+1+1+0+83 = 90 and user
        // 10+2 = 12.
        t.idle = v[3] + v[4];
        t.kernel = v[2] + v[5] + v[6] + v[7] + t.idle;
        t.user = v[0] + v[1];
        t.valid = true;
        return t;
    }
    return t;
}

MemoryInfo memoryInfo()
{
    MemoryInfo m;
    bool haveTotal = false, haveAvail = false;
    const QByteArray info = readProcFile("meminfo");
    for (const QByteArray &line : info.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 2)
            continue;
        bool ok = false;
        // The second field is the value in kB; a line whose second field is not a number is
        // skipped.
        const uint64_t kib = f[1].toULongLong(&ok);
        if (!ok)
            continue;
        if (f[0] == "MemTotal:") {
            m.totalPhys = kib * 1024;
            haveTotal = true;
        } else if (f[0] == "MemAvailable:") {
            m.availPhys = kib * 1024;
            haveAvail = true;
        }
    }
    // Both lines must be present; with either one missing, both sizes are zeroed.
    m.valid = haveTotal && haveAvail;
    if (!m.valid)
        m.totalPhys = m.availPhys = 0;
    return m;
}

CpuIdLeaf cpuIdLeaf(uint32_t leaf)
{
    CpuIdLeaf r;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns false for a leaf above the highest one the processor reports, which
    // leaves the result invalid.
    if (__get_cpuid(leaf, &a, &b, &c, &d)) {
        r.eax = a;
        r.ebx = b;
        r.ecx = c;
        r.edx = d;
        r.valid = true;
    }
#else
    Q_UNUSED(leaf);
#endif
    return r;
}

} // namespace platform
