#pragma once
// The X11 side of QHotkey: key translation and passive key grabs on the root
// windows of the application's own xcb connection, so the key presses arrive
// through Qt's native event filter.
#include "lib/hotkey/qhotkey.h"

#include <Qt>

struct xcb_connection_t;

class QHotkeyX11
{
public:
    // Null when the application does not run on X11.
    static xcb_connection_t *connection();

    // Key and modifiers -> X keycode and X modifier mask; invalid when the
    // key has no keysym or the keymap has no key for it.
    static QHotkey::NativeShortcut translate(Qt::Key key, Qt::KeyboardModifiers modifiers);

    // Grabs the key with every NumLock/CapsLock variant on every root window;
    // any refusal releases what was taken and answers false.
    static bool grab(const QHotkey::NativeShortcut &shortcut);
    static void ungrab(const QHotkey::NativeShortcut &shortcut);

    // For a key press event of our connection: its keycode and modifiers with
    // the lock modifiers and pointer buttons removed. False for other events.
    static bool keyPress(const void *xcbEvent, QHotkey::NativeShortcut *pressed);
};
