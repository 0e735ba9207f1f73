#pragma once
#include <QObject>

namespace platform {
class AudioWatcher;
}

// Announces changes of the microphones (PulseAudio sources): a device added or removed,
// or another default device. devicesChanged() is emitted on the watcher's own
// thread; receivers on the GUI thread get it queued.
class MicDeviceWatcher : public QObject
{
    Q_OBJECT
public:
    explicit MicDeviceWatcher(QObject *parent = nullptr);
    ~MicDeviceWatcher() override;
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
