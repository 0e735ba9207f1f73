#!/usr/bin/env python3
"""Starts the application several times and prints how long each start takes
from the process start to its interface: until the QML composition root has
been loaded (the first line of the upload queue after "[UIC]: loadMainUI"),
and how much of that the loading of the QML took, with the scene graph the
application says Qt Quick draws with, and how many times each start writes
the settings file (a start that finds its settings in place need not write it
at all). The first start of a fresh profile only writes the settings and is
not counted. Each run gets a fresh QML disk cache, so that what the
executable brings compiled is all there is.
Runs inside tests/env/with-x11.sh (DISPLAY, PulseAudio, private D-Bus)."""
import argparse
import ctypes
import os
import struct
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchapp import stop_group  # noqa: E402

LOAD_LINE = "[UIC]: loadMainUI"
# The line naming the scene graph, written before the first window.
BACKEND_LINE = "Qt Quick draws"
# The controller's start-up goes on with the upload queue's credentials once
# the QML is loaded (the QML itself logs controller lines while it loads).
DONE_PREFIX = "[UP]:"


class FileWrites:
    """Counts the times a file is written the way the settings store writes
    it: renamed onto from a new file beside it, or linked in under its name
    when it did not exist (inotify on its folder)."""
    IN_MOVED_TO = 0x80
    IN_CREATE = 0x100
    IN_NONBLOCK = 0o4000

    def __init__(self, path):
        self.name = os.path.basename(path).encode()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(self.IN_NONBLOCK)
        if self.fd < 0 or self.libc.inotify_add_watch(
                self.fd, os.path.dirname(path).encode(), self.IN_MOVED_TO | self.IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def take(self):
        """The writes since the last call."""
        writes = 0
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return writes
            at = 0
            while at < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0")
                writes += name == self.name
                at += 16 + length


def one_start(app, env, timeout):
    """Returns (seconds to the loadMainUI line, seconds to the first controller
    line after it), or None when the start did not get there."""
    start = time.monotonic()
    proc = subprocess.Popen([app, "-console"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    marks = {}
    done = threading.Event()

    def read():
        for raw in proc.stderr:
            now = time.monotonic() - start
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if BACKEND_LINE in line:
                one_start.backend = line
            if "load" not in marks:
                if line.startswith(LOAD_LINE):
                    marks["load"] = now
            elif line.startswith(DONE_PREFIX):
                marks["ui"] = now
                marks["line"] = line
                done.set()
                break
        done.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    done.wait(timeout)
    # Our own child, by its process group.
    stop_group(proc, 10)
    if "load" in marks and "ui" in marks:
        one_start.mark_line = marks["line"]
        return marks["load"], marks["ui"]
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--timeout", type=float, default=120)
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("bench: needs DISPLAY (run through tests/env/with-x11.sh)", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="start-to-interface-")
    env = dict(os.environ)
    env["HOME"] = work
    env["XDG_CONFIG_HOME"] = os.path.join(work, ".config")
    env["XDG_DATA_HOME"] = os.path.join(work, ".local/share")
    try:
        writes = FileWrites(os.path.join(env["XDG_CONFIG_HOME"], "Quillfen", "vellaro.conf"))
        if one_start(args.app, env, args.timeout) is None:  # writes the fresh profile
            print("bench: the first start did not reach the interface", file=sys.stderr)
            return 1
        print("first start of a fresh profile: settings file written %d times" % writes.take())
        loads, uis, written = [], [], []
        for i in range(args.runs):
            cache = os.path.join(work, "cache-%d" % i)
            env["XDG_CACHE_HOME"] = cache
            got = one_start(args.app, env, args.timeout)
            if got is None:
                print("bench: start %d did not reach the interface" % (i + 1), file=sys.stderr)
                return 1
            load_at, ui_at = got
            loads.append(ui_at - load_at)
            uis.append(ui_at)
            written.append(writes.take())
            print("start %d: interface after %.0f ms, of which QML loading %.0f ms; settings file written %d times"
                  % (i + 1, ui_at * 1000, (ui_at - load_at) * 1000, written[-1]))
        print("interface mark: %s" % one_start.mark_line)
        print("scene graph: %s" % getattr(one_start, "backend", "not named in the log"))
        print("median: interface after %.0f ms, QML loading %.0f ms (%d starts)"
              % (statistics.median(uis) * 1000, statistics.median(loads) * 1000, len(uis)))
        print("settings file writes per start: at most %d" % max(written))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
