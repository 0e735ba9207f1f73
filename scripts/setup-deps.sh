#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-multimedia-dev
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-5compat-dev qt6-svg-dev
  qt6-image-formats-plugins
  libqt6sql6-sqlite libqt6opengl6-dev libgl-dev libvulkan-dev
  libavformat-dev libavcodec-dev libavfilter-dev libavdevice-dev libavutil-dev libswscale-dev libswresample-dev
  libquazip1-qt6-dev libtommath-dev libbz2-dev libpulse-dev libssl-dev libsystemd-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xfixes0-dev libxcb-randr0-dev libxkbcommon-dev libxtst-dev
  libopenh264-7 libopenh264-dev
  qt6-qpa-plugins qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtwebengine qml6-module-qtwebchannel qml6-module-qtmultimedia
  qml6-module-qttest qml6-module-qtquick-dialogs qml6-module-qtqml qml6-module-qtqml-models
  fonts-inter fonts-inter-variable fonts-liberation2 fonts-dejavu-core fonts-roboto-unhinted
  python3-fonttools eot-utils chromium
  xvfb xauth xdotool x11-utils x11-xserver-utils xcompmgr xclip trayer tesseract-ocr
  pulseaudio pulseaudio-utils ffmpeg sox
  dbus dbus-x11 python3 python3-dbus xdg-utils sqlite3 openssl libnss3-tools procps
)

# One question to the package database for all packages: a package it does
# not know is left out of the answer and so counts as missing.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PKGS[@]}" 2>/dev/null || true)
missing=()
for p in "${PKGS[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-deps: installing ${#missing[@]} missing packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Libraries of the web pages, pinned in package.json and package-lock.json at
# the repository's root; only installed, never run (no install scripts).
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$root/package-lock.json" ] && ! cmp -s "$root/package-lock.json" "$root/node_modules/.package-lock.json.installed"; then
  if ! command -v npm >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
  fi
  echo "setup-deps: installing the web pages' libraries (npm ci)"
  (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$root/package-lock.json" "$root/node_modules/.package-lock.json.installed"
fi
