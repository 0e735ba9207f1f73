#!/usr/bin/env bash
# play-tone.sh [FREQ_HZ] [SECONDS] [SINK]
# Plays a sine tone (half amplitude) into the test microphone of with-x11.sh,
# or into SINK; blocks until played.
set -eu
freq=${1:-440}; secs=${2:-2}; sink=${3:-${VELLARO_TEST_MIC_SINK:?run inside with-x11.sh}}
f=$(mktemp --suffix=.wav)
trap 'rm -f "$f"' EXIT
sox -q -n -r 48000 -c 2 -b 16 "$f" synth "$secs" sine "$freq" vol 0.5
paplay --device="$sink" "$f"
