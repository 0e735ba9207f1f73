#pragma once
#include <QString>
#include <QVariant>

// Write access to the settings store: every write is stored at once.
class ISettingsWriter
{
public:
    virtual ~ISettingsWriter() = default;
    virtual void writeSetting(QString setting, QVariant value) = 0;
};
