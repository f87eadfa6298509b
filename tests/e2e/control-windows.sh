#!/usr/bin/env bash
# The Windows control program end to end under Wine, through the loader a
# bench PC uses: control-windows.sh DIR SIM-DLL [LINUX-SIM-PROGRAM].
# 1. With no GPIB library in the prefix's system folder, DIR/orvane-control.exe
#    shows its message box; Return dismisses it and the program ends, status 1.
# 2. With SIM-DLL (the simulated GPIB library, built as ni4882.dll) in the
#    system folder: the start-up refresh reaches the simulated controller; a
#    press on "Move（＋）＞" sends the continuous move and the timer refreshes
#    while it is held; the release sends "Stop"; a close request ends the
#    program with status 0. The library is taken out of the prefix again.
# 3. Through a GPIB adapter: DIR/orvane-control-sim.exe serves a simulated
#    Prologix on a loopback TCP port and orvane-control.exe --adapter drives
#    it: the start-up refresh, a jog and its Stop are on the trace; the
#    server ended during a second jog makes the transfers fail at once, and
#    a close request still ends the program with status 0.
# 4. The same through a LAN/GPIB gateway: DIR/orvane-control-sim.exe serves
#    a simulated VXI-11 gateway and orvane-control.exe --adapter vxi11: drives it.
# 5. Through a serial port, when LINUX-SIM-PROGRAM (the Linux build of
#    orvane-control-sim) is given: it serves a simulated AR488 on a
#    pseudo-terminal, which the prefix maps to COM9, and orvane-control.exe
#    --adapter ar488:COM9 starts up through Windows' serial port calls and
#    ends at a close request with status 0.
# Runs on a virtual X display of its own, with Qt's windows platform. The Qt
# DLLs come from beside the program or through WINEPATH; WINEPREFIX names the
# prefix, else a fresh one is made for this run.
set -euo pipefail
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: control-windows.sh DIR SIM-DLL [LINUX-SIM-PROGRAM]" >&2; exit 2; }
dir="$(cd "$1" && pwd)"
sim_dll="$(realpath "$2")"
linux_sim="${3:+$(realpath "$3")}"
program=orvane-control.exe

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/tests/e2e/lib.sh"
source "$here/scripts/lib/wine.sh"
e2e_begin control-windows
# A step of the Windows lane: a missing tool fails it.
missing_status=1
# Generous for Wine's first start in a fresh prefix.
wait_limit="${ORVANE_SMOKE_TIMEOUT:-60}"
wine_tools
start_display
wine_prefix "${WINEPREFIX:-$work/wineprefix}"

system32="$WINEPREFIX/drive_c/windows/system32"
# The simulated library and the serial port of the run never stay in the
# prefix after it; the run's wineserver is ended with it, so no program
# outlives the run.
com_port="$WINEPREFIX/dosdevices/com9"
made_com_port=""
cleanup_more() {
    rm -f "$system32/ni4882.dll"
    if [ -n "$made_com_port" ]; then rm -f "$com_port"; fi
    "$wineserver" -k 2>/dev/null || true
}
rm -f "$system32/ni4882.dll"

record="$work/record" trace="$work/trace"
show_on_failure() {
    local file
    for file in record trace; do
        if [ -s "$work/$file" ]; then
            echo "--- the $file:"
            lines "$work/$file"
        fi
    done
    for file in stderr serve.out pty.out; do
        if [ -s "$work/$file" ]; then
            echo "--- $file:"
            tr -d '\r' <"$work/$file"
        fi
    done
}
# The message boxes bear the program's name; the main window never shows with one.
box_shown() { find_window "" "^orvane-control"; }
box_gone() { ! box_shown; }
# run OPTION...: starts the program in DIR, on Qt's windows platform, the
# default on Windows (Wine hands no QT_ variable on); sets pid.
run() {
    launch --in "$dir" --out "$work/stdout" --err "$work/stderr" \
        env ORVANE_SIM_GPIB_RECORD="$(wine_path "$record")" "$wine" "./$program" "$@"
    pid=$launched
}

# close_program WHERE: a close request (Wine's taskkill without /f posts
# WM_CLOSE, as the close box would); the program must end, with status 0.
close_program() {
    wine_close "$program"
    ends_with 0 "$pid" "after the close request$1"
}

