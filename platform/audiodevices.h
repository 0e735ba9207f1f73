#pragma once
#include <QList>
#include <QString>

// Sound devices from PulseAudio: microphones (sources that are not monitors)
// and playback devices (sinks).
namespace platform {

struct AudioDevice {
    QString name;        // the PulseAudio name, used to open the device
    QString description; // the human-readable name shown to the user
};

QList<AudioDevice> listMicrophones();
QList<AudioDevice> listPlaybackDevices();
// Name of the monitor of the default sink ("@DEFAULT_MONITOR@" resolves to it).
QString defaultMonitorSource();

} // namespace platform
