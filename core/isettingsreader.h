/*
 * Declares read access to the settings store as an abstract interface: one pure virtual getter per
 * value type, each keyed by setting name, with a virtual destructor for deleting through the base.
 */
#pragma once
#include <QPoint>
#include <QString>
#include <QVariant>

// Typed read access to the settings store.
class ISettingsReader
{
public:
    virtual ~ISettingsReader() = default;
    virtual bool readSettingBool(QString setting) = 0;
    virtual QString readSettingStr(QString setting) = 0;
    virtual int readSettingInt(QString setting) = 0;
    virtual double readSettingDouble(QString setting) = 0;
    virtual QVariant readSetting(QString setting) = 0;
    virtual QPoint readSettingPoint(QString setting) = 0;
};
