#!/usr/bin/env bash
# The Windows benchmarks under Wine, in a throw-away Wine prefix: the start of
# the installed program to its session window beside a bare Qt window (both
# from one copy of the installed folder), then the record source beside raw
# SQLite. Usage: bench/wine-bench.sh BUILD_DIR [benchmark options]; run under
# xvfb-run with ORVANE_WINDOWS_PREFIX set (scripts/windows --bench does both).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "$1" && pwd)
shift
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d /tmp/orvane-wine-bench.XXXXXX)
app=$dir/bench-startup
cleanup() {
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$app"
}
trap cleanup EXIT
wineserver -p >/dev/null 2>&1 </dev/null
wine wineboot -i >/dev/null 2>&1

rm -rf "$app"
cp -r "$dir/Orvane" "$app"
cp "$dir/bench/orvane-bench-window.exe" "$app/"
"$root/scripts/wine-run" "$dir/bench/orvane-bench-startup.exe" "Z:$app" "$@"
"$root/scripts/wine-run" "$dir/bench/orvane-bench.exe" "$@"
