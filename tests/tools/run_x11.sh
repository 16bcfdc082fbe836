#!/usr/bin/env bash
# Runs a window test program on an X server of its own (Xvfb) with a real window manager
# (openbox), so that keys sent with xdotool travel as a user's do: through the server,
# the window manager's focus and Qt's own reading of them.
#   run_x11.sh WIDTHxHEIGHT PROGRAM [ARGS...]
# MORVA_X_DISPLAYS (for example "61 62 63") limits it to those display numbers.
# Everything it starts it stops again, by process id.
set -euo pipefail
size=$1
shift
xpid="" wmpid="" display=""
dir=$(mktemp -d)
cleanup() {
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  [ -n "$xpid" ] && wait "$xpid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
if [ -n "${MORVA_X_DISPLAYS:-}" ]; then
  # A machine whose displays are shared out: the first free one of the given numbers.
  for n in $MORVA_X_DISPLAYS; do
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
    xpid=""
  done
  if [ -z "$display" ]; then
    echo "no free X display among: $MORVA_X_DISPLAYS" >&2
    exit 1
  fi
else
  # The server picks a free display itself and writes its number once it listens, so
  # runs side by side never race for one.
  mkfifo "$dir/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  xpid=$!
  read -r -t 30 n <"$dir/display" || true
  if [ -z "${n:-}" ] || ! kill -0 "$xpid" 2>/dev/null; then
    echo "Xvfb did not start" >&2
    exit 1
  fi
  display=":$n"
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
