#pragma once

// Pointer position and button state read from the X server; feeds the
// click-highlight metadata of captured frames.
namespace platform {

struct PointerState {
    int x = 0;          // root-window coordinates
    int y = 0;
    int buttons = 0;    // 1: left button down, 2: right button down
    bool pressed = false; // any of the first three buttons is down
    bool valid = false;   // false when the X server could not be asked
};

// Asks the X server of $DISPLAY where the pointer is. Callable from any
// thread; one connection is kept for the process and reopened after an error.
PointerState queryPointer();

} // namespace platform
