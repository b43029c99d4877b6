#!/usr/bin/env bash
# The Windows installer as a desk meets it, under Wine in a throw-away prefix on a
# virtual screen: installed silently (/S), then checked from outside — the files
# against the folder it was made from, the Start-menu shortcut, the entry in the
# installed programs (reg query), the demo registers and the settings that
# orvane-db first-run made (the INI file read here, the registers read with
# sqlite3); the installed Orvane started until its main window shows; an upgrade
# over a damaged install that keeps the user's settings and registers; an
# install or uninstall refused while Orvane runs, changing nothing; an install
# into a folder of the user's choice on a desk that has c:\orvanev3's register;
# and each uninstall leaving nothing but the user's settings and registers (and
# their own files in the program's folder).
#
# Usage: tests/windows/installer.sh BUILD_DIR [SCREENSHOT_DIR]
#   Makes the installer of the Windows build in BUILD_DIR first
#   (packaging/windows/make-installer: BUILD_DIR/orvane-VERSION-setup.exe, packed
#   from BUILD_DIR/setup/). With SCREENSHOT_DIR,
#   the installer's welcome page and Orvane's windows under Wine are saved there.
# Needs wine, xvfb-run, xdotool, sqlite3, and ImageMagick for the screenshots.
set -euo pipefail
build=$(cd "${1:?Usage: installer.sh BUILD_DIR [SCREENSHOT_DIR]}" && pwd)
shots=${2:-}
[ -z "$shots" ] || shots=$(mkdir -p "$shots" && cd "$shots" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" ${shots:+"$shots"}
fi

here=$(cd "$(dirname "$0")" && pwd)
# The program's folder of the build, where the other tests run it, may hold their
# files (a screenshot): none of them goes into the installer.
stray=$build/Orvane/left-by-a-test.png
[ -d "$build/Orvane" ] && touch "$stray"
setup=$("$here/../../packaging/windows/make-installer" "$build")
rm -f "$stray"
source_dir=$build/setup
version=${setup##*/orvane-}
version=${version%-setup.exe}

# No Mono or Gecko prompts; and no winemenubuilder, which would copy the Start-menu
# entry into this machine's own menus (~/.local/share/applications).
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINEPREFIX=$(mktemp -d /tmp/orvane-installer.XXXXXX)
scratch=$WINEPREFIX/scratch
# Ends every Wine program of the prefix (Orvane started by a check that failed too).
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
mkdir -p "$scratch"

failures=0
ok() { echo "ok: $*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: one check, told either way.
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
seconds_since() { awk -v t0="$1" -v t1="$(date +%s.%N)" 'BEGIN { printf "%.1f", t1 - t0 }'; }

wine wineboot -i >/dev/null 2>&1
drive_c=$WINEPREFIX/drive_c
# A folder of the user's profile, read from Windows itself. On a loaded machine a
# fresh prefix sometimes answers with Wine's start-up error instead: asked again.
winvar() {
  local value _
  for _ in 1 2 3 4 5; do
    value=$(wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r')
    [[ $value =~ ^[A-Za-z]:\\[^$'\n']*$ ]] && echo "$value" && return 0
    sleep 2
  done
  echo "installer.sh: Wine does not tell %$1%: $value" >&2
  return 1
}
# A path on C:, as Windows or Qt writes it, on this machine.
unix() {
  local path=${1//\\//}
  case $path in
    [Cc]:/*) echo "$drive_c/${path:3}" ;;
    *) echo "not on C: $1" ;;
  esac
}
local_app_data=$(winvar LOCALAPPDATA) && app_data=$(winvar APPDATA) || exit 1
win_default=$local_app_data'\Programs\Orvane'
default_dir=$(unix "$win_default")
settings_dir=$(unix "$app_data\\orvane")
registers_dir=$(unix "$local_app_data\\orvane")
shortcut=$(unix "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Orvane.lnk")
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane'

# --- Helpers -------------------------------------------------------------------------

# The files under drive_c (Wine's own windows folder aside) and the user's registry.
snapshot() {
  (cd "$drive_c" && find . -path ./windows -prune -o -print | LC_ALL=C sort) >"$scratch/$1.files"
  local file=$scratch/$1.reg.utf16
  # Wine's Z: is this machine's /.
  wine reg export 'HKCU\Software' "Z:${file//\//\\}" /y >/dev/null 2>&1
  # Wine keeps its own passing state under Software\Wine, and makes the user's font key
  # when Qt's FreeType engine looks for fonts (the screenshots).
  iconv -f UTF-16 -t UTF-8 "$scratch/$1.reg.utf16" | tr -d '\r' |
    awk '/^\[/ { skip = index($0, "[HKEY_CURRENT_USER\\Software\\Wine") == 1 ||
                        $0 == "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]" }
         !skip' >"$scratch/$1.reg"
}

# The installed folder holds exactly the packed files, byte for byte, and the uninstaller.
same_files_as_source() {
  local dir=$1 f
  diff <( (cd "$source_dir" && find . -type f && echo ./uninstall.exe) | LC_ALL=C sort) \
    <(cd "$dir" && find . -type f | LC_ALL=C sort) >&2 || return 1
  while IFS= read -r f; do
    cmp -s "$source_dir/$f" "$dir/$f" || {
      echo "differs: $f" >&2
      return 1
    }
  done < <(cd "$source_dir" && find . -type f)
}

# The uninstall entry's values, read with one query: under load a Wine call now
# and then answers nothing, and ten calls made a check fail at random.
entry=
read_entry() {
  local tries
  for tries in 1 2 3; do
    entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
    grep -q DisplayName <<<"$entry" && return 0
    sleep 1
  done
}
reg_value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$entry"; }

uninstall_entry_right() {
  local dir=$1 size
  size=$(du -sk --apparent-size "$source_dir" | cut -f1)
  read_entry
  [ "$(reg_value DisplayName)" = Orvane ] &&
    [ "$(reg_value DisplayVersion)" = "$version" ] &&
    [ -n "$(reg_value Publisher)" ] &&
    [ "$(reg_value DisplayIcon)" = "$dir\\orvane.exe,0" ] &&
    [ "$(reg_value InstallLocation)" = "$dir" ] &&
    [ "$(reg_value UninstallString)" = "\"$dir\\uninstall.exe\"" ] &&
    [ "$(reg_value QuietUninstallString)" = "\"$dir\\uninstall.exe\" /S" ] &&
    [ $(($(reg_value EstimatedSize))) -ge "$size" ] &&
    [ "$(reg_value NoModify)" = 0x1 ] && [ "$(reg_value NoRepair)" = 0x1 ]
}

# The shortcut names the installed orvane.exe (a .lnk keeps the target's path as text).
shortcut_right() {
  [ -f "$shortcut" ] && grep -aqF "$1\\orvane.exe" "$shortcut"
}

# A path stored by QSettings (which doubles backslashes).
setting() { sed -n "s/^$1=//p" "$settings_dir/option.ini" | tr -d '\r' | sed 's/\\\\/\\/g'; }

# A register made by first-run: an SQLite file with its demo records, read by sqlite3.
demo_register_right() {
  local file=$1 table=$2
  [ -f "$file" ] && [ "$(sqlite3 "file:$file?mode=ro" "select count(*) from $table")" -gt 0 ] 2>/dev/null
}

# Arguments go to the installer (/D=FOLDER).
# shellcheck disable=SC2120
install_silently() {
  local t0 rc=0
  t0=$(date +%s.%N)
  wine "$setup" /S "$@" || rc=$?
  echo "the installer ran for $(seconds_since "$t0") s" >&2
  return $rc
}

# The uninstaller copies itself to the temporary folder and returns at once: the copy
# is waited for with the whole Wine session (no other program runs then).
uninstall_silently() {
  wine "$1/uninstall.exe" /S
  timeout 120 wineserver -w || echo "the uninstall still runs after 120 s" >&2
}

# Prints the first window whose name matches, once one shows (within SECONDS).
# Polled: a window that goes while xdotool reads it makes `search --sync` fail.
find_window() {
  local pattern=$1 seconds=$2 w _
  for _ in $(seq 1 $((seconds * 2))); do
    w=$(xdotool search --name "$pattern" 2>/dev/null | head -n1) || true
    [ -n "$w" ] && echo "$w" && return 0
    sleep 0.5
  done
  return 1
}

# Starts an installed Orvane on the virtual screen, its process id in $scratch/pid, and
# waits for its start-up window ($scratch/window).
start_orvane() {
  local t0
  t0=$(date +%s.%N)
  # For the screenshots, Qt's FreeType font engine: under Wine its GDI one leaves the
  # sheets' one-line boxes blank (WINEQT_* reaches the program as QT_*).
  if [ -n "$shots" ]; then
    WINEQT_QPA_PLATFORM=windows:fontengine=freetype wine "$1/orvane.exe" >"$scratch/orvane.log" 2>&1 &
  else
    wine "$1/orvane.exe" >"$scratch/orvane.log" 2>&1 &
  fi
  echo $! >"$scratch/pid"
  find_window "^Ouverture de session Orvane$" 60 >"$scratch/window" || {
    echo "no start-up window within 60 s" >&2
    return 1
  }
  echo "start-up window after $(seconds_since "$t0") s" >&2
}

# Ends an Orvane that a failed check left running, so that the next checks start clean.
stop_orvane() {
  local pid
  pid=$(cat "$scratch/pid" 2>/dev/null) || return 0
  rm -f "$scratch/pid"
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    ends "$pid" || kill -9 "$pid" 2>/dev/null || true
  fi
}

shot() {
  [ -n "$shots" ] || return 0
  sleep 2
  import -window "$1" "$scratch/shot.png"
  convert "$scratch/shot.png" -resize '900x900>' -strip PNG8:"$shots/$2"
  echo "screenshot $shots/$2" >&2
}

# Waits for a started Orvane to end (after Alt+F4 to its window).
ends() {
  local pid=$1 _
  for _ in $(seq 1 30); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 1
  done
  return 1
}

# --- A first install ---------------------------------------------------------------------

snapshot before
check "silent install ends well" install_silently
check "the program folder holds exactly the packed files" same_files_as_source "$default_dir"
check "no file a test left beside the built program was packed" test ! -e "$default_dir/${stray##*/}"
check "Qt's French texts are installed where qt.conf sends Qt" test -s "$default_dir/translations/qtbase_fr.qm"
check "the Start-menu entry \"Orvane\" starts the installed orvane.exe" shortcut_right "$win_default"
check "the installed programs list Orvane $version with its uninstaller" uninstall_entry_right "$win_default"
first=$(setting cheminbase)
second=$(setting cheminbaseb)
check "first-run stored the demo registers' paths under %LOCALAPPDATA%\\orvane" \
  test "$(unix "$first")" = "$registers_dir/orvane2001v3.mdb" -a "$(unix "$second")" = "$registers_dir/orvane2001v3b.mdb"
check "the first demo register holds its records" demo_register_right "$registers_dir/orvane2001v3.mdb" orvane2001
check "the second demo register holds its records" demo_register_right "$registers_dir/orvane2001v3b.mdb" location

# --- The installed program starts ------------------------------------------------------

started_ok() {
  local w main
  start_orvane "$default_dir" || return 1
  w=$(cat "$scratch/window")
  shot "$w" windows-session.png
  # A name, then the main window over the demo registers.
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool type --delay 30 "Helene"
  xdotool key Return
  main=$(find_window "^Orvane V3.0$" 30) || {
    echo "no main window after the name" >&2
    return 1
  }
  if [ -n "$shots" ]; then
    # The sheet "Retour" over the first demo register: two Tabs from "Quitter", where
    # the focus starts, reach its button (Wine without a window manager takes no clicks).
    xdotool key Tab && sleep 0.3 && xdotool key Tab && sleep 0.3 && xdotool key space
    shot "$main" windows-sheet.png
  fi
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key alt+F4
  ends "$(cat "$scratch/pid")" || {
    echo "Orvane did not end after Alt+F4" >&2
    return 1
  }
}
check "the installed Orvane starts, opens its main window and ends" started_ok
stop_orvane

# --- Refused while Orvane runs -----------------------------------------------------------

refused_while_running() {
  local installed=0 uninstalled=0 changed
  start_orvane "$default_dir" || return 1
  touch "$scratch/mark"
  install_silently || installed=$?
  # The uninstaller run in place (_?=) to wait for its answer.
  wine "$default_dir/uninstall.exe" /S "_?=$win_default" || uninstalled=$?
  changed=$(find "$default_dir" -newer "$scratch/mark")
  xdotool key --window "$(cat "$scratch/window")" alt+F4
  ends "$(cat "$scratch/pid")" || return 1
  [ "$installed.$uninstalled" = 2.2 ] ||
    echo "install returned $installed and uninstall $uninstalled, not 2 and 2" >&2
  [ -z "$changed" ] || echo "changed while Orvane ran: $changed" >&2
  same_files_as_source "$default_dir" && [ "$installed.$uninstalled" = 2.2 ] && [ -z "$changed" ]
}
check "install and uninstall refuse (exit 2) and change nothing while Orvane runs" refused_while_running
stop_orvane

# --- An upgrade over a damaged install keeps the user's settings and registers ---------------

cp "$settings_dir/option.ini" "$scratch/option.ini"
sqlite3 "$registers_dir/orvane2001v3.mdb" "create table upgrade_mark(x); insert into upgrade_mark values(1)"
cp "$registers_dir/orvane2001v3.mdb" "$scratch/register"
echo damaged >"$default_dir/qt.conf"
rm "$default_dir/platforms/qwindows.dll"
check "a second install over the first ends well" install_silently
check "the upgrade replaced the damaged and missing files" same_files_as_source "$default_dir"
check "the upgrade kept the settings" cmp "$scratch/option.ini" "$settings_dir/option.ini"
check "the upgrade kept the registers" cmp "$scratch/register" "$registers_dir/orvane2001v3.mdb"
check "one entry in the installed programs, still right" uninstall_entry_right "$win_default"

# A file that cannot be written (a folder in its place): NSIS skips it in a silent install.
unwritable_file_fails() {
  local rc=0
  rm "$default_dir/qt.conf"
  mkdir "$default_dir/qt.conf"
  install_silently || rc=$?
  rmdir "$default_dir/qt.conf"
  [ $rc = 2 ]
}
check "an install that cannot write one of its files fails (exit 2)" unwritable_file_fails

# --- Uninstall -------------------------------------------------------------------------------

uninstall_silently "$default_dir"
snapshot after
# Left beside what was there before: the settings and the registers, and NSIS's copy of
# the uninstaller in the temporary folder, which Windows deletes at the next restart.
left_only_user_data() {
  local settings=./${settings_dir#"$drive_c"/} registers=./${registers_dir#"$drive_c"/}
  local added removed f
  added=$(comm -13 "$scratch/before.files" "$scratch/after.files" | while IFS= read -r f; do
    case $f in
      "$settings" | "$settings"/* | "$registers" | "$registers"/* | */Temp/~nsu*.tmp | */Temp/~nsu*.tmp/*) ;;
      *) echo "$f" ;;
    esac
  done)
  removed=$(comm -23 "$scratch/before.files" "$scratch/after.files")
  [ -z "$added$removed" ] || {
    echo "left behind: ${added:-none}; removed: ${removed:-none}" >&2
    return 1
  }
}
check "the uninstall leaves only the user's settings and registers" left_only_user_data
check "the uninstall leaves the registry as before the install" diff "$scratch/before.reg" "$scratch/after.reg"
check "the settings and registers are still there" \
  test -f "$settings_dir/option.ini" -a -f "$registers_dir/orvane2001v3.mdb" -a -f "$registers_dir/orvane2001v3b.mdb"

# --- Another folder, on a desk that has c:\orvanev3's register ---------------------------

rm -r "$settings_dir"
mkdir -p "$drive_c/orvanev3"
echo "the desk's own register" >"$drive_c/orvanev3/orvane2001.mdb"
snapshot before
check "a silent install into C:\\Orvane (/D=) ends well" install_silently '/D=C:\Orvane'
chosen=$drive_c/Orvane
entry_and_shortcut_name() { uninstall_entry_right "$1" && shortcut_right "$1"; }
check "the chosen folder holds exactly the packed files" same_files_as_source "$chosen"
check "the entry and the shortcut name the chosen folder" entry_and_shortcut_name 'C:\Orvane'
check "first-run stored c:\\orvanev3's register and the second demo register" \
  test "$(unix "$(setting cheminbase)")" = "$drive_c/orvanev3/orvane2001.mdb" \
  -a "$(unix "$(setting cheminbaseb)")" = "$registers_dir/orvane2001v3b.mdb"
echo "the user's notes" >"$chosen/notes.txt"
uninstall_silently "$chosen"
check "the uninstall keeps the user's own file in the program's folder, and only it" \
  test "$(cd "$chosen" && find . -mindepth 1)" = ./notes.txt
rm "$chosen/notes.txt"
rmdir "$chosen"
snapshot after
check "nothing else is left but the settings" left_only_user_data
check "c:\\orvanev3's register is untouched" \
  test "$(cat "$drive_c/orvanev3/orvane2001.mdb")" = "the desk's own register"

# --- The welcome page, for the README ------------------------------------------------------

if [ -n "$shots" ]; then
  wine "$setup" >/dev/null 2>&1 &
  if w=$(find_window "^Installation d'Orvane" 60); then
    shot "$w" windows-installer.png
  fi
fi

if [ $failures -gt 0 ]; then
  echo "installer: $failures check(s) failed" >&2
  exit 1
fi
echo "installer: all checks passed ($(du -k "$setup" | cut -f1) KB installer)"
