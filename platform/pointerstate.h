#pragma once

// Pointer position and button state read from the X server; feeds the
// click-highlight metadata of captured frames.
namespace platform {

struct PointerState {
    int x = 0;          // root-window coordinates
    int y = 0;
    bool pressed = false; // any of the first three buttons is down
    bool valid = false;   // false when the X server could not be asked
};

PointerState queryPointer();

} // namespace platform
