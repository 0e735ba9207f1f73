// AppController: devices, microphone monitor and level meters.
#include "appcontroller.h"

#include "core/settingsmanager.h"
#include "core/systemprobes.h"
#include "platform/audiodevices.h"
#include "recording/ffmpegaudiocap.h"
#include "recording/ffmpegmux.h"
#include "recording/wasapiaudioloopback.h"

#include <QCameraDevice>
#include <QDebug>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// Below this much available memory (150 MiB) the webcam stays off.
constexpr quint64 kLowMemoryBytes = 157286400;
// How long a stopped monitor may take to end.
constexpr int kMonitorStopMs = 1000;

// Empty names and names starting with "OBS-Audio" count as unusable; appendUsableDevices still
// logs such microphones, marked as not usable, before skipping them.
bool isUnusableMicrophone(const QString &name)
{
    return name.isEmpty() || name.startsWith(QLatin1String("OBS-Audio"));
}

// Playback names that are empty or begin with one of the three listed prefixes are skipped
// silently, without a log line, unlike unusable microphones.
bool isUnusablePlaybackDevice(const QString &name)
{
    return name.isEmpty() || name.startsWith(QLatin1String("Default DirectSound Device"))
        || name.startsWith(QLatin1String("Default WaveOut Device"))
        || name.startsWith(QLatin1String("DirectSound: "));
}

// The usable devices of one listing, appended with their log lines. The
// names shown are the descriptions; the paths are the PulseAudio names as
// they are, which is what the capture input opens. Returns the count, 0 when
// the server cannot be reached and -1 when it gives no devices of the kind.
int appendUsableDevices(bool capture, QStringList *names, QStringList *paths)
{
    QList<platform::AudioDevice> devices;
    const platform::ListStatus status =
        capture ? platform::listMicrophones(devices) : platform::listPlaybackDevices(devices);
    if (status == platform::ListStatus::NoServer) {
        qDebug() << "[AC]: Failed to initialize COM";
        return 0;
    }
    // An empty listing is treated like a missing one and returns -1, so callers can tell it apart
    // from the 0 of an unreachable server; a listing whose every device is filtered out also ends
    // with 0, from the counter.
    if (status == platform::ListStatus::NoList || devices.isEmpty()) {
        qDebug() << "[AC]: can't enable CreateClassEnumerator enumerator";
        return -1;
    }
    const char *const tag = capture ? "[AC]: audio[" : "[AC]: audioPlay[";
    // n counts only the usable devices, so the index in each log line is the position in names and
    // paths, not in the raw listing.
    int n = 0;
    for (const platform::AudioDevice &device : devices) {
        const QString &name = device.description;
        if (capture) {
            qWarning() << tag << n << "]: " << name;
            if (isUnusableMicrophone(name)) {
                qDebug() << " -- NOT USEABLE!";
                continue;
            }
        } else {
            if (isUnusablePlaybackDevice(name))
                continue;
            qWarning() << tag << n << "]: " << name;
        }
        // Either list may be null; listOutAudioDevices is called with neither when only the count
        // is wanted.
        if (names)
            names->append(name);
        // names and paths grow in step, so index i of one matches index i of the other;
        // startMicMonitor relies on this when it opens adev_addrs at currentMic.
        if (paths)
            paths->append(device.name);
        qDebug() << tag << n << "]: path: " << device.name;
        ++n;
    }
    if (capture && n == 0)
        qDebug() << "[AC]: No useable capture devices";
    return n;
}

// A linear amplitude (0 to 1) as a meter reading from 0 to 100 over the
// range -60 dB to 0 dB.
int meterReading(double v)
{
    // Zero, negatives and NaN all fail this test and read 0.
    if (!(v > 0.000001))
        return 0;
    // Example: v = 0.1 gives d = -20, so (40 / 60) * 100 = 66.7, truncated to 66; v = 0.001 gives
    // exactly -60 and reads 0.
    const double d = 20.0 * std::log10(v);
    if (d < -60.0)
        return 0;
    // Any d above just under 1 dB reads full scale; for smaller d the clamp keeps the result
    // within 0 to 100.
    if (d > 0.9999999)
        return 100;
    return int(std::clamp((d + 60.0) / 60.0 * 100.0, 0.0, 100.0));
}

