#pragma once
#include <QObject>

// Watches PulseAudio for added, removed and default-changed sources and sinks
// on a thread of its own; its signals are delivered queued to the receiver's
// thread.
namespace platform {

class AudioWatcher : public QObject
{
    Q_OBJECT
public:
    enum Kind { Sources = 1, Sinks = 2 };
    explicit AudioWatcher(int kinds, QObject *parent = nullptr);
    ~AudioWatcher() override;
    bool start();
    void stop();

signals:
    void devicesChanged();
    void defaultChanged();
};

} // namespace platform
