#!/usr/bin/env bash
# run.sh EXECUTABLE [ARGS...]
# Starts the application. Without DISPLAY it starts a private Xvfb with a tray
# host (and PulseAudio when none answers) and says so; they stop with it.
set -uo pipefail
exe=$1; shift
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  d=$(mktemp -d /tmp/vellaro-run.XXXXXX)
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$d/display" 2>"$d/xvfb.log" &
  PIDS+=($!)
  for _ in $(seq 1 200); do [ -s "$d/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$d/display" | tr -d '[:space:]')"
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true --transparent false >/dev/null 2>&1 &
  PIDS+=($!)
  echo "run: no DISPLAY was set; started a private Xvfb on $DISPLAY with a tray host"
  echo "run: to look at it, take a screenshot from another terminal:"
  echo "       ffmpeg -loglevel error -f x11grab -i $DISPLAY -frames:v 1 -y vellaro-screen.png"
  if command -v x11vnc >/dev/null 2>&1; then
    echo "     or watch it live: x11vnc -display $DISPLAY -localhost -nopw, then a VNC viewer on localhost:5900"
  fi
  echo "     and drive it with: DISPLAY=$DISPLAY xdotool ..."
fi
if ! pactl info >/dev/null 2>&1; then
  pulseaudio --daemonize=no --exit-idle-time=-1 >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  echo "run: no sound server answered; started PulseAudio"
fi
if [ "$(id -u)" -eq 0 ]; then
  # QtWebEngine refuses to run as root with its sandbox on.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
"$exe" "$@"
