#!/usr/bin/env bash
# Runs a window test program on an X server of its own (Xvfb) with a real window manager
# (openbox), so that keys sent with xdotool travel as a user's do: through the server,
# the window manager's focus and Qt's own reading of them.
#   run_x11.sh WIDTHxHEIGHT PROGRAM [ARGS...]
# The display is the first free one of MORVA_X_DISPLAYS (default 61 to 69). Everything it
# starts it stops again, by process id.
set -euo pipefail
size=$1
shift
displays=${MORVA_X_DISPLAYS:-"61 62 63 64 65 66 67 68 69"}
xpid="" wmpid="" display=""
cleanup() {
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  [ -n "$xpid" ] && wait "$xpid" 2>/dev/null || true
}
trap cleanup EXIT
for n in $displays; do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$xpid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    display=":$n"
    break
  fi
  xpid=""  # taken by another run meanwhile; try the next
done
if [ -z "$display" ]; then
  echo "no free X display among: $displays" >&2
  exit 1
fi
export DISPLAY=$display
openbox >/dev/null 2>&1 &
wmpid=$!
# The window manager is up once it has announced itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
export QT_QPA_PLATFORM=xcb
"$@"
