#!/usr/bin/env bash
# The Windows control program end to end under Wine, through the loader a
# bench PC uses: control-windows.sh DIR SIM-DLL.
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
# 4. Through a serial port, when LINUX-SIM-PROGRAM (the Linux build of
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
caption="Velmora Controller sample program"
timeout_s="${ORVANE_SMOKE_TIMEOUT:-60}"

if [ -z "${ORVANE_SMOKE_ON_XVFB:-}" ]; then
    here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    bash "$here/../scripts/setup.sh" wine64 xvfb xauth xdotool >&2
    # 96 dpi, so that 15 twips are one pixel.
    exec env ORVANE_SMOKE_ON_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
        bash "${BASH_SOURCE[0]}" "$dir" "$sim_dll" ${linux_sim:+"$linux_sim"}
fi

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/wine.sh"
system32="$WINEPREFIX/drive_c/windows/system32"
# The simulated library and the serial port of the run never stay in the prefix after it.
com_port="$WINEPREFIX/dosdevices/com9"
made_com_port=""
cleanup_more() {
    rm -f "$system32/ni4882.dll"
    if [ -n "$made_com_port" ]; then rm -f "$com_port"; fi
    if [ -n "${linux_server:-}" ]; then kill "$linux_server" 2>/dev/null || true; fi
}
rm -f "$system32/ni4882.dll"