// Stores a meter reading, announcing it only when it changes.
template <typename Signal>
void setMeter(AppController *controller, int &meter, int value, Signal changed)
{
    if (meter == value)
        return;
    meter = value;
    // changed is a pointer to an AppController signal, so one helper serves both micLevelChanged
    // and sysLevelChanged.
    emit (controller->*changed)(value);
}

} // namespace

int AppController::listInAudioDevices(QStringList &names, QStringList &paths)
{
    qDebug() << "[AC]:" << "listInAudioDevices";
    // Appends to whatever the caller's lists already hold; callers that want a fresh list clear
    // them first.
    return appendUsableDevices(true, &names, &paths);
}

int AppController::listOutAudioDevices(QStringList *names, QStringList *paths)
{
    qDebug() << "[AC]:" << "listOutAudioDevices";
    return appendUsableDevices(false, names, paths);
}

QStringList AppController::listInCameraDevices()
{
    qDebug() << "[AC]:" << "listInCameraDevices";
    QStringList descriptions;
    // Every camera is kept, with no filtering, in QMediaDevices order, which is the order the
    // webcam model and its index use.
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    for (const QCameraDevice &camera : cameras) {
        qWarning() << "[AC]: "
                   << QStringLiteral("cameraDevice: %1, description: %2")
                          .arg(QString::fromUtf8(camera.id()), camera.description());
        descriptions.append(camera.description());
    }
    return descriptions;
}

QString AppController::currentMicName()
{
    // Out-of-range indices, including -1, give an empty name instead of reaching at().
    if (currentMic >= 0 && currentMic < adevs.size())
        return adevs.at(currentMic);
    return QString();
}

bool AppController::isLowMemory()
{
    // A failed query leaves 0 available, which counts as low.
    quint64 total = 0;
    quint64 available = 0;
    // kLowMemoryBytes is 150 MiB, so 100 MiB available counts as low and 200 MiB does not.
    memoryStatus(total, available);
    return available < kLowMemoryBytes;
}

void AppController::stopLevelPollingIfMuted()
{
    // Only during a recording does this touch the poll; when idle, the mic monitor's start and
    // stop drive it.
    if (videoState != Common::VideoRecordingState::Recording)
        return;
    SettingsManager *settings = SettingsManager::instance();
    // With both muteAudio and systemSounds set the poll stops and both meters are forced to 0,
    // since no further poll would reset them; otherwise a stopped poll is restarted.
    if (settings->muteAudio() && settings->systemSounds()) {
        levelPollTimer.stop();
        setMeter(this, micLevel, 0, &AppController::micLevelChanged);
        setMeter(this, sysLevel, 0, &AppController::sysLevelChanged);
    } else if (!levelPollTimer.isActive()) {
        levelPollTimer.start();
    }
}

void AppController::setMute(bool mute)
{
    qDebug() << "[AC]:" << "setMute" << " mute:" << mute;
    if (coder)
        coder->setMute(mute);
}

void AppController::setSys(bool sys)
{
    if (coder)
        coder->setSys(sys);
}

int AppController::getMikeLevel()
{
    const int level = SettingsManager::instance()->readSettingInt(QStringLiteral("audio_level"));
    qDebug() << "[AC]:" << "getMikeLevel" << " VOL:" << level;
    return level;
}

void AppController::setMikeLevel(int mikeLevel)
{
    qDebug() << "[AC]:" << "setMikeLevel" << " VOL:" << mikeLevel;
    // The live recorder gets the level first; the setting written next is what startMicMonitor
    // later reads as the monitor's volume.
    if (coder)
        coder->setMikeLevel(mikeLevel);
    SettingsManager::instance()->writeSetting(QStringLiteral("audio_level"), mikeLevel);
}

