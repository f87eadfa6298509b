#!/usr/bin/env bash
# The Windows installer under Wine, as a bench PC's administrator and user
# would meet it: installer-windows.sh SETUP-EXE [STAGE]. STAGE is the folder
# the installer was made of (by default build-win/package/<its name>), whose
# files must be what it installs. In a fresh prefix:
# 1. An older version (made here, with a file the new one lacks) is installed
#    with /S; the new one with /S replaces it: exactly the staged files and
#    the uninstaller, both Start-menu shortcuts (the simulator's with
#    --trace) and none on the desktop, the uninstall key in HKLM with the new
#    version.
# 2. The installed orvane-control-sim.exe on the installed example.stage
#    shows its window and traces its start-up; while it runs the installer
#    and the quiet uninstaller of the key each end with status 3 and change
#    nothing; a close request ends the program with status 0.
# 3. The installed orvane-control.exe, without a GPIB driver, shows its
#    message box and ends with status 1.
# 4. A second install over the first leaves one copy; the quiet uninstaller
#    of the key then ends with status 0 once every file, shortcut and the
#    key are gone, but leaves a trace saved in the folder, and the folder.
# 5. /CurrentUser installs below the user's AppData\Local\Programs with the
#    key in HKCU, and /D= into the folder given; each uninstalls without a
#    trace of itself. The second while a program outside its folder runs on
#    its Qt DLLs: status 2, and the key, the shortcuts and the uninstaller
#    stay; once that program has ended, uninstall.exe /S as typed in the
#    folder, without _?=, whose start returns at once, removes the rest.
# Runs on a virtual X display of its own. WINEPREFIX names the prefix, else
# build-win/wineprefix-setup; it is made afresh.
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: installer-windows.sh SETUP-EXE [STAGE]" >&2; exit 2; }
setup="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
stage="${2:-$(dirname "$setup")/package/$(basename "$setup" -setup.exe)}"
[ -d "$stage" ] || { echo "installer-windows: no staged folder $stage" >&2; exit 1; }
stage="$(cd "$stage" && pwd)"
version="$(sed -n 's/^project(OrvaneControl VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"

source "$here/tests/e2e/lib.sh"
source "$here/scripts/lib/wine.sh"
e2e_begin installer-windows
# A step of the Windows lane: a missing tool fails it.
missing_status=1
wait_limit="${ORVANE_SMOKE_TIMEOUT:-60}"
needs makensis
wine_tools
start_display
prefix="${WINEPREFIX:-$here/build-win/wineprefix-setup}"
rm -rf "$prefix"
# The shortcuts would otherwise also become menu entries of this machine.
export XDG_DATA_HOME="$work/xdg-data"
wine_prefix "$prefix"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe="
cleanup_more() { "$wineserver" -k 2>/dev/null; }
show_on_failure() {
    local file
    for file in stderr setup.out; do
        if [ -s "$work/$file" ]; then
            echo "--- $file:"
            tr -d '\r' <"$work/$file"
        fi
    done
}

c="$prefix/drive_c"
user_dir="$(find "$c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)"
machine_dir="$c/Program Files/OrvaneControl"
machine_menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/OrvaneControl"
user_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/OrvaneControl"
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvaneControl'
shortcuts=$'OrvaneControl simulator (no hardware).lnk\nOrvaneControl.lnk'

