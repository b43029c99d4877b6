#!/usr/bin/env bash
# The Windows program as a user meets it, under Wine on a virtual screen: the
# administrators' tool makes the demo registers and stores their paths (as the
# installer does), orvane.exe starts, a name is typed at the session window,
# the returns sheet opens at its button, a motif is typed and the move to the
# next record saves it; the sqlite3 program then reads it back from the file.
# Usage: tests/windows/smoke.sh INSTALLED_FOLDER   (WINEPREFIX set by the caller;
# runs under xvfb-run). Leaves a screenshot of the sheet as smoke-sheet.png there.
set -euo pipefail
folder=$(cd "$1" && pwd)
: "${WINEPREFIX:?}"
export WINEDEBUG=-all LANG=fr_FR.UTF-8

fail() {
  echo "smoke: $*" >&2
  import -window root "$folder/smoke-failure.png" 2>/dev/null || true
  exit 1
}

wine "$folder/orvane-db.exe" first-run >/dev/null || fail "orvane-db first-run failed"
data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")/orvane
register=$data/orvane2001v3.mdb
[ -f "$register" ] || fail "no demo register at $register"
settings=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")/orvane/option.ini
grep -q '^cheminbase=' "$settings" || fail "no register path stored in $settings"

# A virtual desktop of Wine's own: its windows get the clicks and keys
# without a window manager on the X server.
wine explorer /desktop=orvane,1280x900 "$folder/orvane.exe" >/dev/null 2>&1 &
session=
for _ in $(seq 60); do
  session=$(xdotool search --name "Ouverture de session Orvane" 2>/dev/null | head -n1) && [ -n "$session" ] && break
  sleep 1
done
[ -n "$session" ] || fail "the session window did not appear"
sleep 1
xdotool type --delay 40 "Dupont"
xdotool key Return
for _ in $(seq 30); do
  xdotool search --name "^Orvane V3.0" >/dev/null 2>&1 && break
  sleep 1
done
sleep 2
# The main window fills the virtual desktop: "Retour" on its opener bar.
xdotool mousemove 136 60 click 1
for _ in $(seq 30); do
  xdotool search --name "\[Retour\]" >/dev/null 2>&1 && break
  sleep 1
done
xdotool search --name "\[Retour\]" >/dev/null 2>&1 || fail "the returns sheet did not open"
sleep 2
motif="Panne E07, essai sous Wine $(date +%s)"
xdotool mousemove 480 380 click 1
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 30 "$motif"
# ">" saves the edit as it moves on.
xdotool mousemove 661 859 click 1
for _ in $(seq 20); do
  [ "$(sqlite3 "$register" "SELECT COUNT(*) FROM orvane2001 WHERE motif = '$motif'")" = 1 ] && break
  sleep 0.5
done
import -window root "$folder/smoke-sheet.png" 2>/dev/null || true
wineserver -k 2>/dev/null || true
[ "$(sqlite3 "$register" "SELECT id FROM orvane2001 WHERE motif = '$motif'")" = 1 ] ||
  fail "the motif typed was not stored in the first record"
echo "smoke: typed, saved and read back with sqlite3"