void AppController::setMicsModel(QStringList mics)
{
    // Replaces only the names; adev_addrs is left as it is, so the index-to-path pairing depends
    // on the caller passing a matching list.
    adevs = mics;
    emit micsModelChanged(adevs);
}

void AppController::setCurrentMic(int index)
{
    qDebug() << "[AC]:" << "setCurrentMic" << index;
    // Setting the same index again does nothing, so the monitor is not restarted needlessly.
    if (index == currentMic)
        return;
    currentMic = index;
    emit currentMicChanged(index);
    // Called directly, not as a signal: a running mic monitor is stopped and reopened on the newly
    // chosen device.
    soundSourceChanged(index);
}

void AppController::updateAsysList()
{
    qDebug() << "[AC]:" << "updateAsysList";
    asysdevs.clear();
    asysdev_addrs.clear();
    listOutAudioDevices(&asysdevs, &asysdev_addrs);
    // True when either of the two named playback devices is in the filtered list; no other device
    // name sets it.
    emit hasPlaybackAudioDevicesChanged(asysdevs.contains(QStringLiteral("BlackHole 2ch"))
                                        || asysdevs.contains(QStringLiteral("BlackHole 16ch")));
}

void AppController::updateMikeList()
{
    qDebug() << "[AC]:" << "updateMikeList";
    // Both lists are cleared together so names and paths stay paired index for index.
    adevs.clear();
    adev_addrs.clear();
    listInAudioDevices(adevs, adev_addrs);
    emit micsModelChanged(adevs);
    emit blackHoleStatusChanged();
    if (adevs.isEmpty())
        return;
    const QString chosen = SettingsManager::instance()->readSettingStr(QStringLiteral("audiodev"));
    // indexOf returns -1 for a saved name no longer present, and std::max turns that into 0: a
    // saved "USB Mic" missing from ["Built-in", "Headset"] selects "Built-in".
    setCurrentMic(std::max(0, int(adevs.indexOf(chosen))));
}

void AppController::updateCameraListAndCurrentCameraIndex()
{
    qDebug() << "[AC]:" << "updateCameraListAndCurrentCameraIndex";
    const QStringList cameras = listInCameraDevices();
    // Without an interface controller the cameras are still listed and logged, but nothing is
    // updated.
    if (!uiController)
        return;
    uiController->setWebcamsModel(cameras);
    if (cameras.isEmpty()) {
        uiController->setCurrentWebcam(-1);
        return;
    }
    const QString chosen = SettingsManager::instance()->readSettingStr(QStringLiteral("cameradev"));
    // Same fallback as for microphones: a saved camera that is gone selects index 0.
    uiController->setCurrentWebcam(std::max(0, int(cameras.indexOf(chosen))));
}

void AppController::soundSourceChanged(int val)
{
    qDebug() << "[AC]:" << "soundSourceChanged" << "val:" << val;
    if (!micMonitor)
        return;
    qDebug() << "[AC]:" << "soundSourceChanged" << "restart mic monitor due device change";
    stopMicMonitor();
    // The new monitor is opened 50 ms later from the event loop, after the stop has cleared
    // micMonitor; the timer is bound to this, so it is dropped if the controller goes away.
    QTimer::singleShot(50, this, &AppController::startMicMonitor);
}

void AppController::alevelUpdater()
{
    // The meters are driven by levelsPollTick.
}

void AppController::levelsPollTick()
{
    double mic = 0.0;
    double sys = 0.0;
    // While recording, the recorder's own capture objects supply both levels, and an absent arec
    // or asys reads 0; when idle only the monitor is read and the system meter falls to 0.
    if (videoState == Common::VideoRecordingState::Recording && coder) {
        mic = coder->arec ? coder->arec->level.load() : 0.0;
        sys = coder->asys ? coder->asys->level.load() : 0.0;
    } else {
        mic = micMonitor ? micMonitor->level.load() : 0.0;
    }
    setMeter(this, micLevel, meterReading(mic), &AppController::micLevelChanged);
    setMeter(this, sysLevel, meterReading(sys), &AppController::sysLevelChanged);
}

