#!/usr/bin/env python3
"""A recording's sound runs to the end of its picture: at the stop every
sound input hands over what it took up to that moment and the mixer gives out
all it holds, so the last words said before the stop are in the file.

Records with the real recorder (the headless driver) in a world of its own
(tests/env/with-x11.sh): a microphone that plays 440 Hz without a break and
delivers at once, and 1000 Hz played on the output whose sound the system
sound records. For each case of the table the sound track ends within 0.1 s
of the picture, and each tone that plays is heard through the last second."""
import argparse
import array
import math
import os
import subprocess
import sys
import tempfile

# (seconds, microphone, system sound)
CASES = [
    (1, True, True),
    (1, True, False),
    (3, True, True),
    (3, False, True),
    (6, True, False),
    (2, False, False),
]
MIC_TONE = 440
SYS_TONE = 1000
RATE = 8000
# The sound ends where the picture does, give or take a frame of each.
LENGTH_TOLERANCE = 0.1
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
        for n, (seconds, with_mic, with_sys) in enumerate(CASES):
            case = f"{seconds} s, microphone {'on' if with_mic else 'off'}, system sound {'on' if with_sys else 'off'}"
            name = f"case{n}.mp4"
            cmd = [args.recorder, "--seconds", str(seconds), "--rect", "0,0,640,480", "--files", work, "--db", work,
                   "--name", name, "--sys" if with_sys else "--no-sys"]
            cmd += ["--mic", mic] if with_mic else ["--no-mic"]
            rec = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
            check(rec.returncode == 0, f"{case}: the recorder ends normally (exit {rec.returncode})")
            if rec.returncode != 0:
                print((rec.stdout + rec.stderr)[-2000:])
                continue
            path = os.path.join(work, name)
            before = len(failures)
            picture, audio = track_end(path, "v:0"), track_end(path, "a:0")
            if picture is None or audio is None:
                check(False, f"{case}: the file has picture ({picture}) and sound ({audio})")
                continue
            check(abs(audio - picture) <= LENGTH_TOLERANCE,
                  f"{case}: sound ends at {audio:.3f} s, picture at {picture:.3f} s")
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
                for line in (rec.stdout + rec.stderr).splitlines():
                    if "joins" in line or "ends at" in line or "did not" in line or "encoding" in line:
                        print("log:", line.strip())
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
