/*
 * Watches a PulseAudio server on its own threaded main loop and emits devicesChanged in three
 * cases: a device comes or goes, the active port of a sink or source is unplugged or plugged
 * again, or a default moves for a watched kind. start connects, and once the context is ready it
 * subscribes. The subscription's reply asks for every device's port state and then the defaults,
 * whose answer becomes the baseline and sets m_subscribed. Later events pass through reactionTo to
 * choose a device check, a state check or a defaults check. Every callback, and so every emit,
 * runs on the loop's thread, and stop joins that thread before freeing anything.
 */
#include "audiowatcher.h"

#include <QHash>

#include <pulse/pulseaudio.h>

namespace platform {

struct AudioWatcher::Private {
    AudioWatcher *q = nullptr;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Touched only on the main loop's thread.
    bool haveDefaults = false;
    QByteArray defaultSink, defaultSource;
    // Per sink ("k" + index) and source ("s" + index): its active port is
    // unplugged. A jack pulled out leaves the device in place, unusable.
    QHash<QByteArray, bool> unplugged;

    void noteState(const QByteArray &key, bool off);
    void checkStates(pa_context *c);

    static void onState(pa_context *c, void *ud);
    static void onEvent(pa_context *c, pa_subscription_event_type_t t, uint32_t idx, void *ud);
    static void onServerInfo(pa_context *c, const pa_server_info *i, void *ud);
    static void onSubscribed(pa_context *c, int success, void *ud);
    static void onSinkInfo(pa_context *c, const pa_sink_info *i, int eol, void *ud);
    static void onSourceInfo(pa_context *c, const pa_source_info *i, int eol, void *ud);
};

AudioWatcher::AudioWatcher(int kinds, QObject *parent) : QObject(parent), m_kinds(kinds) {}

AudioWatcher::~AudioWatcher()
{
    stop();
}

// Example: a sink with PA_SUBSCRIPTION_EVENT_REMOVE gives DevicesChanged, a source change gives
// CheckState, and a server change gives CheckDefaults; any other facility or type gives Ignore.
AudioWatcher::Reaction AudioWatcher::reactionTo(unsigned facility, unsigned type)
{
    if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        if (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE)
            return DevicesChanged;
        return type == PA_SUBSCRIPTION_EVENT_CHANGE ? CheckState : Ignore;
    }
    // A card announces the availability of its ports.
    if (facility == PA_SUBSCRIPTION_EVENT_CARD && type == PA_SUBSCRIPTION_EVENT_CHANGE)
        return CheckState;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER && type == PA_SUBSCRIPTION_EVENT_CHANGE)
        return CheckDefaults;
    return Ignore;
}

bool AudioWatcher::start()
{
    // A second start keeps the watcher that is already running.
    if (d)
        return true;
    d = new Private;
    d->q = this;
    d->loop = pa_threaded_mainloop_new();
    if (d->loop)
        d->context = pa_context_new(pa_threaded_mainloop_get_api(d->loop), "Vellaro device watcher");
    if (!d->context) {
        // stop frees whatever part of the loop and context was made.
        stop();
        return false;
    }
    pa_context_set_state_callback(d->context, &Private::onState, d);
    pa_context_set_subscribe_callback(d->context, &Private::onEvent, d);
    // With NOAUTOSPAWN no server is started for the watcher; a connection that fails later shows
    // only as a context state that onState ignores.
    if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(d->loop) < 0) {
        stop();
        return false;
    }
    return true;
}

