/*
 * Reads the pointer position and button mask from the X server over one process-wide connection. A
 * mutex guards that connection. It is opened on first use and opened again after it breaks.
 */
#include "pointerstate.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex g_mutex;
xcb_connection_t *g_conn = nullptr;
xcb_window_t g_root = 0;

// Called with g_mutex held.
bool ensureConnection()
{
    // An xcb connection that has hit an error stays broken, so it is closed and a new one is made.
    if (g_conn && !xcb_connection_has_error(g_conn))
        return true;
    if (g_conn) {
        xcb_disconnect(g_conn);
        g_conn = nullptr;
    }
    int screenNo = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNo);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return false;
    }
    g_conn = c;
    // The root of the screen xcb_connect named; the pointer is queried against it, so x and y are
    // root coordinates.
    g_root = it.data->root;
    return true;
}
} // namespace

PointerState queryPointer()
{
    PointerState st;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Without a display st comes back with valid false and everything zero.
    if (!ensureConnection())
        return st;
    xcb_query_pointer_reply_t *r = xcb_query_pointer_reply(g_conn, xcb_query_pointer(g_conn, g_root), nullptr);
    if (!r)
        return st;
    st.x = r->root_x;
    st.y = r->root_y;
    if (r->mask & XCB_KEY_BUT_MASK_BUTTON_1)
        st.buttons |= 1;
    if (r->mask & XCB_KEY_BUT_MASK_BUTTON_3)
        st.buttons |= 2;
    // The middle button counts as pressed but has no bit in buttons.
    st.pressed = (r->mask & (XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3)) != 0;
    st.valid = true;
    free(r);
    return st;
}

} // namespace platform