# setup EXE STATUS OPTION...: runs an installer, which must end with STATUS.
setup() {
    local exe="$1" want="$2" status=0
    shift 2
    "$wine" "$exe" "$@" >"$work/setup.out" 2>&1 || status=$?
    ((status == want)) || fail "$(basename "$exe") $* ended with status $status, not $want"
}
# files DIR: the files below DIR, one a line, sorted.
files() { (cd "$1" && find . -type f | LC_ALL=C sort); }
installed_as_staged() {
    local want
    want="$( (files "$stage"; echo ./uninstall.exe) | LC_ALL=C sort)"
    [ "$(files "$1")" = "$want" ] ||
        fail "$1 does not hold exactly the staged files and the uninstaller: $(diff <(echo "$want") <(files "$1") | grep '^[<>]' | head -n 5 | tr '\n' ' ')"
}
has_key() { "$wine" reg query "$1\\$key" >/dev/null 2>&1; }
# value ROOT NAME: the value NAME of the uninstall key in ROOT.
value() { "$wine" reg query "$1\\$key" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
# The key's values, read at once: each query is a program started under Wine.
values=""
read_key() { values="$("$wine" reg query "$1\\$key" 2>/dev/null | tr -d '\r')"; }
cached() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$values"; }
# menu_holds DIR: DIR holds the two shortcuts, the simulator's with --trace
# for its console: in the .lnk its arguments are a count (7, or 8 with the
# closing NUL that Wine writes too) and the UTF-16 text.
menu_holds() {
    [ "$(cd "$1" 2>/dev/null && ls)" = "$shortcuts" ] &&
        LC_ALL=C grep -qaP '[\x07\x08]\x00-\x00-\x00t\x00r\x00a\x00c\x00e\x00' "$1/OrvaneControl simulator (no hardware).lnk"
}

# registered ROOT DIR: the key in ROOT, only there, tells of the version in DIR.
registered() {
    local root="$1" dir="$2" other=HKCU name win_dir
    [ "$root" = HKLM ] || other=HKLM
    ! has_key "$other" || fail "an uninstall key in $other besides the one in $root"
    read_key "$root"
    [ -n "$values" ] || fail "no uninstall key in $root"
    [ "$(cached DisplayVersion)" = "$version" ] || fail "DisplayVersion is $(cached DisplayVersion), not $version"
    [ "$(cached DisplayName)" = OrvaneControl ] || fail "DisplayName is $(cached DisplayName)"
    win_dir="$(cached InstallLocation)"
    [ "$(unix_path "$win_dir")" = "$(realpath "$dir")" ] || fail "InstallLocation $win_dir is not $dir"
    [ "$(cached DisplayIcon)" = "$win_dir\\orvane-control.exe,0" ] || fail "DisplayIcon is $(cached DisplayIcon)"
    # In place (_?=, last): what runs them gets the uninstaller's own status.
    [[ "$(cached UninstallString)" == "\"$win_dir\\uninstall.exe\" /"*" _?=$win_dir" ]] ||
        fail "UninstallString is $(cached UninstallString)"
    [[ "$(cached QuietUninstallString)" == "\"$win_dir\\uninstall.exe\" /"*" /S _?=$win_dir" ]] ||
        fail "QuietUninstallString is $(cached QuietUninstallString)"
    for name in Publisher EstimatedSize NoModify NoRepair; do
        [ -n "$(cached "$name")" ] || fail "no $name in the uninstall key"
    done
}
# unix_path WINDOWS-PATH: where it lies here, links resolved.
unix_path() { realpath -m "$("$wine" winepath -u "$1" 2>/dev/null | tr -d '\r')"; }

# uninstall ROOT STATUS: the quiet uninstaller of the key in ROOT, as a
# deployment tool runs it, must end with STATUS. With 0, the key and the
# staged files are gone by its end; its own file, which it cannot remove
# while it runs, goes a moment after.
uninstall() {
    local root="$1" want="$2" command exe dir status=0
    command="$(value "$root" QuietUninstallString)"
    exe="$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$command")"
    local quoted="\"$exe\""
    # Wine joins the words again with one blank between each, as they stand
    # in the key; _?= takes the rest of the line, blanks and all.
    read -ra options <<<"${command#"$quoted"}"
    dir="$(dirname "$(unix_path "$exe")")"
    "$wine" "$exe" "${options[@]}" >"$work/setup.out" 2>&1 || status=$?
    ((status == want)) || fail "the uninstaller ended with status $status, not $want: $command"
    ((status == 0)) || return 0
    ! has_key "$root" || fail "the uninstaller ended before it removed the key"
    [ -z "$(comm -12 <(files "$stage") <(files "$dir" 2>/dev/null))" ] ||
        fail "the uninstaller ended before it removed $(comm -12 <(files "$stage") <(files "$dir") | head -n 3 | tr '\n' ' ')"
    own_file_gone() { [ ! -e "$dir/uninstall.exe" ]; }
    wait_for "removal of the uninstaller's own file after its end" own_file_gone
    "$wineserver" -w
}

# 1. An older version, with a file and a folder that the new one lacks.
old="$work/old-stage"
mkdir -p "$old/imageformats"
echo older >"$old/orvane-control.exe"
echo older >"$old/orvane-control-sim.exe"
echo older >"$old/imageformats/qold.dll"
echo older >"$old/CHANGES-OLD.txt"
bash "$here/packaging/windows/make-setup.sh" "$old" 0.0.1 "$work/old-setup.exe"
setup "$work/old-setup.exe" 0 /S
[ -f "$machine_dir/CHANGES-OLD.txt" ] || fail "the older version did not install"
[ "$(value HKLM DisplayVersion)" = 0.0.1 ] || fail "the older version is not registered"
setup "$setup" 0 /S
installed_as_staged "$machine_dir"
[ ! -e "$machine_dir/imageformats" ] || fail "the older version's folder stayed"
registered HKLM "$machine_dir"
menu_holds "$machine_menu" || fail "the Start menu does not hold the two shortcuts"
[ -z "$(find "$c" -iname '*.lnk' -path '*Desktop*' -print -quit)" ] || fail "a shortcut on the desktop, unasked"
say "installed over an older version: the staged files, two Start-menu shortcuts, the key in HKLM"

