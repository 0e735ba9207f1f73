#pragma once
#include <QObject>

namespace platform {
class AudioWatcher;
}

// Announces changes of the playback devices (PulseAudio sinks): a device added or removed,
// or another default device. devicesChanged() is emitted on the watcher's own
// thread; receivers on the GUI thread get it queued.
class PlaybackDeviceWatcher : public QObject
{
    Q_OBJECT
public:
    explicit PlaybackDeviceWatcher(QObject *parent = nullptr);
    ~PlaybackDeviceWatcher() override;
    // A second start does nothing; a watcher that cannot start stays silent.
    void start();
    // Nothing is emitted after stop returns.
    void stop();
    // Subscribed and listening.
    bool isActive() const;

signals:
    void devicesChanged();

private:
    platform::AudioWatcher *notificationClient = nullptr;
};
