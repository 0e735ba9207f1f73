#pragma once
#include "core/common.h"
#include "core/isettingsreader.h"
#include "core/isettingswriter.h"
#include "platform/secretstore.h"

#include <QObject>
#include <QPoint>
#include <QRecursiveMutex>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <vector>

// The application's settings: one process-wide object over the platform
// settings store that caches every known key, persists each write at once and
// announces it. A write that leaves the store as it was does not rewrite the
// file, and the start-up pass flushes its values together. The values of
// password, salt and proxy_pwd are kept protected in the store and in clear
// text only in memory.
class SettingsManager : public QObject, public ISettingsReader, public ISettingsWriter
{
    Q_OBJECT
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(bool enableProxy READ enableProxy WRITE setEnableProxy NOTIFY enableProxyChanged)
    Q_PROPERTY(int currentProxy READ currentProxy WRITE setCurrentProxy NOTIFY currentProxyChanged)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString pas READ pas WRITE setPas NOTIFY pasChanged)
    Q_PROPERTY(Common::ProxyVerificationStatus proxyVerificationStatus READ proxyVerificationStatus
                   WRITE setProxyVerificationStatus NOTIFY proxyVerificationStatusChanged)
    Q_PROPERTY(bool auto_upload READ auto_upload WRITE setAutoUpload NOTIFY autoUploadChanged)
    Q_PROPERTY(bool is_authenticated_user READ is_authenticated_user NOTIFY isAuthenticatedUserChanged)
    Q_PROPERTY(bool muteAudio READ muteAudio WRITE setMuteAudio NOTIFY muteAudioChanged)
    Q_PROPERTY(bool muteCamera READ muteCamera WRITE setMuteCamera NOTIFY muteCameraChanged)
    Q_PROPERTY(bool systemSounds READ systemSounds WRITE setSystemSounds NOTIFY systemSoundsChanged)
    Q_PROPERTY(Common::RecordingQuality quality READ quality WRITE setQuality NOTIFY qualityChanged)
    Q_PROPERTY(bool mouse_highlight READ mouse_highlight WRITE setMouseHighlight NOTIFY mouseHighlightChanged)
    Q_PROPERTY(QString blackHoleDriverType READ blackHoleDriverType WRITE setBlackHoleDriverType
                   NOTIFY blackHoleDriverTypeChanged)

public:
    // The process-wide store, created and initialised on first use.
    static SettingsManager *instance();

    // A store of its own over the default settings location; instance() is
    // the one the application uses.
    explicit SettingsManager(QObject *parent = nullptr);
    ~SettingsManager() override;

    void initialize();
    void createDirsIfNeeded();

    // The keys this object caches, in the order initialize() handles them.
    static QStringList knownKeys();
    // Keys whose values are secrets: never logged, stored protected.
    static bool isSecretKey(const QString &setting);

    Q_INVOKABLE QVariant readSetting(QString setting) override;
    Q_INVOKABLE bool readSettingBool(QString setting) override;
    Q_INVOKABLE QString readSettingStr(QString setting) override;
    Q_INVOKABLE int readSettingInt(QString setting) override;
    Q_INVOKABLE double readSettingDouble(QString setting) override;
    Q_INVOKABLE QPoint readSettingPoint(QString setting) override;
    Q_INVOKABLE void writeSetting(QString setting, QVariant value) override;
    // Values that belong together (a key and its native codes), written as
    // writeSetting would in this order, but with one flush of the file for
    // all of them (none when none changed).
    void writeSettings(const QList<QPair<QString, QVariant>> &values);

    // The application's start writes its defaults, the hotkey's native codes
    // and the first-start flag: held from here (before the first use of
    // instance()) until flushHeldWrites(), they reach the file with one
    // flush. Whatever is held is either read back from the file or derived
    // again at the next start, so a crash meanwhile loses nothing that
    // matters; a start that ends early must still call flushHeldWrites().
    static void holdWritesUntilStarted();
    void flushHeldWrites();

    QString login() const;
    bool enableProxy() const;
    int currentProxy() const;
    QString server() const;
    QString port() const;
    QString name() const;
    QString pas() const;
    Common::ProxyVerificationStatus proxyVerificationStatus() const;
    bool auto_upload() const;
    bool is_authenticated_user() const;
    bool muteAudio() const;
    bool muteCamera() const;
    bool systemSounds() const;
    Common::RecordingQuality quality() const;
    bool mouse_highlight() const;
    QString blackHoleDriverType() const;

public slots:
    void setLogin(QString login);
    void setEnableProxy(bool enable);
    void setCurrentProxy(int index);
    void setServer(QString server);
    void setPort(QString port);
    void setName(QString name);
    void setPas(QString pas);
    void setProxyVerificationStatus(Common::ProxyVerificationStatus status);
    void setAutoUpload(bool enable);
    void setMuteAudio(bool enable);
    void setMuteCamera(bool enable);
    void setSystemSounds(bool enable);
    void setQuality(Common::RecordingQuality quality);
    void setMouseHighlight(bool enable);
    void setBlackHoleDriverType(QString driverType);

signals:
    void settingChanged(QString setting, QVariant value);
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

private:
    int indexOf(const QString &setting) const;
    QVariant cached(int index) const;
    void notifyChange(int index, const QVariant &value);
    QVariant storedValue(int index, const QVariant &defaultValue);
    bool write(const QString &setting, const QVariant &value);
    bool storeHolds(const QString &setting, int index, const QVariant &value);
    void storeValue(const QString &setting, int index, const QVariant &value);
    static bool showCriticalBox(const QString &text);
    // Flushes the file, or notes that it must be once the hold ends. Called
    // with m_mutex held.
    void flushOrHold();

    mutable QRecursiveMutex m_mutex;
    QSettings m_settings;
    platform::SecretStore m_secrets;
    std::vector<QVariant> m_values; // one per known key, of the key's type
    bool m_writesHeld = false;
    bool m_flushHeld = false; // a held write changed the store
};
