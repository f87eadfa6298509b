# The bus console's checks on one route after another, shared by its
# end-to-end tests on Linux and under Wine; sourced after lib.sh. The test
# defines, for each route NAME:
#   route_NAME   brings the route's peer up and sets via (the console and its
#                route: the command before the options that follow), record
#                (where the peer records what its controllers got, in the
#                trace format) and outlives (not empty when the peer outlives
#                the console, a served adapter or gateway)
#   break_NAME   makes the route fail and sets reason, how the line on
#                standard error starts after "orvane-gpib: "; returns 1 where
#                the failure cannot be made
# and end_signal, the signal that asks the console to end (TERM unless set).
# The controllers answer at addresses 3 and 7. The routes through a peer the
# simulator program serves on a loopback port are the same on every
# platform and stand below; for them the test defines console (the console's
# command, an array) and served_peer NAME TARGET (serves TARGET, sets served
# to its tcp:HOST:PORT, record and outlives).
end_signal=TERM
via=() record="" outlives="" reason=""

# The move of a continuous jog, as the panel sends it, and the lines the
# controller's record shows for it and for Stop ($jog, $stop of lib.sh).
move='Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW'
[ "-> 7 $move\r\n" = "$jog" ] || fail "the move is not the jog of lib.sh"

route_prologix() {
    served_peer prologix prologix:tcp:127.0.0.1:0
    via=("${console[@]}" --adapter "prologix:$served")
}
break_prologix() {
    end_server
    reason="prologix:$served: "
}

route_vxi11() {
    served_peer vxi11 vxi11:tcp:127.0.0.1:0
    via=("${console[@]}" --adapter "vxi11:$served")
}
break_vxi11() {
    end_server
    reason="vxi11:${served#tcp:}/gpib0: no port mapper"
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

last_line_number() { lines "$record" | grep -nxF -- "$1" | tail -n 1 | cut -d: -f1; }

# move_fed RUN: the console on the route, its standard input a fifo kept
# open (the descriptor feed), is given a query and the move; waits until the
# record holds one move more than before. Sets pid; the console's output is
# in $work/RUN.stdout and .err.
pid="" feed=""
move_fed() {
    local fifo="$work/$1.fifo" jogs
    jogs=$(count_lines "$record" "$jog")
    mkfifo "$fifo"
    launch --stdin "$fifo" --out "$work/$1.stdout" --err "$work/$1.err" "${via[@]}" --address 7
    pid=$launched
    exec {feed}>"$fifo"
    printf '%s\n' 'Axis1:Position?' "$move" >&"$feed"
    wait_for "the move of $1 in the record" more_lines "$record" "$jog" "$jogs"
}

# ended_after_move RUN SIGNAL: SIGNAL to the console after the move: the
# query's reply is written, one Stop follows the move in the record, and
# the console ends with status 0.
ended_after_move() {
    local stops
    stops=$(count_lines "$record" "$stop")
    move_fed "$1"
    kill -s "$2" "$pid"
    ends_with 0 "$pid" "at SIG$2 in $1"
    exec {feed}>&-
    wait_for "Stop of $1 in the record" more_lines "$record" "$stop" "$stops"
    (($(count_lines "$record" "$stop") == stops + 1)) || fail "not one Stop at SIG$2 in $1"
    (($(last_line_number "$stop") > $(last_line_number "$jog"))) || fail "Stop came before the move in $1"
    status=0
    expect "$1" 0 "0"
    quiet "$1"
}

# exercise NAME: on the route NAME, --find writes the listeners; a query and
# the move from standard input, then end_signal: the reply, Stop, status 0;
# the move and a query from standard input, then its end: the reply that the
# axis moves, status 0; two queries as LINEs: their replies, and no Stop went
# out at the end of the input while a peer that outlives the console still
# has the axis moving; last the route failing: status 1 and the reason.
exercise() {
    local name="$1" start=$SECONDS stops
    "route_$name"
    # The control program that kept a route may have sent Stops of its own.
    stops=$(count_lines "$record" "$stop")

    run "$name-find" --find
    expect "$name-find" 0 "3\\|7"
    quiet "$name-find"

    ended_after_move "$name-term" "$end_signal"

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
        say "$name: listeners, replies, Stop at SIG$end_signal, none at the end of the input; failing: \"$(head -n 1 "$work/$name-broken.err")\" ($((SECONDS - start)) s)"
    else
        say "$name: listeners, replies, Stop at SIG$end_signal, none at the end of the input; the failing route is left out ($((SECONDS - start)) s)"
    fi
}

# usage_errors COMMAND...: the console as COMMAND runs it, given what is no
# command of its own, ends with status 2, the reason and then the usage on
# standard error, and nothing on standard output.
usage_errors() {
    local why args words first
    while IFS='|' read -r why args; do
        read -ra words <<<"$args"
        status=0
        "$@" "${words[@]}" >"$work/usage.stdout" 2>"$work/usage.err" </dev/null || status=$?
        expect usage 2 ""
        first="$(head -n 1 "$work/usage.err" | tr -d '\r')"
        [ "$first" = "orvane-gpib: $why" ] || fail "\"$args\": not \"orvane-gpib: $why\" but \"$first\""
        sed -n 2p "$work/usage.err" | grep -q '^usage: orvane-gpib ' || fail "\"$args\": no usage after the reason"
    done <<'EOF'
unknown option --bogus|--bogus
--find takes no address and no LINE: it only lists the listeners|--find --address 7
a LINE needs --address N, the device it goes to|MotionAll?
--address 31: the address is 1 to 30|--address 31 MotionAll?
EOF
}
