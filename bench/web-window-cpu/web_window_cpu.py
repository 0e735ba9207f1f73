#!/usr/bin/env python3
"""What the web windows cost while nothing changes but their pages'
animations: the CPU of the application's own process over a span of seconds
(and, apart, of the web engine's renderer processes and its other helper
processes) in these states, each reached as a user reaches it:
  player    one player window showing its poster (the animated preview and
            the pulsing play button), opened by the end of a recording;
  gallery   the gallery window open and idle, its cards shown;
  both      the gallery and, over it, a player opened from its first card;
  bare      the baseline: the same player page in a bare web view window
            (tools/webview-bare) of the player window's size and place, with
            nothing of ours around it.
CPU is given in per cent of one core. The load of the machine is printed with
each figure: the machine may be shared.
Each process says which scene graph Qt Quick draws with (the application in
its log, the bare view on its standard error); that is printed beside the
figures. The states are measured once with the scene graph each process
chooses and once more with OpenGL forced on both (QSG_RHI_BACKEND=opengl),
and the two are put side by side (--backends takes one of them alone). A player showing
its poster should cost at most 30 % of one core in all: the application and
its web engine's processes together.
Runs inside tests/env/with-x11.sh. --app takes another build's executable
(the baseline tool stays this build's)."""
import argparse
import json
import os
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchapp import Log, Screen, press_hotkey, profile, stop_group, wait_until, windows, xdotool  # noqa: E402

HZ = os.sysconf("SC_CLK_TCK")
ORANGE = "#e07020"
GREY = "#808080"
# The area dragged for the recording and the overlay's menu below it (as the
# end-to-end tests drive it).
DRAG_FROM = (1100, 300)
DRAG_TO = (1499, 599)
MENU = (1100, 605, 344, 60)
VIDEO_BUTTON = (MENU[0] + 80, MENU[1] + 30)
# Set by --compositor.
COMPOSITED = False
# The most a player showing its poster may cost, in per cent of one core,
# the application and its web engine's processes together.
PLAYER_TARGET = 30.0
# The line in which each process names its scene graph.
BACKEND_LINE = "Qt Quick draws"


def is_orange(r, g, b):
    return r > 170 and 60 < g < 160 and b < 90


def is_white(r, g, b):
    return r > 250 and g > 250 and b > 250


def is_player(r):
    return r[2] == 1920 // 2 and 1080 // 2 - 30 <= r[3] <= 1080 // 2


def is_gallery(r):
    return r[2:] == (1050, 600)


def find(pid, matches):
    for r in windows(pid):
        if matches(r):
            return r
    return None


def player_page(r):
    """The page's part of a player window: below its 35-pixel title bar,
    above its 49-pixel action bar, inside its 1-pixel border."""
    return (r[0] + 1, r[1] + 35, r[2] - 2, r[3] - 35 - 49)


def first_preview(r):
    """The first card's preview in a gallery window."""
    return (r[0] + 1 + 30, r[1] + 35 + 85, 250, 60)


def close_button(r):
    return (r[0] + r[2] - 6 - 14, r[1] + 4 + 14)


def hotkey():
    why = press_hotkey()
    if why:
        raise RuntimeError(why)


def click(x, y, button="1"):
    xdotool("mousemove", str(x), str(y), "click", button)


# ---- processes and their CPU ------------------------------------------------

