#!/usr/bin/env bash
# play-tone.sh [FREQ_HZ] [SECONDS] [SINK]
# Plays a sine tone (half amplitude) into the test microphone of with-x11.sh,
# or into SINK; blocks until played.
# The player takes this script's place (exec): ending the process a test
# started ends the sound, also with SIGKILL, and leaves no player behind.
set -eu
freq=${1:-440}; secs=${2:-2}; sink=${3:-${VELLARO_TEST_MIC_SINK:?run inside with-x11.sh}}
f=$(mktemp --suffix=.wav)
sox -q -n -r 48000 -c 2 -b 16 "$f" synth "$secs" sine "$freq" vol 0.5
# The open descriptor keeps the sound after its name is gone: nothing is
# left to clean up after the player.
exec 3<"$f"
rm -f "$f"
exec paplay --device="$sink" /dev/fd/3
