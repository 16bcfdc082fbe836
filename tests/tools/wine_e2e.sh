#!/usr/bin/env bash
# morva.exe end to end under Wine, as a user drives it: on the X server of DISPLAY (with a
# window manager), xdotool types an address and presses Download; the stand-in tool, built
# for Windows, prints a real-shaped download with a Unicode file name; the record must be
# Downloaded in the store under %LOCALAPPDATA%. A second morva.exe with an address hands it
# to the first and ends. Screenshots of the screen go to SHOTS_DIR.
#   wine_e2e.sh MORVA_EXE STANDIN_EXE SHOTS_DIR     (WINEPREFIX and DISPLAY set)
# Everything it starts it stops again, by process id.
set -euo pipefail
morva=$(realpath "$1")
standin=$(realpath "$2")
shots=$(realpath -m "$3")
mkdir -p "$shots"
: "${WINEPREFIX:?}" "${DISPLAY:?}"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
# Arguments and names reach Windows programs as UTF-8 only in a UTF-8 locale.
export LC_ALL=C.UTF-8

fail() {
  echo "wine_e2e: FAILED: $*" >&2
  [ -f "${store:-}" ] && { echo "-- store:" >&2; cat "$store" >&2; }
  exit 1
}
winpath() { echo "Z:${1//\//\\}"; }

user=$("$wine" cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
appdata="$WINEPREFIX/drive_c/users/$user/AppData/Local"
profile="$WINEPREFIX/drive_c/users/$user"
[ -d "$appdata" ] || fail "no %LOCALAPPDATA% at $appdata"
store="$appdata/Brambleway/morva_store.xml"
rm -rf "$appdata/Brambleway"
mkdir -p "$appdata/Brambleway"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The first start finds the stand-in as its tool: a store holding only that setting
# (the rest takes its defaults).
printf '<?xml version="1.0" encoding="utf-8"?>\r\n<store>\r\n\t<options>\r\n\t\t<Executable type="3">%s</Executable>\r\n\t</options>\r\n</store>\r\n' \
  "$(winpath "$standin")" >"$store"

# A download whose file name holds characters outside the ANSI code page.
name='Vidéos Видео 日本.mp4'
cat >"$work/script.txt" <<EOF
line [info] e2e: Downloading webpage
line [download] Destination: C:\\\\users\\\\$user\\\\$name
sleep 300
line [download]  50.0% of 1.00MiB at 1.00MiB/s ETA 00:01
touch C:\\\\users\\\\$user\\\\$name
line [download] 100% of 1.00MiB
exit 0
EOF
export MORVA_STANDIN_SCRIPT
MORVA_STANDIN_SCRIPT=$(winpath "$work/script.txt")

"$wine" "$morva" >"$work/morva.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Morva$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no Morva window appeared"
sleep 1
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window"
sleep 0.5
import -window root "$shots/main-window-start.png"

# The address box has the focus; the next stop is Download.
address='https://example.org/watch?v=e2e'
xdotool key --window "$window" ctrl+a
xdotool type --delay 20 "$address"
xdotool key Tab space

for _ in $(seq 200); do
  grep -q "$name" "$store" 2>/dev/null && grep -q '<state type="1">2</state>' "$store" && break
  sleep 0.1
done
grep -q "<address type=\"3\">$address</address>" "$store" || fail "the typed address is not in the store"
grep -q "<filename type=\"3\">$name</filename>" "$store" || fail "the file name did not reach the store in UTF-8"
grep -q '<state type="1">2</state>' "$store" || fail "the record is not Downloaded"
[ -f "$profile/$name" ] || fail "the stand-in did not create $profile/$name"
sleep 0.5
import -window root "$shots/main-window.png"
echo "wine_e2e: typed address Downloaded, file name in UTF-8 in $store"

# A second start hands its address to the first and ends.
second='https://example.org/Видео?v=2'
LC_ALL=C.UTF-8 timeout 60 "$wine" "$morva" "$second" >"$work/second.log" 2>&1 ||
  fail "the second morva.exe did not end by itself ($?)"
kill -0 "${pids[0]}" 2>/dev/null || fail "the first morva.exe ended"
for _ in $(seq 200); do
  [ "$(grep -c '<state type="1">2</state>' "$store")" -ge 2 ] && break
  sleep 0.1
done
grep -q "<address type=\"3\">$second</address>" "$store" || fail "the handed address is not in the store"
echo "wine_e2e: second start handed its address over and ended"

kill -0 "${pids[0]}" 2>/dev/null || fail "the first morva.exe ended"
import -window root "$shots/main-window-after-hand-off.png"
echo "wine_e2e: screenshots in $shots"
