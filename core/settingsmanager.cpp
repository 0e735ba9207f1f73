/*
 * Keeps a typed in-memory copy of every key listed in kKeys and mirrors writes into a QSettings
 * store, turning secret keys into protected text on the way out and back to clear text on the way
 * in. Every write goes through write(): it converts the value to the key's type and updates the
 * cache. It emits the key's own signal when the cached value changed and settingChanged always,
 * and rewrites the store only when storeHolds finds it different. Syncing is separate:
 * writeSetting, writeSettings and initialize call flushOrHold once per batch, which syncs at once
 * or, while writes are held at start-up, leaves the sync to flushHeldWrites. instance() builds the
 * shared object and runs initialize(), which loads each key with its default and then creates the
 * files and settings folders. One recursive mutex guards the cache, the store and the hold flags,
 * so public methods may call each other while holding it.
 */
#include "core/settingsmanager.h"

#include "core/logging.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMutexLocker>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <iterator>

namespace {

// The longest text a setting may have when it is read at start.
constexpr qsizetype kMaxSettingChars = 65536;


// The type every read and write of a key is converted to; convert() maps each one to a QVariant
// conversion.
enum class Type { Str, Bool, UInt, Int, Double, Point };

// Indexes into the key table; the order is the order of initialize().
enum Key {
    Login,
    Password,
    Salt,
    IsAuthenticatedUser,
    SettingsPath,
    FilesPath,
    IsVideoQualityNeverSet,
    FvNewVersionPolicy,
    StartstopHotkey,
    StartstopNativeKey,
    StartstopNativeModifier,
    ProxyServer,
    ProxyType,
    ProxyHost,
    ProxyPort,
    ProxyLogin,
    ProxyPwd,
    ProxyVerificationStatus,
    AutoUpload,
    InstantShareDisabledManually,
    MouseHighlightDisabledManually,
    MouseHighlight,
    MuteAudio,
    MuteCamera,
    AudioDev,
    CameraDev,
    DisableSys,
    SavePath,
    RecordingQualityLastReceived,
    AudioLevel,
    InterpTime,
    SystemSounds,
    IsFirstStart,
    Recording4kFails,
    BubblePos,
    BubbleHorizontal,
    BubblePin,
    BubbleSide,
    BubbleIshstuck,
    BubbleIsvstuck,
    CameraSizePercentage,
    CameraFullframe,
    CameraRelativePosX,
    CameraRelativePosY,
    CameraCornerX,
    CameraCornerY,
    RecordingQuality,
    // Ends the list, so it equals the number of keys; it sizes the table check below and the loops
    // over the cache.
    KeyCount
};

// One row of the key table: the name used in the store and by callers, and the type its value is
// cached as.
struct KeyDef
{
    const char *name;
    Type type;
};

// Rows must stay in the order of Key, since Key values index this table. The names are the exact
// strings callers and the store use, so renaming one leaves values stored under the old name
// unread.
constexpr KeyDef kKeys[] = {
    {"login", Type::Str},
    {"password", Type::Str},
    {"salt", Type::Str},
    {"is_authenticated_user", Type::Bool},
    {"settings_path", Type::Str},
    {"files_path", Type::Str},
    {"isVideoQualityNeverSet", Type::Bool},
    {"FVNewVersionPolicy", Type::Str},
    {"startstop_hotkey", Type::Str},
    {"startstop_nativeKey", Type::UInt},
    {"startstop_nativeModifier", Type::UInt},
    {"proxy_server", Type::Bool},
    {"proxy_type", Type::Int},
    {"proxy_host", Type::Str},
    {"proxy_port", Type::Str},
    {"proxy_login", Type::Str},
    {"proxy_pwd", Type::Str},
    {"proxy_verification_status", Type::Int},
    {"auto_upload", Type::Bool},
    {"instant_share_disabled_manually", Type::Bool},
    {"mouse_highlight_disabled_manually", Type::Bool},
    {"mouse_highlight", Type::Bool},
    {"mute_audio", Type::Bool},
    {"mute_camera", Type::Bool},
    {"audiodev", Type::Str},
    {"cameradev", Type::Str},
    {"disable_sys", Type::Bool},
    {"save_path", Type::Str},
    {"recording_quality_last_received", Type::Int},
    {"audio_level", Type::Int},
    {"interp_time", Type::Bool},
    {"system_sounds", Type::Bool},
    {"is_first_start", Type::Bool},
    {"recording_4k_fails", Type::Bool},
    {"bubble_pos", Type::Point},
    {"bubble_horizontal", Type::Bool},
    {"bubble_pin", Type::Bool},
    {"bubble_side", Type::Int},
    {"bubble_ishstuck", Type::Bool},
    {"bubble_isvstuck", Type::Bool},
    {"camera_size_percentage", Type::Double},
    {"camera_fullframe", Type::Int},
    {"camera_relative_pos_x", Type::Double},
    {"camera_relative_pos_y", Type::Double},
    {"camera_corner_x", Type::Int},
    {"camera_corner_y", Type::Int},
    {"recording_quality", Type::Int},
};
// Catches a key added to Key without a row, or a row without a key; two swapped rows would still
// pass.
static_assert(std::size(kKeys) == KeyCount, "one table row per key");

// Forces a value into a key's type with QVariant's own conversions, so text that doesn't parse
// gives 0 or false. An invalid QVariant gives the type's empty value: as Type::Int it gives 0, as
// Type::Str an empty string.
QVariant convert(Type type, const QVariant &value)
{
    switch (type) {
    case Type::Str:
        return value.toString();
    case Type::Bool:
        return value.toBool();
    case Type::UInt:
        return value.toUInt();
    case Type::Int:
        return value.toInt();
    case Type::Double:
        return value.toDouble();
    case Type::Point:
        return value.toPoint();
    }
    // Reached only for a Type outside the enum; the value then passes through unchanged.
    return value;
}

// Whether a value is one of the scalar kinds storeHolds may compare by their text; a point, list
// or other compound type is not.
bool isKeptAsText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The first directory Qt lists for a location, or an empty string when it lists none.
QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList dirs = QStandardPaths::standardLocations(location);
    return dirs.isEmpty() ? QString() : dirs.first();
}

