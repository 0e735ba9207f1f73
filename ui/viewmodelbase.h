#pragma once
#include <QObject>

namespace ViewModel {

// Common base of the QML view models; it carries no state of its own.
class Base : public QObject
{
    Q_OBJECT
public:
    explicit Base(QObject *parent = nullptr) : QObject(parent) {}

protected:
    // Stores value in field; true when that changed it (the setter then
    // announces the new value).
    template<typename T>
    static bool assign(T &field, const T &value)
    {
        if (field == value)
            return false;
        field = value;
        return true;
    }
};

} // namespace ViewModel
