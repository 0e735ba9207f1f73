#pragma once
#include "core/isettingsreader.h"
#include "core/isettingswriter.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

// An in-memory settings store that records every write.
class FakeSettings : public ISettingsReader, public ISettingsWriter
{
public:
    bool readSettingBool(QString setting) override { return values.value(setting).toBool(); }
    QString readSettingStr(QString setting) override { return values.value(setting).toString(); }
    int readSettingInt(QString setting) override { return values.value(setting).toInt(); }
    double readSettingDouble(QString setting) override { return values.value(setting).toDouble(); }
    QVariant readSetting(QString setting) override { return values.value(setting); }
    QPoint readSettingPoint(QString setting) override { return values.value(setting).toPoint(); }
    void writeSetting(QString setting, QVariant value) override
    {
        writes << setting;
        values.insert(setting, value);
    }

    QHash<QString, QVariant> values;
    QStringList writes;
};

// The application's identity as start-up sets it; the update check needs
// all four, and the store of ignored versions is found by them.
inline void setUpdaterTestIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("Quillfen"));
    QCoreApplication::setApplicationName(QStringLiteral("vellaro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.31"));
}
