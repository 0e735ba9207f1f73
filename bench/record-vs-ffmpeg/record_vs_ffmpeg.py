#!/usr/bin/env python3
"""Records the same moving 1920x1080 picture at HD with vellaro-rec and with
the ffmpeg command line at the recorder's own settings, one after the other,
twice each, and prints CPU seconds, peak memory and delivered video frames of
both with their ratios (CPU per new picture: a frame that repeats the one
before it shows nothing new of content that moves in every frame, and is
nearly free to encode), also without the recorder's preview writer (the GIF
and JPEG previews are work the command line does not do); then the same
pinned to two cores (--pinned-only: that run alone). Both also count
distinct pictures as ffmpeg's mpdecimate sees them and print the recorder's
CPU per distinct picture against the command line's, with and without the
previews. With --long, records ten minutes of a picture that
flashes when a tone plays into the test microphone every 10 s and prints the
audio/video drift between the first and the last flashes. Runs inside
tests/env/with-x11.sh (DISPLAY, PulseAudio, test microphone)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e", "recording"))
from avsync import (FPS, end_player, end_process, flash_graph, flash_times, pair_offsets, play,  # noqa: E402
                    tone_flasher, tone_times)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchapp import give_back_keyboard  # noqa: E402

# The recorder's HD settings for a 1920x1080 capture: bit rate factor 2100
# x sqrt(w*h), tolerance 30 %, GOP 100 (key frames at least 25 apart), no
# B-frames, x264 "veryfast" main profile with lookahead 40, weightp 2,
# subme 5, one reference, no trellis, chroma ME, quantiser 10..51 with steps
# of at most 10, AAC 128 kbit/s stereo at 44100 Hz, and the recorder's
# fragmented MP4 options.
BITRATE = 3024000


def encoder_threads(pin):
    """The recorder's encoder threads: the cores it may run on, at most 8."""
    cores = len(pin.split(",")) if pin else len(os.sched_getaffinity(0))
    return min(cores, 8)


def ffmpeg_command(display, mic, seconds, out, threads):
    return ["ffmpeg", "-nostdin", "-y", "-loglevel", "error",
            "-thread_queue_size", "64", "-f", "x11grab", "-framerate", str(FPS), "-video_size", "1920x1080",
            "-show_region", "0", "-grab_x", "0", "-grab_y", "0", "-i", display,
            "-thread_queue_size", "64", "-f", "pulse", "-sample_rate", "44100", "-channels", "2",
            "-fragment_size", "28224", "-i", mic,
            "-thread_queue_size", "64", "-f", "pulse", "-i", "@DEFAULT_MONITOR@",
            "-filter_complex",
            "[1:a]aresample=44100:async=2000[m];[2:a]aresample=44100:async=2000[s];"
            "[m][s]amix=inputs=2,asetnsamples=n=1024:p=0[a]",
            "-map", "0:v", "-map", "[a]", "-fps_mode:v", "passthrough",
            "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-bf", "0", "-g", "100",
            "-keyint_min", "25", "-threads", str(threads), "-b:v", str(BITRATE),
            "-bt", str(int(BITRATE * 0.3)), "-maxrate", str(int(BITRATE * 1.3)),
            "-bufsize", str(int(BITRATE * 1.6)), "-qmin", "10", "-qmax", "51", "-qdiff", "10",
            "-refs", "1", "-subq", "5", "-trellis", "0", "-cmp", "1", "-chromaoffset", "0",
            "-rc-lookahead", "40", "-x264-params", "weightp=2", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-b:a", "128000", "-ar", "44100", "-ac", "2",
            "-movflags", "+empty_moov+frag_keyframe+omit_tfhd_offset+default_base_moof",
            "-frag_size", "2000000", "-frag_duration", "5000000", "-min_frag_duration", "2000000",
            "-t", str(seconds), out]


def recorder_command(recorder, mic, seconds, folder, name):
    return [recorder, "--seconds", str(seconds), "--rect", "0,0,1920,1080", "--quality", "1",
            "--mic", mic, "--sys", "--files", folder, "--db", folder, "--name", name]