def proc_stat(pid):
    """(parent pid, CPU ticks user + system) of a process, or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[11]) + int(fields[12])


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace")
    except OSError:
        return ""


def tree(root):
    """The process and all its descendants: {pid: ticks}."""
    parents = {}
    ticks = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = proc_stat(int(name))
            if st:
                parents[int(name)] = st[0]
                ticks[int(name)] = st[1]
    out = {}
    for pid in ticks:
        p = pid
        while p and p != root and p in parents:
            p = parents[p]
        if p == root:
            out[pid] = ticks[pid]
    return out


def threads(pid):
    """{thread id: (name, ticks)} of a process."""
    out = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        out[tid] = (name, int(fields[11]) + int(fields[12]))
    return out


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def measure(root, seconds):
    """CPU in per cent of one core over `seconds`: the process itself, its
    renderers, its other helpers; and its busiest threads."""
    before = tree(root)
    threads_before = threads(root)
    start = time.monotonic()
    time.sleep(seconds)
    after = tree(root)
    threads_after = threads(root)
    span = time.monotonic() - start
    own = renderers = others = 0
    for pid, t in after.items():
        used = t - before.get(pid, t)
        if pid == root:
            own += used
        elif "--type=renderer" in cmdline(pid):
            renderers += used
        else:
            others += used
    busiest = []
    for tid, (name, t) in threads_after.items():
        used = t - threads_before.get(tid, (name, t))[1]
        if used:
            busiest.append((used, name))
    busiest.sort(reverse=True)

    def pc(ticks):
        return 100.0 * ticks / HZ / span
    return pc(own), pc(renderers), pc(others), [(name, pc(t)) for t, name in busiest[:5]]


def shot(args, name):
    """With --shots, what the screen shows, as DIR/NAME.png."""
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080",
                        "-i", os.environ["DISPLAY"], "-frames:v", "1", os.path.join(args.shots, name + ".png")],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def report(name, pid, args):
    """Measures the process and prints its figures; with --perf, a profile of
    it is recorded afterwards."""
    shot(args, name)
    load_before = loadavg()
    own, renderers, others, busiest = measure(pid, args.seconds)
    args.figures[name] = (own, renderers, others)
    print("  %-8s application %6.1f %%   renderers %6.1f %%   other web engine %5.1f %%   in all %6.1f %%   load %s -> %s"
          % (name, own, renderers, others, own + renderers + others, load_before, loadavg()))
    print("           busiest threads: " + ", ".join("%s %.1f %%" % t for t in busiest))
    sys.stdout.flush()
    if args.perf:
        os.makedirs(args.perf, exist_ok=True)
        subprocess.run(["perf", "record", "--call-graph", "dwarf,32768", "-F", "300", "-q", "-o", os.path.join(args.perf, name + ".data"),
                        "-p", str(pid), "--", "sleep", "3"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- the application, driven as a user would -------------------------------

def backend_env(env, backend):
    """The environment for one pass: as given ("chosen": each process
    chooses), or OpenGL forced on Qt Quick ("opengl")."""
    env = dict(env)
    if backend == "opengl":
        env.pop("QT_QUICK_BACKEND", None)
        env["QSG_RHI_BACKEND"] = "opengl"
    return env


def said_backend(log, timeout):
    """The line in which a process named its scene graph, without its prefix
    (an earlier build does not name it)."""
    at = log.wait(BACKEND_LINE, 0, timeout)
    if at is None:
        return "not named"
    with log.lock:
        line = next(text for when, text in log.lines if when >= at and BACKEND_LINE in text)
    for prefix in ("[main]: ", "webview-bare: "):
        if prefix in line:
            return line[line.index(prefix) + len(prefix):]
    return line


def short_backend(text):
    if "software scene graph" in text or "QT_QUICK_BACKEND=software" in text:
        return "software"
    if "draws with OpenGL" in text or "QSG_RHI_BACKEND=opengl" in text:
        return "OpenGL"
    return text


class App:
    def __init__(self, path, backend):
        self.work, self.env = profile("web-window-cpu-")
        self.env = backend_env(self.env, backend)
        conf = os.path.join(self.work, ".config/Quillfen/vellaro.conf")
        self.catalogue = os.path.join(self.work, "catalogue")
        os.makedirs(self.catalogue, exist_ok=True)
        with open(conf, "a") as f:
            f.write("settings_path=%s\n" % self.catalogue)
        self.files = os.path.join(self.work, "files")
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.work, "run")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.env.pop("KWB_VELLARO_DELAYED", None)
        self.env.pop("FFMPEG_LOG_STDERR", None)
        self.start = time.monotonic()
        self.proc = subprocess.Popen([path, "-console"], env=self.env, cwd=self.work,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self.log = Log(self.proc, self.start)

    def now(self):
        return time.monotonic() - self.start

    def wait_line(self, text, after, timeout):
        return self.log.wait(text, after, timeout)

    def stop(self):
        stop_group(self.proc)

    def row(self):
        """The newest recording's catalogue row, as the page gets it."""
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.catalogue, "vellaro.sqlite"), uri=True)
        db.row_factory = sqlite3.Row
        r = db.execute("SELECT _rowid_, * FROM files ORDER BY file_created DESC").fetchone()
        db.close()
        return dict(r)


def record(app, screen):
    """A recording of a dragged area, whose first picture is orange; its stop
    opens the player. Returns the player window."""
    subprocess.run(["xsetroot", "-solid", ORANGE])
    xdotool("mousemove", "5", "1070")
    t = app.now()
    hotkey()
    if app.wait_line("[AC]: captureScreenSkins", t, 30) is None:
        raise RuntimeError("no selection overlay")
    if not wait_until(lambda: (0, 0, 1920, 1080) in windows(app.proc.pid), 30):
        raise RuntimeError("no selection overlay window")
    time.sleep(0.3)
    xdotool("mousemove", str(DRAG_FROM[0]), str(DRAG_FROM[1]), "mousedown", "1",
            "mousemove", "1300", "450", "mousemove", str(DRAG_TO[0]), str(DRAG_TO[1]), "mouseup", "1")
    if not wait_until(lambda: screen.share((MENU[0] + 5, MENU[1] + 30, 1, 1), is_white) == 1.0, 30):
        raise RuntimeError("no action menu")
    t = app.now()
    click(*VIDEO_BUTTON)
    if app.wait_line("[AC]: handleRecordingStarted", t, 30) is None:
        raise RuntimeError("the recording did not start")
    time.sleep(0.8)
    subprocess.run(["xsetroot", "-solid", GREY])
    time.sleep(1.5)
    hotkey()
    return wait_player(app, screen)


