#!/usr/bin/env bash
# Both programs on a virtual X display, ended or crossed from outside while
# an axis moves:
#   ending.sh SIM-PROGRAM PROGRAM LIBRARY-FOLDER CLOSE-REQUEST
# 1. SIGTERM, SIGINT and SIGHUP to the simulator program during a held jog:
#    "Stop" follows the continuous move on the trace, and the program ends
#    with status 0. The same for SIGTERM to the control program on the
#    simulated GPIB library, and for SIGTERM while the simulator program
#    waits for the end of a step.
# 2. The simulator program tracing to a standard error whose reader had gone
#    before it started: it shows the panel, serves a jog, and a close request
#    ends it with status 0.
# 3. A trace file that reaches the file size limit during a jog: the program
#    says so on standard error, once, and goes on; SIGTERM ends it with
#    status 0.
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
sim_program="$(realpath "$1")"
program="$(realpath "$2")"
libdir="$(realpath "$3")"
close_request="$(realpath "$4")"

source "$(dirname "$(realpath "$0")")/lib.sh"
e2e_begin ending
start_display

# press_jog PID TRACE: once the panel of PID is up, holds its "Move（＋）＞" button down.
press_jog() {
    panel_up "$1" "$2"
    press move
}

# 1. A termination request during a held jog.
# end_during_jog SIGNAL NAME PROGRAM [OPTION...]
end_during_jog() {
    local signal="$1" trace="$work/$2.trace"
    shift 2
    launch "$@" --trace="$trace"
    local pid=$launched
    press_jog "$pid" "$trace"
    wait_for "continuous move on the trace" has_line "$trace" "$jog"
    kill -s "$signal" "$pid"
    ends_with 0 "$pid" "at SIG$signal"
    release
    local stop_at
    stop_at="$(line_number "$trace" "$stop")"
    [ -n "$stop_at" ] || fail "no Stop on the trace after SIG$signal"
    ((stop_at > $(line_number "$trace" "$jog"))) || fail "Stop came before the move"
    if failed "$trace"; then fail "a transfer failed"; fi
    say "SIG$signal during a jog of $(basename "$1"): Stop, then status 0"
}
for signal in TERM INT HUP; do
    end_during_jog "$signal" "sim-$signal" "$sim_program"
done
LD_LIBRARY_PATH="$libdir" ORVANE_SIM_GPIB_LISTENERS=7 end_during_jog TERM control "$program"

trace="$work/step.trace"
launch "$sim_program" --trace="$trace"
pid=$launched
panel_up "$pid" "$trace"
click step
click move
wait_for "the wait's polls on the trace" has_line "$trace" '-> 7 MotionAll?\r\n'
kill -TERM "$pid"
ends_with 0 "$pid" "at SIGTERM during the wait"
stop_at="$(line_number "$trace" "$stop")"
[ -n "$stop_at" ] || fail "no Stop on the trace after SIGTERM during the wait"
((stop_at > $(line_number "$trace" '-> 7 MotionAll?\r\n'))) || fail "Stop came before the wait"
say "SIGTERM during the wait of a step: Stop, then status 0"

# 2. Standard error a pipe without a reader.
exec {to_nobody}> >(exec true)
reader=$!
wait "$reader" || true
launch --err "&$to_nobody" "$sim_program" --trace
pid=$launched
exec {to_nobody}>&-
# The start-up exchanges have been traced, into the pipe, before the window shows.
up_or_gone() { find_window "$pid" "^$title\$" || gone "$pid"; }
wait_for "main window with standard error going nowhere" up_or_gone
gone "$pid" && fail "with standard error going nowhere the program died: $(wait "$pid" || echo "status $?")"
client_origin
click move
"$close_request" "$window"
ends_with 0 "$pid" "after the close request with standard error going nowhere"
say "standard error going nowhere: the panel, a jog, and a close request ending it with status 0"

# 3. The trace file at the size limit (1 KiB) during a jog.
trace="$work/limited.trace"
launch --err "$work/limited.err" bash -c 'ulimit -f 1 && exec "$@"' limited "$sim_program" --trace="$trace"
pid=$launched
press_jog "$pid" "$trace"
said="orvane-control-sim: $trace: the trace cannot be written (File too large); it stops here"
said_once() { [ "$(grep -cxF -- "$said" "$work/limited.err")" -eq 1 ]; }
wait_for "the trace's failure on standard error" said_once
release
kill -TERM "$pid"
ends_with 0 "$pid" "at SIGTERM after the trace failed"
said_once || fail "the trace's failure was not said once: $(cat "$work/limited.err")"
say "a trace file at the size limit: said once on standard error; SIGTERM ends the program with status 0"