void AppController::toggleMike()
{
    qDebug() << "[AC]:" << "toggleMike";
    SettingsManager *settings = SettingsManager::instance();
    // The flipped value is read back from the settings, and that value drives both the recorder
    // and the monitor.
    settings->setMuteAudio(!settings->muteAudio());
    const bool mute = settings->muteAudio();
    qDebug() << "[AC]:" << "setMute" << " mute:" << mute;
    if (coder)
        coder->setMute(mute);
    // startMicMonitor has its own guards (recording, mute, existing monitor, no device), so a
    // start here may still do nothing.
    if (mute) {
        qDebug() << "[AC]:" << "toggleMike" << "stop monitor due to muteAudio=true";
        stopMicMonitor();
    } else {
        qDebug() << "[AC]:" << "toggleMike" << "start monitor due to muteAudio=false";
        startMicMonitor();
    }
    stopLevelPollingIfMuted();
}

void AppController::toggleSys()
{
    qDebug() << "[AC]:" << "toggleSys";
    SettingsManager *settings = SettingsManager::instance();
    settings->setSystemSounds(!settings->systemSounds());
    if (coder)
        coder->setSys(settings->systemSounds());
    stopLevelPollingIfMuted();
}

void AppController::toggleCamera()
{
    qDebug() << "[AC]:" << "toggleCamera";
    SettingsManager *settings = SettingsManager::instance();
    // Switching the webcam off is always allowed; on needs the memory.
    if (settings->muteCamera() && isLowMemory()) {
        showPopup(Common::MsgStorage,
                  QStringLiteral("Not enough RAM to enable webcam. Need > %1 MB.").arg(kLowMemoryBytes / 1048576));
        return;
    }
    settings->setMuteCamera(!settings->muteCamera());
}

void AppController::startMicMonitor()
{
    qDebug() << "[AC]:" << "startMicMonitor";
    // Each skip returns without changing any state, so a later call can try again.
    if (videoState != Common::VideoRecordingState::Idle || is_starting || is_stopping) {
        qDebug() << "[AC]:" << "startMicMonitor" << "skip: video not idle, state:" << videoState
                 << ", is_starting:" << is_starting << ", is_stopping:" << is_stopping;
        return;
    }
    SettingsManager *settings = SettingsManager::instance();
    if (settings->muteAudio()) {
        qDebug() << "[AC]:" << "startMicMonitor" << "skip: muteAudio=true";
        return;
    }
    if (micMonitor) {
        qDebug() << "[AC]:" << "startMicMonitor" << "already running";
        return;
    }
    // The path used below is adev_addrs.at(currentMic), so the index is checked against that list;
    // -1 or a stale index skips the start.
    if (adevs.isEmpty() || adev_addrs.isEmpty() || currentMic < 0 || currentMic >= adev_addrs.size()) {
        qDebug() << "[AC]:" << "startMicMonitor" << "no mic device available (adevs.size=" << adevs.size()
                 << ", adev_addrs.size=" << adev_addrs.size() << ", currentMic=" << currentMic << ")";
        return;
    }

    const QString device = QStringLiteral("audio=") + adev_addrs.at(currentMic);
    micMonitor = new ffmpegAudioCap(nullptr);
    micMonitor->name = QStringLiteral("[ACAP]:");
    qDebug() << "[AC]:" << "startMicMonitor" << "device:" << device;
    micMonitor->setDeviceName(device.toUtf8().constData());
    // These fields, and the volume below, are all set before the opener thread starts.
    micMonitor->started = 0;
    micMonitor->forwarding = false;
    micMonitor->mute = false;
    const int volume = settings->readSettingInt(QStringLiteral("audio_level"));
    micMonitor->volume = volume;
    qDebug() << "[AC]:" << "startMicMonitor" << "mike level:" << volume;
    // A sound server that is slow to answer, or hangs, must not hold the
    // interface: the opening runs on a thread of its own, and the meter
    // starts once it has answered (within the opening's own time-out).
    ffmpegAudioCap *monitor = micMonitor;
    // The opening's result is shared between the opener thread and the finished handler; it stays
    // -1 if the opening never writes it.
    auto ret = std::make_shared<int>(-1);
    QThread *opener = QThread::create([monitor, ret] { *ret = monitor->open_input_device(monitor->deviceName); });
    // QPointer lets the handler tell whether the controller was destroyed while the opening ran.
    QPointer<AppController> controller(this);
    // With opener as context, the handler runs in the thread the opener object belongs to, the one
    // that created it, after the thread ends; with the controller gone the monitor is released
    // here instead.
    connect(opener, &QThread::finished, opener, [controller, monitor, opener, ret] {
        opener->deleteLater();
        if (controller) {
            controller->micMonitorOpened(monitor, *ret);
        } else {
            monitor->freeUnused();
            monitor->deleteLater();
        }
    });
    // micMonitor is already set while the opening runs, so a second startMicMonitor in the
    // meantime returns as already running.
    opener->start();
}

