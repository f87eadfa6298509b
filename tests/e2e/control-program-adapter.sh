#!/usr/bin/env bash
# The control program with --adapter against the simulator program serving
# a simulated adapter, on a virtual X display, driven by the mouse:
#   control-program-adapter.sh PROGRAM SIM-PROGRAM CLOSE-REQUEST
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
e2e_begin control-program-adapter
start_display

# 1. The same lines as on the simulated bus.
operate "$close_request" "$work/sim.trace" "$sim_program"

serve "$sim_program" prologix prologix:tcp:127.0.0.1:0
operate "$close_request" "$work/prologix.trace" "$program" --adapter "prologix:$served"
if ! diff <(lines "$work/sim.trace") <(lines "$work/prologix.trace") >&2; then
    fail "the control program through the Prologix traced other lines than the simulated bus"
fi
end_server
diff <(lines "$work/prologix.trace") <(lines "$work/prologix.served") >&2 ||
    fail "the controllers behind the Prologix got other lines than the control program sent"
say "through a simulated Prologix on TCP: the same $(wc -l <"$work/sim.trace") lines as on the simulated bus"

serve "$sim_program" ar488 ar488:pty
operate "$close_request" "$work/ar488.trace" "$program" --adapter "ar488:$served"
if ! diff <(lines "$work/sim.trace") <(lines "$work/ar488.trace") >&2; then
    fail "the control program through the AR488 traced other lines than the simulated bus"
fi
end_server
say "through a simulated AR488 on a pseudo-terminal: the same lines"

# 2. A jog and a step.
serve "$sim_program" motion prologix:tcp:127.0.0.1:0
trace="$work/motion.trace"
launch --err "$work/motion.err" "$program" --adapter "prologix:$served" --trace="$trace"
pid=$launched
panel_up "$pid" "$trace"
jog_and_stop "$trace"
step_until_stood "$trace"
if failed "$trace"; then fail "a transfer through the adapter failed"; fi
say "through the adapter: a jog and its Stop, a step and its motion polls"

# 3. The connection dropped during a jog.
lost_during_jog "$close_request" "$server" "$trace" "$work/motion.err" "orvane-control: prologix:$served: "
say "the connection dropped: failed transfers, \"$reason_line\", and a close request ends it"
