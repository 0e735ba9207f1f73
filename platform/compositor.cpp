/*
 * Tells whether a compositing manager runs on the X display: one does while some window owns the
 * _NET_WM_CM_S<n> selection of the default screen. isCompositionEnabled opens a short-lived
 * connection for one question. CompositionWatcher keeps a connection of its own and asks XFixes to
 * report ownership changes of that selection on the root window. It drains the queued events
 * whenever the connection's socket becomes readable, and once at start. For each selection notify
 * it emits compositionChanged with whether an owner is now set. Without a display, XFixes, the
 * screen or the atom, the watcher never emits anything.
 */
#include "compositor.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace platform {

namespace {

// "_NET_WM_CM_S<n>" of the connection's default screen.
xcb_atom_t compositorSelection(xcb_connection_t *c, int screen)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // only_if_exists is 0, so the atom is created when no client has named it yet; NONE comes back
    // only when the reply fails.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t selectionOwner(xcb_connection_t *c, xcb_atom_t atom)
{
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

xcb_screen_t *screenOf(xcb_connection_t *c, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen whose number xcb_connect reported; null when the setup lists fewer
    // screens.
    for (int i = 0; it.rem && i < number; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

} // namespace

bool isCompositionEnabled()
{
    int screen = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) {
        // No X display to ask: treated as composited, where windows need no masks.
        xcb_disconnect(c);
        return true;
    }
    const xcb_atom_t atom = compositorSelection(c, screen);
    const bool composited = atom != XCB_ATOM_NONE && selectionOwner(c, atom) != XCB_WINDOW_NONE;
    xcb_disconnect(c);
    return composited;
}

CompositionWatcher::CompositionWatcher(QObject *parent) : QObject(parent)
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    xcb_screen_t *screen = screenOf(c, screenNumber);
    const xcb_atom_t atom = compositorSelection(c, screenNumber);
    // Any of these missing leaves m_connection null, so the destructor has nothing to close.
    if (!ext || !ext->present || !screen || atom == XCB_ATOM_NONE) {
        xcb_disconnect(c);
        return;
    }
    // XFixes expects the client to announce its version before other XFixes requests; the reply
    // itself is freed unread.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr));
    xcb_xfixes_select_selection_input(c, screen->root, atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // A round trip: once it returns the server watches the selection, so a
    // compositor starting right after construction is not missed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    m_connection = c;
    // Extension events are numbered from the extension's first event code; selection notify is an
    // offset within that range.
    const uint8_t notifyEvent = ext->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    auto drain = [this, notifyEvent] {
        auto *conn = static_cast<xcb_connection_t *>(m_connection);
        while (xcb_generic_event_t *event = xcb_poll_for_event(conn)) {
            // The top bit of response_type marks an event sent by another client; masking it off
            // matches those as well.
            if ((event->response_type & 0x7f) == notifyEvent) {
                const auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
                // An owner window means a compositor has just taken the selection; NONE means it
                // was released, its window destroyed or its client closed.
                emit compositionChanged(notify->owner != XCB_WINDOW_NONE);
            }
            std::free(event);
        }
    };
    auto *notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, drain);
    // The round trip above may already have queued an event that the socket
    // will not announce again.
    QTimer::singleShot(0, this, drain);
}

CompositionWatcher::~CompositionWatcher()
{
    if (m_connection)
        xcb_disconnect(static_cast<xcb_connection_t *>(m_connection));
}

} // namespace platform