def wait_player(app, screen):
    found = []
    if not wait_until(lambda: found.append(find(app.proc.pid, is_player)) or found[-1], 30):
        raise RuntimeError("no player window")
    player = found[-1]
    if COMPOSITED:
        # The compositing manager paints its own desktop, not the orange one
        # set at the recording's start: the poster is waited for, not seen.
        time.sleep(5)
        return player
    page = player_page(player)
    poster = (page[0] + page[2] // 2 - 150, page[1] + 20, 300, 60)
    if not wait_until(lambda: screen.share(poster, is_orange) > 0.6, 30, 0.2):
        raise RuntimeError("the player did not show its poster")
    return player


def close(app, matches):
    r = find(app.proc.pid, matches)
    if r:
        click(*close_button(r))
        if not wait_until(lambda: find(app.proc.pid, matches) is None, 15):
            raise RuntimeError("the window did not close")


def open_gallery(app, screen):
    """The tray icon's menu, its Gallery entry; returns the gallery window once
    its first card shows."""
    icon = []

    def tray_icon():
        for r in windows(app.proc.pid):
            if r[1] >= 0 and r[1] + r[3] <= 24 and 0 < r[2] <= 24:
                icon.append(r)
                return True
        return False
    if not wait_until(tray_icon, 30):
        raise RuntimeError("no tray icon")
    x, y, w, h = icon[-1]
    before = set(windows(app.proc.pid))
    click(x + w // 2, y + h // 2, "3")
    if not wait_until(lambda: any(r not in before and r[3] > 60 for r in windows(app.proc.pid)), 15):
        raise RuntimeError("no tray menu")
    time.sleep(0.3)
    xdotool("key", "Down", "Down", "Down", "Return")
    found = []
    if not wait_until(lambda: found.append(find(app.proc.pid, is_gallery)) or found[-1], 30):
        raise RuntimeError("no gallery window")
    gallery = found[-1]
    if COMPOSITED:
        if app.wait_line("[ApiCalls]: invokeGalleryInfoSearch ", 0, 60) is None:
            raise RuntimeError("the gallery did not ask for its cards")
        time.sleep(3)
    elif not wait_until(lambda: screen.share(first_preview(gallery), is_orange) > 0.6, 60, 0.2):
        raise RuntimeError("the gallery did not show its first card")
    return gallery


def card_to_player(app, screen, gallery):
    x, y, _, _ = first_preview(gallery)
    xdotool("mousemove", str(x + 10), str(y + 5))
    time.sleep(0.8)
    xdotool("click", "1")
    player = wait_player(app, screen)
    xdotool("mousemove", "960", "1075")
    return player


def run_app(args, screen, results, backend):
    app = App(args.app, backend)
    try:
        if app.wait_line("[AC]: tick", 0, 60) is None:
            raise RuntimeError("the application did not start")
        results["backends"]["application"] = said_backend(app.log, 1)
        print("  application: %s" % results["backends"]["application"])
        sys.stdout.flush()
        time.sleep(3)
        player = record(app, screen)
        xdotool("mousemove", "960", "1075")
        results["player"] = player
        results["row"] = app.row()
        results["files"] = app.files
        if "player" in args.cases:
            time.sleep(args.settle)
            report("player", app.proc.pid, args)
        close(app, is_player)
        if "gallery" in args.cases or "both" in args.cases:
            gallery = open_gallery(app, screen)
            xdotool("mousemove", "960", "1075")
            if "gallery" in args.cases:
                time.sleep(args.settle)
                report("gallery", app.proc.pid, args)
            if "both" in args.cases:
                card_to_player(app, screen, gallery)
                time.sleep(args.settle)
                report("both", app.proc.pid, args)
    except RuntimeError:
        shot(args, "failure")
        app.log.dump()
        raise
    finally:
        app.stop()
    return app


def run_bare(args, results, app_dir, backend):
    # The bare window takes the player window's place and size.
    geometry = results["player"]
    row = results["row"]
    cmd = [args.bare, "--page", os.path.join(app_dir, "playerweb.html"),
           "--size", "%dx%d" % (geometry[2], geometry[3]), "--pos", "%d,%d" % (geometry[0], geometry[1]),
           "--files-path", results["files"], "--row", json.dumps(row)]
    proc = subprocess.Popen(cmd, env=backend_env(os.environ, backend), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    log = Log(proc, time.monotonic())
    try:
        results["backends"]["bare"] = said_backend(log, 30)
        print("  bare view: %s" % results["backends"]["bare"])
        sys.stdout.flush()
        screen = Screen()
        poster = (geometry[0] + geometry[2] // 2 - 150, geometry[1] + 20, 300, 60)
        if COMPOSITED:
            time.sleep(8)
        elif not wait_until(lambda: screen.share(poster, is_orange) > 0.6, 60, 0.2):
            raise RuntimeError("the bare view did not show the poster")
        time.sleep(args.settle)
        report("bare", proc.pid, args)
    finally:
        stop_group(proc)


def run_pass(args, screen, backend):
    """All states with one scene graph choice; returns the figures and the
    backends the processes named."""
    print("\n%s:" % ("OpenGL forced (QSG_RHI_BACKEND=opengl)" if backend == "opengl"
                     else "the scene graph each process chooses"))
    sys.stdout.flush()
    args.figures = {}
    results = {"backends": {}}
    run_app(args, screen, results, backend)
    if "bare" in args.cases:
        run_bare(args, results, os.path.dirname(os.path.abspath(args.app)), backend)
    bare = args.figures.get("bare")
    if bare and bare[0]:
        for name in ("player", "both"):
            if name in args.figures:
                print("  %s / bare (application): %.2f" % (name, args.figures[name][0] / bare[0]))
    if "player" in args.figures:
        total = sum(args.figures["player"])
        print("  player in all: %.1f %% of one core, %s the target of at most %.0f %%"
              % (total, "within" if round(total, 1) <= PLAYER_TARGET else "OVER", PLAYER_TARGET))
    sys.stdout.flush()
    return args.figures, results["backends"]


def summary(passes):
    """The passes side by side: application + renderers + other = in all."""
    print("\nsummary (per cent of one core: application + renderers + other web engine = in all)")
    heads = []
    for backend, (figures, said) in passes:
        app = short_backend(said.get("application", "?"))
        bare = short_backend(said.get("bare", app))
        heads.append(app if bare == app else "%s (bare view: %s)" % (app, bare))
    print("  %-8s " % "" + "".join("%-36s" % h for h in heads))
    names = []
    for _, (figures, _) in passes:
        names += [n for n in figures if n not in names]
    for name in names:
        cells = []
        for _, (figures, _) in passes:
            f = figures.get(name)
            cells.append("%5.1f + %5.1f + %4.1f = %5.1f" % (f + (sum(f),)) if f else "-")
        print("  %-8s " % name + "".join("%-36s" % c for c in cells))
    if len(passes) == 2 and all("player" in f for _, (f, _) in passes):
        a, b = (sum(f["player"]) for _, (f, _) in passes)
        if a:
            print("  player in all, %s / %s: %.2f" % (heads[1], heads[0], b / a))
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--app", required=True, help="the application's executable (any build)")
    ap.add_argument("--bare", required=True, help="this build's vellaro-webview-bare")
    ap.add_argument("--seconds", type=float, default=10.0, help="length of each measurement")
    ap.add_argument("--settle", type=float, default=4.0, help="wait before each measurement")
    ap.add_argument("--cases", default="player,gallery,both,bare")
    ap.add_argument("--backends", default="chosen,opengl",
                    help="passes: chosen (each process chooses its scene graph), opengl (forced on both)")
    ap.add_argument("--compositor", action="store_true", help="with xcompmgr running")
    ap.add_argument("--shots", metavar="DIR", help="saves a screenshot of each case (and of a failure) into DIR")
    ap.add_argument("--perf", metavar="DIR", help="also records a profile of each case (perf) into DIR")
    args = ap.parse_args()
    args.cases = args.cases.split(",")
    args.backends = args.backends.split(",")
    if any(b not in ("chosen", "opengl") for b in args.backends):
        print("bench: --backends takes chosen and opengl", file=sys.stderr)
        return 1
    args.app = os.path.abspath(args.app)
    args.bare = os.path.abspath(args.bare)
    if not os.environ.get("DISPLAY"):
        print("bench: needs DISPLAY (run through tests/env/with-x11.sh)", file=sys.stderr)
        return 1
    global COMPOSITED
    COMPOSITED = args.compositor
    compositor = None
    if args.compositor:
        compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
    screen = Screen()
    print("web windows' CPU over %.0f s each (per cent of one core), %s, %d processors, load %s"
          % (args.seconds, "with xcompmgr" if compositor else "no compositing manager",
             os.cpu_count(), loadavg()))
    print("application: %s" % args.app)
    sys.stdout.flush()
    passes = []
    try:
        for backend in args.backends:
            passes.append((backend, run_pass(args, screen, backend)))
        summary(passes)
    except RuntimeError as e:
        print("bench: %s" % e, file=sys.stderr)
        return 1
    finally:
        subprocess.run(["xsetroot", "-solid", GREY])
        if compositor:
            compositor.terminate()
            compositor.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
