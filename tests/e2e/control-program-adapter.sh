#!/usr/bin/env bash
# The control program with --adapter against the simulator program serving
# a simulated adapter, on a virtual X display, driven by the mouse:
#   control-program-test.sh PROGRAM SIM-PROGRAM CLOSE-REQUEST
# 1. Through a simulated Prologix on TCP, and through a simulated AR488 on a
#    pseudo-terminal: the same clicks (axis Y, Stop, a close request) put the
#    same lines on the control program's trace as on the simulator program's
#    own panel, and the controllers behind the adapter got those lines.
# 2. A jog (press, then release) and a step on the adapter: the continuous
#    move, its Stop, the step and the motion polls until the axis stands.
# 3. The adapter's connection dropped during a jog: the refreshes fail at
#    once, the reason is on standard error, the release and a close request
#    are still served, and the program ends with status 0.
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
program="$(realpath "$1")"
sim_program="$(realpath "$2")"
close_request="$(realpath "$3")"

source "$(dirname "$(realpath "$0")")/lib.sh"

# serve NAME TARGET: starts the simulator program serving a simulated
# adapter at TARGET, with its controllers' lines on $work/NAME.served; sets
# server to its process and served to where it serves.
server="" served=""
serve() {
    local name="$1" target="$2"
    "$sim_program" --adapter-serve "$target" --trace="$work/$name.served" >"$work/$name.out" 2>"$work/$name.err" &
    server=$!
    started+=("$server")
    wait_for 20 "address of the simulated adapter" grep -q ' at ' "$work/$name.out"
    served="$(sed -n 's/.* at \([^ ]*\)$/\1/p' "$work/$name.out" | head -n 1)"
    [ -n "$served" ] || fail "the simulator program did not say where it serves: $(cat "$work/$name.out")"
}
lines_of() { cut -d' ' -f2- "$1"; }

# 1. The same lines as on the simulated bus.
operate "$close_request" "$work/sim.trace" "$sim_program"

serve prologix prologix:tcp:127.0.0.1:0
operate "$close_request" "$work/prologix.trace" "$program" --adapter "prologix:$served"
if ! diff <(lines_of "$work/sim.trace") <(lines_of "$work/prologix.trace") >&2; then
    fail "the control program through the Prologix traced other lines than the simulated bus"
fi
kill "$server"
wait "$server" 2>/dev/null || true
diff <(lines_of "$work/prologix.trace") <(lines_of "$work/prologix.served") >&2 ||
    fail "the controllers behind the Prologix got other lines than the control program sent"
echo "through a simulated Prologix on TCP: the same $(wc -l <"$work/sim.trace") lines as on the simulated bus"

serve ar488 ar488:pty
operate "$close_request" "$work/ar488.trace" "$program" --adapter "ar488:$served"
if ! diff <(lines_of "$work/sim.trace") <(lines_of "$work/ar488.trace") >&2; then
    fail "the control program through the AR488 traced other lines than the simulated bus"
fi
kill "$server"
wait "$server" 2>/dev/null || true
echo "through a simulated AR488 on a pseudo-terminal: the same lines"

# 2. A jog and a step.
serve motion prologix:tcp:127.0.0.1:0
trace="$work/motion.trace"
"$program" --adapter "prologix:$served" --trace="$trace" 2>"$work/motion.err" &
pid=$!
started+=("$pid")
wait_for 20 "main window" find_window "$pid" "Velmora Controller sample program"
wait_for 20 "start-up on the trace" traced "$trace" '<- 7 0\r\n'
count() { lines_of "$trace" | grep -cxF -- "$1" || true; }
jog='-> 7 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW\r\n'
refreshes=$(count '-> 7 Axis1:Position?\r\n')
xdotool mousemove --window "$window" $(centre 5400 3360 1215 855) mousedown 1
wait_for 20 "continuous move on the trace" traced "$trace" "$jog"
more_refreshes() { (($(count '-> 7 Axis1:Position?\r\n') > refreshes)); }
wait_for 20 "refresh while the button is held" more_refreshes
xdotool mouseup 1
wait_for 20 "Stop on the trace" traced "$trace" '-> 7 Stop\r\n'
# Step movement (in the method frame at 120,2880), then the same button.
xdotool mousemove --window "$window" $(centre $((120 + 120)) $((2880 + 600)) 1215 495) click 1
xdotool mousemove --window "$window" $(centre 5400 3360 1215 855) click 1
stepped() { lines_of "$trace" | grep -q -- '^-> 7 Axis1:.*:Pulse [0-9]*:Go CW\\r\\n$'; }
wait_for 20 "step on the trace" stepped
# The wait polls until the controller says no axis moves.
stood() { lines_of "$trace" | sed -n '/:Go CW/,$p' | grep -A1 -xF -- '-> 7 MotionAll?\r\n' | grep -qxF -- '<- 7 0\r\n'; }
wait_for 20 "motion polls until the axis stands" stood
if grep -q ' ERR$' "$trace"; then fail "a transfer through the adapter failed"; fi
echo "through the adapter: a jog and its Stop, a step and its motion polls"

# 3. The connection dropped during a jog.
xdotool mousemove --window "$window" $(centre $((120 + 120)) $((2880 + 240)) 2655 255) click 1
jogs=$(count "$jog")
xdotool mousemove --window "$window" $(centre 5400 3360 1215 855) mousedown 1
another_jog() { (($(count "$jog") > jogs)); }
wait_for 20 "the second continuous move on the trace" another_jog
kill -KILL "$server"
wait "$server" 2>/dev/null || true
failed() { grep -q ' ERR$' "$trace"; }
wait_for 20 "a failed refresh after the drop" failed
reason() { grep -m 1 "^orvane-control: prologix:$served: " "$work/motion.err"; }
has_reason() { reason >/dev/null; }
wait_for 20 "the reason on standard error" has_reason
xdotool mouseup 1
stop_failed() { lines_of "$trace" | grep -qxF -- '-> 7 Stop\r\n ERR'; }
wait_for 20 "the failed Stop of the release" stop_failed
# The operator is told that the axis may still be moving; the box bears the program's name.
main_window="$window"
box_shown() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$w" != "$main_window" ] && [ "$(xdotool getwindowname "$w")" = orvane-control ] && window="$w" && return 0
    done
    return 1
}
wait_for 20 "the box of the failed Stop" box_shown
xdotool windowfocus --sync "$window" key Return
"$close_request" "$main_window"
wait_for 20 "end after the close request" gone "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "after the drop the program ended with status $status, not 0"
echo "the connection dropped: failed transfers, \"$(reason)\", and a close request ends it"
