#!/usr/bin/env python3
"""Records the same moving 1920x1080 picture at HD with vellaro-rec and with
the ffmpeg command line at the same settings, one after the other, and prints
CPU seconds, peak memory and delivered video frames of both with their ratios.
Runs inside tests/env/with-x11.sh (DISPLAY, PulseAudio, test microphone)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The recorder's HD settings for a 1920x1080 capture: bit rate factor 2100
# x sqrt(w*h), tolerance 30 %, GOP 100, no B-frames, x264 "veryfast" with
# lookahead 40 and weightp 2, AAC 128 kbit/s stereo at 44100 Hz, and the
# recorder's fragmented MP4 options.
BITRATE = 3024000


def run_measured(cmd, env, log_path):
    """Runs cmd; returns (exit code, CPU seconds user+sys, peak RSS in MiB)."""
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def video_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                          "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path],
                         capture_output=True, text=True).stdout.strip()
    try:
        return int(out.split(",")[0])
    except ValueError:
        return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--recorder", required=True)
    ap.add_argument("--seconds", type=int, default=30)
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("bench: needs DISPLAY (run through tests/env/with-x11.sh)", file=sys.stderr)
        return 1
    mic = os.environ.get("VELLARO_TEST_MIC", "@DEFAULT_SOURCE@")
    work = tempfile.mkdtemp(prefix="record-vs-ffmpeg-")
    env = dict(os.environ)

    # The moving content: a test pattern played full screen for both runs.
    player = subprocess.Popen(
        ["ffplay", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25",
         "-an", "-noborder", "-left", "0", "-top", "0", "-x", "1920", "-y", "1080"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    time.sleep(2)
    try:
        rec_dir = os.path.join(work, "vellaro")
        rc1, cpu1, mem1 = run_measured(
            [args.recorder, "--seconds", str(args.seconds), "--rect", "0,0,1920,1080", "--quality", "1",
             "--mic", mic, "--sys", "--files", rec_dir, "--db", rec_dir, "--name", "bench.mp4"],
            env, os.path.join(work, "vellaro.log"))
        frames1 = video_frames(os.path.join(rec_dir, "bench.mp4"))

        base = os.path.join(work, "base.mp4")
        rc2, cpu2, mem2 = run_measured(
            ["ffmpeg", "-nostdin", "-y", "-loglevel", "error",
             "-thread_queue_size", "64", "-f", "x11grab", "-framerate", "25", "-video_size", "1920x1080",
             "-show_region", "0", "-grab_x", "0", "-grab_y", "0", "-i", env["DISPLAY"],
             "-thread_queue_size", "64", "-f", "pulse", "-sample_rate", "44100", "-channels", "2",
             "-fragment_size", "28224", "-i", mic,
             "-thread_queue_size", "64", "-f", "pulse", "-i", "@DEFAULT_MONITOR@",
             "-filter_complex",
             "[1:a]aresample=44100:async=2000[m];[2:a]aresample=44100:async=2000[s];"
             "[m][s]amix=inputs=2,asetnsamples=n=1024:p=0[a]",
             "-map", "0:v", "-map", "[a]",
             "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-bf", "0", "-g", "100",
             "-keyint_min", "25", "-threads", "8", "-b:v", str(BITRATE), "-bt", str(int(BITRATE * 0.3)),
             "-maxrate", str(int(BITRATE * 1.3)), "-bufsize", str(int(BITRATE * 1.6)),
             "-rc-lookahead", "40", "-x264-params", "weightp=2", "-pix_fmt", "yuv420p",
             "-c:a", "aac", "-b:a", "128000", "-ar", "44100", "-ac", "2",
             "-movflags", "+empty_moov+frag_keyframe+omit_tfhd_offset+default_base_moof",
             "-frag_size", "2000000", "-frag_duration", "5000000", "-min_frag_duration", "2000000",
             "-t", str(args.seconds), base],
            env, os.path.join(work, "ffmpeg.log"))
        frames2 = video_frames(base)
    finally:
        player.terminate()
        player.wait(10)

    def ratio(a, b):
        return a / b if b else float("nan")

    expected = args.seconds * 25
    print(f"record-vs-ffmpeg: {args.seconds} s at HD, 1920x1080 moving content, {expected} frames expected")
    print(f"{'':12}{'CPU s':>10}{'peak MiB':>10}{'frames':>8}{'exit':>6}")
    print(f"{'vellaro-rec':12}{cpu1:10.2f}{mem1:10.1f}{frames1:8d}{rc1:6d}")
    print(f"{'ffmpeg':12}{cpu2:10.2f}{mem2:10.1f}{frames2:8d}{rc2:6d}")
    print(f"{'ratio':12}{ratio(cpu1, cpu2):10.2f}{ratio(mem1, mem2):10.2f}{ratio(frames1, frames2):8.2f}")
    if rc1 != 0 or rc2 != 0 or frames1 == 0 or frames2 == 0:
        print(f"bench: a run failed; logs kept in {work}", file=sys.stderr)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