void AudioWatcher::stop()
{
    if (!d)
        return;
    if (d->loop)
        pa_threaded_mainloop_stop(d->loop); // joins the thread: no callback after this
    if (d->context) {
        pa_context_set_state_callback(d->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(d->context, nullptr, nullptr);
        pa_context_disconnect(d->context);
        pa_context_unref(d->context);
    }
    if (d->loop)
        pa_threaded_mainloop_free(d->loop);
    delete d;
    d = nullptr;
    // Stays false after a restart until the new baseline has arrived.
    m_subscribed = false;
}

void AudioWatcher::Private::onState(pa_context *c, void *ud)
{
    auto *p = static_cast<Private *>(ud);
    // A failed or terminated context is ignored as well, so the watcher then stays silent.
    if (pa_context_get_state(c) != PA_CONTEXT_READY)
        return;
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                             | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
    if (pa_operation *op = pa_context_subscribe(c, mask, &Private::onSubscribed, p))
        pa_operation_unref(op);
}

void AudioWatcher::Private::onSubscribed(pa_context *c, int success, void *ud)
{
    // A refused subscription leaves m_subscribed false, and no events follow.
    if (!success)
        return;
    // The devices' states as they are now, then the defaults (the server
    // answers in order, so the states are known once the defaults are).
    static_cast<Private *>(ud)->checkStates(c);
    // The defaults as they are now, so that later server changes can be told
    // apart from changes of anything else.
    if (pa_operation *op = pa_context_get_server_info(c, &Private::onServerInfo, ud))
        pa_operation_unref(op);
}

void AudioWatcher::Private::onEvent(pa_context *c, pa_subscription_event_type_t t, uint32_t idx, void *ud)
{
    auto *p = static_cast<Private *>(ud);
    switch (reactionTo(t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK, t & PA_SUBSCRIPTION_EVENT_TYPE_MASK)) {
    case DevicesChanged:
        emit p->q->devicesChanged();
        // A device that went away is forgotten; a new one is seen afresh.
        if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            const bool sink = (t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK;
            // Example: removing sink 3 drops "k3", so a later sink with index 3 is treated as
            // first seen.
            p->unplugged.remove((sink ? "k" : "s") + QByteArray::number(idx));
        } else {
            // A new device is only recorded as first seen; the emit above has already reported it.
            p->checkStates(c);
        }
        break;
    case CheckState:
        p->checkStates(c);
        break;
    case CheckDefaults:
        if (pa_operation *op = pa_context_get_server_info(c, &Private::onServerInfo, p))
            pa_operation_unref(op);
        break;
    case Ignore:
        break;
    }
}

void AudioWatcher::Private::onServerInfo(pa_context *, const pa_server_info *i, void *ud)
{
    auto *p = static_cast<Private *>(ud);
    if (!i)
        return;
    // A missing default becomes an empty name, so two missing defaults compare equal.
    const QByteArray sink(i->default_sink_name ? i->default_sink_name : "");
    const QByteArray source(i->default_source_name ? i->default_source_name : "");
    const bool sinkMoved = p->haveDefaults && sink != p->defaultSink;
    const bool sourceMoved = p->haveDefaults && source != p->defaultSource;
    p->defaultSink = sink;
    p->defaultSource = source;
    // The first answer is only the baseline: it reports nothing and marks the watcher subscribed.
    if (!p->haveDefaults) {
        p->haveDefaults = true;
        p->q->m_subscribed = true;
        return;
    }
    // Only these moves are filtered by m_kinds; device and port changes are reported for every
    // kind.
    if ((sinkMoved && (p->q->m_kinds & Sinks)) || (sourceMoved && (p->q->m_kinds & Sources)))
        emit p->q->devicesChanged();
}

void AudioWatcher::Private::checkStates(pa_context *c)
{
    // Every device, not only the one named: a card's port serves several.
    if (pa_operation *op = pa_context_get_sink_info_list(c, &Private::onSinkInfo, this))
        pa_operation_unref(op);
    if (pa_operation *op = pa_context_get_source_info_list(c, &Private::onSourceInfo, this))
        pa_operation_unref(op);
}

// Example: "k2" is recorded as false, and a later report of true flips it and emits once.
void AudioWatcher::Private::noteState(const QByteArray &key, bool off)
{
    const auto it = unplugged.find(key);
    if (it == unplugged.end()) {
        unplugged.insert(key, off); // first sight: nothing changed
        return;
    }
    if (*it == off)
        return; // volume, mute, suspension and the like
    *it = off;
    emit q->devicesChanged();
}

void AudioWatcher::Private::onSinkInfo(pa_context *, const pa_sink_info *i, int eol, void *ud)
{
    // A nonzero eol marks the end of the list or a failed query, and neither carries a device.
    if (eol || !i)
        return;
    // A device without ports, or one whose availability is unknown, counts as plugged in.
    const bool off = i->active_port && i->active_port->available == PA_PORT_AVAILABLE_NO;
    static_cast<Private *>(ud)->noteState("k" + QByteArray::number(i->index), off);
}

void AudioWatcher::Private::onSourceInfo(pa_context *, const pa_source_info *i, int eol, void *ud)
{
    if (eol || !i)
        return;
    const bool off = i->active_port && i->active_port->available == PA_PORT_AVAILABLE_NO;
    static_cast<Private *>(ud)->noteState("s" + QByteArray::number(i->index), off);
}

} // namespace platform
