#!/usr/bin/env python3
"""A recording through the headless driver keeps its sound in step with its
picture, also where the sound inputs send their first samples after the
recording began (this world's microphone and system sound wake late), and
holds one frame per moment. A player plays a tone every 2 s into the test
microphone; a box flashes when the microphone delivers each tone's start.
Each flash must lie against its tone in the recording as it lay on the
screen against the microphone's sound (when the box was drawn and the tone
heard are noted as they happen: on a busy machine the flash may come late,
which is not the recorder's doing).
The sound neither gains nor loses samples: its tones lie as far apart as an
independent reader of the microphone hears them. A last tone, heard by the
microphone just before the stop, is in the recording.
The picture keeps the rate the machine delivers: the recorder takes as many
moments of the screen as an independent reader of the X server gets, every
one reaches the file or is counted as dropped, and frames are dropped only
where the machine left the encoder no time.
Runs in a world of its own (tests/env/with-x11.sh)."""
import argparse
import array
import math
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from avsync import (ToneOnsets, end_player, end_process, flash_graph, flash_times, frame_times,  # noqa: E402
                    pair_offsets, play, tone_flasher, tone_times)

EVERY = 2
SECONDS = 9
# Picture and sound of one moment, against when the flash was drawn and the
# tone heard: two frames. (The flash itself is placed between the frame
# before it and its own: it shows in the first frame grabbed after it was
# drawn, and a busy machine may grab none for a while.)
TOLERANCE = 0.08
# The last tone: its own pitch, long enough to be heard however late the stop
# follows it.
END_TONE = 2000
END_TONE_LEN = 0.4
# The last tone lies in this much of the recording's end: the stop is sent
# END_LEAD after the microphone's reader has heard the tone begin.
END_WINDOW = 0.3
END_LEAD = 0.2
READ_RATE = 44100


