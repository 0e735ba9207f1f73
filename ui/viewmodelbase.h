#pragma once
#include <QObject>

namespace ViewModel {

// Common base of the QML view models; it carries no state of its own.
class Base : public QObject
{
    Q_OBJECT
public:
    explicit Base(QObject *parent = nullptr) : QObject(parent) {}
};

} // namespace ViewModel