def run_measured(cmd, env, log_path, thread=None):
    """Runs cmd; returns (exit code, CPU seconds user+sys, peak RSS in MiB),
    and with thread, also the CPU seconds of the process's threads of that
    name (as last seen: up to 20 ms of a thread's end may be missed)."""
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        seen = {}
        watcher = None
        if thread:
            watcher = threading.Thread(target=watch_threads, args=(proc, thread, seen), daemon=True)
            watcher.start()
        _, status, usage = os.wait4(proc.pid, 0)
        if watcher:
            watcher.join()
    result = (os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0)
    return result + (sum(seen.values()),) if thread else result


def watch_threads(proc, name, seen):
    """CPU seconds of proc's threads called name, by thread id, until proc ends."""
    tick = os.sysconf("SC_CLK_TCK")
    tasks = f"/proc/{proc.pid}/task"
    while os.path.exists(tasks):
        try:
            for tid in os.listdir(tasks):
                with open(f"{tasks}/{tid}/stat") as f:
                    stat = f.read()
                # "tid (comm) state ..." and the comm may hold spaces
                comm = stat[stat.index("(") + 1:stat.rindex(")")]
                if comm == name:
                    fields = stat[stat.rindex(")") + 2:].split()
                    seen[tid] = (int(fields[11]) + int(fields[12])) / tick
        except (OSError, ValueError):
            pass
        time.sleep(0.02)


def video_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                          "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path],
                         capture_output=True, text=True).stdout.strip()
    try:
        return int(out.split(",")[0])
    except ValueError:
        return 0


