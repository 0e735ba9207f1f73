/*
 * Orders version texts and decides which offered versions the updater hides. splitVersionParts
 * cuts a text into runs of digits, runs of letters and single separators. CompareVersions walks
 * two part lists side by side, then weighs the longer list's tail. FVIgnoredVersions combines that
 * order with one skipped version kept in the native per-user settings.
 */
#include "updater/fvignoredversions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <cctype>
#include <cstdlib>

namespace {

// Holds a single version; each new skip overwrites the last.
const char kSkippedVersionKey[] = "FVLatestSkippedVersion";

// The class of one byte in the C locale; bytes outside ASCII are letters.
int byteClass(unsigned char c)
{
    // UTF-8 lead and continuation bytes count as letters, so a non-ASCII word stays one run.
    if (c >= 0x80)
        return VersionPartLetters;
    if (std::isdigit(c))
        return VersionPartDigits;
    if (std::isspace(c) || std::ispunct(c))
        return VersionPartSeparator;
    return VersionPartLetters;
}

// atoi clamped at INT_MAX for long digit runs, as the C library reads them
// here; never overflows.
long long digitValue(const std::string &part)
{
    // Example: "123abc" gives 123, and "99999999999" stops at 2147483647.
    long long v = 0;
    for (unsigned char c : part) {
        if (!std::isdigit(c))
            break;
        v = v * 10 + (c - '0');
        if (v >= 2147483647LL)
            return 2147483647LL;
    }
    return v;
}

// The platform settings store the skipped version lives in.
QSettings skippedVersionStore()
{
    // Per-user native store, keyed by organisation domain and application name.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QCoreApplication::organizationDomain(), QCoreApplication::applicationName());
}

} // namespace

int versionPartClass(std::string part)
{
    // The split never yields an empty part, so this case only matters for direct calls.
    if (part.empty())
        return VersionPartLetters;
    // Other parts take the class of their first byte.
    if (part == ".")
        return VersionPartSeparator;
    return byteClass(static_cast<unsigned char>(part.front()));
}

std::vector<std::string> splitVersionParts(std::string version)
{
    std::vector<std::string> parts;
    if (version.empty())
        return parts;
    // Runs grow one byte at a time, but a separator never joins its neighbour. So "1..2" gives 1 .
    // . 2, and "1.2b3" gives 1 . 2 b 3.
    std::string current(1, version[0]);
    int previous = byteClass(static_cast<unsigned char>(version[0]));
    for (size_t i = 1; i < version.size(); ++i) {
        const int cls = byteClass(static_cast<unsigned char>(version[i]));
        if (cls == previous && cls != VersionPartSeparator) {
            current += version[i];
        } else {
            parts.push_back(current);
            current.assign(1, version[i]);
        }
        previous = cls;
    }
    parts.push_back(current);
    return parts;
}

int CompareVersions(std::string versionA, std::string versionB)
{
    const std::vector<std::string> a = splitVersionParts(versionA);
    const std::vector<std::string> b = splitVersionParts(versionB);
    const size_t n = std::min(a.size(), b.size());

    for (size_t i = 0; i < n; ++i) {
        const int ca = versionPartClass(a[i]);
        const int cb = versionPartClass(b[i]);
        // Digit runs compare by value, so 10 beats 9 and 007 equals 7.
        if (ca == VersionPartDigits && cb == VersionPartDigits) {
            const long long va = digitValue(a[i]);
            const long long vb = digitValue(b[i]);
            if (va > vb)
                return 1;
            if (va < vb)
                return -1;
        } else if (ca == VersionPartLetters && cb == VersionPartLetters) {
            // Letter runs compare bytewise: "beta" beats "alpha", and "B" comes before "a".
            const int c = a[i].compare(b[i]);
            if (c < 0)
                return -1;
            if (c > 0)
                return 1;
        } else if (ca == VersionPartSeparator && cb == VersionPartSeparator) {
            // every separator counts as equal
        } else {
            // letters are older than anything, a separator older than digits
            if (ca == VersionPartLetters)
                return -1;
            if (cb == VersionPartLetters)
                return 1;
            if (ca == VersionPartDigits)
                return 1;
            return -1;
        }
    }

    if (a.size() == b.size())
        return 0;

    // s is the result when the longer text wins: 1 when A is the longer one.
    const std::vector<std::string> &longer = a.size() > b.size() ? a : b;
    const int s = a.size() > b.size() ? 1 : -1;
    // Example: "1.2" against "1.2.3" skips the dot, which is not last, then 3 decides, so A is
    // older. "1.2" against "1.2.0" counts as equal. "1.2" against "1.2rc" makes the rc text older.
    for (size_t i = n; i < longer.size(); ++i) {
        const size_t rest = longer.size() - i - 1;
        switch (versionPartClass(longer[i])) {
        case VersionPartLetters:
            return -s; // a pre-release of the shorter text
        case VersionPartDigits:
            if (rest == 0 && digitValue(longer[i]) == 0) {
                qDebug() << "[FW]:" << "CompareVersions" << "have 0 as minor version, ignore it";
                return 0;
            }
            return s;
        default:
            if (rest == 0)
                return s;
            break;
        }
    }
    return 0;
}

bool FVIgnoredVersions::isIgnored(QString version)
{
    const QString running = QCoreApplication::applicationVersion();
    // The running version itself is never offered.
    if (version == running)
        return true;

    QSettings store = skippedVersionStore();
    if (store.contains(kSkippedVersionKey) && store.value(kSkippedVersionKey).toString() == version)
        return true;

    // Hides any version CompareVersions does not call newer than the running one, equal ones
    // included.
    return CompareVersions(running.toStdString(), version.toStdString()) != -1;
}

void FVIgnoredVersions::rememberSkippedVersion(QString version)
{
    // An empty text or the running version is not stored, so any earlier skip stays.
    if (version.isEmpty() || version == QCoreApplication::applicationVersion())
        return;
    QSettings store = skippedVersionStore();
    store.setValue(kSkippedVersionKey, version);
    // sync writes the value to the store right away.
    store.sync();
}
