#!/usr/bin/env bash
# Checks the Windows packages under Wine:
#   wine_packages.sh ZIP SETUP_EXE MANIFEST_CHECK FILE_VERSION   (WINEPREFIX and DISPLAY set)
# - morva.exe needs only Windows' own DLLs, carries the version resource and a manifest
#   that declares per-monitor DPI awareness and the common controls 6;
# - the portable zip's copy keeps its store beside it, never under %LOCALAPPDATA%;
# - the installer installs silently for this user (no administrator), with a Start menu
#   entry and an uninstall entry; the installed morva.exe starts and shows its window;
#   the uninstaller removes all of it and leaves the history, unless /REMOVEHISTORY.
set -euo pipefail
zip=$(realpath "$1")
setup=$(realpath "$2")
manifest_check=$(realpath "$3")
file_version=$4
: "${WINEPREFIX:?}" "${DISPLAY:?}"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "wine_packages: FAILED: $*" >&2
  exit 1
}

user=$("$wine" cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
home="$WINEPREFIX/drive_c/users/$user"
appdata="$home/AppData/Local"
store="$appdata/Brambleway"

# Starts a morva.exe until its window has painted, and waits for it to end.
start_once() {
  MORVA_EXIT_AFTER_PAINT=1 timeout 120 "$wine" "$1" >"$work/start.log" 2>&1 ||
    fail "$1 did not start and end ($?): $(tail -n 3 "$work/start.log")"
}

unzip -q "$zip" -d "$work/zip"
portable=$(dirname "$(find "$work/zip" -name morva.exe | head -n 1)")
exe="$portable/morva.exe"
[ -f "$exe" ] || fail "no morva.exe in $zip"
for f in README.txt LICENSE.txt QT-LICENSE.txt LGPL-3.txt GPL-3.txt portable; do
  [ -f "$portable/$f" ] || fail "$f is not in $zip"
done

# Windows' own DLLs only: no compiler runtime, no Qt beside it.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
if grep -E 'qt|libstdc|libgcc|winpthread|mingw|zlib|png|freetype' <<<"$dlls"; then
  fail "morva.exe needs DLLs that Windows does not have"
fi
echo "wine_packages: morva.exe needs $(wc -l <<<"$dlls") DLLs, all Windows' own"

# The version resource (UTF-16 strings) and the manifest (UTF-8 XML) in the file itself.
strings -e l "$exe" | grep -x -A 1 FileVersion | tail -n 1 | grep -qx "$file_version" ||
  fail "no FileVersion $file_version in the version resource"
python3 - "$exe" "$work/manifest.xml" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
found = re.findall(rb"<\?xml[^>]*\?>\s*<assembly.*?</assembly>", data, re.S)
if not found:
    sys.exit("no manifest in the program")
open(sys.argv[2], "wb").write(found[-1])
PY
python3 "$manifest_check" "$work/manifest.xml" "$file_version" ||
  fail "the manifest in morva.exe"
echo "wine_packages: version resource $file_version and manifest checked in morva.exe"

# The portable copy: its store beside it, nothing under %LOCALAPPDATA%.
rm -rf "$store"
start_once "$exe"
[ -f "$portable/Brambleway/morva_store.lock" ] || fail "the portable copy kept no store beside it"
[ ! -e "$store" ] || fail "the portable copy made $store"
echo "wine_packages: the portable copy keeps its store beside it"

# The installer, silently and for this user only.
timeout 120 "$wine" "$setup" /S >"$work/setup.log" 2>&1 || fail "the installer failed ($?)"
installed="$appdata/Programs/Morva"
menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Morva.lnk"
[ -f "$installed/morva.exe" ] || fail "nothing installed in $installed"
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu" ] || fail "no Start menu entry"
[ ! -e "$installed/portable" ] || fail "the installed copy is portable"
"$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morva' \
  >/dev/null 2>&1 || fail "no uninstall entry for this user"
start_once "$installed/morva.exe"
[ -f "$store/morva_store.lock" ] || fail "the installed copy did not take its store in $store"
printf '<?xml version="1.0" encoding="utf-8"?>\r\n<store>\r\n</store>\r\n' >"$store/morva_store.xml"
echo "wine_packages: installed for this user, started, Start menu and uninstall entries made"

# The uninstaller copies itself away and runs from there: wait for it to be done.
uninstall() {
  timeout 60 "$wine" "$installed/uninstall.exe" /S "$@" >"$work/uninstall.log" 2>&1 ||
    fail "the uninstaller failed ($?)"
  for _ in $(seq 300); do
    [ ! -e "$installed" ] && break
    sleep 0.2
  done
}
uninstall
[ ! -e "$installed" ] || fail "left behind: $(ls -A "$installed")"
[ ! -e "$menu" ] || fail "the Start menu entry is left"
if "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morva' \
  >/dev/null 2>&1; then
  fail "the uninstall entry is left"
fi
[ -f "$store/morva_store.xml" ] || fail "the uninstaller removed the history"
echo "wine_packages: uninstalled; the history stays"

timeout 120 "$wine" "$setup" /S >"$work/setup.log" 2>&1 || fail "the second install failed"
uninstall /REMOVEHISTORY
[ ! -e "$store/morva_store.xml" ] || fail "/REMOVEHISTORY left the history"
[ ! -e "$installed" ] || fail "left behind after the second uninstall"
echo "wine_packages: uninstalled with /REMOVEHISTORY; the history is gone"
