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
# Exits 77 (skipped) when Xvfb or xdotool is missing. Every wait polls its
# condition with a time limit; nothing waits for a fixed time.
set -euo pipefail
program="$(realpath "$1")"
libdir="$(realpath "$2")"
close_request="$(realpath "$3")"
sim_program="$(realpath "$4")"

for tool in Xvfb xauth xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is missing"
        exit 77
    fi
done

work="$(mktemp -d)"
started=()
cleanup() {
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    if [ -s "$work/record" ]; then
        echo "the library's record:" >&2
        cut -d' ' -f2- "$work/record" >&2
    fi
    exit 1
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local limit="$1" what="$2"
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        ((SECONDS < deadline)) || fail "no $what within $limit s"
        sleep 0.05
    done
}

# A display of our own: Xvfb takes a free number and writes it once it is
# ready. The server takes every cookie in its file, whatever display the
# entry names; the clients' entry is made once the number is known.
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
touch "$work/server-auth"
xauth -q -f "$work/server-auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
# 96 dpi, so that 15 twips are one pixel.
Xvfb -displayfd 3 -auth "$work/server-auth" -nolisten tcp -screen 0 1024x768x24 -dpi 96 \
    3>"$work/display" 2>"$work/xvfb.log" &
started+=($!)
wait_for 20 "display from Xvfb" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
export XAUTHORITY="$work/auth"
touch "$XAUTHORITY"
xauth -q add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"

export QT_QPA_PLATFORM=xcb
# In a sanitized build: what the system's D-Bus library keeps is no leak of ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$(realpath "$0")")/lsan.supp"
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING

# The window of process $1 whose title is $2, once it is shown.
window=""
find_window() {
    local name=()
    [ -z "$2" ] || name=(--name "$2")
    window="$(xdotool search --onlyvisible --pid "$1" "${name[@]}" 2>/dev/null | head -n 1)" && [ -n "$window" ]
}
gone() { ! kill -0 "$1" 2>/dev/null; }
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
# The centre of a control placed at X,Y twips with size W x H, in pixels.
centre() { echo $((($1 + $3 / 2) / 15)) $((($2 + $4 / 2) / 15)); }
traced() { [ -f "$1" ] && cut -d' ' -f2- "$1" | grep -qxF -- "$2"; }
traced_after() { [ -f "$1" ] && cut -d' ' -f2- "$1" | tail -n 1 | grep -qxF -- "$2"; }
operate() {  # operate TRACE-FILE PROGRAM [OPTION...]
    local trace="$1" name
    shift
    name="$(basename "$1")"
    "$@" --trace="$trace" &
    local pid=$!
    started+=("$pid")
    wait_for 20 "main window of $name" find_window "$pid" "Velmora Controller sample program"
    wait_for 20 "start-up on the trace of $name" traced "$trace" '<- 7 0\r\n'
    # Axis Y, then Stop; each is waited for until its last reply is on the trace.
    xdotool mousemove --window "$window" $(centre 720 120 495 375) click 1
    wait_for 20 "axis Y's refresh on the trace of $name" traced "$trace" '-> 7 Axis2:Position?\r\n'
    wait_for 20 "axis Y's position on the trace of $name" traced_after "$trace" '<- 7 0\r\n'
    xdotool mousemove --window "$window" $(centre 4320 3360 1095 855) click 1
    wait_for 20 "Stop on the trace of $name" traced "$trace" '-> 7 Stop\r\n'
    wait_for 20 "Stop's refresh on the trace of $name" traced_after "$trace" '<- 7 0\r\n'
    "$close_request" "$window"
    wait_for 20 "end of $name after the close request" gone "$pid"
    wait "$pid" || fail "$name ended with status $?"
}
unset ORVANE_SIM_GPIB_RECORD
LD_LIBRARY_PATH="$libdir" operate "$work/control.trace" "$program"
operate "$work/sim.trace" "$sim_program"
if ! diff <(cut -d' ' -f2- "$work/control.trace") <(cut -d' ' -f2- "$work/sim.trace") >&2; then
    fail "the control program on the library and the simulator program traced different lines"
fi
echo "the same clicks on both programs: the same $(wc -l <"$work/control.trace") trace lines"
