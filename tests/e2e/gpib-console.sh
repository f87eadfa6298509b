#!/usr/bin/env bash
# The bus console as a technician runs it, on every route, each against its
# simulated peer; no display is needed:
#   gpib-console.sh CONSOLE SIM-PROGRAM GPIB-FOLDER VISA-FOLDER CONTROL-PROGRAM
# The routes: the GPIB board on the simulated GPIB library in GPIB-FOLDER;
# --visa GPIB0 on the stand-in VISA library in VISA-FOLDER; --adapter through
# a simulated Prologix on TCP, a simulated AR488 on a pseudo-terminal and a
# simulated VXI-11 gateway, each served by SIM-PROGRAM; and no route option,
# the route CONTROL-PROGRAM --keep-route kept. On each:
# 1. --find writes the listeners, 3 and 7, one a line.
# 2. A query and a move from standard input, kept open, then SIGTERM once the
#    move reached the controller: the query's reply is written, Stop follows
#    the move, and the console ends with status 0.
# 3. A move and a query from standard input, then its end: the reply says
#    the axis moves, the console ends with status 0.
# 4. --address 7 with two queries as LINEs writes their two replies: no Stop
#    went out at the end of the input, and a peer that outlives the console
#    still has the axis moving.
# 5. The route failing (the library missing, no such interface, the peer
#    gone): status 1, the reason on standard error, nothing on standard output.
# Once: SIGINT and SIGHUP after a move send Stop as SIGTERM does; the peer
# gone while an axis moves makes the Stop at SIGTERM fail, which is told,
# status 1; usage errors end with status 2, the reason and the usage on
# standard error.
set -euo pipefail
# An array, as console-routes.sh takes it.
console=("$(realpath "$1")")
sim_program="$(realpath "$2")"
gpib_dir="$(realpath "$3")"
visa_dir="$(realpath "$4")"
control_program="$(realpath "$5")"

source "$(dirname "$(realpath "$0")")/lib.sh"
source "$(dirname "$(realpath "$0")")/console-routes.sh"
e2e_begin gpib-console
mkdir "$work/empty"

show_on_failure() {
    local file
    for file in "$work"/*.record "$work"/*.served "$work"/*.err "$work"/*.stdout; do
        [ -s "$file" ] && { echo "--- $(basename "$file"):"; cat "$file"; }
    done
    return 0
}

# The routes, each with its route_NAME and break_NAME (console-routes.sh).
ldconfig="$(command -v ldconfig || echo /sbin/ldconfig)"

route_board() {
    record="$work/board.record" outlives=""
    via=(env LD_LIBRARY_PATH="$gpib_dir" ORVANE_SIM_GPIB_LISTENERS=3,7 ORVANE_SIM_GPIB_RECORD="$record" "${console[@]}")
}
break_board() {
    # A GPIB library of the machine's own would be found instead.
    if "$ldconfig" -p | grep -q 'libgpib\.so\.0 '; then return 1; fi
    via=(env LD_LIBRARY_PATH="$work/empty" "${console[@]}")
    reason="cannot load the GPIB library libgpib.so.0"
}

route_visa() {
    record="$work/visa.record" outlives=""
    via=(env LD_LIBRARY_PATH="$visa_dir" ORVANE_SIM_VISA_LISTENERS=3,7 ORVANE_SIM_VISA_RECORD="$record"
        "${console[@]}" --visa GPIB0)
}
break_visa() {
    via=(env LD_LIBRARY_PATH="$visa_dir" "${console[@]}" --visa GPIB1)
    reason="GPIB1::INTFC: viOpen: "
}

# served NAME TARGET: the simulator program serves TARGET with listeners 3 and 7.
served_peer() {
    serve "$sim_program" "$1" "$2" --listeners 3,7
    record="$work/$1.served" outlives=1
}
route_ar488() {
    served_peer ar488 ar488:pty
    via=("${console[@]}" --adapter "ar488:$served")
}
break_ar488() {
    end_server
    reason="ar488:$served: "
}

# Kept by the control program, which goes on to show its panel on the
# route: on Qt's offscreen platform here, ended once its start-up has been
# on the route. It takes a termination request from before it touches the
# bus; one that came while it was still starting (a slow, sanitized build)
# would find the system's default there.
route_kept() {
    served_peer kept ar488:pty
    launch --err "$work/keep.err" env QT_QPA_PLATFORM=offscreen "$control_program" --keep-route \
        --adapter "ar488:$served" --trace="$work/keep.trace"
    local keeper=$launched
    kept() { grep -q "^orvane-control: kept --adapter ar488:$served in " "$work/keep.err"; }
    wait_for "word from the control program that it kept the route" kept
    wait_for "the control program's start-up on the kept route" grep -q ' -> [0-9]* Axis1:SB3?' "$work/keep.trace"
    kill -TERM "$keeper"
    ends_with 0 "$keeper" "of the control program that kept the route"
    via=("${console[@]}")
}
break_kept() {
    end_server
    reason="ar488:$served: "
}

for route in board visa prologix ar488 vxi11 kept; do
    exercise "$route"
done

# The other termination requests, on the board, which a start without a
# route option takes again once the kept route is forgotten.
"$control_program" --forget-route 2>"$work/forget.err" || fail "the kept route was not forgotten: $(cat "$work/forget.err")"
route_board
for signal in INT HUP; do
    ended_after_move "board-$signal" "$signal"
done
say "SIGINT, SIGHUP: Stop, then status 0"

# The peer gone while an axis moves: the Stop at SIGTERM does not go out,
# and the operator is told that the axis may still be moving.
served_peer lost vxi11:tcp:127.0.0.1:0
via=("${console[@]}" --adapter "vxi11:$served")
move_fed vxi11-lost
kill -KILL "$server"
wait "$server" 2>/dev/null || true
kill -TERM "$pid"
ends_with 1 "$pid" "at SIGTERM with the gateway gone"
exec {feed}>&-
lost="orvane-gpib: 7: \"Stop\" did not go out: an axis there may still be moving"
grep -qxF -- "$lost" "$work/vxi11-lost.err" || fail "not \"$lost\" on standard error with the gateway gone"
say "the gateway gone during a move: \"$lost\", status 1"

# Usage errors, which no route is brought up for.
usage_errors "${console[@]}"
say "usage errors: the reason, the usage, status 2"
