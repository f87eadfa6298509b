#!/usr/bin/env bash
# The control program itself on a virtual X display with the simulated GPIB
# library, driven by the mouse as an operator would:
#   control-program-sim-gpib.sh PROGRAM LIBRARY-FOLDER CLOSE-REQUEST SIM-PROGRAM
# 1. Without the library the program finds no board: its message box comes
#    up, Return dismisses it and the program ends with status 1.
# 2. With the library's folder on LD_LIBRARY_PATH: the start-up refresh
#    reaches the library's record; a press on the "Move（＋）＞" button sends
#    the continuous move and the refresh timer refreshes while it is held;
#    the release sends "Stop"; a close request ends the program, status 0.
#    The window bears the program's icon, from the sizes of its drawing.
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
e2e_begin control-program-sim-gpib
start_display

record="$work/record"
show_on_failure() {
    if [ -s "$record" ]; then
        echo "the library's record:"
        lines "$record"
    fi
}

# 1. No library: "GPIB board is notthing", then status 1.
# ldconfig lives in /sbin, which a user's PATH may not hold.
ldconfig="$(command -v ldconfig || echo /sbin/ldconfig)"
if "$ldconfig" -p | grep -q 'libgpib\.so\.0 '; then
    say "a GPIB library is installed on this machine: the run without one is left out"
else
    mkdir "$work/empty"
    launch env LD_LIBRARY_PATH="$work/empty" "$program"
    pid=$launched
    # The message box has no title of its own: it is the one window the program shows.
    wait_for "message box" find_window "$pid" ""
    answer_box
    ends_with 1 "$pid" "without the library, after the message box"
    say "without the library: the message box, then status 1"
fi

# 2. On the simulated library.
export ORVANE_SIM_GPIB_LISTENERS=7 ORVANE_SIM_GPIB_RECORD="$record"
launch env LD_LIBRARY_PATH="$libdir" "$program"
pid=$launched
panel_up "$pid" "$record"
needs xprop
icons="$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')"
for size in 16 32 48 128; do
    [[ "$icons" == *"Icon ($size x $size)"* ]] || fail "the window bears no ${size}x$size icon: ${icons:-none}"
done
jog_and_stop "$record"
"$close_request" "$window"
ends_with 0 "$pid" "after the close request"
if failed "$record"; then fail "a transfer failed"; fi
say "on the simulated library: start-up, refresh, jog and Stop in the record; closed with status 0; icons $icons"

# 3. The same clicks on both programs give the same trace.
unset ORVANE_SIM_GPIB_RECORD
LD_LIBRARY_PATH="$libdir" operate "$close_request" "$work/control.trace" "$program"
operate "$close_request" "$work/sim.trace" "$sim_program"
if ! diff <(lines "$work/control.trace") <(lines "$work/sim.trace") >&2; then
    fail "the control program on the library and the simulator program traced different lines"
fi
say "the same clicks on both programs: the same $(wc -l <"$work/control.trace") trace lines"
