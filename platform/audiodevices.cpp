/*
 * Lists PulseAudio devices on the calling thread. Each call opens its own short-lived connection,
 * asks for one list or one sink, and converts the answer. Connecting and querying are each bounded
 * by kListTimeoutMs.
 */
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
        // Monitors of sinks are sources as well, so they are dropped from the microphones here.
        if (skipMonitors && i.isMonitor)
            continue;
        devices.append({i.name, i.description});
    }
    return devices;
}

} // namespace

ListStatus listMicrophones(QList<AudioDevice> &out)
{
    PulseConnection c;
    if (!c.connect("Vellaro devices", kListTimeoutMs))
        return ListStatus::NoServer;
    QList<PulseDeviceInfo> sources;
    if (!c.listSources(&sources, kListTimeoutMs))
        return ListStatus::NoList;
    // On NoServer and NoList out is left untouched, so the wrappers below return their empty list.
    out = toDevices(sources, true);
    return ListStatus::Listed;
}

ListStatus listPlaybackDevices(QList<AudioDevice> &out)
{
    PulseConnection c;
    if (!c.connect("Vellaro devices", kListTimeoutMs))
        return ListStatus::NoServer;
    QList<PulseDeviceInfo> sinks;
    if (!c.listSinks(&sinks, kListTimeoutMs))
        return ListStatus::NoList;
    out = toDevices(sinks, false);
    return ListStatus::Listed;
}

QList<AudioDevice> listMicrophones()
{
    QList<AudioDevice> devices;
    listMicrophones(devices);
    return devices;
}

QList<AudioDevice> listPlaybackDevices()
{
    QList<AudioDevice> devices;
    listPlaybackDevices(devices);
    return devices;
}

// Empty when connecting or the query fails.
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