def video_seconds(path):
    """Span of the video stream: its frames over this time are what a
    recorder that drops nothing delivers."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=duration", "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    try:
        return float(out.strip().split(",")[0])
    except ValueError:
        return 0.0


def new_pictures(path):
    """Frames whose picture differs from the one before. The content moves
    in every frame, so a repeat saw the same picture again (grabbed too soon
    after the last one, as the command line does in a burst while it starts
    up, or the player was late): it shows nothing new and costs the encoder
    next to nothing. Repeats differ
    from their predecessor by less than half the typical change (in a
    quarter-size grey copy, so that the count takes seconds)."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-threads", "2", "-i", path, "-an", "-vf",
                          "scale=480:270:flags=area,format=gray,tblend=all_mode=difference,signalstats,"
                          "metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null", "-"],
                         capture_output=True, text=True).stdout
    changes = [float(line.split("=", 1)[1]) for line in out.splitlines() if "YAVG=" in line]
    if not changes:
        return video_frames(path)
    typical = sorted(changes)[len(changes) // 2]
    return 1 + sum(1 for c in changes if c >= typical / 2)


def distinct_pictures(path):
    """Frames that differ from the last one kept, as ffmpeg's mpdecimate
    judges them (its defaults): a grab that repeats the picture before it,
    however it came about, counts once. Counted on a small copy of what
    mpdecimate keeps, so that the count takes seconds."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-threads", "2", "-i", path, "-an", "-vf",
                          "mpdecimate,scale=64:36", "-fps_mode", "passthrough", "-f", "framecrc", "-"],
                         capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if line and not line.startswith("#"))


def ratio(a, b):
    return a / b if b else float("nan")


def compare(args, env, work, mic, pin, label):
    """Recorder and command line on the same moving picture, in the order
    recorder, command line, command line, recorder: a machine whose other
    load rises or falls during the runs weighs on both alike."""
    prefix = ["taskset", "-c", pin] if pin else []
    runs = {"vellaro-rec": [], "ffmpeg": []}
    for n, who in enumerate(["vellaro-rec", "ffmpeg", "ffmpeg", "vellaro-rec"]):
        log = os.path.join(work, f"{label}-{n}-{who}.log")
        if who == "vellaro-rec":
            folder = os.path.join(work, f"{label}-{n}")
            out = os.path.join(folder, "bench.mp4")
            rc, cpu, mem, preview = run_measured(
                prefix + recorder_command(args.recorder, mic, args.seconds, folder, "bench.mp4"),
                env, log, "ffThumbCreator")
        else:
            out = os.path.join(work, f"{label}-{n}-base.mp4")
            rc, cpu, mem = run_measured(
                prefix + ffmpeg_command(env["DISPLAY"], mic, args.seconds, out, encoder_threads(pin)), env, log)
            preview = 0.0
        frames = video_frames(out)
        # Delivered: frames in the file against the frames its span holds at 25/s.
        runs[who].append((rc, cpu, mem, preview, frames, round(video_seconds(out) * FPS), new_pictures(out),
                          distinct_pictures(out)))

    def total(who):
        r = runs[who]
        return (max(abs(x[0]) for x in r), sum(x[1] for x in r), max(x[2] for x in r), sum(x[3] for x in r),
                sum(x[4] for x in r), sum(x[5] for x in r), sum(x[6] for x in r), sum(x[7] for x in r))

    rc1, cpu1, mem1, preview, frames1, exp1, new1, dist1 = total("vellaro-rec")
    rc2, cpu2, mem2, _, frames2, exp2, new2, dist2 = total("ffmpeg")
    expected = args.seconds * FPS
    where = f"pinned to cores {pin}" if pin else f"{len(os.sched_getaffinity(0))} cores"
    print(f"record-vs-ffmpeg ({where}): twice {args.seconds} s each at HD, 1920x1080 moving content, "
          f"{expected} frames expected per run")
    print(f"{'':12}{'CPU s':>10}{'peak MiB':>10}{'frames':>8}{'new':>8}{'CPU ms/frame':>14}{'exit':>6}")
    per1 = 1000 * ratio(cpu1, new1)
    per2 = 1000 * ratio(cpu2, new2)
    print(f"{'vellaro-rec':12}{cpu1:10.2f}{mem1:10.1f}{frames1:8d}{new1:8d}{per1:14.2f}{rc1:6d}")
    print(f"{'ffmpeg':12}{cpu2:10.2f}{mem2:10.1f}{frames2:8d}{new2:8d}{per2:14.2f}{rc2:6d}")
    print(f"{'ratio':12}{ratio(cpu1, cpu2):10.2f}{ratio(mem1, mem2):10.2f}{ratio(frames1, frames2):8.2f}"
          f"{ratio(new1, new2):8.2f}{ratio(per1, per2):14.2f}")
    # The command line makes no previews: like for like, the recorder's cost
    # without its preview writer's thread.
    own = 1000 * ratio(cpu1 - preview, new1)
    print(f"{'w/o previews':12}{cpu1 - preview:10.2f}{'':26}{own:14.2f}")
    print(f"previews: {preview:.2f} CPU s for the GIFs and the JPEGs, which the command line does not make; "
          f"CPU per frame without them against the command line: {ratio(own, per2):.2f}")
    print(f"delivered: vellaro-rec {frames1}/{exp1} ({100 * ratio(frames1, exp1):.1f} %), "
          f"ffmpeg {frames2}/{exp2} ({100 * ratio(frames2, exp2):.1f} %); "
          f"CPU per frame counts new pictures only (repeats: vellaro-rec {frames1 - new1}, ffmpeg {frames2 - new2})")
    # Distinct pictures as mpdecimate counts them, run by run in the order
    # they ran, then over both runs of each side.
    print(f"distinct pictures (mpdecimate), run by run:")
    print(f"{'':12}{'CPU s':>10}{'previews':>10}{'frames':>8}{'distinct':>10}{'CPU ms/distinct':>17}")
    for who in ("vellaro-rec", "ffmpeg"):
        for x in runs[who]:
            print(f"{who:12}{x[1]:10.2f}{x[3]:10.2f}{x[4]:8d}{x[7]:10d}{1000 * ratio(x[1], x[7]):17.2f}")
    pd1 = ratio(cpu1, dist1)
    pd2 = ratio(cpu2, dist2)
    print(f"CPU per distinct picture against the command line: {ratio(pd1, pd2):.3f} with previews, "
          f"{ratio(ratio(cpu1 - preview, dist1), pd2):.3f} without; distinct pictures {dist1} against {dist2} "
          f"({100 * ratio(dist1, dist2):.1f} %)")
    return rc1 == 0 and rc2 == 0 and all(x[4] > 0 for r in runs.values() for x in r)


# ---------------------------------------------------------------------------
# Drift: a white box flashes for 0.4 s every 10 s when a 1 kHz tone of the
# same length reaches the test microphone, so any change of their offset in
# the recording is the recorder's.

# A flash is seen at the first frame grabbed after it. Ten seconds and ten
# milliseconds apart, successive flashes fall 10 ms further into the 40 ms
# frame grid, so four in a row are seen 0, 10, 20 and 30 ms late (in some
# order) and the grid's rounding averages out over four.
FLASH_EVERY = 10.01
GRID_CYCLE = 4


def stop_player(player):
    """Ends the player. Its window took the keyboard focus when it opened and
    leaves the X server without one when it closes: the focus goes back to the
    server's default, or the later benchmarks' key presses would be lost."""
    try:
        end_player(player)
    finally:
        give_back_keyboard()


def drift(args, env, work, mic, sink):
    player = play(env, flash_graph(FLASH_EVERY), sink)
    time.sleep(2)
    # The box flashes when the microphone hears the tone, not when the player
    # shows its own flash: the player lets its picture wander up to a frame
    # from its sound before it corrects.
    flasher = tone_flasher(env, mic)
    time.sleep(2)
    folder = os.path.join(work, "drift")
    try:
        rc, cpu, mem = run_measured(recorder_command(args.recorder, mic, args.long, folder, "drift.mp4"),
                                    env, os.path.join(work, "drift-vellaro.log"))
    finally:
        end_process(flasher)
        stop_player(player)
    path = os.path.join(folder, "drift.mp4")
    offsets = pair_offsets(flash_times(path), tone_times(path), FLASH_EVERY)
    print(f"drift: {args.long} s recorded, {len(offsets)} flashes paired with their tone")
    if rc != 0 or len(offsets) < 2 * GRID_CYCLE:
        print(f"bench: the drift run failed; logs kept in {work}", file=sys.stderr)
        return False
    head, tail = offsets[:GRID_CYCLE], offsets[-GRID_CYCLE:]
    t0 = sum(t for t, _ in head) / GRID_CYCLE
    t1 = sum(t for t, _ in tail) / GRID_CYCLE
    first = sum(d for _, d in head) / GRID_CYCLE
    last = sum(d for _, d in tail) / GRID_CYCLE
    print(f"flash to tone: {1000 * first:.1f} ms around {t0:.0f} s, {1000 * last:.1f} ms around {t1:.0f} s "
          f"(means of {GRID_CYCLE}; single flashes from {1000 * min(d for _, d in offsets):.1f} "
          f"to {1000 * max(d for _, d in offsets):.1f} ms)")
    print(f"drift after {t1 - t0:.0f} s: {1000 * (last - first):+.1f} ms (first {GRID_CYCLE} flashes against last {GRID_CYCLE})")
    n = len(offsets)
    mt = sum(t for t, _ in offsets) / n
    md = sum(d for _, d in offsets) / n
    var = sum((t - mt) ** 2 for t, _ in offsets)
    slope = sum((t - mt) * (d - md) for t, d in offsets) / var if var else 0.0
    span = offsets[-1][0] - offsets[0][0]
    print(f"drift after {span:.0f} s: {1000 * slope * span:+.1f} ms (line through {n} flashes)")
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--recorder", required=True)
    ap.add_argument("--seconds", type=int, default=30)
    ap.add_argument("--pin", default="0,1", help="cores of the pinned run; empty to skip it")
    ap.add_argument("--pinned-only", action="store_true", help="only the run pinned to --pin")
    ap.add_argument("--long", type=int, default=0, help="seconds of the drift run (600 for ten minutes)")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("bench: needs DISPLAY (run through tests/env/with-x11.sh)", file=sys.stderr)
        return 1
    mic = os.environ.get("VELLARO_TEST_MIC", "@DEFAULT_SOURCE@")
    work = tempfile.mkdtemp(prefix="record-vs-ffmpeg-")
    env = dict(os.environ)

    ok = True
    if args.long:
        sink = os.environ.get("VELLARO_TEST_MIC_SINK")
        if not sink:
            print("bench: the drift run needs VELLARO_TEST_MIC_SINK", file=sys.stderr)
            return 1
        ok = drift(args, env, work, mic, sink)
    else:
        player = play(env, f"testsrc2=s=1920x1080:r={FPS}")
        time.sleep(2)
        try:
            if not args.pinned_only:
                ok = compare(args, env, work, mic, "", "free")
            if args.pin:
                ok = compare(args, env, work, mic, args.pin, "pinned") and ok
        finally:
            stop_player(player)
    if not ok:
        print(f"bench: a run failed; logs kept in {work}", file=sys.stderr)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
