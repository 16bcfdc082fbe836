#!/usr/bin/env bash
# Runs a command on a D-Bus session bus of its own, with the accessibility stack a
# screen reader talks to (the accessibility bus and its registry, started by the bus
# when first asked for), so that a test reads Morva's windows as a screen reader does
# without touching the desktop's own bus.
#   run_atspi.sh PROGRAM [ARGS...]
# Every process started here carries a tag in its environment; at the end each one that
# is still there is ended by its process id, the bus first asked to go.
set -euo pipefail
dir=$(mktemp -d)
tag="$$-$(date +%s%N)"
buspid=""
# The processes that carry this run's tag, this script and its own subshells left out.
tagged() {
  local p pid
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    [ "$pid" = "$$" ] && continue
    if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "MORVA_ATSPI_RUN=$tag"; then
      echo "$pid"
    fi
  done
}
cleanup() {
  local pids left _
  [ -n "$buspid" ] && kill "$buspid" 2>/dev/null || true
  pids=$(tagged)
  [ -n "$pids" ] && kill $pids 2>/dev/null || true
  for _ in $(seq 40); do
    left=""
    for p in $pids; do kill -0 "$p" 2>/dev/null && left="$left $p"; done
    [ -z "$left" ] && break
    sleep 0.05
  done
  [ -n "${left:-}" ] && kill -9 $left 2>/dev/null || true
  [ -n "$buspid" ] && wait "$buspid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/address"
MORVA_ATSPI_RUN=$tag dbus-daemon --session --nofork --print-address=3 3>"$dir/address" \
  >/dev/null 2>&1 &
buspid=$!
read -r -t 30 address <"$dir/address" || true
if [ -z "${address:-}" ] || ! kill -0 "$buspid" 2>/dev/null; then
  echo "dbus-daemon did not start" >&2
  exit 1
fi
export DBUS_SESSION_BUS_ADDRESS=$address
# Qt's bridge connects whatever the desktop's settings say.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
status=0
MORVA_ATSPI_RUN=$tag "$@" || status=$?
exit $status
