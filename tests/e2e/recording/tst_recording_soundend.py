#!/usr/bin/env python3
"""A recording's sound and picture run to its stop: at the stop every sound
input hands over what it took up to that moment and the mixer gives out all
it holds, so the last words said before the stop are in the file; and the
picture last grabbed before the stop is held to it, also where the grabber
got no frame for a while (a busy machine, a busy X server).

Records with the real recorder (the headless driver) in a world of its own
(tests/env/with-x11.sh): a microphone that plays 440 Hz without a break and
delivers at once, and 1000 Hz played on the output whose sound the system
sound records. For each case of the table picture and sound end within 0.1 s
of each other and last the seconds asked, each tone that plays is heard
through the last second, and the recorder's count of frames grabbed, dropped
and encoded agrees with the file. In one case this world's X server is held
still for the last 1.5 s before the stop, and after it, so that the grabber
takes nothing then; what it takes once let go is from after the stop."""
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

# (seconds, microphone, system sound, X server held still before the stop)
CASES = [
    (1, True, True, False),
    (1, True, False, False),
    (3, True, True, False),
    (3, False, True, False),
    (6, True, False, False),
    (2, False, False, False),
    (4, True, True, True),
]
# How long before the stop the X server is held still, and how long after.
HOLD_BEFORE = 1.5
HOLD_AFTER = 0.5
MIC_TONE = 440
SYS_TONE = 1000
RATE = 8000
# The sound ends where the picture does, give or take a frame of each.
LENGTH_TOLERANCE = 0.1
# The recording ends at the stop, the seconds asked after it began; the
# stop is taken by the recorder's next pass and the end is a frame's.
ASKED_TOLERANCE = 0.2
# A tone counts as heard in a 100 ms window from this amplitude on (full
# scale 1.0; each input is mixed at half its level or more).
HEARD = 0.02


def track_end(path, stream):
    """End (pts + duration, in s) of the last packet of a stream."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                          "packet=pts_time,duration_time", "-of", "csv=p=0", path],
                         capture_output=True, text=True).stdout
    end = None
    for line in out.split():
        parts = line.strip(",").split(",")
        try:
            t = float(parts[0]) + (float(parts[1]) if len(parts) > 1 and parts[1] not in ("", "N/A") else 0.0)
        except ValueError:
            continue
        end = t if end is None else max(end, t)
    return end


def track_packets(path, stream):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time",
                          "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    return len(out.split())


def frame_counts(log):
    """Every end-of-recording count line of the log: (grabbed, dropped before
    encoding, encoded, of them repeated to the stop)."""
    return [tuple(int(v) for v in m.groups()) for m in re.finditer(
        r"\[MUX\]: video frames grabbed: (\d+), dropped before encoding: (\d+), encoded: (\d+) "
        r"\((\d+) of them", log)]


def x_server_pid():
    """The PID of this world's X server: the process that listens on its
    display's socket."""
    display = os.environ["DISPLAY"].split(":")[1].split(".")[0]
    path = f"/tmp/.X11-unix/X{display}"
    sockets = set()
    with open("/proc/net/unix") as f:
        next(f)
        for line in f:
            parts = line.split()
            if len(parts) >= 8 and parts[7].lstrip("@") == path:
                sockets.add(f"socket:[{parts[6]}]")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") in sockets for fd in fds):
                return int(pid)
        except OSError:
            continue
    raise RuntimeError(f"no process listens on {path}")