// The value a key takes when the store lacks it. Keys without a case get their type's empty value
// from convert(): false for mute_audio, 0 for proxy_type.
QVariant defaultValue(int index)
{
    switch (index) {
    case SettingsPath:
        return firstLocation(QStandardPaths::AppLocalDataLocation);
    case FilesPath:
        return firstLocation(QStandardPaths::AppLocalDataLocation) + QLatin1String("/Records");
    case IsVideoQualityNeverSet:
    case InterpTime:
    case IsFirstStart:
    case BubblePin:
        return true;
    case FvNewVersionPolicy:
        return QStringLiteral("install");
    case StartstopHotkey:
        return QStringLiteral("Alt+S");
    case SavePath:
        return firstLocation(QStandardPaths::PicturesLocation);
    case AudioLevel:
        return 239;
    case BubblePos: {
        // Near the right edge, half-way down the primary desktop.
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return QPoint();
        const QRect g = screen->virtualGeometry();
        // With a virtual desktop at 0,0 sized 1920x1080, right() is 1919 and bottom() 1079, giving
        // (1820, 490).
        return QPoint(g.right() - 99, (g.bottom() - 99) / 2);
    }
    case CameraSizePercentage:
        return 20.0;
    default:
        return convert(kKeys[index].type, QVariant());
    }
}

} // namespace

namespace {
// Set by holdWritesUntilStarted() and consumed by the first instance() call that builds the
// object, so only that object starts held; a SettingsManager constructed directly never sees it.
// Being atomic, it needs no lock to set.
std::atomic<bool> holdNextStore{false};
}

void SettingsManager::holdWritesUntilStarted()
{
    holdNextStore = true;
}

// Ends the hold and syncs once if any held write changed the store. Without a pending flush it
// only clears the flag, so a second call does nothing more.
void SettingsManager::flushHeldWrites()
{
    QMutexLocker lock(&m_mutex);
    m_writesHeld = false;
    if (m_flushHeld) {
        m_flushHeld = false;
        m_settings.sync();
    }
}

// Either syncs now or sets m_flushHeld, which flushHeldWrites() later turns into one sync.
void SettingsManager::flushOrHold()
{
    if (m_writesHeld)
        m_flushHeld = true;
    else
        m_settings.sync();
}

SettingsManager *SettingsManager::instance()
{
    // Recursive, so that a call to instance() reached from initialize() on the same thread does
    // not block.
    static QRecursiveMutex mutex;
    // Never deleted: the object lives until the process ends.
    static SettingsManager *object = nullptr;
    QMutexLocker lock(&mutex);
    if (!object) {
        // Stored before initialize() so that a call made during
        // initialisation on this thread gets the object being initialised.
        object = new SettingsManager();
        // Takes the hold request and clears it in one step, before initialize(), so the start-up
        // pass's own writes are held too.
        object->m_writesHeld = holdNextStore.exchange(false);
        object->initialize();
    }
    return object;
}

