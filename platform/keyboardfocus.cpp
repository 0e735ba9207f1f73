/*
 * Reads X's input focus with a round trip on the toolkit's connection and compares it with none,
 * PointerRoot and the root window of every screen in the setup.
 */
#include "keyboardfocus.h"

#include <QGuiApplication>

#include <cstdlib>
#include <xcb/xcb.h>

namespace platform {

bool keyboardUnclaimed()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    // Not running on X, or a non-GUI application, returns false before any request is sent.
    if (!c)
        return false;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!reply)
        return false;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return true;
    // Every screen's root is compared, since the focus may rest on any of them.
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (it.data->root == focus)
            return true;
    return false;
}

} // namespace platform
