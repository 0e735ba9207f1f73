/*
 * Keeps the call log in two parallel lists: record appends the name and its trimmed arguments at
 * the same index, which argsAt and lastArgs rely on, and clearCalls empties both together.
 */
#include "tests/qml/harness/fakeobject.h"

QVariantList FakeObject::argsAt(int index) const
{
    return index >= 0 && index < m_args.size() ? m_args.at(index) : QVariantList();
}

QVariantList FakeObject::lastArgs(const QString &name) const
{
    const qsizetype i = m_calls.lastIndexOf(name);
    return i < 0 ? QVariantList() : m_args.at(i);
}

int FakeObject::callCount(const QString &name) const
{
    return static_cast<int>(m_calls.count(name));
}

void FakeObject::clearCalls()
{
    m_calls.clear();
    m_args.clear();
    emit callsChanged();
}

void FakeObject::setReturn(const QString &name, const QVariant &value)
{
    m_returns.insert(name, value);
}

QVariant FakeObject::record(const QString &name, QVariantList args, const QVariant &fallback)
{
    // Only trailing invalid values are trimmed, so {a, b, invalid, invalid} is logged as {a, b},
    // while an invalid argument before a valid one stays.
    while (!args.isEmpty() && !args.last().isValid())
        args.removeLast();
    m_calls.append(name);
    m_args.append(args);
    emit callsChanged();
    emit called(name, args);
    return m_returns.contains(name) ? m_returns.value(name) : fallback;
}