class MicReader:
    """Reads the test microphone on its own, as the recorder does: what it
    hears is what the microphone delivered. Keeps the samples and when each
    piece arrived."""

    def __init__(self, source):
        self.proc = subprocess.Popen(["parec", "-d", source, "--raw", "--format=s16le", f"--rate={READ_RATE}",
                                      "--channels=1", "--latency-msec=10"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.samples = array.array("h")
        self.origin = None  # when sample 0 was taken: the earliest arrival less the count
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        rest = b""
        while True:
            more = self.proc.stdout.read1(READ_RATE // 50 * 2)
            if not more:
                return
            now = time.monotonic()
            rest += more
            n = len(rest) // 2
            piece = array.array("h")
            piece.frombytes(rest[:n * 2])
            rest = rest[n * 2:]
            with self.lock:
                self.samples.extend(piece)
                taken = now - len(self.samples) / READ_RATE
                self.origin = taken if self.origin is None else min(self.origin, taken)

    def level_since(self, t, freq):
        """Amplitude of freq in what was heard from time t on (full scale 1)."""
        with self.lock:
            if self.origin is None:
                return 0.0
            first = max(0, int((t - self.origin) * READ_RATE))
            piece = self.samples[first:]
        return goertzel(piece, READ_RATE, freq)

    def level_at(self, t, seconds, freq):
        """Amplitude of freq in what was heard over seconds from time t on."""
        with self.lock:
            if self.origin is None:
                return 0.0
            first = max(0, int((t - self.origin) * READ_RATE))
            piece = self.samples[first:first + int(seconds * READ_RATE)]
        return goertzel(piece, READ_RATE, freq)

    def onsets(self):
        """Times (monotonic clock) where tones set in."""
        with self.lock:
            samples, origin = array.array("h", self.samples), self.origin
        return [origin + i / READ_RATE for i in ToneOnsets(READ_RATE).feed(samples)]

    def heard_until(self):
        """When the last sample heard so far was taken (monotonic clock)."""
        with self.lock:
            return None if self.origin is None else self.origin + len(self.samples) / READ_RATE

    def stop(self, until=None):
        """Stops reading; first, if given, waits (up to 10 s) until what was
        taken up to time `until` has been read: on a busy machine the reading
        falls behind the microphone."""
        deadline = time.monotonic() + 10
        while until is not None and time.monotonic() < deadline and (self.heard_until() or 0) < until:
            time.sleep(0.02)
        end_process(self.proc)


class ScreenReader:
    """Reads the recorded area of the X server on its own, as the recorder's
    grabber does (at 25 frames a second): what it gets is what the machine
    delivered. Keeps when each frame was taken (wall clock, as the X input
    stamps it)."""

    def __init__(self, display, size):
        self.proc = subprocess.Popen(["ffmpeg", "-v", "error", "-copyts", "-f", "x11grab", "-framerate", "25",
                                      "-video_size", f"{size[0]}x{size[1]}", "-i", display, "-map", "0",
                                      "-c", "copy", "-f", "framecrc", "-"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                     text=True)
        self.taken = []
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        for line in self.proc.stdout:
            if line.startswith("#"):
                continue
            try:
                self.taken.append(int(line.split(",")[2]) / 1e6)
            except (IndexError, ValueError):
                pass

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
        self.thread.join(10)

    def moments(self, begin, end):
        """Frames taken from begin to end (wall clock), those a late read
        hands over at once (less than half a frame apart) counted once, as
        the recorder counts them."""
        count, last = 0, None
        for t in sorted(self.taken):
            if begin <= t < end and (last is None or t - last >= 0.02):
                count += 1
                last = t
        return count


class ProcessorSampler:
    """Notes, four times a second, how much of the machine's processor time
    was left idle (and whether this world's control group was held back by a
    quota, which the machine's idle time does not show)."""

    def __init__(self):
        self.samples = []  # (wall clock, busy jiffies, idle jiffies, throttled microseconds)
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    @staticmethod
    def _read():
        with open("/proc/stat") as f:
            values = [int(v) for v in f.readline().split()[1:]]
        idle = values[3] + (values[4] if len(values) > 4 else 0)
        throttled = 0
        try:
            with open("/sys/fs/cgroup/cpu.stat") as f:
                for line in f:
                    if line.startswith("throttled_usec"):
                        throttled = int(line.split()[1])
        except OSError:
            pass
        return time.time(), sum(values) - idle, idle, throttled

    def _run(self):
        while not self.done.is_set():
            self.samples.append(self._read())
            self.done.wait(0.25)

    def stop(self):
        self.done.set()
        self.thread.join(5)

    def least_idle(self, begin, end):
        """The smallest share of idle processor time in any quarter second
        from begin to end (wall clock); 0 when a quota held this world back."""
        inside = [s for s in self.samples if begin - 0.3 <= s[0] <= end + 0.3]
        least = 1.0
        for a, b in zip(inside, inside[1:]):
            busy, idle = b[1] - a[1], b[2] - a[2]
            if b[3] > a[3]:
                return 0.0
            if busy + idle > 0:
                least = min(least, idle / (busy + idle))
        return least if len(inside) >= 2 else 0.0


def frame_counts(log):
    """The recorder's end-of-recording counts: grabbed, dropped before
    encoding, encoded, of them repeated to the stop; None without the line."""
    m = re.search(r"\[MUX\]: video frames grabbed: (\d+), dropped before encoding: (\d+), encoded: (\d+) "
                  r"\((\d+) of them", log)
    return tuple(int(v) for v in m.groups()) if m else None


def goertzel(samples, rate, freq):
    n = len(samples)
    if n == 0:
        return 0.0
    c = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for v in samples:
        s0 = v / 32768.0 + c * s1 - s2
        s2, s1 = s1, s0
    return 2 * math.sqrt(max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / n


def tone_player(sink):
    """Plays into sink what is written to its stdin (16-bit mono)."""
    return subprocess.Popen(["pacat", "-d", sink, "--raw", "--format=s16le", f"--rate={READ_RATE}", "--channels=1",
                             "--latency-msec=20"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def tone_bytes(freq, seconds, amplitude=0.5):
    n = int(seconds * READ_RATE)
    return array.array("h", (int(amplitude * 32767 * math.sin(2 * math.pi * freq * i / READ_RATE))
                             for i in range(n))).tobytes()


def match_tones(recorded, heard):
    """Pairs each recorded tone with the tone the reader heard at the same
    moment: the reader's tones are shifted onto the recording's by the
    offset that fits them best. The pairs (recording time, monotonic time)
    and that offset (monotonic less recording time); no pairs where none
    fit."""
    best = None
    for j in range(len(heard) if recorded else 0):
        off = heard[j] - recorded[0]
        pairs = []
        for r in recorded:
            q = min(heard, key=lambda v: abs(v - off - r))
            pairs.append((r, q))
        worst = max(abs(q - off - r) for r, q in pairs)
        if best is None or worst < best[0]:
            best = (worst, pairs)
    if best is None or best[0] > 0.5:
        return [], 0.0
    pairs = best[1]
    return pairs, sum(q - r for r, q in pairs) / len(pairs)


def match_steps(recorded, heard):
    """Each step between the recorded tones with the step between the tones
    the reader heard at the same moments."""
    pairs, _ = match_tones(recorded, heard)
    return [((b[0] - a[0]), (b[1] - a[1])) for a, b in zip(pairs, pairs[1:])]


def nearest(times, t, within=0.5):
    near = [v for v in times if abs(v - t) <= within]
    return min(near, key=lambda v: abs(v - t)) if near else None


def tone_pcm(path, rate=8000):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", str(rate),
                          "-f", "s16le", "-"], capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(raw[:len(raw) - len(raw) % 2])
    return samples


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--recorder", required=True)
    # The recorder's microphone first read, held this long (ms): a machine
    # too busy to run the capture, which must not move the sound.
    ap.add_argument("--hold-mic-read", type=int, default=0)
    args = ap.parse_args()
    mic, sink = os.environ.get("VELLARO_TEST_MIC"), os.environ.get("VELLARO_TEST_MIC_SINK")
    if not os.environ.get("DISPLAY") or not mic or not sink:
        print("FAIL: needs the world of tests/env/with-x11.sh")
        return 1
    failures = []

    def check(ok, text):
        print(("PASS: " if ok else "FAIL: ") + text)
        if not ok:
            failures.append(text)

    with tempfile.TemporaryDirectory(prefix="recording-sync-") as work:
        reader = MicReader(mic)
        ender = tone_player(sink)
        player = play(os.environ, flash_graph(EVERY, "800x800"), sink, (800, 800))
        # The player's own flash keeps to its tone only as well as the player
        # keeps up; this box over it flashes when the microphone delivers
        # each tone, and tells when it did.
        flasher = tone_flasher(os.environ, mic, stdout=subprocess.PIPE)
        shown = []

        def note_flashes():
            for line in flasher.stdout:
                if line.startswith("flash "):
                    shown.append(tuple(float(v) for v in line.split()[1:3]))
        threading.Thread(target=note_flashes, daemon=True).start()
        # The player's sound output starts unevenly in its first seconds,
        # and its window may cover the box until the box's first flash
        # raises it: the recording starts once the box has flashed twice
        # (at least 5 s after the player).
        time.sleep(5)
        deadline = time.monotonic() + 20
        while len(shown) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        lines = []
        stopped = None
        # When the recording began and stopped (wall clock), and when it
        # began on the monotonic clock.
        began, ended, began_at = [], [], []
        screen = ScreenReader(os.environ["DISPLAY"], (800, 800))
        processors = ProcessorSampler()
        try:
            proc = subprocess.Popen([args.recorder, "--seconds", "600", "--rect", "0,0,800,800", "--mic", mic, "--sys",
                                     "--files", work, "--db", work, "--name", "sync.mp4",
                                     "--hold-mic-read", str(args.hold_mic_read)],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            started = threading.Event()

            def collect():
                for line in proc.stdout:
                    lines.append(line)
                    if "SIG recordingStarted" in line:
                        began.append(time.time())
                        began_at.append(time.monotonic())
                        started.set()
            collector = threading.Thread(target=collect, daemon=True)
            collector.start()
            heard_end = None
            if started.wait(30):
                time.sleep(SECONDS)
                # The last tone; the stop follows shortly after the
                # microphone has delivered its beginning.
                since = time.monotonic()
                ender.stdin.write(tone_bytes(END_TONE, END_TONE_LEN))
                ender.stdin.flush()
                deadline = since + 3
                while time.monotonic() < deadline:
                    if reader.level_since(since, END_TONE) > 0.02:
                        heard_end = time.monotonic()
                        break
                    time.sleep(0.01)
                time.sleep(END_LEAD)
            stopped = time.monotonic()
            ended.append(time.time())
            proc.send_signal(signal.SIGTERM)
            proc.wait(90)
            collector.join(10)
        finally:
            screen.stop()
            processors.stop()
            end_player(player)
            end_process(flasher)
            # The last tone is played to its end, then the player goes.
            ender.stdin.close()
            try:
                ender.wait(10)
            except subprocess.TimeoutExpired:
                end_process(ender)
            reader.stop(stopped + 0.2 if stopped else None)
        check(heard_end is not None, "the microphone's reader heard the last tone before the stop")
        log = "".join(lines)
        check(proc.returncode == 0, f"the recorder ends normally (exit {proc.returncode})")
        if proc.returncode != 0:
            print(log[-3000:])
            return 1
        for line in log.splitlines():
            if "[MUX]: " in line and "encoding" in line or "joins at" in line or "ends at" in line:
                print("log:", line.strip())
        path = os.path.join(work, "sync.mp4")

        frames = frame_times(path)
        gaps = [b - a for a, b in zip(frames, frames[1:])]
        # The rate the machine delivered: how many moments of the screen an
        # independent reader got while the recording ran. The recorder's
        # grabber must keep up with it; on a busy machine both get fewer.
        counts = frame_counts(log)
        check(counts is not None, "the recorder logs its frame counts at the end")
        grabbed, dropped, encoded, repeated = counts or (0, 0, 0, 0)
        if began and ended:
            delivered = screen.moments(began[0], ended[0])
            check(grabbed >= 0.9 * delivered - 2,
                  f"the recorder grabbed {grabbed} moments of the screen, an independent reader "
                  f"{delivered} ({delivered / max(ended[0] - began[0], 0.001):.1f} a second)")
        # Every frame grabbed reaches the file or is counted as dropped.
        check(len(frames) == encoded and grabbed - dropped + repeated == encoded,
              f"{len(frames)} frames in the file; the recorder grabbed {grabbed}, dropped {dropped} "
              f"before encoding and encoded {encoded}, {repeated} of them to hold the last picture")
        # Frames are dropped only when the encoder cannot keep up: where the
        # machine had processor time to spare all along, it could.
        if began and ended:
            spare = processors.least_idle(began[0], ended[0])
            if spare >= 0.2:
                check(dropped <= max(2, grabbed // 100),
                      f"{dropped} of {grabbed} frames dropped with at least {100 * spare:.0f} % of the "
                      f"processors idle all along")
            else:
                print(f"the machine was busy (down to {100 * spare:.0f} % of the processors idle): "
                      f"{dropped} of {grabbed} frames dropped before encoding")
        check(bool(gaps) and min(gaps) >= 0.019,
              f"one frame per moment: shortest gap between frames {1000 * min(gaps or [0]):.1f} ms")

        flashes, all_tones = flash_times(path), tone_times(path)
        # The last tone (and the flash it brings) is looked at on its own.
        end = frames[-1] if frames else 0
        cut = end - END_TONE_LEN - 2 * END_WINDOW
        tones = [t for t in all_tones if t < cut]
        offsets = pair_offsets([f for f in flashes if f < cut], tones, EVERY)
        heard = reader.onsets()
        print(f"flashes {[round(f, 2) for f in flashes]}, tones {[round(t, 2) for t in tones]}")
        # The recording's sound placed on the monotonic clock by the tones
        # the reader heard; each flash and its tone then found as they were
        # drawn and heard. The tones repeat every EVERY s, so that placing
        # may be whole periods off (the reader also heard the tones before
        # the recording, whose flashes the flasher may have missed as it
        # started): the recording begins when its "started" came, to well
        # within one.
        _, sound_at = match_tones(tones, heard)
        if began_at:
            sound_at += EVERY * round((began_at[0] - sound_at) / EVERY)
        check(len(offsets) >= 3, f"{len(offsets)} flashes heard with their tone")
        drawn_by = [b for a, b in shown]
        for f, d in offsets:
            drawn, heard_at = nearest(drawn_by, f + sound_at), nearest(heard, f + d + sound_at)
            if drawn is None or heard_at is None:
                check(False, f"the flash at {f:.2f} s and its tone were drawn and heard about then")
                continue
            # The flash reached the screen between its asking and the
            # server's answer (a busy machine may hold up either side).
            asked = shown[drawn_by.index(drawn)][0]
            lo, hi = heard_at - drawn, heard_at - asked
            before = max([v for v in frames if v < f - 0.001], default=f)
            d_lo, d_hi = d, d + (f - before)
            off = max(lo - d_hi, d_lo - hi, 0.0)
            check(off <= TOLERANCE,
                  f"tone of the flash at {f:.2f} s lies {1000 * d_lo:+.0f}..{1000 * d_hi:+.0f} ms from it "
                  f"(drawn and heard {1000 * lo:+.0f}..{1000 * hi:+.0f} ms apart)")
        # The sound neither gains nor loses samples: its tones lie as far
        # apart as the microphone delivered them, as its own reader heard
        # them. (The player's spacing itself may stray from the nominal one
        # when the machine is busy: its sound output runs dry and resumes
        # late. Against the flashes this cannot be told to better than a
        # frame: the player lets its picture wander up to a frame from its
        # sound.)
        steps = match_steps(tones, heard)
        print(f"tone steps recorded / heard: {[(round(1000 * a, 1), round(1000 * b, 1)) for a, b in steps]} ms")
        check(len(steps) >= 2 and all(abs(a - b) <= 0.005 for a, b in steps),
              "tones lie as far apart as the microphone's reader heard them")
        # The last tone, heard from END_LEAD before the stop on, sounds
        # through the recording's last moments (bar the encoder's last
        # frame) wherever the microphone's reader heard it then: on a busy
        # machine the tone's player may run dry for a moment, and the
        # microphone then delivers a gap in the tone.
        pcm = tone_pcm(path)
        rate, win, step = 8000, 200, 100
        starts = range(max(0, len(pcm) - int((END_LEAD - 0.05) * rate)), len(pcm) - 200 - win + 1, step)
        levels = [goertzel(pcm[i:i + win], rate, END_TONE) for i in starts]
        # What the reader heard about then, the least of it over half a
        # window either side (the recording is placed on the reader's clock
        # by the tones to within a few milliseconds). The tones repeat every
        # EVERY s, so that placing may be whole periods off; the recording
        # ends at the stop, to well within one.
        end_at = sound_at
        if stopped is not None:
            end_at += EVERY * round((stopped - (len(pcm) / rate + sound_at)) / EVERY)
        heard_levels = [min(reader.level_at((i + k * win / 2) / rate + end_at, win / rate, END_TONE)
                            for k in (-1, 0, 1)) for i in starts]
        print(f"last tone levels recorded {[round(v, 3) for v in levels]}, "
              f"heard {[round(v, 3) for v in heard_levels]}")
        # Without what the reader heard then, this check could not fail.
        check(stopped is not None and (reader.heard_until() or 0) >= stopped + 0.2,
              f"the microphone's reader heard up to after the stop (to "
              f"{1000 * ((reader.heard_until() or 0) - (stopped or 0)):+.0f} ms from it; the recording's end "
              f"{1000 * (len(pcm) / rate + end_at - (stopped or 0)):+.0f} ms)")
        # The recording carries the microphone at half its level; a tone the
        # reader heard at its full 0.5 must be there at 0.1 at least.
        check(bool(levels) and all(v > 0.2 * h for v, h in zip(levels, heard_levels)),
              f"the last tone sounds to the end of the sound wherever the microphone's reader heard it "
              f"(levels {[round(v, 3) for v in levels]})")
        if failures:
            print("first frames at", [round(t, 3) for t in frames[:30]])
            if os.environ.get("VELLARO_KEEP"):
                import shutil
                shutil.copy(path, os.environ["VELLARO_KEEP"])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