void AppController::micMonitorOpened(ffmpegAudioCap *monitor, int ret)
{
    qDebug() << "[AC]:" << "startMicMonitor" << "open_input_device ret:" << ret;
    // A stop, or a stop followed by a new start, leaves micMonitor pointing elsewhere; the late
    // result then only releases this monitor.
    if (monitor != micMonitor) {
        // Stopped while it opened.
        monitor->freeUnused();
        monitor->deleteLater();
        return;
    }
    // Only a positive result counts as opened; 0 and negatives abort and clear micMonitor, so a
    // later start can try again.
    if (ret > 0) {
        monitor->start(QThread::LowestPriority);
        if (!levelPollTimer.isActive())
            levelPollTimer.start();
        return;
    }
    qWarning() << "[AC]:" << "startMicMonitor" << "open_input_device failed, abort monitor";
    monitor->freeUnused();
    monitor->deleteLater();
    micMonitor = nullptr;
}

void AppController::stopMicMonitor()
{
    qDebug() << "[AC]:" << "stopMicMonitor";
    if (!micMonitor)
        return;
    ffmpegAudioCap *monitor = micMonitor;
    // micMonitor is cleared first, so micMonitorOpened sees a mismatch and releases a monitor that
    // is still opening.
    micMonitor = nullptr;
    // A thread neither running nor finished has not been started, which here means its opening has
    // not answered yet.
    if (!monitor->isRunning() && !monitor->isFinished()) {
        // Still opening: it is released once its opening has answered.
        qDebug() << "[AC]:" << "stopMicMonitor" << "monitor still opening, released when it has opened";
    } else {
        // The loop raises its flag once when it begins: a stop that comes
        // before that must clear it again, or the loop would not see it.
        QDeadlineTimer deadline(kMonitorStopMs);
        // Each pass clears running and waits at most 10 ms, up to kMonitorStopMs in all: a loop
        // that ends 35 ms in is seen on the fourth wait.
        do {
            monitor->running = 0;
        } while (!monitor->wait(QDeadlineTimer(std::min<qint64>(10, deadline.remainingTime())))
                 && !deadline.hasExpired());
        if (monitor->isFinished()) {
            monitor->freeUnused();
            monitor->deleteLater();
        } else {
            // A capture waiting on a sound server that does not answer is not
            // terminated: a thread cancelled inside the sound library leaves
            // its locks to a dead owner, and the library aborts the process
            // when it next takes them. The loop ends by itself once its read
            // returns; the capture is released then.
            qWarning() << "[AC]:" << "stopMicMonitor" << "monitor did not end in time, released when it ends";
            auto released = std::make_shared<bool>(false);
            auto release = [monitor, released] {
                // std::exchange returns the old flag, so whichever of the two calls below comes
                // second returns without releasing twice.
                if (std::exchange(*released, true))
                    return;
                monitor->freeUnused();
                monitor->deleteLater();
            };
            // Connected before checking isFinished: a thread that ends between the wait and the
            // connect is caught by the direct call, and one that ends later by the queued signal.
            connect(monitor, &QThread::finished, monitor, release, Qt::QueuedConnection);
            if (monitor->isFinished())
                release();
        }
    }
    // During a recording the meters are fed by the recorder, so the poll keeps running.
    if (videoState != Common::VideoRecordingState::Recording) {
        levelPollTimer.stop();
        setMeter(this, micLevel, 0, &AppController::micLevelChanged);
        setMeter(this, sysLevel, 0, &AppController::sysLevelChanged);
    }
}

