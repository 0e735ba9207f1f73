#pragma once
#include <QObject>
#include <atomic>

// Watches PulseAudio for added and removed sources and sinks, for a device
// whose jack is unplugged or plugged in again (the availability of its active
// port), and for another default device of the watched kinds, on a thread of
// its own. The signal is
// emitted on that thread; receivers on other threads get it queued.
namespace platform {

class AudioWatcher : public QObject
{
    Q_OBJECT
public:
    enum Kind { Sources = 1, Sinks = 2 };
    // What a server event means to a watcher.
    enum Reaction { Ignore = 0, DevicesChanged = 1, CheckDefaults = 2, CheckState = 3 };

    explicit AudioWatcher(int kinds, QObject *parent = nullptr);
    ~AudioWatcher() override;
    // Connects and subscribes in the background; false when that cannot even
    // begin. A second start does nothing.
    bool start();
    // Ends the watcher's thread; no signal is emitted after it returns.
    void stop();
    // The subscription is in place and the current defaults are known.
    bool isSubscribed() const { return m_subscribed.load(); }

    // facility and type as a subscription event gives them
    // (PA_SUBSCRIPTION_EVENT_*): a sink or source appearing or going away
    // changes the device lists; a changed sink, source or card may have
    // another port availability; a server change may have moved a default.
    static Reaction reactionTo(unsigned facility, unsigned type);

signals:
    // A sink or source appeared, went away or became unavailable or available
    // again, or the default device of a watched kind is another one now.
    void devicesChanged();

private:
    struct Private;
    Private *d = nullptr;
    const int m_kinds;
    std::atomic<bool> m_subscribed{false};
};

} // namespace platform