fail() {
    echo "control-windows: $*" >&2
    if [ -s "$work/record" ]; then
        echo "--- the simulated library's record:" >&2
        sed -E 's/^[0-9.]+ //' "$work/record" >&2
    fi
    exit 1
}
window=""
window_of() { window="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)" && [ -n "$window" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
box_gone() { ! window_of "^orvane-control"; }
start() {
    # On Qt's windows platform, the default on Windows (Wine hands no QT_ variable on).
    (cd "$dir" && exec env ORVANE_SIM_GPIB_RECORD="$(printf 'Z:%s' "$work/record" | tr / '\\')" \
        "$wine" "./$program" >"$work/stdout" 2>"$work/stderr") &
    pid=$!
}

# close_program WHERE: a close request (Wine's taskkill without /f posts
# WM_CLOSE, as the close box would); the program must end, with status 0.
close_program() {
    "$wine" taskkill /im "$program" >/dev/null 2>&1 || fail "the close request could not be sent"
    wait_for ended "$pid" || fail "still running after the close request$1"
    local status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "ended with status $status after the close request$1"
}

# jog_and_stop SEEN COUNT WHERE: presses btnMove0 at $x,$y, sees the
# continuous move and a refresh while it is held (SEEN LINE and COUNT LINE
# look at the record or the trace), releases it and sees the Stop.
jog_and_stop() {
    local seen="$1" count="$2" where="$3" before
    before=$("$count" '-> 7 Axis1:Position?\r\n')
    xdotool mousemove --window "$window" "$x" "$y" mousedown 1
    wait_for "$seen" "$jog" || fail "the press sent no continuous move$where"
    more_refreshes() { (($("$count" '-> 7 Axis1:Position?\r\n') > before)); }
    wait_for more_refreshes || fail "no refresh$where while the button is held"
    xdotool mouseup 1
    wait_for "$seen" '-> 7 Stop\r\n' || fail "the release sent no Stop$where"
}

# 1. No library: the message box of the missing board, then status 1.
start
# The message box bears the program's name; the main window never shows.
wait_for window_of "^orvane-control" || fail "no message box without the library"
xdotool windowactivate --sync "$window" key Return 2>/dev/null || xdotool key --window "$window" Return
wait_for ended "$pid" || fail "still running after the message box was dismissed"
status=0
wait "$pid" || status=$?
[ "$status" -eq 1 ] || fail "without the library the program ended with status $status, not 1"
[ ! -e "$work/record" ] || fail "something was recorded without the library"
echo "control-windows: without the library, its message box and status 1" >&2

# 2. The simulated library in the system folder, where the loader looks.
cp "$sim_dll" "$system32/ni4882.dll"
start
record() { [ -f "$work/record" ] && sed -E 's/^[0-9.]+ //' "$work/record"; }
recorded() { record | grep -qxF -- "$1"; }
count() { record | grep -cxF -- "$1" || true; }
startup='-> 7 Axis1:SB3?\r\n|<- 7 1\r\n|-> 7 Axis1:SB1?\r\n|<- 7 0\r\n|-> 7 Axis1:Position?\r\n|<- 7 0\r\n|'
started_up() { [ "$(record | head -n 6 | tr '\n' '|')" = "$startup" ]; }
wait_for window_of "^$caption\$" || fail "no window \"$caption\""
wait_for started_up || fail "the start-up refresh is not in the record"
echo "control-windows: the window is shown and the start-up refresh reached the controller" >&2

# The client area is 6750 x 4680 twips; whatever frame the window has lies
# around it, its caption on top. btnMove0 is at 5400,3360 twips, 1215 x 855.
eval "$(xdotool getwindowgeometry --shell "$window")"
border=$(((WIDTH - 6750 / 15) / 2))
top=$((HEIGHT - 4680 / 15 - border))
x=$((border + (5400 + 1215 / 2) / 15))
y=$((top + (3360 + 855 / 2) / 15))
jog='-> 7 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW\r\n'
jog_and_stop recorded count ""
echo "control-windows: a jog and its Stop reached the controller" >&2

close_program ""
if record | grep -q ' ERR$'; then fail "a transfer failed"; fi
echo "control-windows: closed, status 0" >&2

# 3. Through a simulated adapter on TCP; no GPIB library is loaded.
rm -f "$system32/ni4882.dll"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
(cd "$dir" && exec "$wine" ./orvane-control-sim.exe --adapter-serve tcp:127.0.0.1:0 >"$work/serve.out" 2>&1) &
server=$!
serving() { grep -q ' at tcp:' "$work/serve.out"; }
wait_for serving || fail "the simulator program does not say where it serves: $(cat "$work/serve.out")"
served="$(tr -d '\r' <"$work/serve.out" | sed -n 's/.* at \(tcp:[^ ]*\)$/\1/p' | head -n 1)"
(cd "$dir" && exec "$wine" "./$program" --adapter "prologix:$served" --trace="$(winpath "$work/trace")" \
    >"$work/stdout" 2>"$work/stderr") &
pid=$!
traced() { [ -f "$work/trace" ] && sed -E 's/^[0-9.]+ //' "$work/trace"; }
on_trace() { traced | grep -qxF -- "$1"; }
count_traced() { traced | grep -cxF -- "$1" || true; }
adapter_started() { [ "$(traced | head -n 6 | tr '\n' '|')" = "$startup" ]; }
wait_for window_of "^$caption\$" || fail "no window \"$caption\" on the adapter"
wait_for adapter_started || fail "the start-up refresh through the adapter is not on the trace: $(traced)"
jog_and_stop on_trace count_traced " through the adapter"
if traced | grep -q ' ERR$'; then fail "a transfer through the adapter failed"; fi
echo "control-windows: through a simulated adapter, the start-up, a jog and its Stop" >&2

# The server ends while a jog is held: a pulled cable.
xdotool mousemove --window "$window" "$x" "$y" mousedown 1
wait_for on_trace "$jog" || fail "the second press sent no continuous move"
"$wine" taskkill /f /im orvane-control-sim.exe >/dev/null 2>&1 || fail "the simulator program could not be ended"
wait_for ended "$server" || fail "the simulator program is still running"
failed_transfer() { traced | grep -q ' ERR$'; }
wait_for failed_transfer || fail "no failed transfer after the adapter went"
xdotool mouseup 1
wait_for on_trace '-> 7 Stop\r\n ERR' || fail "the release after the adapter went sent no failing Stop"
# The operator is told that the axis may still be moving; the box bears the program's name.
wait_for window_of "^orvane-control" || fail "no box for the failed Stop"
xdotool windowactivate --sync "$window" key Return 2>/dev/null || xdotool key --window "$window" Return
wait_for box_gone || fail "the box of the failed Stop is still shown"
close_program " without the adapter"
echo "control-windows: the adapter gone, the transfers failed and the program closed, status 0" >&2

# 4. Through a serial port: COM9 of the prefix is the pseudo-terminal of a
# simulated AR488 that the Linux simulator program serves.
if [ -z "$linux_sim" ]; then
    echo "control-windows: no Linux simulator program given, the serial port is left out" >&2
    exit 0
fi
if [ -e "$com_port" ] || [ -L "$com_port" ]; then
    echo "control-windows: the prefix has a COM9 of its own, the serial port is left out" >&2
    exit 0
fi
"$linux_sim" --adapter-serve ar488:pty >"$work/pty.out" 2>&1 &
linux_server=$!
serving_pty() { grep -q ' at /dev/' "$work/pty.out"; }
wait_for serving_pty || fail "the Linux simulator program does not say where it serves: $(cat "$work/pty.out")"
ln -sn "$(sed -n 's/.* at \(\/dev\/[^ ]*\)$/\1/p' "$work/pty.out" | head -n 1)" "$com_port"
made_com_port=1
rm -f "$work/trace"
(cd "$dir" && exec "$wine" "./$program" --adapter ar488:COM9 --trace="$(winpath "$work/trace")" \
    >"$work/stdout" 2>"$work/stderr") &
pid=$!
wait_for window_of "^$caption\$" || fail "no window \"$caption\" on the serial port: $(cat "$work/stderr")"
wait_for adapter_started || fail "the start-up refresh through the serial port is not on the trace: $(traced)"
close_program " on the serial port"
if traced | grep -q ' ERR$'; then fail "a transfer through the serial port failed"; fi
echo "control-windows: through a simulated AR488 on COM9, the start-up refresh; closed, status 0" >&2
