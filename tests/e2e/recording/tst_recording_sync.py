#!/usr/bin/env python3
"""A recording through the headless driver keeps its sound in step with its
picture, also where the sound inputs send their first samples after the
recording began (this world's microphone and system sound wake late), and
holds one frame per moment. A box flashes every 2 s with a tone into the test
microphone; each flash and its tone must lie together in the recording.
Runs in a world of its own (tests/env/with-x11.sh)."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from avsync import flash_graph, flash_times, frame_times, pair_offsets, play, tone_times  # noqa: E402

EVERY = 2
SECONDS = 9
# Picture and sound of one moment: a frame lasts 40 ms and the player's own
# sound output is late by some tens of ms.
TOLERANCE = 0.08


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--recorder", required=True)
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
        player = play(os.environ, flash_graph(EVERY, "800x800"), sink, (800, 800))
        # The player's own clock settles in its first seconds (it shows the
        # picture by its sound output, which starts unevenly).
        time.sleep(5)
        try:
            rec = subprocess.run([args.recorder, "--seconds", str(SECONDS), "--rect", "0,0,800,800",
                                  "--mic", mic, "--sys", "--files", work, "--db", work, "--name", "sync.mp4"],
                                 capture_output=True, text=True, timeout=90)
        finally:
            player.terminate()
            player.wait(10)
        log = rec.stdout + rec.stderr
        check(rec.returncode == 0, f"the recorder ends normally (exit {rec.returncode})")
        if rec.returncode != 0:
            print(log[-3000:])
            return 1
        for line in log.splitlines():
            if "[MUX]: " in line and "encoding" in line or "joins at" in line:
                print("log:", line.strip())
        path = os.path.join(work, "sync.mp4")

        frames = frame_times(path)
        gaps = [b - a for a, b in zip(frames, frames[1:])]
        check(len(frames) >= (SECONDS - 1) * 25, f"{len(frames)} frames in {SECONDS} s")
        check(bool(gaps) and min(gaps) >= 0.019,
              f"one frame per moment: shortest gap between frames {1000 * min(gaps or [0]):.1f} ms")

        flashes, tones = flash_times(path), tone_times(path)
        offsets = pair_offsets(flashes, tones, EVERY)
        print(f"flashes {[round(f, 2) for f in flashes]}, tones {[round(t, 2) for t in tones]}")
        check(len(offsets) >= 3, f"{len(offsets)} flashes heard with their tone")
        for f, d in offsets:
            check(abs(d) <= TOLERANCE, f"tone of the flash at {f:.2f} s lies {1000 * d:+.0f} ms from it")
        # The sound neither gains nor loses samples: its tones lie as far
        # apart as the player plays them. (Against the flashes this cannot be
        # told to better than a frame: the player lets its picture wander up
        # to a frame from its sound.)
        steps = [b - a for a, b in zip(tones, tones[1:])]
        check(bool(steps) and all(abs(d - EVERY) <= 0.005 for d in steps),
              f"tones {EVERY} s apart: {[round(1000 * d, 1) for d in steps]} ms")
        if failures:
            print("first frames at", [round(t, 3) for t in frames[:30]])
            if os.environ.get("VELLARO_KEEP"):
                import shutil
                shutil.copy(path, os.environ["VELLARO_KEEP"])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
