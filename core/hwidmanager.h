#pragma once
#include <QMutex>
#include <QString>

// Holder of the machine id: a braced UUID kept in the settings key "hwid",
// read and checked once per process and cached.
class HwidManager
{
public:
    // The process-wide holder, created on first use; lives until the end.
    static HwidManager *instance();

    HwidManager() = default;
    HwidManager(const HwidManager &) = delete;
    HwidManager &operator=(const HwidManager &) = delete;

    // The machine id; a missing or malformed stored id is replaced by a new
    // one, which is stored. Callable from any thread.
    QString hwid();

    // The stored form check: "{" first, hyphens at 9, 14, 19, 24, "}" at 37.
    static bool isValidHwid(const QString &id);

private:
    QString m_hwid; // guarded by mutex
    QMutex mutex;
};