# 2. The simulator program as installed, on the stage installed beside it
# (the default stage, whose start-up the trace shows); the installer and the
# uninstaller wait for its end.
launch --in "$machine_dir" --out "$work/stdout" --err "$work/stderr" \
    "$wine" ./orvane-control-sim.exe --stage example.stage --trace
pid=$launched
panel_up "" "$work/stderr"
say "the installed simulator program shows its window and its start-up on the trace, on example.stage"
setup "$setup" 3 /S
uninstall HKLM 3
kill -0 "$pid" 2>/dev/null || fail "the installer or the uninstaller ended the running program"
installed_as_staged "$machine_dir"
registered HKLM "$machine_dir"
menu_holds "$machine_menu" || fail "the uninstaller removed a shortcut while the program ran"
wine_close orvane-control-sim.exe
ends_with 0 "$pid" "after the close request"
say "while it ran the installer and the uninstaller ended with status 3 and changed nothing; closed, status 0"

# 3. The control program as installed, with no driver in the prefix.
launch --in "$machine_dir" --out "$work/stdout" --err "$work/stderr" "$wine" ./orvane-control.exe
pid=$launched
box_shown() { find_window "" "^orvane-control"; }
wait_for "message box of the installed control program without a driver" box_shown
answer_box
ends_with 1 "$pid" "without a driver, after the message box"
say "the installed control program without a driver: its message box and status 1"

# 4. Again over itself, then the uninstaller of the key.
setup "$setup" 0 /S
installed_as_staged "$machine_dir"
registered HKLM "$machine_dir"
[ "$(find "$c" -iname orvane-control.exe | wc -l)" -eq 1 ] || fail "more than one copy: $(find "$c" -iname orvane-control.exe)"
echo "-> 7 Stop\\r\\n" >"$machine_dir/bus-trace.txt"
uninstall HKLM 0
[ "$(files "$machine_dir")" = ./bus-trace.txt ] || fail "the uninstaller left $(files "$machine_dir" | grep -v bus-trace | head -n 3 | tr '\n' ' ')"
[ ! -e "$machine_menu" ] || fail "the Start-menu folder stayed"
[ -z "$(find "$c" -iname 'OrvaneControl*.lnk' -print -quit)" ] || fail "a shortcut stayed"
say "installed twice, one copy; uninstalled: no file, shortcut or key of it, the saved trace and its folder stay"
rm -rf "$machine_dir"

# 5. Per user, and into a folder of the operator's choice.
setup "$setup" 0 /S /CurrentUser
user_install="$user_dir/AppData/Local/Programs/OrvaneControl"
installed_as_staged "$user_install"
registered HKCU "$user_install"
menu_holds "$user_menu" || fail "the user's Start menu does not hold the two shortcuts"
uninstall HKCU 0
[ ! -e "$user_install" ] && [ ! -e "$user_menu" ] || fail "the per-user uninstaller left its folder or shortcuts"
say "per user: below AppData\\Local\\Programs, the key in HKCU; uninstalled without a trace"

setup "$setup" 0 /S '/D=C:\Bench\OrvaneControl'
bench="$c/Bench/OrvaneControl"
installed_as_staged "$bench"
registered HKLM "$bench"
[ ! -e "$machine_dir" ] || fail "/D= was not followed"
say "into the folder given with /D="

# A copy of the simulator program elsewhere, on the folder's DLLs and plugins,
# holds them open: Windows refuses their removal.
outside="$work/outside"
mkdir -p "$outside"
cp "$stage/orvane-control-sim.exe" "$outside/"
printf '[Paths]\r\nPrefix = C:/Bench/OrvaneControl\r\nPlugins = .\r\n' >"$outside/qt.conf"
launch --in "$outside" --out "$work/stdout" --err "$work/stderr" \
    env WINEPATH='C:\Bench\OrvaneControl' "$wine" ./orvane-control-sim.exe --trace
pid=$launched
panel_up "" "$work/stderr"
uninstall HKLM 2
[ -f "$bench/uninstall.exe" ] || fail "the uninstaller that failed removed itself"
registered HKLM "$bench"
[ -f "$bench/Qt6Core.dll" ] || fail "a DLL held open was removed"
menu_holds "$machine_menu" || fail "the uninstaller that failed removed a shortcut"
wine_close orvane-control-sim.exe
ends_with 0 "$pid" "outside the folder, after the close request"
say "while a program elsewhere held its DLLs, the uninstaller ended with status 2 and kept itself, the key and the shortcuts"

# By hand in the folder, as the operator may type it: without _?= it hands
# over to a copy of its own in the temporary folder, and its start returns.
setup "$bench/uninstall.exe" 0 /S
bench_gone() { [ ! -e "$bench" ] && ! has_key HKLM; }
wait_for "removal of the folder given with /D= and of the key" bench_gone
"$wineserver" -w
[ ! -e "$machine_menu" ] || fail "the Start-menu folder stayed"
say "uninstall.exe /S, typed in the folder, removed the rest: the folder given with /D= and the key"
