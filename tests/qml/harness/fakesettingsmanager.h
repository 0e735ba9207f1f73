/*
 * Fakes the settings store for QML tests and the C++ objects they load. Every typed property and
 * every string-keyed read or write uses the one map m_values, so setLogin(...),
 * writeSetting("login", ...) and readSettingStr("login") all touch the same entry. Each getter
 * reads the map under a stored key that often differs from the property name: enableProxy lives
 * under "proxy_server" and pas under "proxy_pwd". Each setter forwards to writeSetting with that
 * key, while preset() fills the map directly during set-up.
 */
#pragma once
#include "core/common.h"
#include "core/isettingsreader.h"
#include "core/isettingswriter.h"
#include "tests/qml/harness/fakeobject.h"

#include <QPoint>
#include <QString>
#include <QVariantMap>

// Stands in for the settings store ("settingsManager" and the singleton
// "SettingsManager"): an in-memory map of keys with the store's defaults
// behind its properties and its read and write operations. Writes are
// recorded as "writeSetting" calls; reads are not. C++ objects under test
// can take it as their reader and writer.
class FakeSettingsManager : public FakeObject, public ISettingsReader, public ISettingsWriter
{
    Q_OBJECT
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(bool enableProxy READ enableProxy WRITE setEnableProxy NOTIFY enableProxyChanged)
    Q_PROPERTY(int currentProxy READ currentProxy WRITE setCurrentProxy NOTIFY currentProxyChanged)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString pas READ pas WRITE setPas NOTIFY pasChanged)
    Q_PROPERTY(Common::ProxyVerificationStatus proxyVerificationStatus READ proxyVerificationStatus WRITE setProxyVerificationStatus NOTIFY proxyVerificationStatusChanged)
    Q_PROPERTY(bool auto_upload READ auto_upload WRITE setAutoUpload NOTIFY autoUploadChanged)
    Q_PROPERTY(bool is_authenticated_user READ is_authenticated_user WRITE setIsAuthenticatedUser NOTIFY isAuthenticatedUserChanged)
    Q_PROPERTY(bool muteAudio READ muteAudio WRITE setMuteAudio NOTIFY muteAudioChanged)
    Q_PROPERTY(bool muteCamera READ muteCamera WRITE setMuteCamera NOTIFY muteCameraChanged)
    Q_PROPERTY(bool systemSounds READ systemSounds WRITE setSystemSounds NOTIFY systemSoundsChanged)
    Q_PROPERTY(Common::RecordingQuality quality READ quality WRITE setQuality NOTIFY qualityChanged)
    Q_PROPERTY(bool mouse_highlight READ mouse_highlight WRITE setMouseHighlight NOTIFY mouseHighlightChanged)
    Q_PROPERTY(QString blackHoleDriverType READ blackHoleDriverType WRITE setBlackHoleDriverType NOTIFY blackHoleDriverTypeChanged)

public:
    explicit FakeSettingsManager(QObject *parent = nullptr);

    QString login() const { return m_values.value(QStringLiteral("login")).toString(); }
    // Keys here are the stored setting names, not the property names: a test that presets
    // "enableProxy" leaves this getter unchanged and must use "proxy_server" instead.
    bool enableProxy() const { return m_values.value(QStringLiteral("proxy_server")).toBool(); }
    int currentProxy() const { return m_values.value(QStringLiteral("proxy_type")).toInt(); }
    QString server() const { return m_values.value(QStringLiteral("proxy_host")).toString(); }
    QString port() const { return m_values.value(QStringLiteral("proxy_port")).toString(); }
    QString name() const { return m_values.value(QStringLiteral("proxy_login")).toString(); }
    QString pas() const { return m_values.value(QStringLiteral("proxy_pwd")).toString(); }
    // Enumerations are kept as plain ints in the map and cast back on read, so a test can preset
    // an int here, and readSettingInt on the same key returns the number the enum property was set
    // to.
    Common::ProxyVerificationStatus proxyVerificationStatus() const
    {
        return static_cast<Common::ProxyVerificationStatus>(
            m_values.value(QStringLiteral("proxy_verification_status")).toInt());
    }
    bool auto_upload() const { return m_values.value(QStringLiteral("auto_upload")).toBool(); }
    bool is_authenticated_user() const { return m_values.value(QStringLiteral("is_authenticated_user")).toBool(); }
    bool muteAudio() const { return m_values.value(QStringLiteral("mute_audio")).toBool(); }
    bool muteCamera() const { return m_values.value(QStringLiteral("mute_camera")).toBool(); }
    bool systemSounds() const { return m_values.value(QStringLiteral("system_sounds")).toBool(); }
    Common::RecordingQuality quality() const
    {
        return static_cast<Common::RecordingQuality>(m_values.value(QStringLiteral("recording_quality")).toInt());
    }
    bool mouse_highlight() const { return m_values.value(QStringLiteral("mouse_highlight")).toBool(); }
    // Ignores the map, so the property reads "2ch" whatever was preset or written, and
    // setBlackHoleDriverType discards its argument.
    QString blackHoleDriverType() const { return QStringLiteral("2ch"); }

    // A key that was never preset or written yields an invalid QVariant, which the typed readers
    // below turn into false, an empty string, 0, 0.0 or QPoint(0, 0).
    Q_INVOKABLE QVariant readSetting(QString setting) override { return m_values.value(setting); }
    Q_INVOKABLE bool readSettingBool(QString setting) override { return readSetting(setting).toBool(); }
    Q_INVOKABLE QString readSettingStr(QString setting) override { return readSetting(setting).toString(); }
    Q_INVOKABLE int readSettingInt(QString setting) override { return readSetting(setting).toInt(); }
    Q_INVOKABLE double readSettingDouble(QString setting) override { return readSetting(setting).toDouble(); }
    Q_INVOKABLE QPoint readSettingPoint(QString setting) override { return readSetting(setting).toPoint(); }
    Q_INVOKABLE void writeSetting(QString setting, QVariant value) override;
    // Puts a value in place without recording or announcing it (test set-up).
    Q_INVOKABLE void preset(const QString &setting, const QVariant &value) { m_values.insert(setting, value); }

