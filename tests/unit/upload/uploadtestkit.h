#pragma once
// What the upload queue's tests share: settings and an owner that record
// what the queue tells them, and catalogue statements.
#include "core/common.h"
#include "core/database.h"
#include "core/isettingsreader.h"
#include "core/isettingswriter.h"
#include "upload/iuploadqueuehost.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPoint>
#include <QSqlQuery>
#include <QVariant>
#include <QtTest>

class FakeSettings : public ISettingsReader, public ISettingsWriter
{
public:
    QHash<QString, QVariant> values;
    bool readSettingBool(QString s) override { return values.value(s).toBool(); }
    QString readSettingStr(QString s) override { return values.value(s).toString(); }
    int readSettingInt(QString s) override { return values.value(s).toInt(); }
    double readSettingDouble(QString s) override { return values.value(s).toDouble(); }
    QVariant readSetting(QString s) override { return values.value(s); }
    QPoint readSettingPoint(QString s) override { return values.value(s).toPoint(); }
    void writeSetting(QString s, QVariant v) override { values.insert(s, v); }
};

// Stands in for the application controller: records what the queue tells it.
class FakeHost : public QObject, public IUploadQueueHost
{
public:
    QNetworkAccessManager manager;
    bool actualized = false;
    bool manual = false;
    bool autoAllowed = false;
    QList<int> tabs;
    QList<QPair<QString, QMap<QString, QString>>> infos;
    int userStateCalls = 0;
    QStringList popups;   // "<kind>: <text>"
    QStringList saved;    // file names offered for saving

    QNetworkAccessManager *serviceNetworkManager() override { return &manager; }
    bool isUserActualized() const override { return actualized; }
    void setUserActualized(bool a) override { actualized = a; }
    void setTabIndex(int idx) override { tabs << idx; }
    void setUserInfo2(QMap<QString, QString> &map, QMap<QString, QVariant> &, QString type) override
    {
        infos.append({type, map});
    }
    void serviceProxyAuthRequired(const QNetworkProxy &, QAuthenticator *) override {}
    void updateUserState() override { ++userStateCalls; }
    bool isManualUpload() const override { return manual; }
    bool isAutoUploadAllowed() override { return autoAllowed; }
    void showPopupSkin(Common::MsgType msg, QString description) override
    {
        popups << QStringLiteral("%1: %2").arg(int(msg)).arg(description);
    }
    QString saveFileWithReformatting(QString filename, QString, bool) override
    {
        saved << filename;
        return QString();
    }
};

inline void exec(const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q(threadDatabase());
    QVERIFY2(q.prepare(sql), qPrintable(sql));
    for (const QVariant &b : binds)
        q.addBindValue(b);
    QVERIFY2(q.exec(), qPrintable(sql));
}

inline QString scalar(const QString &sql)
{
    QSqlQuery q(threadDatabase());
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<none>");
    return q.value(0).toString();
}
