#!/usr/bin/env bash
# The control program with --adapter vxi11: against the simulator program
# serving a simulated LAN/GPIB gateway, on a virtual X display, driven by the
# mouse:
#   control-program-vxi11.sh PROGRAM SIM-PROGRAM CLOSE-REQUEST
# 1. The same clicks (axis Y, Stop, a close request) put the same lines on
#    the control program's trace as on the simulator program's own panel, and
#    the controllers behind the gateway got those lines.
# 2. An interface the gateway does not have, and a port where no gateway
#    answers: the board's message box, the reason on standard error, status 1.
# 3. A jog (press, then release) and a step through the gateway.
# 4. The gateway gone during a jog: the refreshes fail at once, the reason is
#    on standard error, the release's failed Stop is told in a box, and a
#    close request ends the program with status 0.
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
program="$(realpath "$1")"
sim_program="$(realpath "$2")"
close_request="$(realpath "$3")"

source "$(dirname "$(realpath "$0")")/lib.sh"
e2e_begin control-program-vxi11
start_display

# serve_gateway NAME: serves a simulated gateway on a free loopback port;
# sets gateway to where it says it serves, tcp:HOST:PORT of its port mapper,
# which the control program takes after "vxi11:".
gateway=""
serve_gateway() {
    serve "$sim_program" "$1" vxi11:tcp:127.0.0.1:0
    gateway="$served"
}

# 1. The same lines as on the simulated bus.
operate "$close_request" "$work/sim.trace" "$sim_program"
serve_gateway lines
operate "$close_request" "$work/vxi11.trace" "$program" --adapter "vxi11:$gateway"
if ! diff <(lines "$work/sim.trace") <(lines "$work/vxi11.trace") >&2; then
    fail "the control program through the gateway traced other lines than the simulated bus"
fi
diff <(lines "$work/vxi11.trace") <(lines "$work/lines.served") >&2 ||
    fail "the controllers behind the gateway got other lines than the control program sent"
say "through a simulated gateway: the same $(wc -l <"$work/sim.trace") lines as on the simulated bus"

# 2. No such interface, and no gateway at all.
refused "on interface gpib9" "$work/gpib9.err" "$program" --adapter "vxi11:$gateway/gpib9"
grep -q "^orvane-control: vxi11:" "$work/gpib9.err" || fail "no reason on standard error for gpib9"
end_server
refused "with no gateway" "$work/none.err" "$program" --adapter "vxi11:$gateway"
grep -q "^orvane-control: vxi11:" "$work/none.err" || fail "no reason on standard error without a gateway"
say "no such interface: \"$(grep -m 1 "^orvane-control: " "$work/gpib9.err")\"; no gateway: \"$(grep -m 1 "^orvane-control: " "$work/none.err")\""

# 3. A jog and a step.
serve_gateway motion
trace="$work/motion.trace"
launch --err "$work/motion.err" "$program" --adapter "vxi11:$gateway" --trace="$trace"
pid=$launched
panel_up "$pid" "$trace"
jog_and_stop "$trace"
step_until_stood "$trace"
if failed "$trace"; then fail "a transfer through the gateway failed"; fi
say "through the gateway: a jog and its Stop, a step and its motion polls"

# 4. The gateway gone during a jog.
lost_during_jog "$close_request" "$server" "$trace" "$work/motion.err" "orvane-control: vxi11:${gateway#tcp:}/gpib0: "
say "the gateway gone: failed transfers, \"$reason_line\", and a close request ends it"