public slots:
    // Each setter goes through writeSetting, so a property assignment from QML is recorded exactly
    // like an explicit writeSetting call with the stored key.
    void setLogin(const QString &value) { writeSetting(QStringLiteral("login"), value); }
    void setEnableProxy(bool value) { writeSetting(QStringLiteral("proxy_server"), value); }
    void setCurrentProxy(int value) { writeSetting(QStringLiteral("proxy_type"), value); }
    void setServer(const QString &value) { writeSetting(QStringLiteral("proxy_host"), value); }
    void setPort(const QString &value) { writeSetting(QStringLiteral("proxy_port"), value); }
    void setName(const QString &value) { writeSetting(QStringLiteral("proxy_login"), value); }
    void setPas(const QString &value) { writeSetting(QStringLiteral("proxy_pwd"), value); }
    void setProxyVerificationStatus(Common::ProxyVerificationStatus value)
    {
        // Written as int(value) rather than as the enum type, which keeps the stored form the same
        // as the one proxyVerificationStatus() casts back from.
        writeSetting(QStringLiteral("proxy_verification_status"), int(value));
    }
    void setAutoUpload(bool value) { writeSetting(QStringLiteral("auto_upload"), value); }
    void setIsAuthenticatedUser(bool value) { writeSetting(QStringLiteral("is_authenticated_user"), value); }
    void setMuteAudio(bool value) { writeSetting(QStringLiteral("mute_audio"), value); }
    void setMuteCamera(bool value) { writeSetting(QStringLiteral("mute_camera"), value); }
    void setSystemSounds(bool value) { writeSetting(QStringLiteral("system_sounds"), value); }
    // recording_quality is stored as an int as well, matching the static_cast in quality().
    void setQuality(Common::RecordingQuality value) { writeSetting(QStringLiteral("recording_quality"), int(value)); }
    void setMouseHighlight(bool value) { writeSetting(QStringLiteral("mouse_highlight"), value); }
    void setBlackHoleDriverType(const QString &) {}

signals:
    void loginChanged(QString login);
    void enableProxyChanged(bool enable);
    void currentProxyChanged(int index);
    void serverChanged(QString server);
    void portChanged(QString port);
    void nameChanged(QString name);
    void pasChanged(QString pas);
    void proxyVerificationStatusChanged(Common::ProxyVerificationStatus status);
    void autoUploadChanged(bool enable);
    void isAuthenticatedUserChanged(bool isAuthenticated);
    void muteAudioChanged(bool enable);
    void muteCameraChanged(bool enable);
    void systemSoundsChanged(bool enable);
    void qualityChanged(Common::RecordingQuality quality);
    void mouseHighlightChanged(bool enable);
    void blackHoleDriverTypeChanged(QString driverType);
    // Unlike the per-property signals, this one carries the raw key and value, so a listener can
    // follow keys that have no property here.
    void settingChanged(QString setting, QVariant value);

private:
    // Key-to-value store behind all properties and readers; keys are case-sensitive stored names
    // such as "mute_audio".
    QVariantMap m_values;
};
