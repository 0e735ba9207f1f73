"""What the benchmarks that drive the real application share: xdotool, the
start/stop key, the X server's keyboard focus, the application's windows, the
screen's pixels, waiting, stopping, and its log lines with their arrival
times."""
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time


def xdotool(*args):
    return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout


# The X server's keyboard focus. With no window manager, a window that
# takes the focus may leave it None when it closes (SDL's windows do so, the
# players of the recording benchmarks among them); then the server discards
# every key press, the application's start/stop key included.
_FOCUS_NONE = 0
_POINTER_ROOT = 1
_REVERT_TO_POINTER_ROOT = 1
_x11 = []


def _xlib():
    """libX11 and a display connection of our own, opened once."""
    if not _x11:
        lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int)]
        lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        display = lib.XOpenDisplay(None)
        if not display:
            raise RuntimeError("cannot open the display")
        _x11.extend([lib, display])
    return _x11


def keys_discarded():
    """True when the X server throws key presses away: its keyboard focus is None."""
    lib, display = _xlib()
    focus = ctypes.c_ulong()
    revert = ctypes.c_int()
    lib.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert))
    return focus.value == _FOCUS_NONE


def give_back_keyboard():
    """The keyboard focus back to the server's own default (the window under
    the pointer), for a program whose window took it and has closed."""
    lib, display = _xlib()
    lib.XSetInputFocus(display, _POINTER_ROOT, _REVERT_TO_POINTER_ROOT, 0)
    lib.XSync(display, 0)


def press_hotkey():
    """Presses the start/stop key as a user does. None, or why the press
    cannot reach the application."""
    if keys_discarded():
        return ("the X server's keyboard focus is None, it discards every key press "
                "(a window that had the focus has closed)")
    xdotool("key", "--clearmodifiers", "alt+s")
    return None


def windows(pid):
    """Geometries (x, y, w, h) of the application's visible windows."""
    out = []
    for wid in xdotool("search", "--onlyvisible", "--pid", str(pid)).split():
        geo = {}
        for line in xdotool("getwindowgeometry", "--shell", wid).splitlines():
            key, _, value = line.partition("=")
            if key in ("X", "Y", "WIDTH", "HEIGHT"):
                geo[key] = int(value)
        if len(geo) == 4:
            out.append((geo["X"], geo["Y"], geo["WIDTH"], geo["HEIGHT"]))
    return out


class Screen:
    """Pixels of the X screen and its top-level windows, straight from the
    server (no process started per look, so a look takes a millisecond or
    two even on a busy machine)."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int)]

    class XWindowAttributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                    ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                    ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                    ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                    ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    _IS_VIEWABLE = 2
    # A window may go away between the query of the tree and the look at its
    # attributes; Xlib's default handler would end the process for that.
    _ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)

    def __init__(self):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(Screen.XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                             ctypes.POINTER(Screen.XWindowAttributes)]
        x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler(ctypes.cast(Screen._ERROR_HANDLER, ctypes.c_void_p))
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        self.root = x11.XDefaultRootWindow(self.display)

    def pixels(self, x, y, w, h):
        """A function (px, py) -> (r, g, b) over the rectangle, or None."""
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        im = image.contents
        if im.bits_per_pixel != 32:
            raise RuntimeError("expects 32 bits per pixel")
        data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        stride = im.bytes_per_line
        self.x11.XFree(im.data)
        self.x11.XFree(image)

        def at(px, py):
            i = py * stride + px * 4
            return data[i + 2], data[i + 1], data[i]
        return at

    def top_levels(self):
        """The viewable top-level windows: {window id: (x, y, w, h)}. Without
        a window manager their places are the screen's."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return {}
        ids = [children[i] for i in range(count.value)]
        if children:
            self.x11.XFree(children)
        out = {}
        attributes = Screen.XWindowAttributes()
        for wid in ids:
            if (self.x11.XGetWindowAttributes(self.display, wid, ctypes.byref(attributes))
                    and attributes.map_state == Screen._IS_VIEWABLE):
                out[wid] = (attributes.x, attributes.y, attributes.width, attributes.height)
        return out

    def share(self, rect, test):
        """The share of the rectangle's pixels (r, g, b) that pass the test."""
        x, y, w, h = rect
        at = self.pixels(x, y, w, h)
        if at is None:
            return 0.0
        hit = sum(1 for py in range(h) for px in range(w) if test(*at(px, py)))
        return hit / float(w * h)


def stop_group(proc, timeout=15):
    """Ends a child started in a session of its own, with all it started:
    asked first, killed if it does not end within `timeout` seconds."""
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    except ProcessLookupError:
        pass


def wait_until(check, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(step)
    return False


class Log:
    """The application's log lines with the time each arrived."""

    def __init__(self, proc, start):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.read, args=(proc, start), daemon=True)
        self.thread.start()

    def read(self, proc, start):
        for raw in proc.stderr:
            now = time.monotonic() - start
            with self.lock:
                self.lines.append((now, raw.decode("utf-8", "replace").rstrip("\n")))

    def first(self, text, after=0.0):
        """When the first line from `after` on holding `text` arrived."""
        with self.lock:
            for at, line in self.lines:
                if at >= after and text in line:
                    return at
        return None

    def dump(self, after=0.0, out=None, limit=80):
        """Prints the lines from `after` on (at most the last `limit`) with
        their times: what the application said when a step failed."""
        out = out or sys.stderr
        with self.lock:
            lines = [(at, line) for at, line in self.lines if at >= after]
        if len(lines) > limit:
            print("  ... %d lines before" % (len(lines) - limit), file=out)
        for at, line in lines[-limit:]:
            print("  %8.3f s %s" % (at, line[:200]), file=out)
        out.flush()

    def wait(self, text, after, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            at = self.first(text, after)
            if at is not None:
                return at
            time.sleep(0.01)
        return None


def profile(prefix):
    """A folder of the application's own (home, settings, captures) and the
    environment that points it there: (folder, environment)."""
    work = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ)
    env["HOME"] = work
    env["XDG_CONFIG_HOME"] = os.path.join(work, ".config")
    env["XDG_DATA_HOME"] = os.path.join(work, ".local/share")
    env["XDG_CACHE_HOME"] = os.path.join(work, ".cache")
    os.makedirs(os.path.join(work, ".config/Quillfen"), exist_ok=True)
    with open(os.path.join(work, ".config/Quillfen/vellaro.conf"), "w") as conf:
        # No first-run banner over the screen; the update check refused at once.
        conf.write("[General]\nis_first_start=false\nupdate_host=127.0.0.1:9\nfiles_path=%s\n"
                   % os.path.join(work, "files"))
    os.makedirs(os.path.join(work, "files"), exist_ok=True)
    return work, env
