#include "audiodevices.h"
#include "pulseconnection.h"

namespace platform {

namespace {

// Listing runs on the caller's thread (the GUI thread): a server that does not
// answer must not hold it for long.
constexpr int kListTimeoutMs = 2000;

QList<AudioDevice> toDevices(const QList<PulseDeviceInfo> &infos, bool skipMonitors)
{
    QList<AudioDevice> devices;
    for (const PulseDeviceInfo &i : infos) {
        if (skipMonitors && i.isMonitor)
            continue;
        devices.append({i.name, i.description});
    }
    return devices;
}

} // namespace

QList<AudioDevice> listMicrophones()
{
    PulseConnection c;
    QList<PulseDeviceInfo> sources;
    if (!c.connect("Vellaro devices", kListTimeoutMs) || !c.listSources(&sources, kListTimeoutMs))
        return {};
    return toDevices(sources, true);
}

QList<AudioDevice> listPlaybackDevices()
{
    PulseConnection c;
    QList<PulseDeviceInfo> sinks;
    if (!c.connect("Vellaro devices", kListTimeoutMs) || !c.listSinks(&sinks, kListTimeoutMs))
        return {};
    return toDevices(sinks, false);
}

QString defaultMonitorSource()
{
    PulseConnection c;
    PulseDeviceInfo sink;
    if (!c.connect("Vellaro devices", kListTimeoutMs)
        || !c.sinkInfo("@DEFAULT_SINK@", &sink, kListTimeoutMs))
        return {};
    return sink.monitorSource;
}

} // namespace platform