def record(cmd, hold_x):
    """Runs the recorder to its end; with hold_x, holds the X server still
    from HOLD_BEFORE before the stop to HOLD_AFTER after it. (exit code,
    output, whether the X server was held as meant)."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    started, stopping = threading.Event(), threading.Event()

    def collect():
        for line in proc.stdout:
            lines.append(line)
            if "SIG recordingStarted" in line:
                started.set()
            if "[MUX]: finalize threads" in line:
                stopping.set()
    collector = threading.Thread(target=collect, daemon=True)
    collector.start()
    held = None
    if hold_x:
        seconds = float(cmd[cmd.index("--seconds") + 1])
        server = x_server_pid()
        held = False
        if started.wait(30):
            time.sleep(seconds - HOLD_BEFORE)
            os.kill(server, signal.SIGSTOP)
            try:
                # The stop comes while the server is held: it is let go only
                # after the recorder has begun to finish.
                held = stopping.wait(30)
                time.sleep(HOLD_AFTER)
            finally:
                os.kill(server, signal.SIGCONT)
    try:
        proc.wait(60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(10)
    collector.join(10)
    return proc.returncode, "".join(lines), held


def sound(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", str(RATE),
                          "-f", "s16le", "-"], capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(raw[:len(raw) - len(raw) % 2])
    return samples


def tone_level(samples, freq):
    """Amplitude of one frequency in a piece of sound (Goertzel), full scale 1.0."""
    n = len(samples)
    if n == 0:
        return 0.0
    w = 2 * math.pi * freq / RATE
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in samples:
        s0 = v / 32768.0 + c * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - c * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--recorder", required=True)
    args = ap.parse_args()
    out_sink = os.environ.get("VELLARO_TEST_OUTPUT_SINK")
    if not os.environ.get("DISPLAY") or not out_sink or not os.environ.get("VELLARO_TEST_MIC_SINK"):
        print("FAIL: needs the world of tests/env/with-x11.sh")
        return 1
    # The test microphone, with a tone played into the sink it listens to: it
    # delivers as a device does (a sine source hands over its sound two
    # seconds at a time, after it was taken).
    mic, mic_sink = os.environ.get("VELLARO_TEST_MIC"), os.environ.get("VELLARO_TEST_MIC_SINK")
    for module in (["module-sine", f"sink={mic_sink}", f"frequency={MIC_TONE}"],
                   ["module-sine", f"sink={out_sink}", f"frequency={SYS_TONE}"]):
        subprocess.run(["pactl", "load-module", *module], check=True, capture_output=True)
    failures = []

    def check(ok, text):
        print(("PASS: " if ok else "FAIL: ") + text)
        if not ok:
            failures.append(text)

    with tempfile.TemporaryDirectory(prefix="recording-soundend-") as work:
        for n, (seconds, with_mic, with_sys, hold_x) in enumerate(CASES):
            case = f"{seconds} s, microphone {'on' if with_mic else 'off'}, system sound {'on' if with_sys else 'off'}"
            if hold_x:
                case += f", X server held still from {HOLD_BEFORE} s before the stop"
            name = f"case{n}.mp4"
            cmd = [args.recorder, "--seconds", str(seconds), "--rect", "0,0,640,480", "--files", work, "--db", work,
                   "--name", name, "--sys" if with_sys else "--no-sys"]
            cmd += ["--mic", mic] if with_mic else ["--no-mic"]
            code, log, held = record(cmd, hold_x)
            check(code == 0, f"{case}: the recorder ends normally (exit {code})")
            if code != 0:
                print(log[-2000:])
                continue
            if hold_x:
                check(held, f"{case}: the recorder stopped while the X server was held")
            path = os.path.join(work, name)
            before = len(failures)
            picture, audio = track_end(path, "v:0"), track_end(path, "a:0")
            if picture is None or audio is None:
                check(False, f"{case}: the file has picture ({picture}) and sound ({audio})")
                continue
            check(abs(audio - picture) <= LENGTH_TOLERANCE,
                  f"{case}: sound ends at {audio:.3f} s, picture at {picture:.3f} s")
            check(abs(picture - seconds) <= ASKED_TOLERANCE,
                  f"{case}: the recording lasts {picture:.3f} s of the {seconds} s asked")
            # Every frame grabbed for the recording is encoded or counted as
            # dropped, and the file holds those encoded.
            counts = frame_counts(log)
            check(len(counts) == 1, f"{case}: the recorder logs its frame counts once ({len(counts)} lines)")
            if counts:
                grabbed, dropped, encoded, repeated = counts[0]
                packets = track_packets(path, "v:0")
                check(packets == encoded and grabbed - dropped + repeated == encoded,
                      f"{case}: {packets} frames in the file; the recorder grabbed {grabbed}, dropped {dropped} "
                      f"before encoding and encoded {encoded}, {repeated} of them to hold the last picture")
                if hold_x:
                    check(repeated > 0, f"{case}: the last picture is held to the stop ({repeated} frames)")
            pcm = sound(path)
            # The last second of the sound, in windows of 100 ms; never its
            # first half second, where an input may still be joining (how a
            # recording begins is not what this test is about).
            window = RATE // 10
            last = pcm[max(RATE // 2, len(pcm) - RATE):]
            windows = [last[i:i + window] for i in range(0, len(last) - window + 1, window)]
            for on, freq, what in ((with_mic, MIC_TONE, "microphone"), (with_sys, SYS_TONE, "system sound")):
                if not on:
                    continue
                levels = [tone_level(w, freq) for w in windows]
                check(bool(levels) and min(levels) >= HEARD,
                      f"{case}: the {what}'s tone is heard through the last second "
                      f"(levels per 100 ms: {[round(v, 3) for v in levels]})")
            if not with_mic and not with_sys:
                loudest = max((abs(v) for v in pcm), default=0)
                check(loudest == 0, f"{case}: the sound is silence (loudest sample {loudest})")
            if len(failures) > before:
                for line in log.splitlines():
                    if ("joins" in line or "ends at" in line or "did not" in line or "encoding" in line
                            or "frames grabbed" in line):
                        print("log:", line.strip())
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
