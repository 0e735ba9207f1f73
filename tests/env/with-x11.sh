#!/usr/bin/env bash
# with-x11.sh CMD...
# Runs CMD inside a private world: temporary HOME and XDG folders, an Xvfb
# screen (1920x1080x24) with a tray host, PulseAudio with a null output sink
# and a test microphone, private session and system D-Bus, and QtWebEngine
# set up to run as root without a GPU. Two copies can run side by side.
# Exits with CMD's code.
#
# No process of the world outlives it. Every one carries the world's folder
# in VELLARO_TEST_WORLDS (a world inside another adds its own after a
# colon), however it was started. When CMD ends, or this script is stopped
# by a signal, every process that still carries it is ended, also one whose
# parent has gone and left it behind. Should this script be killed outright
# (ctest's time-out kills with SIGKILL, which no trap sees), a guard outside
# its process tree does the same once the script has gone.
#
# Exported for children:
#   DISPLAY, PULSE_SERVER, DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS,
#   VELLARO_TEST_ENV (the private folder), VELLARO_TEST_MIC (the test
#   microphone source), VELLARO_TEST_MIC_SINK (play into it to be heard by the
#   microphone), VELLARO_TEST_OUTPUT_SINK (the default output sink),
#   VELLARO_TEST_WORLDS (see above).
set -uo pipefail

# world_pids DIR: the processes whose environment names the world DIR, but
# this script.
world_pids() {
  local pattern="^VELLARO_TEST_WORLDS=\(.*:\)\?${1//./\\.}\(:\|\$\)" f
  # The search itself does not carry the world's name.
  for f in $(VELLARO_TEST_WORLDS= grep -lsz -- "$pattern" /proc/[0-9]*/environ); do
    f=${f#/proc/}
    f=${f%/environ}
    [ "$f" != $$ ] && echo "$f"
  done
}

# end_world DIR [PID...]: ends every process of the world DIR and the PIDs
# given, asked first and killed after two seconds, then removes DIR.
end_world() {
  local dir=$1 pids
  shift
  pids="$* $(world_pids "$dir")"
  kill $pids 2>/dev/null
  local until=$(( ${EPOCHREALTIME/./} + 2000000 ))
  while :; do
    pids=$(for p in "$@"; do kill -0 "$p" 2>/dev/null && echo "$p"; done; world_pids "$dir")
    [ -z "$pids" ] || [ "${EPOCHREALTIME/./}" -gt "$until" ] && break
    sleep 0.05
  done
  [ -n "$pids" ] && kill -9 $pids 2>/dev/null
  rm -rf "$dir"
}

# The guard: --guard PID DIR ends the world DIR once the process PID has
# gone (or is a zombie nobody reaps).
if [ "${1:-}" = "--guard" ]; then
  pid=$2
  { read -ra first < "/proc/$pid/stat"; } 2>/dev/null || first=()
  while [ ${#first[@]} -gt 21 ] && { read -ra now < "/proc/$pid/stat"; } 2>/dev/null && [ "${now[21]}" = "${first[21]}" ] \
      && [ "${now[2]}" != Z ]; do
    sleep 1
  done
  end_world "$3"
  exit 0
fi

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 2
fi

W=$(mktemp -d /tmp/vellaro-env.XXXXXX)
PIDS=()
setsid -f bash "${BASH_SOURCE[0]}" --guard $$ "$W" </dev/null >/dev/null 2>&1
export VELLARO_TEST_WORLDS="${VELLARO_TEST_WORLDS:+$VELLARO_TEST_WORLDS:}$W"

cleanup() {
  end_world "$W" "${PIDS[@]}"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

wait_for() { # wait_for SECONDS TEST...
  local t=$1; shift
  for _ in $(seq 1 $((t * 20))); do "$@" && return 0; sleep 0.05; done
  return 1
}

# --- private folders -------------------------------------------------------
export HOME=$W/home
export XDG_RUNTIME_DIR=$W/run
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export TMPDIR=$W/tmp
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export VELLARO_TEST_ENV=$W

# --- X server and tray host -------------------------------------------------
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>"$W/display" 2>"$W/xvfb.log" &
PIDS+=($!)
# Several worlds starting at once on a busy machine of two cores take up to
# about ten seconds to get their servers going; a quiet start is not slower.
if ! wait_for 60 test -s "$W/display"; then
  echo "with-x11: Xvfb did not start" >&2; cat "$W/xvfb.log" >&2; exit 1
fi
export DISPLAY=":$(head -n1 "$W/display" | tr -d '[:space:]')"
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
  --transparent false >"$W/trayer.log" 2>&1 &
PIDS+=($!)
wait_for 5 xprop -root _NET_SUPPORTED >/dev/null 2>&1 || true

# --- D-Bus: a session bus and a private stand-in for the system bus ---------
cat > "$W/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>custom</type>
  <listen>unix:path=$W/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --session --address="unix:path=$W/session_bus" --nofork --nopidfile >"$W/dbus-session.log" 2>&1 &
PIDS+=($!)
dbus-daemon --config-file="$W/system-bus.conf" --nofork --nopidfile >"$W/dbus-system.log" 2>&1 &
PIDS+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$W/session_bus"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$W/system_bus"
wait_for 30 test -S "$W/session_bus" && wait_for 30 test -S "$W/system_bus" || {
  echo "with-x11: D-Bus did not start" >&2; exit 1; }

# --- PulseAudio ---------------------------------------------------------------
mkdir -p "$W/pulse"
cat > "$W/pulse/default.pa" <<PA
load-module module-native-protocol-unix socket=$W/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=vellaro_out sink_properties=device.description=VellaroTestOutput
load-module module-null-sink sink_name=vellaro_mic_feed sink_properties=device.description=VellaroTestMicFeed
load-module module-remap-source master=vellaro_mic_feed.monitor source_name=vellaro_test_mic source_properties=device.description=VellaroTestMicrophone
set-default-sink vellaro_out
set-default-source vellaro_test_mic
PA
pulseaudio -n -F "$W/pulse/default.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --use-pid-file=false --log-target=file:"$W/pulse/pa.log" &
PIDS+=($!)
export PULSE_SERVER="unix:$W/pulse/native"
if ! wait_for 30 pactl info >/dev/null 2>&1; then
  echo "with-x11: PulseAudio did not start" >&2; cat "$W/pulse/pa.log" >&2; exit 1
fi
export VELLARO_TEST_MIC=vellaro_test_mic VELLARO_TEST_MIC_SINK=vellaro_mic_feed VELLARO_TEST_OUTPUT_SINK=vellaro_out
# A microphone delivers from the moment it is opened; the null sink behind the
# test microphone, left idle, hands over its first samples only seconds later.
# A reader kept on it keeps it running as a device runs.
parec -d vellaro_test_mic --latency-msec=20 --raw 2>/dev/null | { head -c 4 >/dev/null; touch "$W/pulse/mic-live"; cat >/dev/null; } &
PIDS+=($!)
wait_for 30 test -e "$W/pulse/mic-live" || { echo "with-x11: the test microphone does not run" >&2; exit 1; }

# --- QtWebEngine as root, without a GPU ----------------------------------------
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY SESSION_MANAGER

# In the background, so that a signal to this script is handled at once
# rather than when CMD ends; with the terminal's input and Ctrl+C as in the
# foreground.
env --default-signal=INT,QUIT "$@" <&0 &
wait $!
exit $?
