"""Flashes a box on the screen when a tone starts in a sound source.

    toneflash.py SOURCE X Y W H FLASH_SECONDS

A player that shows a flash and plays a tone keeps them together only
roughly: a video frame may lag its sound by up to a frame before the player
corrects it, and where in that slack it sits wanders over minutes. Here the
flash follows the tone as the source (the test microphone) hands it over, at
a fixed delay after the tone's first sample: over a long recording the flash
and its tone stay together to within the screen's refresh, so how they move
apart is the recorder's doing.

The source's samples are placed in time by their count from the earliest
arrival (a sound server's sink runs on the system clock); the box is a plain
X window over everything, black between flashes. Each flash is written to
stdout as "flash <asked> <drawn>" on the monotonic clock: just before it was
asked of the X server and once the server had drawn it. On a busy machine
the flash can come later than meant, and a test can set the recording
against when it really was on the screen."""
import array
import ctypes
import subprocess
import sys
import time

from avsync import ToneOnsets

RATE = 44100
CHUNK = RATE // 100          # 10 ms read at a time
DELAY = 0.06                 # flash this long after the tone's first sample


class Box:
    def __init__(self, x, y, w, h):
        self.x11 = ctypes.CDLL("libX11.so.6")
        x11 = self.x11
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        x11.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                                ctypes.c_void_p]
        for name in ("XMapRaised", "XRaiseWindow", "XClearWindow"):
            getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = x11.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("toneflash: cannot open the display")
        root = x11.XDefaultRootWindow(self.dpy)
        self.win = x11.XCreateSimpleWindow(self.dpy, root, x, y, w, h, 0, 0, 0)
        # XSetWindowAttributes with only override_redirect set (CWOverrideRedirect):
        # no window manager places or decorates it.
        attrs = (ctypes.c_char * 128)()
        ctypes.memmove(ctypes.addressof(attrs) + 88, ctypes.byref(ctypes.c_int(1)), 4)
        x11.XChangeWindowAttributes(self.dpy, self.win, 1 << 9, attrs)
        x11.XMapRaised(self.dpy, self.win)
        x11.XSync(self.dpy, 0)

    def show(self, white):
        x11 = self.x11
        # Over the player's window also where that was mapped after this one.
        x11.XRaiseWindow(self.dpy, self.win)
        x11.XSetWindowBackground(self.dpy, self.win, 0xFFFFFF if white else 0)
        x11.XClearWindow(self.dpy, self.win)
        x11.XSync(self.dpy, 0)


def main():
    source = sys.argv[1]
    x, y, w, h = (int(v) for v in sys.argv[2:6])
    flash_len = float(sys.argv[6])
    box = Box(x, y, w, h)
    box.show(False)
    reader = subprocess.Popen(["parec", "-d", source, "--raw", "--format=s16le", f"--rate={RATE}",
                               "--channels=1", "--latency-msec=10"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    tones = ToneOnsets(RATE)
    count = 0           # samples read so far
    origin = None       # the time sample 0 was taken: the earliest arrival less the count
    flash_off = None
    data = b""
    while True:
        more = reader.stdout.read1(CHUNK * 2)
        if not more:
            break
        now = time.monotonic()
        data += more
        n = len(data) // 2
        samples = array.array("h")
        samples.frombytes(data[:n * 2])
        data = data[n * 2:]
        count += n
        taken = now - count / RATE
        origin = taken if origin is None else min(origin, taken)
        onsets = tones.feed(samples)
        onset = onsets[0] if onsets else None
        if onset is not None:
            at = origin + onset / RATE + DELAY
            wait = at - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            asked = time.monotonic()
            box.show(True)
            print(f"flash {asked:.6f} {time.monotonic():.6f}", flush=True)
            flash_off = at + flash_len
        if flash_off is not None and time.monotonic() >= flash_off:
            box.show(False)
            flash_off = None


if __name__ == "__main__":
    main()