SettingsManager::SettingsManager(QObject *parent)
    : QObject(parent)
    , m_secrets(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
{
    // Every index holds a typed empty value before anything is read, so the cache is usable even
    // before initialize() runs.
    m_values.reserve(KeyCount);
    for (const KeyDef &k : kKeys)
        m_values.push_back(convert(k.type, QVariant()));
    qDebug() << "[SettingsManager]: Settings location: " << m_settings.fileName();
}

SettingsManager::~SettingsManager()
{
    qDebug() << "[SettingsManager]:" << "~SettingsManager";
}

// Names in table order, the order initialize() visits them.
QStringList SettingsManager::knownKeys()
{
    QStringList keys;
    for (const KeyDef &k : kKeys)
        keys.append(QLatin1String(k.name));
    return keys;
}

bool SettingsManager::isSecretKey(const QString &setting)
{
    // These names must match their kKeys rows exactly; a secret key left out here would be stored
    // and logged in clear.
    return setting == QLatin1String("password") || setting == QLatin1String("salt")
        || setting == QLatin1String("proxy_pwd");
}

// A linear, case-sensitive scan of the table by name. -1 marks a key the cache doesn't know, which
// callers then pass straight to the store.
int SettingsManager::indexOf(const QString &setting) const
{
    for (int i = 0; i < KeyCount; ++i)
        if (setting == QLatin1String(kKeys[i].name))
            return i;
    return -1;
}

// Runs from instance(); a second call reloads every key through write() in the same way.
void SettingsManager::initialize()
{
    qDebug() << "[SettingsManager]:" << "initialize";
    // Held for the whole pass so that no other thread reads a half-loaded cache; write() and
    // flushOrHold() take the same recursive lock again.
    QMutexLocker lock(&m_mutex);
    // Each value goes through the ordinary write, but the file is flushed
    // once for the whole pass, and not at all when every value was already
    // in place. Until then the file keeps what this start read from it, all
    // of which the pass only writes back (or replaces by a default), so a
    // crash meanwhile loses nothing; a write made by anyone else meanwhile
    // flushes at once as always.
    bool storeChanged = false;
    for (int i = 0; i < KeyCount; ++i) {
        // A missing key yields its default, and storedValue() turns protected secrets into clear
        // text. convert() then reduces a stored value of the wrong kind to the key's type, so the
        // text "abc" under audio_level becomes 0.
        QVariant value = convert(kKeys[i].type, storedValue(i, defaultValue(i)));
        // An empty folder would put the catalogue or the recordings at the
        // file system's root: the default stands in for it.
        if ((i == SettingsPath || i == FilesPath) && value.toString().trimmed().isEmpty()) {
            qDebug() << "[SettingsManager]:" << "initialize" << kKeys[i].name << "is empty, using the default";
            value = defaultValue(i);
        }
        // No setting is anywhere near this long; a huge value is a damaged or
        // hostile file, and carrying it would make every later write rewrite it.
        if (value.typeId() == QMetaType::QString && value.toString().size() > kMaxSettingChars) {
            qDebug() << "[SettingsManager]:" << "initialize" << kKeys[i].name << "is too long,"
                     << value.toString().size() << "characters, using the default";
            value = defaultValue(i);
        }
        // write() fills the cache and emits the key's signal when the value differs from the empty
        // value the constructor left. It rewrites the store only when the store differs from the
        // value.
        if (write(QLatin1String(kKeys[i].name), value))
            storeChanged = true;
    }
    if (storeChanged)
        flushOrHold();
    // Comes last because it reads the final paths back from the cache.
    createDirsIfNeeded();
}

// The store's value of a known key; a protected secret comes back in clear,
// a clear one left by an earlier version as it is.
QVariant SettingsManager::storedValue(int index, const QVariant &defaultValue)
{
    const QString key = QLatin1String(kKeys[index].name);
    // A missing key returns the given default, which initialize() takes from defaultValue().
    const QVariant raw = m_settings.value(key, defaultValue);
    if (!isSecretKey(key))
        return raw;
    const QString text = raw.toString();
    // Text not in the protected form is taken as clear text and returned unchanged; the next
    // write() then finds the store different and stores it protected.
    if (!platform::SecretStore::isProtected(text))
        return text;
    bool ok = false;
    const QString clear = m_secrets.unprotect(text, &ok);
    if (!ok) {
        qWarning() << "[SettingsManager]:" << "initialize" << "cannot read the protected value of" << key;
        // The unreadable value becomes empty, and initialize() then writes that empty text over it
        // in the store.
        return QString();
    }
    return clear;
}

// Whether the store already keeps what writing value under setting would
// leave there, so that the file need not be rewritten. Anything unsure counts
// as different.
bool SettingsManager::storeHolds(const QString &setting, int index, const QVariant &value)
{
    // Read without a default, so an absent key is invalid and counts as different.
    const QVariant stored = m_settings.value(setting);
    if (!stored.isValid())
        return false;
    if (index >= 0 && isSecretKey(setting)) {
        // Protected with a fresh nonce each time: compared in clear.
        if (stored.typeId() != QMetaType::QString)
            return false;
        // Compares with the cached clear value rather than value, so write() must update m_values
        // before calling this.
        const QString clear = m_values[index].toString();
        const QString text = stored.toString();
        // An empty secret is stored as empty text, not protected.
        if (clear.isEmpty())
            return text.isEmpty();
        if (!platform::SecretStore::isProtected(text))
            return false; // a clear value of an earlier version: protect it
        bool ok = false;
        return m_secrets.unprotect(text, &ok) == clear && ok;
    }
    // Texts, numbers and flags are kept as their text (and read back from
    // the file as text): the same text is the same value there.
    if (isKeptAsText(value) && isKeptAsText(stored))
        return stored.toString() == value.toString();
    // The panel's position comes as a whole point from the start-up pass and
    // as a fractional one from QML.
    const auto isPoint = [](const QVariant &v) {
        return v.typeId() == QMetaType::QPoint || v.typeId() == QMetaType::QPointF;
    };
    if (isPoint(value) && isPoint(stored))
        return stored.toPointF() == value.toPointF();
    // Anything else must have the same meta type and compare equal.
    return stored.metaType() == value.metaType() && stored == value;
}

// Unknown and non-secret keys store the value exactly as passed, before any conversion; only the
// cache holds the converted value.
void SettingsManager::storeValue(const QString &setting, int index, const QVariant &value)
{
    if (index < 0 || !isSecretKey(setting)) {
        m_settings.setValue(setting, value);
        return;
    }
    // Protects the cached clear text, which again relies on write() having updated m_values first.
    const QString clear = m_values[index].toString();
    if (clear.isEmpty()) {
        m_settings.setValue(setting, QString());
        return;
    }
    bool ok = false;
    const QString stored = m_secrets.protect(clear, &ok);
    if (ok) {
        m_settings.setValue(setting, stored);
    } else {
        // Never fall back to clear text: the value then lives for this run only.
        qWarning() << "[SettingsManager]:" << "writeSetting" << "cannot protect" << setting;
        // With the key removed, the next start finds no stored value and uses the default.
        m_settings.remove(setting);
    }
}

// Reads the cached paths, so it must follow initialize(); mkpath also creates any missing parent
// folders. A failure is only reported, and the path stays in the settings as it is.
void SettingsManager::createDirsIfNeeded()
{
    const QString filesPath = readSettingStr(QStringLiteral("files_path"));
    qDebug() << "[SettingsManager]:" << "createDirsIfNeeded" << "filesPath: " << filesPath;
    if (!QDir(filesPath).exists() && !QDir().mkpath(filesPath)) {
        qWarning() << "[SettingsManager]:" << "createDirsIfNeeded" << "video dir creation failed: " << filesPath;
        showCriticalBox(QStringLiteral("video dir creation failed: ") + filesPath);
    }
    const QString settingsPath = readSettingStr(QStringLiteral("settings_path"));
    if (!QDir(settingsPath).exists() && !QDir().mkpath(settingsPath)) {
        qWarning() << "[SettingsManager]:" << "createDirsIfNeeded" << "settings dir creation failed: "
                   << settingsPath;
        showCriticalBox(QStringLiteral("settings dir creation failed: ") + settingsPath);
    }
}

// A message box needs a widget application and its thread; without them the
// log line is the only report.
bool SettingsManager::showCriticalBox(const QString &text)
{
    // qobject_cast gives null when the application object is a plain QCoreApplication, which has
    // no widgets.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return false;
    QMessageBox::critical(nullptr, QStringLiteral("vellaro"), text, QMessageBox::Ok);
    return true;
}

// A copy taken under the lock, for the property getters.
QVariant SettingsManager::cached(int index) const
{
    QMutexLocker lock(&m_mutex);
    return m_values[index];
}

QVariant SettingsManager::readSetting(QString setting)
{
    QMutexLocker lock(&m_mutex);
    const int i = indexOf(setting);
    if (i >= 0)
        return m_values[i];
    return m_settings.value(setting);
}

bool SettingsManager::readSettingBool(QString setting)
{
    return readSetting(setting).toBool();
}

QString SettingsManager::readSettingStr(QString setting)
{
    return readSetting(setting).toString();
}

int SettingsManager::readSettingInt(QString setting)
{
    return readSetting(setting).toInt();
}

double SettingsManager::readSettingDouble(QString setting)
{
    return readSetting(setting).toDouble();
}

QPoint SettingsManager::readSettingPoint(QString setting)
{
    return readSetting(setting).toPoint();
}

// Syncs only when write() changed the store; the lock guards the hold flags that flushOrHold()
// uses.
void SettingsManager::writeSetting(QString setting, QVariant value)
{
    if (write(setting, value)) {
        QMutexLocker lock(&m_mutex);
        flushOrHold();
    }
}

void SettingsManager::writeSettings(const QList<QPair<QString, QVariant>> &values)
{
    bool changed = false;
    // Each pair is converted, cached, signalled and stored in list order, so a later pair for the
    // same key wins.
    for (const auto &[setting, value] : values)
        if (write(setting, value))
            changed = true;
    if (changed) {
        QMutexLocker lock(&m_mutex);
        flushOrHold();
    }
}

// A write without the flush; true when the store was changed and so needs
// one.
bool SettingsManager::write(const QString &setting, const QVariant &value)
{
    // Secrets log only their name, keeping their clear value out of the log.
    if (isSecretKey(setting))
        qDebug() << "[SettingsManager]:" << "writeSetting" << setting;
    else if (value.typeId() == QMetaType::QString && value.toString().size() > kLogValueMax)
        // A settings file can hold any length; the log line stays bounded.
        qDebug() << "[SettingsManager]:" << "writeSetting" << setting << "set to" << QVariant(logCut(value.toString()));
    else
        qDebug() << "[SettingsManager]:" << "writeSetting" << setting << "set to" << value;

    QMutexLocker lock(&m_mutex);
    // Unknown keys get a warning but are still written to the store and announced, so they persist
    // without being cached.
    const int i = indexOf(setting);
    if (i >= 0) {
        const QVariant converted = convert(kKeys[i].type, value);
        // Compared after conversion, so writing "1" or 1 to proxy_type counts as the same value.
        const bool changed = converted != m_values[i];
        m_values[i] = converted;
        if (changed)
            notifyChange(i, converted);
    } else {
        qWarning() << "[SettingsManager]:" << "writeSetting" << "Unknown parameter:" << setting;
    }
    // Compares the raw value, matching what storeValue() writes for a non-secret key.
    const bool storeChanged = !storeHolds(setting, i, value);
    if (storeChanged)
        storeValue(setting, i, value);
    // Emitted on every write, even one that changed nothing, so listeners see repeats.
    emit settingChanged(setting, value);
    return storeChanged;
}

// Only the keys exposed as properties have a signal of their own; every other key is announced by
// settingChanged alone.
void SettingsManager::notifyChange(int index, const QVariant &value)
{
    switch (index) {
    case Login:
        emit loginChanged(value.toString());
        break;
    case ProxyServer:
        emit enableProxyChanged(value.toBool());
        break;
    case ProxyType:
        emit currentProxyChanged(value.toInt());
        break;
    case ProxyHost:
        emit serverChanged(value.toString());
        break;
    case ProxyPort:
        emit portChanged(value.toString());
        break;
    case ProxyLogin:
        emit nameChanged(value.toString());
        break;
    case ProxyPwd:
        emit pasChanged(value.toString());
        break;
    case ProxyVerificationStatus:
        emit proxyVerificationStatusChanged(static_cast<Common::ProxyVerificationStatus>(value.toInt()));
        break;
    case AutoUpload:
        emit autoUploadChanged(value.toBool());
        break;
    case IsAuthenticatedUser:
        emit isAuthenticatedUserChanged(value.toBool());
        break;
    case MuteAudio:
        emit muteAudioChanged(value.toBool());
        break;
    case MuteCamera:
        emit muteCameraChanged(value.toBool());
        break;
    case SystemSounds:
        emit systemSoundsChanged(value.toBool());
        break;
    case RecordingQuality:
        emit qualityChanged(static_cast<Common::RecordingQuality>(value.toInt()));
        break;
    case MouseHighlight:
        emit mouseHighlightChanged(value.toBool());
        break;
    default:
        break;
    }
}

// Getters read only the cache, so they show a write as soon as write() has cached it, before any
// sync.
QString SettingsManager::login() const { return cached(Login).toString(); }
bool SettingsManager::enableProxy() const { return cached(ProxyServer).toBool(); }
int SettingsManager::currentProxy() const { return cached(ProxyType).toInt(); }
QString SettingsManager::server() const { return cached(ProxyHost).toString(); }
QString SettingsManager::port() const { return cached(ProxyPort).toString(); }
QString SettingsManager::name() const { return cached(ProxyLogin).toString(); }
QString SettingsManager::pas() const { return cached(ProxyPwd).toString(); }
Common::ProxyVerificationStatus SettingsManager::proxyVerificationStatus() const
{
    return static_cast<Common::ProxyVerificationStatus>(cached(ProxyVerificationStatus).toInt());
}
bool SettingsManager::auto_upload() const { return cached(AutoUpload).toBool(); }
bool SettingsManager::is_authenticated_user() const { return cached(IsAuthenticatedUser).toBool(); }
bool SettingsManager::muteAudio() const { return cached(MuteAudio).toBool(); }
bool SettingsManager::muteCamera() const { return cached(MuteCamera).toBool(); }
bool SettingsManager::systemSounds() const { return cached(SystemSounds).toBool(); }
Common::RecordingQuality SettingsManager::quality() const
{
    return static_cast<Common::RecordingQuality>(cached(RecordingQuality).toInt());
}
bool SettingsManager::mouse_highlight() const { return cached(MouseHighlight).toBool(); }

// Serves another platform's audio driver choice; fixed here.
QString SettingsManager::blackHoleDriverType() const { return QStringLiteral("2ch"); }

// Setters go through writeSetting under the table names, which must match the kKeys rows for the
// value to be cached and signalled.
void SettingsManager::setLogin(QString login) { writeSetting(QStringLiteral("login"), login); }
void SettingsManager::setEnableProxy(bool enable) { writeSetting(QStringLiteral("proxy_server"), enable); }
void SettingsManager::setCurrentProxy(int index) { writeSetting(QStringLiteral("proxy_type"), index); }
void SettingsManager::setServer(QString server) { writeSetting(QStringLiteral("proxy_host"), server); }
void SettingsManager::setPort(QString port) { writeSetting(QStringLiteral("proxy_port"), port); }
void SettingsManager::setName(QString name) { writeSetting(QStringLiteral("proxy_login"), name); }
void SettingsManager::setPas(QString pas) { writeSetting(QStringLiteral("proxy_pwd"), pas); }
void SettingsManager::setProxyVerificationStatus(Common::ProxyVerificationStatus status)
{
    writeSetting(QStringLiteral("proxy_verification_status"), static_cast<int>(status));
}
void SettingsManager::setAutoUpload(bool enable) { writeSetting(QStringLiteral("auto_upload"), enable); }
void SettingsManager::setMuteAudio(bool enable) { writeSetting(QStringLiteral("mute_audio"), enable); }
void SettingsManager::setMuteCamera(bool enable) { writeSetting(QStringLiteral("mute_camera"), enable); }
void SettingsManager::setSystemSounds(bool enable) { writeSetting(QStringLiteral("system_sounds"), enable); }
void SettingsManager::setMouseHighlight(bool enable) { writeSetting(QStringLiteral("mouse_highlight"), enable); }

void SettingsManager::setQuality(Common::RecordingQuality quality)
{
    // Holding the lock across both writes keeps another thread from writing in between; the
    // recursive mutex lets writeSetting lock again.
    QMutexLocker lock(&m_mutex);
    writeSetting(QStringLiteral("recording_quality"), static_cast<int>(quality));
    // The first quality chosen clears isVideoQualityNeverSet; after that the flag reads false and
    // this second write is skipped.
    if (readSettingBool(QStringLiteral("isVideoQualityNeverSet")))
        writeSetting(QStringLiteral("isVideoQualityNeverSet"), false);
}

// The argument is ignored, so blackHoleDriverType() keeps returning "2ch".
void SettingsManager::setBlackHoleDriverType(QString) {}
