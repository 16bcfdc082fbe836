#!/usr/bin/env bash
# Installs what building, running and testing Morva needs on Debian 12.
# Idempotent: when every package is present it only checks and returns. Further package
# names given as arguments are installed along with the usual ones.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev clang-tidy
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  yt-dlp python3 ffmpeg sqlite3
  xvfb xauth x11-apps imagemagick fonts-dejavu-core openbox xdotool x11-utils
  dbus dbus-x11
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  desktop-file-utils appstream dpkg-dev file
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
