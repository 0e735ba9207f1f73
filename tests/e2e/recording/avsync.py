"""Picture and sound of a recording against each other: a white box flashes
on the screen while a 1 kHz tone plays into the test microphone, both from
one player that keeps them on one clock, so where the tone lies against the
flash in a recording is the recorder's doing. Shared by the sync test and the
drift benchmark; needs ffplay, ffprobe and ffmpeg."""
import array
import os
import signal
import subprocess
import sys

FPS = 25
FLASH_LEN = 0.4
FLASH_BOX = (200, 200, 400, 400)  # x, y, w, h: away from the pointer


def flash_graph(every, size="1920x1080"):
    """A moving pattern with the box lit for FLASH_LEN every `every` s, and
    the tone of the same moments (gated per sample: a gate per block of
    samples would move the tone's start by up to a block)."""
    x, y, w, h = FLASH_BOX
    on = f"lt(mod(t\\,{every})\\,{FLASH_LEN})"
    return (f"testsrc2=s={size}:r={FPS},drawbox=x={x}:y={y}:w={w}:h={h}:color=white:t=fill:enable='{on}'[out0];"
            f"aevalsrc='if({on}\\,0.5*sin(2*PI*1000*t)\\,0)':s=44100[out1]")


def play(env, graph, sink=None, size=(1920, 1080)):
    """Plays a lavfi graph at the top left corner in `size` (and its sound
    into sink)."""
    penv = dict(env)
    if sink:
        penv["PULSE_SINK"] = sink
        penv["SDL_AUDIODRIVER"] = "pulseaudio"
    args = ["ffplay", "-loglevel", "error", "-f", "lavfi", "-i", graph,
            "-noborder", "-left", "0", "-top", "0", "-x", str(size[0]), "-y", str(size[1])]
    if not sink:
        args.insert(1, "-an")
    return subprocess.Popen(args, env=penv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)


def end_process(proc, grace=2.0):
    """Ends a process this test started, for sure and soon: asked with
    SIGTERM first, killed when it has not gone within `grace` seconds (with
    no grace, killed at once)."""
    if proc.poll() is not None:
        return
    if grace > 0:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
            return
        except subprocess.TimeoutExpired:
            pass
    proc.kill()
    proc.wait()


def end_player(proc):
    """Ends a player from play(): killed outright, as it has nothing to
    save. Its SIGTERM handler calls exit() inside the signal handler, which
    waits on locks and threads the interrupted player may hold; now and then
    it never returns (seen stuck for over 10 s)."""
    end_process(proc, grace=0)


def tone_flasher(env, source, stdout=subprocess.DEVNULL):
    """Flashes the box over the player's own whenever a tone starts in
    source, at a fixed delay after the tone's first sample (see
    toneflash.py): over minutes, the player's flash and tone wander apart by
    up to a frame, this one's do not. With stdout=subprocess.PIPE, it tells
    when each flash was shown."""
    here = os.path.dirname(os.path.abspath(__file__))
    return subprocess.Popen([sys.executable, os.path.join(here, "toneflash.py"), source,
                             *(str(v) for v in FLASH_BOX), str(FLASH_LEN)],
                            env=env, stdout=stdout, stdin=subprocess.DEVNULL, text=True)


def frame_times(path):
    """Presentation times of the video frames, in order."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time", "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    times = []
    for line in out.split():
        try:
            times.append(float(line.strip(",")))
        except ValueError:
            pass
    return sorted(times)


def flash_times(path):
    """Start times of the flashes: frames whose box turns bright."""
    x, y, w, h = FLASH_BOX
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-f", "lavfi",
         f"movie={path},crop={w - 40}:{h - 40}:{x + 20}:{y + 20},signalstats",
         "-show_entries", "frame=pts_time:frame_tags=lavfi.signalstats.YAVG",
         "-of", "csv=p=0"], capture_output=True, text=True).stdout
    # A flash counts from a dark frame on: the first frames may still show
    # the player's window being mapped.
    times, lit = [], True
    for line in out.splitlines():
        parts = line.split(",")
        try:
            t, yavg = float(parts[0]), float(parts[1])
        except (ValueError, IndexError):
            continue
        # Mostly white: the moving pattern never is; a frame grabbed while the
        # box was being drawn counts from its first half.
        bright = yavg > 180
        if bright and not lit:
            times.append(t)
        lit = bright
    return times


class ToneOnsets:
    """Where tones start in a stream of samples: the first sample over the
    threshold after at least 0.2 s without one, looked at 5 ms at a time.
    Fed in pieces of any size; gives sample indices from the stream's start."""
    THRESHOLD = 800
    QUIET_WINDOWS = 40

    def __init__(self, rate):
        self.window = max(1, rate // 200)
        self.rest = array.array("h")
        self.start = 0      # stream index of rest[0]
        self.quiet = 0      # quiet windows in a row

    def feed(self, samples):
        buf = self.rest + samples
        w = self.window
        end = len(buf) - len(buf) % w
        onsets = []
        for i in range(0, end, w):
            chunk = buf[i:i + w]
            if max(abs(v) for v in chunk) > self.THRESHOLD:
                if self.quiet >= self.QUIET_WINDOWS:
                    onsets.append(self.start + i + next(k for k, v in enumerate(chunk) if abs(v) > self.THRESHOLD))
                self.quiet = 0
            else:
                self.quiet += 1
        self.rest = buf[end:]
        self.start += end
        return onsets


def tone_times(path, rate=8000):
    """Start times of the tone bursts in the recorded sound."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", str(rate),
                          "-f", "s16le", "-"], capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(raw[:len(raw) - len(raw) % 2])
    return [i / rate for i in ToneOnsets(rate).feed(samples)]


def pair_offsets(flashes, tones, every):
    """(flash time, tone time - flash time) for each flash with a tone near it."""
    offsets = []
    for f in flashes:
        near = [t for t in tones if abs(t - f) < every / 2]
        if near:
            t = min(near, key=lambda v: abs(v - f))
            offsets.append((f, t - f))
    return offsets
