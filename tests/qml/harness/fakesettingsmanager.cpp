/*
 * Fakes the settings manager for QML tests. The constructor seeds an in-memory map of setting keys
 * with default values. writeSetting logs each write through record, stores the value, and emits
 * the signal paired with that key only when the stored value differs. settingChanged fires on
 * every write, so its listeners also see repeated identical writes.
 */
#include "tests/qml/harness/fakesettingsmanager.h"

#include <QGuiApplication>
#include <QScreen>

FakeSettingsManager::FakeSettingsManager(QObject *parent)
    : FakeObject(parent)
{
    // When there is no primary screen, a 1920x1080 rectangle is used instead, so the bubble
    // position below can still be derived.
    const QRect v = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry()
                                                     : QRect(0, 0, 1920, 1080);
    // bubble_pos is derived from the screen rectangle: for (0, 0, 1920, 1080), right() is 1919 and
    // bottom() is 1079, giving (1919 - 99, (1079 - 99) / 2) = (1820, 490).
    m_values = {
        {"login", QString()}, {"is_authenticated_user", false}, {"isVideoQualityNeverSet", true},
        {"FVNewVersionPolicy", QStringLiteral("install")}, {"startstop_hotkey", QStringLiteral("Alt+S")},
        {"startstop_nativeKey", 0u}, {"startstop_nativeModifier", 0u}, {"proxy_server", false},
        {"proxy_type", 0}, {"proxy_host", QString()}, {"proxy_port", QString()},
        {"proxy_login", QString()}, {"proxy_pwd", QString()}, {"proxy_verification_status", 0},
        {"auto_upload", false}, {"instant_share_disabled_manually", false},
        {"mouse_highlight_disabled_manually", false}, {"mouse_highlight", false},
        {"mute_audio", false}, {"mute_camera", false}, {"audiodev", QString()},
        {"cameradev", QString()}, {"disable_sys", false}, {"recording_quality_last_received", 0},
        {"audio_level", 239}, {"interp_time", true}, {"system_sounds", false},
        {"is_first_start", true}, {"recording_4k_fails", false},
        {"bubble_pos", QPoint(v.right() - 99, (v.bottom() - 99) / 2)}, {"bubble_horizontal", false},
        {"bubble_pin", true}, {"bubble_side", 0}, {"bubble_ishstuck", false},
        {"bubble_isvstuck", false}, {"camera_size_percentage", 20.0}, {"camera_fullframe", 0},
        {"camera_relative_pos_x", 0.0}, {"camera_relative_pos_y", 0.0}, {"camera_corner_x", 0},
        {"camera_corner_y", 0}, {"recording_quality", 0},
    };
}

void FakeSettingsManager::writeSetting(QString setting, QVariant value)
{
    // The call is logged before the value is stored, so a directly connected handler of called
    // still finds the old value in the map.
    record(QStringLiteral("writeSetting"), {setting, value});
    // A key not yet in the map reads as an invalid QVariant, so the first write of any valid value
    // counts as a change.
    const QVariant old = m_values.value(setting);
    m_values.insert(setting, value);
    // QVariant equality decides this, so writing the same value again emits none of the per-key
    // signals below.
    const bool changed = old != value;
    if (changed && setting == QLatin1String("login"))
        emit loginChanged(login());
    if (changed && setting == QLatin1String("proxy_server"))
        emit enableProxyChanged(enableProxy());
    if (changed && setting == QLatin1String("proxy_type"))
        emit currentProxyChanged(currentProxy());
    if (changed && setting == QLatin1String("proxy_host"))
        emit serverChanged(server());
    if (changed && setting == QLatin1String("proxy_port"))
        emit portChanged(port());
    if (changed && setting == QLatin1String("proxy_login"))
        emit nameChanged(name());
    if (changed && setting == QLatin1String("proxy_pwd"))
        emit pasChanged(pas());
    if (changed && setting == QLatin1String("proxy_verification_status"))
        emit proxyVerificationStatusChanged(proxyVerificationStatus());
    if (changed && setting == QLatin1String("auto_upload"))
        emit autoUploadChanged(auto_upload());
    if (changed && setting == QLatin1String("is_authenticated_user"))
        emit isAuthenticatedUserChanged(is_authenticated_user());
    if (changed && setting == QLatin1String("mute_audio"))
        emit muteAudioChanged(muteAudio());
    if (changed && setting == QLatin1String("mute_camera"))
        emit muteCameraChanged(muteCamera());
    if (changed && setting == QLatin1String("system_sounds"))
        emit systemSoundsChanged(systemSounds());
    if (changed && setting == QLatin1String("recording_quality"))
        emit qualityChanged(quality());
    if (changed && setting == QLatin1String("mouse_highlight"))
        emit mouseHighlightChanged(mouse_highlight());
    // Emitted after the map is updated, whether or not the value changed.
    emit settingChanged(setting, value);
}
