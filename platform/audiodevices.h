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

// How a listing went: the server could not be reached, it could not give
// the list, or the list was read (possibly empty).
enum class ListStatus { Listed, NoServer, NoList };

// Sources that are not the monitor of a sink, and sinks, in the server's
// order; out is filled only when the status is Listed.
ListStatus listMicrophones(QList<AudioDevice> &out);
ListStatus listPlaybackDevices(QList<AudioDevice> &out);

// The same, empty on any failure.
QList<AudioDevice> listMicrophones();
QList<AudioDevice> listPlaybackDevices();
// Name of the monitor of the default sink ("@DEFAULT_MONITOR@" resolves to it).
QString defaultMonitorSource();

} // namespace platform
