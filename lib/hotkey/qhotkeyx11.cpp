/*
 * Implements QHotkey's X11 side on the xcb connection Qt itself uses. translate finds a keysym for
 * the Qt key, looks up its keycode in the current keymap, and builds the X modifier mask. grab and
 * ungrab place and remove passive grabs in four lock variants on every root window. keyPress
 * reduces an incoming key press to the same keycode-and-mask form, so it compares equal to a
 * grabbed shortcut. It strips the NumLock bit that the last grab or ungrab found, which is Mod2
 * until then.
 */
#include "qhotkeyx11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QVarLengthArray>
#include <QDebug>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace {

// Lets a unique_ptr release key symbol tables through xcb_key_symbols_free on every return path.
struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t *s) const { xcb_key_symbols_free(s); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

// All core modifier bits and no pointer-button bits: grab refuses masks with other bits, and
// keyPress uses this mask to drop the button state.
constexpr quint32 kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL
    | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

// Returns the first keycode the keymap binds to the keysym, or 0 when there is none; the list xcb
// hands back is freed here, so only the value is kept.
xcb_keycode_t keycodeOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes)
        return 0;
    const xcb_keycode_t first = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
    std::free(codes);
    return first;
}

// The modifier bit NumLock is mapped to; Mod2 on nearly every keymap.
quint32 numLockMask(xcb_connection_t *c)
{
    quint32 mask = XCB_MOD_MASK_2;
    KeySymbols symbols(xcb_key_symbols_alloc(c));
    if (!symbols)
        return mask;
    const xcb_keycode_t numLock = keycodeOf(symbols.get(), XK_Num_Lock);
    xcb_generic_error_t *error = nullptr;
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), &error);
    std::free(error);
    if (!reply)
        return mask;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
    // The reply has eight rows (Shift, Lock, Control, Mod1 to Mod5) of perModifier keycodes; row n
    // is bit 1 << n, so NumLock found in row 4 gives 0x10, Mod2.
    const int perModifier = reply->keycodes_per_modifier;
    // When NumLock has no keycode the loop is skipped and Mod2 is kept.
    for (int modifier = 0; numLock && modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (codes[modifier * perModifier + i] == numLock) {
                mask = 1u << modifier;
                // Setting modifier to 8 ends the outer loop once the break has left the inner one.
                modifier = 8;
                break;
            }
        }
    }
    std::free(reply);
    return mask;
}

// Named keys come from the table, F-keys and letters by offset, and other Latin-1 characters by
// their code; anything else gives XCB_NO_SYMBOL, which translate treats as untranslatable.
xcb_keysym_t keysymOf(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backtab: return XK_ISO_Left_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_Print: return XK_Print;
    case Qt::Key_SysReq: return XK_Sys_Req;
    case Qt::Key_Clear: return XK_Clear;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_CapsLock: return XK_Caps_Lock;
    case Qt::Key_NumLock: return XK_Num_Lock;
    case Qt::Key_ScrollLock: return XK_Scroll_Lock;
    case Qt::Key_Menu: return XK_Menu;
    case Qt::Key_Help: return XK_Help;
    default: break;
    }
    // Example: Key_F5 is four past Key_F1, giving XK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + (key - Qt::Key_F1);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    // Latin-1: the keysym is the character; letters by their lower case,
    // which is the unshifted level of their key.
    if ((key >= 0x20 && key <= 0x7e) || (key >= 0xa0 && key <= 0xff))
        return QChar(char16_t(key)).toLower().unicode();
    return XCB_NO_SYMBOL;
}

template <typename Fn>
void forEachRoot(xcb_connection_t *c, Fn fn)
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        fn(it.data->root);
}

// Refreshed at every grab; read for every key press without a round trip.
quint32 s_numLockMask = XCB_MOD_MASK_2;

// For ControlMask with NumLock on Mod2 this gives 0x4, 0x14, 0x6 and 0x16; it also stores the
// NumLock bit so that keyPress strips the same bit that was grabbed.
QVarLengthArray<quint32, 4> lockVariants(xcb_connection_t *c, quint32 modifier)
{
    const quint32 numLock = s_numLockMask = numLockMask(c);
    return {modifier, modifier | numLock, modifier | XCB_MOD_MASK_LOCK,
            modifier | numLock | XCB_MOD_MASK_LOCK};
}

} // namespace

// Null unless the application object is a QGuiApplication on Qt's xcb platform.
xcb_connection_t *QHotkeyX11::connection()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Example: Ctrl+Alt+F5 gives the keycode bound to F5 with ControlMask | Mod1Mask; other Qt
// modifiers, such as the keypad flag, are dropped.
QHotkey::NativeShortcut QHotkeyX11::translate(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    xcb_connection_t *c = connection();
    const xcb_keysym_t keysym = keysymOf(key);
    if (!c || keysym == XCB_NO_SYMBOL)
        return {};
    KeySymbols symbols(xcb_key_symbols_alloc(c));
    if (!symbols)
        return {};
    const xcb_keycode_t keycode = keycodeOf(symbols.get(), keysym);
    if (!keycode)
        return {};
    quint32 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return QHotkey::NativeShortcut(keycode, mask);
}

bool QHotkeyX11::grab(const QHotkey::NativeShortcut &shortcut)
{
    xcb_connection_t *c = connection();
    // X keycodes fit in one byte and 0 means none.
    if (!c || !shortcut.isValid() || shortcut.key == 0 || shortcut.key > 255
        || (shortcut.modifier & ~kModifierBits))
        return false;
    const auto variants = lockVariants(c, shortcut.modifier);
    QVarLengthArray<xcb_void_cookie_t, 8> cookies;
    forEachRoot(c, [&](xcb_window_t root) {
        for (quint32 mods : variants)
            cookies.append(xcb_grab_key_checked(c, 1, root, uint16_t(mods), xcb_keycode_t(shortcut.key),
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    });
    bool ok = true;
    // Every cookie is checked even after a failure, so that each error reply is consumed and
    // freed.
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            // BadAccess: another client holds this key with these modifiers.
            ok = false;
            std::free(error);
        }
    }
    if (!ok)
        ungrab(shortcut);
    return ok;
}

void QHotkeyX11::ungrab(const QHotkey::NativeShortcut &shortcut)
{
    xcb_connection_t *c = connection();
    if (!c || !shortcut.isValid() || shortcut.key == 0 || shortcut.key > 255)
        return;
    const auto variants = lockVariants(c, shortcut.modifier & kModifierBits);
    // Ungrabbing releases only this client's grabs, so a variant that another
    // client holds is left alone.
    forEachRoot(c, [&](xcb_window_t root) {
        for (quint32 mods : variants)
            xcb_ungrab_key(c, xcb_keycode_t(shortcut.key), root, uint16_t(mods));
    });
    // Ungrab requests are unchecked and only queued, and the flush sends them now.
    xcb_flush(c);
}

bool QHotkeyX11::keyPress(const void *xcbEvent, QHotkey::NativeShortcut *pressed)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(xcbEvent);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const auto *press = static_cast<const xcb_key_press_event_t *>(xcbEvent);
    // Example: Ctrl with NumLock on Mod2 and CapsLock on gives 0x16, which is reduced to 0x4 and
    // so equals the grabbed ControlMask.
    const quint32 state = press->state & kModifierBits & ~(s_numLockMask | XCB_MOD_MASK_LOCK);
    *pressed = QHotkey::NativeShortcut(press->detail, state);
    return true;
}
