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
# Once: usage errors end with status 2, the reason and the usage on standard error.
set -euo pipefail
console="$(realpath "$1")"
sim_program="$(realpath "$2")"
gpib_dir="$(realpath "$3")"
visa_dir="$(realpath "$4")"
control_program="$(realpath "$5")"

source "$(dirname "$(realpath "$0")")/lib.sh"
e2e_begin gpib-console
mkdir "$work/empty"

# The move of a continuous jog, as the panel sends it, and the lines the
# controller's record shows for it and for Stop ($jog, $stop of lib.sh).
move='Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW'
[ "-> 7 $move\r\n" = "$jog" ] || fail "the move is not the jog of lib.sh"

show_on_failure() {
    local file
    for file in "$work"/*.record "$work"/*.served "$work"/*.err "$work"/*.stdout; do
        [ -s "$file" ] && { echo "--- $(basename "$file"):"; cat "$file"; }
    done
    return 0
}

# The routes. route_NAME brings the peer up and sets via (the console and
# its route, the options that follow left out), record (where the peer
# records what its controllers got) and outlives (the peer outlives the
# console). break_NAME makes the route fail and sets reason, how the line
# on standard error starts after "orvane-gpib: ".
ldconfig="$(command -v ldconfig || echo /sbin/ldconfig)"
via=() record="" outlives="" reason=""

route_board() {
    record="$work/board.record" outlives=""
    via=(env LD_LIBRARY_PATH="$gpib_dir" ORVANE_SIM_GPIB_LISTENERS=3,7 ORVANE_SIM_GPIB_RECORD="$record" "$console")
}
break_board() {
    # A GPIB library of the machine's own would be found instead.
    if "$ldconfig" -p | grep -q 'libgpib\.so\.0 '; then return 1; fi
    via=(env LD_LIBRARY_PATH="$work/empty" "$console")
    reason="cannot load the GPIB library libgpib.so.0"
}

route_visa() {
    record="$work/visa.record" outlives=""
    via=(env LD_LIBRARY_PATH="$visa_dir" ORVANE_SIM_VISA_LISTENERS=3,7 ORVANE_SIM_VISA_RECORD="$record"
        "$console" --visa GPIB0)
}
break_visa() {
    via=(env LD_LIBRARY_PATH="$visa_dir" "$console" --visa GPIB1)
    reason="GPIB1::INTFC: viOpen: "
}

# served NAME TARGET: the simulator program serves TARGET with listeners 3 and 7.
served_peer() {
    serve "$sim_program" "$1" "$2" --listeners 3,7
    record="$work/$1.served" outlives=1
}
route_prologix() {
    served_peer prologix prologix:tcp:127.0.0.1:0
    via=("$console" --adapter "prologix:$served")
}
break_prologix() {
    end_server
    reason="prologix:$served: "
}

route_ar488() {
    served_peer ar488 ar488:pty
    via=("$console" --adapter "ar488:$served")
}
break_ar488() {
    end_server
    reason="ar488:$served: "
}

route_vxi11() {
    served_peer vxi11 vxi11:tcp:127.0.0.1:0
    via=("$console" --adapter "vxi11:$served")
}
break_vxi11() {
    end_server
    reason="vxi11:${served#tcp:}/gpib0: no port mapper"
}

# Kept by the control program, which goes on to show its panel on the
# route: on Qt's offscreen platform here, ended once it said it kept it.
route_kept() {
    served_peer kept ar488:pty
    launch --err "$work/keep.err" env QT_QPA_PLATFORM=offscreen "$control_program" --keep-route --adapter "ar488:$served"
    local keeper=$launched
    kept() { grep -q "^orvane-control: kept --adapter ar488:$served in " "$work/keep.err"; }
    wait_for "word from the control program that it kept the route" kept
    kill -TERM "$keeper"
    ends_with 0 "$keeper" "of the control program that kept the route"
    via=("$console")
}
break_kept() {
    end_server
    reason="ar488:$served: "
}

# run NAME [OPTION...]: the console on the route with OPTIONs, its standard
# input from $work/NAME.stdin when there is one, else none; sets status, and
# its output in $work/NAME.stdout and .err.
status=0
run() {
    local name="$1" input=/dev/null
    shift
    [ -f "$work/$name.stdin" ] && input="$work/$name.stdin"
    status=0
    "${via[@]}" "$@" <"$input" >"$work/$name.stdout" 2>"$work/$name.err" || status=$?
}
# expect NAME STATUS OUTPUT: the run ended with STATUS and wrote what the
# extended pattern OUTPUT matches, its lines joined by "|".
expect() {
    local out
    out="$(tr -d '\r' <"$work/$1.stdout" | paste -sd '|')"
    [ "$status" -eq "$2" ] || fail "$1 ended with status $status, not $2"
    grep -qxE -- "$3" <<<"$out" || fail "$1 wrote \"$out\", not \"$3\""
}
quiet() { [ ! -s "$work/$1.err" ] || fail "$1 said on standard error: $(head -n 1 "$work/$1.err")"; }

# exercise NAME: checks 1 to 5 on the route.
exercise() {
    local name="$1" start=$SECONDS stops
    "route_$name"
    # The control program that kept a route may have sent Stops of its own.
    stops=$(count_lines "$record" "$stop")

    run "$name-find" --find
    expect "$name-find" 0 "3\\|7"
    quiet "$name-find"

    # Standard input kept open: a fifo the test writes into.
    local fifo="$work/$name.fifo" feed pid
    mkfifo "$fifo"
    launch --stdin "$fifo" --out "$work/$name-term.stdout" --err "$work/$name-term.err" "${via[@]}" --address 7
    pid=$launched
    exec {feed}>"$fifo"
    printf '%s\n' 'Axis1:Position?' "$move" >&"$feed"
    wait_for "the move in the record of $name" has_line "$record" "$jog"
    kill -TERM "$pid"
    ends_with 0 "$pid" "at SIGTERM on $name"
    exec {feed}>&-
    wait_for "Stop in the record of $name" has_line "$record" "$stop"
    (($(count_lines "$record" "$stop") == stops + 1)) || fail "not one Stop at SIGTERM on $name"
    (($(lines "$record" | grep -nxF -- "$stop" | tail -n 1 | cut -d: -f1) > $(line_number "$record" "$jog"))) ||
        fail "Stop came before the move on $name"
    status=0
    expect "$name-term" 0 "0"
    quiet "$name-term"

    printf '%s\n' "$move" 'MotionAll?' >"$work/$name-eof.stdin"
    run "$name-eof" --address 7
    expect "$name-eof" 0 "1"
    quiet "$name-eof"

    # A peer of the console's own is made anew: its axis stands at 0. One
    # that outlives it still has the axis of the move moving, and has served
    # anything that run sent before these: a Stop would be in the record now.
    run "$name-queries" --address 7 'MotionAll?' 'Axis1:Position?'
    if [ -n "$outlives" ]; then expect "$name-queries" 0 '1\|[1-9][0-9]*'; else expect "$name-queries" 0 '0\|0'; fi
    quiet "$name-queries"
    (($(count_lines "$record" "$stop") == stops + 1)) || fail "a Stop went out at the end of the input on $name"

    if "break_$name"; then
        run "$name-broken" --find
        expect "$name-broken" 1 ""
        grep -q "^orvane-gpib: $reason" "$work/$name-broken.err" ||
            fail "not \"orvane-gpib: $reason...\" on standard error of the failing $name"
        say "$name: listeners, replies, Stop at SIGTERM, none at the end of the input; failing: \"$(head -n 1 "$work/$name-broken.err")\" ($((SECONDS - start)) s)"
    else
        say "$name: listeners, replies, Stop at SIGTERM, none at the end of the input; the failing route is left out, a library of the machine's own would be found ($((SECONDS - start)) s)"
    fi
}

for route in board visa prologix ar488 vxi11 kept; do
    exercise "$route"
done

# Usage errors, which no route is brought up for.
while IFS='|' read -r why args; do
    read -ra words <<<"$args"
    status=0
    "$console" "${words[@]}" >"$work/usage.stdout" 2>"$work/usage.err" </dev/null || status=$?
    expect usage 2 ""
    [ "$(head -n 1 "$work/usage.err")" = "orvane-gpib: $why" ] ||
        fail "\"$args\": not \"orvane-gpib: $why\" but \"$(head -n 1 "$work/usage.err")\""
    sed -n 2p "$work/usage.err" | grep -q '^usage: orvane-gpib ' || fail "\"$args\": no usage after the reason"
done <<'EOF'
unknown option --bogus|--bogus
--find takes no address and no LINE: it only lists the listeners|--find --address 7
a LINE needs --address N, the device it goes to|MotionAll?
--address 31: the address is 1 to 30|--address 31 MotionAll?
EOF
say "usage errors: the reason, the usage, status 2"
