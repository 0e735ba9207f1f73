/*
 * Wraps a platform::AudioWatcher watching sound sources and turns both its device-list and its
 * default-device notifications into one devicesChanged signal. start creates and owns the watcher,
 * stop deletes it, and the destructor stops.
 */
#include "micdevicewatcher.h"

#include "platform/audiowatcher.h"

MicDeviceWatcher::MicDeviceWatcher(QObject *parent) : QObject(parent) {}

MicDeviceWatcher::~MicDeviceWatcher()
{
    stop();
}

void MicDeviceWatcher::start()
{
    if (notificationClient)
        return;
    auto *client = new platform::AudioWatcher(platform::AudioWatcher::Sources);
    // Emitted on the watcher's thread, as the notifications arrive.
    connect(client, &platform::AudioWatcher::devicesChanged, this, &MicDeviceWatcher::devicesChanged,
            Qt::DirectConnection);
    connect(client, &platform::AudioWatcher::defaultChanged, this, &MicDeviceWatcher::devicesChanged,
            Qt::DirectConnection);
    // A watcher that cannot start is deleted at once, so notificationClient stays null and a later
    // start tries again.
    if (!client->start()) {
        delete client;
        return;
    }
    notificationClient = client;
}

void MicDeviceWatcher::stop()
{
    if (!notificationClient)
        return;
    // Stopped before it is deleted, so that no notification is still being delivered while it is
    // destroyed.
    notificationClient->stop();
    delete notificationClient;
    notificationClient = nullptr;
}

bool MicDeviceWatcher::isActive() const
{
    return notificationClient && notificationClient->isSubscribed();
}
