/*
 * Wraps a platform::AudioWatcher watching playback sinks and turns both its device-list and its
 * default-device notifications into one devicesChanged signal. start creates and owns the watcher,
 * stop deletes it, and the destructor stops.
 */
#include "playbackdevicewatcher.h"

#include "platform/audiowatcher.h"

PlaybackDeviceWatcher::PlaybackDeviceWatcher(QObject *parent) : QObject(parent) {}

PlaybackDeviceWatcher::~PlaybackDeviceWatcher()
{
    stop();
}

void PlaybackDeviceWatcher::start()
{
    if (notificationClient)
        return;
    auto *client = new platform::AudioWatcher(platform::AudioWatcher::Sinks);
    // Emitted on the watcher's thread, as the notifications arrive.
    connect(client, &platform::AudioWatcher::devicesChanged, this, &PlaybackDeviceWatcher::devicesChanged,
            Qt::DirectConnection);
    connect(client, &platform::AudioWatcher::defaultChanged, this, &PlaybackDeviceWatcher::devicesChanged,
            Qt::DirectConnection);
    // A watcher that cannot start is deleted at once, so notificationClient stays null and a later
    // start tries again.
    if (!client->start()) {
        delete client;
        return;
    }
    notificationClient = client;
}

void PlaybackDeviceWatcher::stop()
{
    if (!notificationClient)
        return;
    // Stopped before it is deleted, so that no notification is still being delivered while it is
    // destroyed.
    notificationClient->stop();
    delete notificationClient;
    notificationClient = nullptr;
}

bool PlaybackDeviceWatcher::isActive() const
{
    // False both before a successful start and when the watcher reports itself no longer
    // subscribed.
    return notificationClient && notificationClient->isSubscribed();
}
