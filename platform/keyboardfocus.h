#pragma once

// Who has the keyboard, as the X server sees it. Without a window manager
// nobody passes the keyboard on when the window that had it goes: X gives it
// to the root window, and the keys typed then reach no window of ours.
namespace platform {

// Whether no window has the keyboard: X's input focus is on no window, on a
// root window, or follows the pointer. Asked on the toolkit's own connection,
// so every request the application made before (a window unmapped, a focus
// asked for) has been carried out when the answer comes. False when the
// application does not run on X.
bool keyboardUnclaimed();

} // namespace platform
