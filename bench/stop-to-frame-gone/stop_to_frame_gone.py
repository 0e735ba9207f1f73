#!/usr/bin/env python3
"""Records a screen area several times with the real application, driven as a
user would (the start/stop key, a dragged area, the video button), and prints
how long each stop takes from the stop key to the recording frame gone from
the screen, split where the log shows it:
  key -> "recording is active, stopping..."   the key reaching the controller
  stopping -> "[MUX]: finalize threads..."    the recorder leaving its loop
  finalize -> "[MUX]: av_write_trailer..."    the workers' end, with the fixed
                                              pauses of the finish (80 + 40 ms
                                              after a normal stop)
  trailer -> "[MUX]: freeUnused()..."         closing and cataloguing the file
  release -> "[AC]: handleRecordDone"         releasing the workers' resources
                                              and the signal reaching the
                                              controller
  done -> frame gone                          the interface taking the frame away
Runs inside tests/env/with-x11.sh (DISPLAY, PulseAudio, private D-Bus)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

AREA_FROM = (1100, 300)
AREA_TO = (1499, 599)
# The frame exceeds the area by its line width on every side.
FRAME = (1096, 296, 408, 308)
# The action menu lies 5 pixels below the area; its video button.
VIDEO_BUTTON = (1100 + 80, 605 + 30)

MARKS = [
    ("stopping", "[AC]: recording is active, stopping..."),
    ("finalize", "[MUX]: finalize threads..."),
    ("trailer", "[MUX]: av_write_trailer..."),
    ("release", "[MUX]: freeUnused()..."),
    ("done", "[AC]: handleRecordDone"),
]


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchapp import Log, press_hotkey, profile, stop_group, wait_until, windows, xdotool  # noqa: E402


def one_recording(app, env, seconds, timeout):
    """The marks of one recording's stop, or None and why; on a failure, what
    the application logged."""
    start = time.monotonic()
    proc = subprocess.Popen([app, "-console"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    log = Log(proc, start)
    try:
        marks, why = stop_once(proc, log, start, seconds, timeout)
        if marks is None:
            log.dump()
        return marks, why
    finally:
        stop_group(proc)


def stop_once(proc, log, start, seconds, timeout):
    if log.wait("[AC]: tick", 0, timeout) is None:
        return None, "no start"
    time.sleep(1.0)
    now = time.monotonic() - start
    why = press_hotkey()
    if why:
        return None, why
    if log.wait("[AC]: showScreenDialogs", now, timeout) is None:
        return None, "no selection"
    if not wait_until(lambda: (0, 0, 1920, 1080) in windows(proc.pid), timeout):
        return None, "no overlay"
    time.sleep(0.5)
    xdotool("mousemove", *map(str, AREA_FROM), "mousedown", "1",
            "mousemove", "1300", "450", "mousemove", *map(str, AREA_TO), "mouseup", "1")
    time.sleep(1.5)
    now = time.monotonic() - start
    xdotool("mousemove", *map(str, VIDEO_BUTTON), "click", "1")
    if log.wait("[RS]: runRec", now, 30) is None:
        return None, "the video button was not taken"
    if log.wait("[AC]: handleRecordingStarted", now, timeout) is None:
        return None, "no recording"
    time.sleep(seconds)
    if FRAME not in windows(proc.pid):
        return None, "no frame"
    # The pointer away from the bar and the panel.
    xdotool("mousemove", "200", "900")
    time.sleep(0.3)
    frame_id = None
    for wid in xdotool("search", "--onlyvisible", "--pid", str(proc.pid)).split():
        geo = xdotool("getwindowgeometry", "--shell", wid)
        if "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d" % FRAME in geo:
            frame_id = wid
    key = time.monotonic() - start
    why = press_hotkey()
    if why:
        return None, why
    gone = None
    # One quick look at the frame's map state per poll.
    while time.monotonic() - start < key + timeout:
        state = subprocess.run(["xwininfo", "-id", frame_id], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout
        if "IsViewable" not in state:
            gone = time.monotonic() - start
            break
        time.sleep(0.002)
    if gone is None:
        return None, "the frame stayed"
    marks = {"key": key, "gone": gone}
    if os.environ.get("STOP_BENCH_LOG"):
        time.sleep(1)
        with log.lock:
            for at, line in log.lines:
                if key - 0.05 <= at <= gone + 0.5:
                    print("  %+6.0f ms %s" % ((at - key) * 1000, line[:160]), file=sys.stderr)
    for name, prefix in MARKS:
        marks[name] = log.wait(prefix, key, 5)
    return marks, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=3.0)
    ap.add_argument("--timeout", type=float, default=60)
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("bench: needs DISPLAY (run through tests/env/with-x11.sh)", file=sys.stderr)
        return 1
    work, env = profile("stop-to-frame-gone-")
    steps = ["key", "stopping", "finalize", "trailer", "release", "done", "gone"]
    spans = {name: [] for name in steps[1:]}
    totals = []
    try:
        for i in range(args.runs):
            marks, why = one_recording(args.app, env, args.seconds, args.timeout)
            if marks is None:
                print("bench: recording %d failed: %s" % (i + 1, why), file=sys.stderr)
                return 1
            parts = []
            previous = marks["key"]
            for name in steps[1:]:
                at = marks.get(name)
                if at is None:
                    parts.append("%s ?" % name)
                    continue
                spans[name].append(at - previous)
                parts.append("%s +%.0f" % (name, (at - previous) * 1000))
                previous = at
            totals.append(marks["gone"] - marks["key"])
            print("stop %d: frame gone after %.0f ms (%s)"
                  % (i + 1, totals[-1] * 1000, ", ".join(parts)))
        print("median: frame gone after %.0f ms (%.0f-%.0f); %s (%d stops)"
              % (statistics.median(totals) * 1000, min(totals) * 1000, max(totals) * 1000,
                 ", ".join("%s +%.0f" % (n, statistics.median(v) * 1000) for n, v in spans.items() if v),
                 len(totals)))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
