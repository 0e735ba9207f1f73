#!/usr/bin/env python3
"""Takes screenshots with the real application, driven as a user would (the
start/stop key, a dragged area over a known picture, the screenshot button),
and prints how long each takes from the click on the screenshot button to the
editor window drawn with the picture in it, split where the log shows it:
  click -> "[RS]: runScreen"                the click reaching the overlay
  runScreen -> "[UIC]: showImageEditorDialog"
                                            cropping the frozen screen, naming
  handoff -> "createImageEditorDialog fid"  writing the work file, making the
                                            editor window from its component
  created -> "showImageEditorDialog id:"    the editor taking its arguments
  shown -> mapped                           the window reaching the screen
  mapped -> drawn                           the picture drawn in the window
The scene graph the application says Qt Quick draws with is printed first.
Each start of the application takes two screenshots: the first one also
loads the editor's component, the second one finds it loaded (the first
editor stays open beside the area).
Runs inside tests/env/with-x11.sh (DISPLAY, PulseAudio, private D-Bus)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

# The area lies clear of the editor, which opens centred on the screen.
AREA = (1300, 100, 400, 300)
AREA_FROM = (AREA[0], AREA[1])
AREA_TO = (AREA[0] + AREA[2] - 1, AREA[1] + AREA[3] - 1)
# The action menu lies 5 pixels below the area; its screenshot button.
SCREENSHOT_BUTTON = (AREA[0] + 31, AREA[1] + AREA[3] + 5 + 30)


def units(v):
    return (v * 4 + 9) // 10


# The editor of a 400 x 300 picture and where the picture lies in it: the
# content panel begins 140 units in, the picture area 20 units above the
# header's bottom and ends at the action bar; the picture is centred in it.
EDITOR_SIZE = (400 + units(160) + units(100), units(1200))
_PANEL_LEFT = units(140)
_AREA_TOP = units(110) - units(20)
PICTURE_IN_EDITOR = (_PANEL_LEFT + (EDITOR_SIZE[0] - _PANEL_LEFT - 400) // 2,
                     _AREA_TOP + (EDITOR_SIZE[1] - _AREA_TOP - units(123) - 300) // 2)

# The known picture: one colour on the left half, another on the right, a
# black square 20 pixels in from the top left corner. Each screenshot of a
# start gets its own colours, so that a second editor is told from the first.
COLOURS = [((255, 128, 0), (0, 128, 128)), ((0, 128, 128), (255, 128, 0))]
SQUARE = (20, 20, 30, 30)
PROBES = [(25, 25), (45, 45), (5, 5), (100, 150), (195, 290), (205, 10), (395, 295), (300, 40)]

MARKS = [
    ("runScreen", "[RS]: runScreen"),
    ("handoff", "[UIC]: showImageEditorDialog"),
    ("created", "createImageEditorDialog fid"),
    ("shown", "showImageEditorDialog id:"),
]

PATTERN_WINDOW = r"""
import sys, tkinter
x, y, w, h, sx, sy, sw, sh = map(int, sys.argv[1:9])
colours = [c.split(",") for c in sys.argv[9:]]
root = tkinter.Tk()
root.overrideredirect(True)
root.geometry("%dx%d+%d+%d" % (w, h, x, y))
canvas = tkinter.Canvas(root, width=w, height=h, highlightthickness=0, bd=0)
canvas.place(x=0, y=0, width=w, height=h)
def paint(i):
    left, right = colours[2 * i], colours[2 * i + 1]
    canvas.delete("all")
    canvas.create_rectangle(0, 0, w // 2, h, fill="#%02x%02x%02x" % tuple(map(int, left)), width=0)
    canvas.create_rectangle(w // 2, 0, w, h, fill="#%02x%02x%02x" % tuple(map(int, right)), width=0)
    canvas.create_rectangle(sx, sy, sx + sw, sy + sh, fill="black", width=0)
    root.update()
def command():
    line = sys.stdin.readline()
    if not line:
        root.destroy()
        return
    paint(int(line))
    print("painted", flush=True)
    root.after(10, command)
paint(0)
print("painted", flush=True)
root.after(10, command)
root.mainloop()
"""


def pattern_at(x, y, colours):
    sx, sy, sw, sh = SQUARE
    if sx <= x < sx + sw and sy <= y < sy + sh:
        return (0, 0, 0)
    return colours[0] if x < AREA[2] // 2 else colours[1]


def shows_pattern(screen, origin, colours):
    ox, oy = origin
    if ox < 0 or oy < 0 or ox + AREA[2] > 1920 or oy + AREA[3] > 1080:
        return False
    at = screen.pixels(ox, oy, AREA[2], AREA[3])
    if at is None:
        return False
    for px, py in PROBES:
        want = pattern_at(px, py, colours)
        got = at(px, py)
        if any(abs(a - b) > 3 for a, b in zip(got, want)):
            return False
    return True


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchapp import Log, Screen, press_hotkey, profile, stop_group, wait_until, windows, xdotool  # noqa: E402


def editors(screen):
    """The editor windows on the screen: {window id: geometry}. Asked of the
    server directly: a look through xdotool takes 100-200 ms on a busy
    machine, which would be timed as the editor's."""
    return {wid: g for wid, g in screen.top_levels().items() if (g[2], g[3]) == EDITOR_SIZE}


def one_screenshot(proc, log, start, screen, pattern, shot, timeout):
    pattern.stdin.write("%d\n" % shot)
    pattern.stdin.flush()
    pattern.stdout.readline()
    colours = COLOURS[shot]
    time.sleep(0.3)
    xdotool("mousemove", "5", "1070")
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
            "mousemove", str(AREA[0] + 200), str(AREA[1] + 150), "mousemove", *map(str, AREA_TO), "mouseup", "1")
    time.sleep(1.5)
    before = set(editors(screen))
    xdotool("mousemove", *map(str, SCREENSHOT_BUTTON))
    time.sleep(0.3)
    click = time.monotonic() - start
    xdotool("click", "1")
    mapped = None
    editor = None
    # The new editor on the screen: one more window of its size.
    end = click + timeout
    while time.monotonic() - start < end:
        new = [g for wid, g in editors(screen).items() if wid not in before]
        if new:
            mapped = time.monotonic() - start
            editor = new[0]
            break
        time.sleep(0.002)
    if mapped is None:
        return None, "no editor"
    origin = (editor[0] + PICTURE_IN_EDITOR[0], editor[1] + PICTURE_IN_EDITOR[1])
    drawn = None
    while time.monotonic() - start < end:
        if shows_pattern(screen, origin, colours):
            drawn = time.monotonic() - start
            break
        time.sleep(0.002)
    if drawn is None:
        return None, "the picture was not drawn in the editor"
    marks = {"click": click, "mapped": mapped, "drawn": drawn}
    for name, text in MARKS:
        marks[name] = log.wait(text, click, 5)
    if os.environ.get("SCREENSHOT_BENCH_LOG"):
        with log.lock:
            for at, line in log.lines:
                if click - 0.05 <= at <= drawn + 0.2:
                    print("  %+6.0f ms %s" % ((at - click) * 1000, line[:160]), file=sys.stderr)
    return marks, None


def one_start(app, env, timeout):
    start = time.monotonic()
    x, y, w, h = AREA
    pattern = subprocess.Popen([sys.executable, "-c", PATTERN_WINDOW, *map(str, (x, y, w, h, *SQUARE)),
                                *(",".join(map(str, c)) for pair in COLOURS for c in pair)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    proc = None
    try:
        if not pattern.stdout.readline():
            return None, "no pattern window"
        proc = subprocess.Popen([app, "-console"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        log = Log(proc, start)
        if log.wait("[AC]: tick", 0, timeout) is None:
            log.dump()
            return None, "no start"
        if not one_start.backend_said:
            with log.lock:
                said = [line for _, line in log.lines if "Qt Quick draws" in line]
            print("scene graph: %s" % (said[0] if said else "not named in the log"))
            sys.stdout.flush()
            one_start.backend_said = True
        time.sleep(1.0)
        screen = Screen()
        shots = []
        for shot in range(len(COLOURS)):
            marks, why = one_screenshot(proc, log, start, screen, pattern, shot, timeout)
            if marks is None:
                log.dump()
                return None, "screenshot %d: %s" % (shot + 1, why)
            shots.append(marks)
        return shots, None
    finally:
        if proc is not None:
            stop_group(proc)
        pattern.stdin.close()
        try:
            pattern.wait(5)
        except subprocess.TimeoutExpired:
            pattern.kill()
            pattern.wait()


one_start.backend_said = False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--timeout", type=float, default=60)
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("bench: needs DISPLAY (run through tests/env/with-x11.sh)", file=sys.stderr)
        return 1
    work, env = profile("screenshot-to-editor-")
    steps = ["click", "runScreen", "handoff", "created", "shown", "mapped", "drawn"]
    kinds = ["first", "again"]
    spans = {kind: {name: [] for name in steps[1:]} for kind in kinds}
    totals = {kind: [] for kind in kinds}
    try:
        for i in range(args.runs):
            shots, why = one_start(args.app, env, args.timeout)
            if shots is None:
                print("bench: start %d failed: %s" % (i + 1, why), file=sys.stderr)
                return 1
            for kind, marks in zip(kinds, shots):
                parts = []
                previous = marks["click"]
                for name in steps[1:]:
                    at = marks.get(name)
                    if at is None:
                        parts.append("%s ?" % name)
                        continue
                    spans[kind][name].append(at - previous)
                    parts.append("%s +%.0f" % (name, (at - previous) * 1000))
                    previous = at
                totals[kind].append(marks["drawn"] - marks["click"])
                print("start %d, %s screenshot: editor drawn after %.0f ms (%s)"
                      % (i + 1, kind, totals[kind][-1] * 1000, ", ".join(parts)))
        for kind in kinds:
            t = totals[kind]
            print("median, %s screenshot: editor drawn after %.0f ms (%.0f-%.0f); %s (%d screenshots)"
                  % (kind, statistics.median(t) * 1000, min(t) * 1000, max(t) * 1000,
                     ", ".join("%s +%.0f" % (n, statistics.median(v) * 1000)
                               for n, v in spans[kind].items() if v),
                     len(t)))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
