#!/usr/bin/env bash
# The archives of scripts/windows-toolchain: an exported prefix imports whole
# into another cache; a damaged, foreign, stale or half-unpackable archive is
# refused with a line naming what is wrong, exits non-zero and leaves nothing
# that looks like a prefix; ORVANE_WINDOWS_ARCHIVES imports before anything is
# built and goes on without a refused archive.
#
# Small archives of a made-up prefix, in caches of their own: the key comes
# from made-up .dsc files and a stand-in compiler, so nothing is fetched or built.
#   tests/windows/toolchain-archive.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
script=$root/scripts/windows-toolchain
tmp=$(mktemp -d /tmp/orvane-archive-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

failures=0 passes=0
pass() {
  passes=$((passes + 1))
  echo "PASS: $*"
}
fail() {
  failures=$((failures + 1))
  echo "FAIL: $*"
}

mkdir -p "$tmp/bin" "$tmp/src"
printf '#!/bin/sh\necho "x86_64-w64-mingw32-gcc-posix (stand-in) 12"\n' >"$tmp/bin/x86_64-w64-mingw32-gcc-posix"
chmod +x "$tmp/bin/x86_64-w64-mingw32-gcc-posix"
export PATH=$tmp/bin:$PATH
for pkg in qt6-base sqlite3 openssl postgresql-15; do
  printf 'Source: %s\nVersion: 1.0-1\n' "$pkg" >"$tmp/src/${pkg}_1.0-1.dsc"
done

# A new cache of its own sharing the made-up sources.
new_cache() {
  local dir
  dir=$(mktemp -d "$tmp/cache-$1.XXXX")
  ln -s "$tmp/src" "$dir/src"
  echo "$dir"
}
toolchain() { ORVANE_WINDOWS_CACHE=$cache "$script" "$@"; }

cache=$(new_cache made)
prefix=$(toolchain --print-prefix)
key=$(basename "$prefix")
# A complete prefix, the test kit included (as archives made before pieces had stamps).
mkdir -p "$prefix/bin" "$prefix/tools" "$prefix/lib/cmake/benchmark" "$prefix/lib/cmake/Qt6"
echo "Qt" >"$prefix/bin/Qt6Core.dll"
touch "$prefix/tools/sqlite3.exe" "$prefix/lib/libsqlite3.a" "$prefix/lib/cmake/benchmark/benchmarkConfig.cmake"
echo "set(__qt_initially_configured_toolchain_file \"$prefix/share/orvane/mingw-w64-x86_64.cmake\")" \
  >"$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
if ! toolchain --export "$tmp/out" 2>/dev/null && [ ! -e "$tmp/out/$key.tar.xz" ]; then
  pass "a prefix without .complete is not exported"
else
  fail "a prefix without .complete was exported"
fi
touch "$prefix/.complete"
toolchain --export "$tmp/out" 2>/dev/null
(cd "$tmp/out" && sha256sum -c --quiet "$key.sha256") &&
  pass "export writes $key.tar.xz and a $key.sha256 that sha256sum -c accepts" ||
  fail "export: the checksum file does not match the archive"

# The archive at `$1`, with its checksum beside it as the export writes it.
with_sum() { (cd "$(dirname "$1")" && sha256sum "$(basename "$1")" >"${1%.tar.xz}.sha256"); }

# Imports `$2` into a new cache; passes when refused with a line holding `$1`,
# a non-zero exit, and nothing left in the cache but the sources.
refused() {
  local what=$1 archive=$2 out rc=0
  cache=$(new_cache "$what")
  out=$(toolchain --import "$archive" 2>&1) || rc=$?
  local left
  left=$(cd "$cache" && find . -mindepth 1 -maxdepth 1 ! -name src ! -name .import.lock)
  if [ $rc -ne 0 ] && grep -q "refused: $what" <<<"$out" && [ -z "$left" ]; then
    pass "$what archive refused: $(grep refused <<<"$out")"
  else
    fail "$what archive: exit $rc, output: $out; left in the cache: ${left:-nothing}"
  fi
}

# Imported whole into another cache folder, named for it.
cache=$(new_cache imported)
out=$(toolchain --import "$tmp/out/$key.tar.xz" 2>&1) || fail "import: $out"
if [ -f "$cache/$key/.complete" ] && [ "$(cat "$cache/$key/bin/Qt6Core.dll")" = Qt ] &&
  grep -qF "\"$cache/$key/share/orvane" "$cache/$key/lib/cmake/Qt6/qt.toolchain.cmake" &&
  [ -z "$(find "$cache" -maxdepth 1 -name '.import-*')" ]; then
  pass "import unpacks the prefix whole, names its new folder, leaves no unpack folder"
else
  fail "import: $out; $(find "$cache" | head -20)"
fi

# Damaged: one byte flipped in a copy.
mkdir -p "$tmp/damaged"
cp "$tmp/out/$key.tar.xz" "$tmp/out/$key.sha256" "$tmp/damaged/"
size=$(stat -c %s "$tmp/damaged/$key.tar.xz")
byte=$(od -An -tu1 -j $((size / 2)) -N1 "$tmp/damaged/$key.tar.xz" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
  dd of="$tmp/damaged/$key.tar.xz" bs=1 seek=$((size / 2)) conv=notrunc status=none
refused damaged "$tmp/damaged/$key.tar.xz"

# Foreign: another folder at the top.
mkdir -p "$tmp/foreign/orvane-build/bin"
touch "$tmp/foreign/orvane-build/.complete"
tar -C "$tmp/foreign" -cJf "$tmp/foreign/$key.tar.xz" orvane-build
with_sum "$tmp/foreign/$key.tar.xz"
refused foreign "$tmp/foreign/$key.tar.xz"

# Stale: another key's archive, and one renamed to this key.
other=0123456789abcdef
[ "$other" != "$key" ] || other=fedcba9876543210
mkdir -p "$tmp/stale" "$tmp/renamed"
cp "$tmp/out/$key.tar.xz" "$tmp/stale/$other.tar.xz"
with_sum "$tmp/stale/$other.tar.xz"
refused stale "$tmp/stale/$other.tar.xz"
mkdir -p "$tmp/renamed/$other"
touch "$tmp/renamed/$other/.complete"
tar -C "$tmp/renamed" -cJf "$tmp/renamed/$key.tar.xz" "$other"
with_sum "$tmp/renamed/$key.tar.xz"
refused stale "$tmp/renamed/$key.tar.xz"

# Without .complete: an unfinished build archived.
mkdir -p "$tmp/unfinished/$key/bin"
tar -C "$tmp/unfinished" -cJf "$tmp/unfinished/$key.tar.xz" "$key"
with_sum "$tmp/unfinished/$key.tar.xz"
refused incomplete "$tmp/unfinished/$key.tar.xz"

# Listed whole but not unpackable whole (a hard link to nothing, after
# .complete): what was unpacked never stands where the prefix is looked for.
mkdir -p "$tmp/half"
python3 - "$tmp/half/$key.tar.xz" "$key" <<'EOF'
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:xz") as t:
    key = sys.argv[2]
    d = tarfile.TarInfo(key); d.type = tarfile.DIRTYPE; d.mode = 0o755; t.addfile(d)
    for name in (".complete", "bin/Qt6Core.dll"):
        f = tarfile.TarInfo(f"{key}/{name}"); f.size = 2; t.addfile(f, io.BytesIO(b"Qt"))
    l = tarfile.TarInfo(f"{key}/lib/missing.a"); l.type = tarfile.LNKTYPE; l.linkname = f"{key}/nothing"
    t.addfile(l)
EOF
with_sum "$tmp/half/$key.tar.xz"
refused damaged "$tmp/half/$key.tar.xz"

# No checksum beside it.
mkdir -p "$tmp/nosum"
cp "$tmp/out/$key.tar.xz" "$tmp/nosum/"
cache=$(new_cache nosum)
out=$(toolchain --import "$tmp/nosum/$key.tar.xz" 2>&1) && fail "an archive without its checksum was imported"
if ! grep -q "refused: no checksum file $key.sha256" <<<"$out"; then
  fail "an archive without its checksum was not refused by name"
elif [ -e "$cache/$key" ]; then fail "an archive without its checksum was unpacked"; else
  pass "an archive without its checksum is refused"
fi

# The ordinary run (--cached: it never builds the prefix) with ORVANE_WINDOWS_ARCHIVES:
# a refused archive, and it goes on without; a good one, imported first.
cache=$(new_cache ordinary)
rc=0
out=$(ORVANE_WINDOWS_ARCHIVES=$tmp/damaged toolchain --cached 2>&1) || rc=$?
if [ $rc -eq 3 ] && grep -q "refused: damaged" <<<"$out" && grep -q "going on without the archive" <<<"$out" &&
  [ ! -e "$cache/$key" ]; then
  pass "ORVANE_WINDOWS_ARCHIVES with a damaged archive goes on without it"
else
  fail "ORVANE_WINDOWS_ARCHIVES with a damaged archive: exit $rc, $out"
fi
rc=0
out=$(ORVANE_WINDOWS_ARCHIVES=$tmp/out toolchain --cached 2>/dev/null) || rc=$?
if [ $rc -eq 0 ] && [ "$out" = "$cache/$key" ] && [ -f "$cache/$key/.complete" ] &&
  compgen -G "$cache/$key/.pieces/test_kit-*" >/dev/null; then
  pass "ORVANE_WINDOWS_ARCHIVES imports the current key's archive and stamps the kit it holds"
else
  fail "ORVANE_WINDOWS_ARCHIVES with a good archive: exit $rc, $out"
fi

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