# 1. No library: the message box of the missing board, then status 1.
run
wait_for "message box without the library" box_shown
answer_box
ends_with 1 "$pid" "without the library, after the message box"
[ ! -e "$record" ] || fail "something was recorded without the library"
say "without the library, its message box and status 1"

# 2. The simulated library in the system folder, where the loader looks.
cp "$sim_dll" "$system32/ni4882.dll"
run
panel_up "" "$record"
say "the window is shown and the start-up refresh reached the controller"
jog_and_stop "$record"
say "a jog and its Stop reached the controller"
close_program ""
if failed "$record"; then fail "a transfer failed"; fi
say "closed, status 0"

# through_served SERVE-TARGET ADAPTER-PREFIX WHAT: DIR/orvane-control-sim.exe
# serves WHAT at SERVE-TARGET on a loopback port; orvane-control.exe --adapter
# ADAPTER-PREFIX followed by its HOST:PORT starts up, jogs and stops through
# it. The server then ends while a jog is held, a pulled cable: the transfers
# fail at once, the failed Stop is told, and a close request ends the program.
through_served() {
    local target="$1" prefix="$2" what="$3" served jogs
    rm -f "$trace"
    launch --in "$dir" --out "$work/serve.out" --err "$work/serve.out" \
        "$wine" ./orvane-control-sim.exe --adapter-serve "$target"
    server=$launched
    serving() { grep -q ' at tcp:' "$work/serve.out"; }
    wait_for "word from the simulator program of where it serves $what" serving
    served="$(tr -d '\r' <"$work/serve.out" | sed -n 's/.* at tcp:\([^ ]*\).*/\1/p' | head -n 1)"
    run --adapter "$prefix$served" --trace="$(wine_path "$trace")"
    panel_up "" "$trace"
    jog_and_stop "$trace"
    if failed "$trace"; then fail "a transfer through $what failed"; fi
    say "through $what, the start-up, a jog and its Stop"

    jogs=$(count_lines "$trace" "$jog")
    press move
    wait_for "continuous move of the second press" more_lines "$trace" "$jog" "$jogs"
    "$wine" taskkill /f /im orvane-control-sim.exe >/dev/null 2>&1 || fail "the simulator program could not be ended"
    wait_for "end of the simulator program" gone "$server"
    wait_for "failed transfer after $what went" failed "$trace"
    release
    wait_for "failing Stop of the release after $what went" has_line "$trace" "$stop ERR"
    # The operator is told that the axis may still be moving.
    wait_for "box for the failed Stop" box_shown
    answer_box
    wait_for "end of the box of the failed Stop" box_gone
    close_program " without $what"
    say "$what gone, the transfers failed and the program closed, status 0"
}

# 3. Through a simulated adapter on TCP; no GPIB library is loaded.
rm -f "$system32/ni4882.dll"
through_served tcp:127.0.0.1:0 prologix:tcp: "a simulated adapter"

# 4. Through a simulated LAN/GPIB gateway.
through_served vxi11:tcp:127.0.0.1:0 vxi11: "a simulated gateway"

# 5. Through a serial port: COM9 of the prefix is the pseudo-terminal of a
# simulated AR488 that the Linux simulator program serves.
if [ -z "$linux_sim" ]; then
    say "no Linux simulator program given, the serial port is left out"
    exit 0
fi
if [ -e "$com_port" ] || [ -L "$com_port" ]; then
    say "the prefix has a COM9 of its own, the serial port is left out"
    exit 0
fi
launch --out "$work/pty.out" --err "$work/pty.out" "$linux_sim" --adapter-serve ar488:pty
serving_pty() { grep -q ' at /dev/' "$work/pty.out"; }
wait_for "word from the Linux simulator program of where it serves" serving_pty
ln -sn "$(sed -n 's/.* at \(\/dev\/[^ ]*\)$/\1/p' "$work/pty.out" | head -n 1)" "$com_port"
made_com_port=1
rm -f "$trace"
run --adapter ar488:COM9 --trace="$(wine_path "$trace")"
panel_up "" "$trace"
close_program " on the serial port"
if failed "$trace"; then fail "a transfer through the serial port failed"; fi
say "through a simulated AR488 on COM9, the start-up refresh; closed, status 0"
