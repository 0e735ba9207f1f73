#pragma once
#include "platform/audiowatcher.h"

// Announces changes of the playback devices (PulseAudio sinks) with devicesChanged(): a
// device added or removed, or another default device. The signal is emitted
// on the watcher's own thread; receivers on the GUI thread get it queued.
// start() a second time does nothing; a watcher that cannot start stays
// silent; nothing is emitted after stop() returns.
class PlaybackDeviceWatcher : public platform::AudioWatcher
{
    Q_OBJECT
public:
    explicit PlaybackDeviceWatcher(QObject *parent = nullptr) : AudioWatcher(Sinks, parent) {}
};
