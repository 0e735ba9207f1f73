"""What the benchmarks that drive the real application share: xdotool, the
application's windows, waiting, and its log lines with their arrival times."""
import subprocess
import threading
import time


def xdotool(*args):
    return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout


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

    def wait(self, text, after, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            at = self.first(text, after)
            if at is not None:
                return at
            time.sleep(0.01)
        return None
