#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Base of the context-object fakes the QML tests run against: every
// invokable appends its name to `calls` (and its arguments to the matching
// entry of the call log) and answers the value set with setReturn, or a
// fixed default.
class FakeObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    explicit FakeObject(QObject *parent = nullptr) : QObject(parent) {}

    QStringList calls() const { return m_calls; }

    // Arguments of the call at `index` in `calls`.
    Q_INVOKABLE QVariantList argsAt(int index) const;
    // Arguments of the last call of `name`; empty when there was none.
    Q_INVOKABLE QVariantList lastArgs(const QString &name) const;
    Q_INVOKABLE int callCount(const QString &name) const;
    Q_INVOKABLE void clearCalls();
    Q_INVOKABLE void setReturn(const QString &name, const QVariant &value);
    Q_INVOKABLE void clearReturns() { m_returns.clear(); }
    // A picture passed as an argument (a QImage), as far as a test reads it.
    Q_INVOKABLE QSize imageSize(const QVariant &image) const { return image.value<QImage>().size(); }
    Q_INVOKABLE QColor imagePixel(const QVariant &image, int x, int y) const
    {
        return image.value<QImage>().pixelColor(x, y);
    }

signals:
    void callsChanged();
    void called(const QString &name, const QVariantList &args);

protected:
    // Logs the call; trailing arguments left at their defaults (invalid) are
    // dropped, so a call with two arguments records two.
    QVariant record(const QString &name, QVariantList args, const QVariant &fallback = QVariant());

private:
    QStringList m_calls;
    QList<QVariantList> m_args;
    QVariantMap m_returns;
};
