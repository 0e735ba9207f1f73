"""What the benchmarks that drive the real application share: xdotool, the
application's windows, waiting, and its log lines with their arrival times."""
import os
import subprocess
import tempfile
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
