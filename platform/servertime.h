#pragma once

// The toolkit takes the X clipboard with the time of the last X event it
// handled. When another program took the clipboard after that, and this one
// has handled no timestamped event since (a share link that arrives from the
// network, a copy not started by a click), the X server ignores the request
// and the clipboard keeps the other program's content.
namespace platform {

// Makes the X server send this application an event and waits, at most
// timeoutMs, until the toolkit has handled it, so that its clock reads the
// server's time of now. False without an X display or when no event came.
bool catchUpServerTime(int timeoutMs = 2000);

} // namespace platform