void AppController::handleMicDeviceChange()
{
    qDebug() << "[AC]:" << "handleMicDeviceChange";
    // A stored -1 counts as 0, as does a fresh -1 below.
    const int prev = std::max(0, m_lastMicCount);
    QStringList names;
    QStringList paths;
    const int n = std::max(0, listInAudioDevices(names, paths));
    m_lastMicCount = n;
    qDebug() << "[AC]:" << "handleMicDeviceChange" << "prevN=" << prev << "curN=" << n;
    // The popup is only for a loss: prev 2 and n 0 shows it, prev 0 and n 0 does not.
    if (prev >= 1 && n == 0)
        showPopup(Common::MsgWarning, QStringLiteral("No Microphone detected"));
    // updateMikeList lists the devices again for the model; the lists filled above serve only the
    // count.
    updateMikeList();
}

void AppController::handleCamDeviceChange()
{
    qDebug() << "[AC]:" << "handleCamDeviceChange";
    const int prev = m_lastCamCount;
    const QStringList cameras = listInCameraDevices();
    m_lastCamCount = int(cameras.size());
    // Unlike the microphone case, the popup shows whenever the list is empty and the previous
    // count is not negative, including 0 to 0, and the webcam model is emptied.
    if (prev >= 0 && cameras.isEmpty()) {
        showPopup(Common::MsgWarning, QStringLiteral("No Webcam detected"));
        if (uiController) {
            uiController->setWebcamsModel(QStringList());
            uiController->setCurrentWebcam(-1);
        }
        return;
    }
    if (!uiController)
        return;
    uiController->setWebcamsModel(cameras);
    // A webcam appearing after there were none is selected only if no webcam is current; otherwise
    // the current index is kept.
    if (prev == 0 && !cameras.isEmpty() && uiController->getCurrentWebcam() < 0)
        uiController->setCurrentWebcam(0);
}

void AppController::handlePlaybackDeviceChange()
{
    qDebug() << "[AC]:" << "handlePlaybackDeviceChange";
    const int prev = std::max(0, m_lastPlaybackCount);
    // Counts only; -1 and 0 both become 0, and the signal below fires only when the flag changes,
    // not the count.
    const int n = std::max(0, listOutAudioDevices());
    m_lastPlaybackCount = n;
    if (hasPlaybackAudioDevices != (n != 0)) {
        hasPlaybackAudioDevices = n != 0;
        emit hasPlaybackAudioDevicesChanged(hasPlaybackAudioDevices);
    }
    // Same rule as for microphones: a popup only on going from at least one device to none.
    if (prev >= 1 && n == 0)
        showPopup(Common::MsgWarning, QStringLiteral("No Playback Device detected"));
}

void AppController::refreshPlaybackDevices()
{
    const int n = listOutAudioDevices();
    // Here the raw result is used: -1 and 0 both give false.
    if (hasPlaybackAudioDevices != (n >= 1)) {
        hasPlaybackAudioDevices = n >= 1;
        emit hasPlaybackAudioDevicesChanged(hasPlaybackAudioDevices);
    }
    // Seeds the baseline only when none is stored yet, so a later refresh does not hide a loss
    // from handlePlaybackDeviceChange.
    if (m_lastPlaybackCount < 0)
        m_lastPlaybackCount = std::max(0, n);
}

void AppController::handleBlackHoleDriverTypeChanged(QString)
{
    qDebug() << "[AC]: BlackHole not supported on this platform";
}
