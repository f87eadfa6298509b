#!/usr/bin/env bash
# The control program itself on a virtual X display with the simulated GPIB
# library, driven by the mouse as an operator would:
#   control-program-test.sh PROGRAM LIBRARY-FOLDER CLOSE-REQUEST SIM-PROGRAM
# 1. Without the library the program finds no board: its message box comes
#    up, Return dismisses it and the program ends with status 1.
# 2. With the library's folder on LD_LIBRARY_PATH: the start-up refresh
#    reaches the library's record; a press on the "Move（＋）＞" button sends
#    the continuous move and the refresh timer refreshes while it is held;
#    the release sends "Stop"; a close request ends the program, status 0.
# 3. The same operator clicks (axis Y, Stop, a close request) on the control
#    program with --trace on the library and on the simulator program with
#    --trace put the same lines on the two traces, time stamps aside.
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
program="$(realpath "$1")"
libdir="$(realpath "$2")"
close_request="$(realpath "$3")"
sim_program="$(realpath "$4")"

source "$(dirname "$(realpath "$0")")/lib.sh"

show_on_failure() {
    if [ -s "$work/record" ]; then
        echo "the library's record:"
        cut -d' ' -f2- "$work/record"
    fi
}

# Lines of the record, time stamps left out.
recorded() { [ -f "$work/record" ] && cut -d' ' -f2- "$work/record" | grep -qxF -- "$1"; }
count_recorded() { [ -f "$work/record" ] && cut -d' ' -f2- "$work/record" | grep -cxF -- "$1" || true; }
line_number() { cut -d' ' -f2- "$work/record" | grep -nxF -- "$1" | head -n 1 | cut -d: -f1; }

# 1. No library: "GPIB board is notthing", then status 1.
# ldconfig lives in /sbin, which a user's PATH may not hold.
ldconfig="$(command -v ldconfig || echo /sbin/ldconfig)"
if "$ldconfig" -p | grep -q 'libgpib\.so\.0 '; then
    echo "a GPIB library is installed on this machine: the run without one is left out"
else
    mkdir "$work/empty"
    LD_LIBRARY_PATH="$work/empty" "$program" &
    pid=$!
    started+=("$pid")
    # The message box has no title of its own: it is the one window the program shows.
    wait_for 20 "message box" find_window "$pid" ""
    xdotool windowfocus --sync "$window" key Return
    wait_for 20 "end after the message box" gone "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 1 ] || fail "without the library the program ended with status $status, not 1"
    echo "without the library: the message box, then status 1"
fi

# 2. On the simulated library.
export ORVANE_SIM_GPIB_LISTENERS=7 ORVANE_SIM_GPIB_RECORD="$work/record"
LD_LIBRARY_PATH="$libdir" "$program" &
pid=$!
started+=("$pid")

# The start-up refresh of axis X: its three queries, each answered.
startup='-> 7 Axis1:SB3?\r\n|<- 7 1\r\n|-> 7 Axis1:SB1?\r\n|<- 7 0\r\n|-> 7 Axis1:Position?\r\n|<- 7 0\r\n|'
started_up() { [ -f "$work/record" ] && [ "$(cut -d' ' -f2- "$work/record" | head -n 6 | tr '\n' '|')" = "$startup" ]; }
wait_for 20 "start-up refresh in the record" started_up
wait_for 20 "main window" find_window "$pid" "Velmora Controller sample program"

# btnMove0 is at 5400,3360 twips, 1215 x 855: its centre in pixels of the client area.
x=$(((5400 + 1215 / 2) / 15))
y=$(((3360 + 855 / 2) / 15))
jog='-> 7 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW\r\n'
refreshes=$(count_recorded '-> 7 Axis1:Position?\r\n')
xdotool mousemove --window "$window" "$x" "$y" mousedown 1
wait_for 20 "continuous move in the record" recorded "$jog"
more_refreshes() { (($(count_recorded '-> 7 Axis1:Position?\r\n') > refreshes)); }
wait_for 20 "refresh while the button is held" more_refreshes
xdotool mouseup 1
wait_for 20 "Stop in the record" recorded '-> 7 Stop\r\n'
(($(line_number '-> 7 Stop\r\n') > $(line_number "$jog"))) || fail "Stop came before the move"

"$close_request" "$window"
wait_for 20 "end after the close request" gone "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "after the close request the program ended with status $status, not 0"
if grep -q ' ERR$' "$work/record"; then fail "a transfer failed"; fi
echo "on the simulated library: start-up, refresh, jog and Stop in the record; closed with status 0"

# 3. The same clicks on both programs give the same trace.
unset ORVANE_SIM_GPIB_RECORD
LD_LIBRARY_PATH="$libdir" operate "$close_request" "$work/control.trace" "$program"
operate "$close_request" "$work/sim.trace" "$sim_program"
if ! diff <(cut -d' ' -f2- "$work/control.trace") <(cut -d' ' -f2- "$work/sim.trace") >&2; then
    fail "the control program on the library and the simulator program traced different lines"
fi
echo "the same clicks on both programs: the same $(wc -l <"$work/control.trace") trace lines"
