#!/usr/bin/env bash
# The Windows control program with --visa under Wine, through the loader a
# bench PC uses: control-visa-windows.sh DIR SIM-DLL DECOY-DLL.
# 1. With DECOY-DLL (which ends the process with status 99 when loaded) as
#    visa64.dll beside DIR/orvane-control.exe, in its working folder, and no
#    VISA library in the prefix's system folder: the decoy is not loaded, the
#    reason is on standard error, the message box comes up and the program
#    ends with status 1.
# 2. With SIM-DLL (the stand-in VISA library, built as visa64.dll) in the
#    system folder, the decoy still beside the program: the start-up refresh
#    reaches the simulated controller, a jog and its Stop follow, and a close
#    request ends the program with status 0.
# Both files are taken out again at the end. Runs on a virtual X display of
# its own; WINEPREFIX names the prefix, else a fresh one is made.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: control-visa-windows.sh DIR SIM-DLL DECOY-DLL" >&2; exit 2; }
dir="$(cd "$1" && pwd)"
sim_dll="$(realpath "$2")"
decoy_dll="$(realpath "$3")"
program=orvane-control.exe

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/tests/e2e/lib.sh"
source "$here/scripts/lib/wine.sh"
e2e_begin control-visa-windows
missing_status=1
wait_limit="${ORVANE_SMOKE_TIMEOUT:-60}"
wine_tools
start_display
wine_prefix "${WINEPREFIX:-$work/wineprefix}"

system32="$WINEPREFIX/drive_c/windows/system32"
cleanup_more() {
    rm -f "$system32/visa64.dll" "$dir/visa64.dll"
    "$wineserver" -k 2>/dev/null || true
}
rm -f "$system32/visa64.dll"
cp "$decoy_dll" "$dir/visa64.dll"

record="$work/record"
show_on_failure() {
    [ -s "$record" ] && { echo "--- the record:"; lines "$record"; }
    [ -s "$work/stderr" ] && { echo "--- stderr:"; tr -d '\r' <"$work/stderr"; }
    return 0
}
box_shown() { find_window "" "^orvane-control"; }
box_or_end() { box_shown || gone "$pid"; }
run() {
    launch --in "$dir" --out "$work/stdout" --err "$work/stderr" \
        env ORVANE_SIM_VISA_RECORD="$(wine_path "$record")" "$wine" "./$program" "$@"
    pid=$launched
}

# 1. No library where the loader looks; the decoy beside the program.
run --visa GPIB0
wait_for "message box without the library" box_or_end
if gone "$pid" || grep -q DECOY "$work/stderr"; then fail "the decoy beside the program was loaded"; fi
answer_box
ends_with 1 "$pid" "without the library, after the message box"
tr -d '\r' <"$work/stderr" | grep -qxF "orvane-control: cannot load the VISA library visa64.dll" ||
    fail "no reason on standard error without the library"
say "without the library, the decoy beside the program: not loaded; the reason, the message box, status 1"

# 2. The stand-in in the system folder.
cp "$sim_dll" "$system32/visa64.dll"
run --visa GPIB0
panel_up "" "$record"
jog_and_stop "$record"
wine_close "$program"
ends_with 0 "$pid" "after the close request"
if failed "$record"; then fail "a transfer failed"; fi
say "on the stand-in in the system folder: start-up, a jog and its Stop; closed, status 0"
