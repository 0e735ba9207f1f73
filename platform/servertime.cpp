#include "servertime.h"

#include <QAbstractNativeEventFilter>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <xcb/xcb.h>

namespace platform {

namespace {

// Sees the property change of our window pass by. It lets the event go on:
// the toolkit takes the event's time as its own after the filter.
class PropertyChangeWatch : public QAbstractNativeEventFilter
{
public:
    PropertyChangeWatch(xcb_window_t window, QEventLoop *loop) : m_window(window), m_loop(loop) {}

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<xcb_property_notify_event_t *>(event)->window == m_window) {
            seen = true;
            m_loop->quit();
        }
        return false;
    }

    bool seen = false;

private:
    xcb_window_t m_window;
    QEventLoop *m_loop;
};

} // namespace

bool catchUpServerTime(int timeoutMs)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;

    // One unmapped input-only window on the toolkit's own connection, kept
    // for the process: appending nothing to its property makes the server
    // send a PropertyNotify stamped with the current time.
    static xcb_window_t window = XCB_NONE;
    static xcb_atom_t atom = XCB_NONE;
    if (window == XCB_NONE) {
        static const char name[] = "_VELLARO_SERVER_TIME";
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        if (!reply)
            return false;
        atom = reply->atom;
        std::free(reply);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, 0, window, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }

    QEventLoop loop;
    PropertyChangeWatch watch(window, &loop);
    app->installNativeEventFilter(&watch);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!watch.seen)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    app->removeNativeEventFilter(&watch);
    return watch.seen;
}

} // namespace platform
