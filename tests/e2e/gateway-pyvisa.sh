#!/usr/bin/env bash
# A user's script of the third-party Python VISA client (pyvisa with
# pyvisa-py, the system's /usr/bin/python3) through the simulator program's
# simulated LAN/GPIB gateway, with no display:
#   gateway-pyvisa.sh SIM-PROGRAM
# 1. On a free port, the client pointed at it: the status and the position,
#    a step polled until the axis stands at its end, a continuous move and
#    Stop; the controllers got exactly the lines the client wrote, and it
#    read exactly what they answered.
# 2. Where port 111 can be served (root, or CAP_NET_BIND_SERVICE, and no port
#    mapper of the system there), the client as it comes, on its default
#    port: the status and the position. Where it cannot, this run is left
#    out and said so: two runs of the tests at once may not both have it.
# Exits 77 (skipped) when /usr/bin/python3 lacks pyvisa or pyvisa-py.
set -euo pipefail
sim_program="$(realpath "$1")"
here="$(dirname "$(realpath "$0")")"
client="$here/gateway_pyvisa.py"
python=/usr/bin/python3

source "$here/lib.sh"
e2e_begin gateway-pyvisa

if [ ! -x "$python" ]; then
    echo "skipped: $python is missing"
    exit 77
fi
if ! why="$("$python" -c 'import pyvisa, pyvisa_py' 2>&1)"; then
    echo "skipped: $python cannot import pyvisa and pyvisa-py (Debian's python3-pyvisa and python3-pyvisa-py; bash scripts/setup.sh installs them): ${why##*$'\n'}"
    exit 77
fi

show_on_failure() {
    local f
    for f in "$work"/*.err; do
        [ -s "$f" ] && echo "--- $(basename "$f")" && cat "$f"
    done
    return 0
}

# run_client NAME [--port PORT] MODE: the client's script, what it wrote and
# read on $work/NAME.client, its words on $work/NAME.said and its errors on
# $work/NAME.err; the simulator program is ended afterwards, so that its trace
# is whole, and the two are held together.
run_client() {
    local name="$1"
    shift
    "$python" "$client" "$@" "$work/$name.client" >"$work/$name.said" 2>"$work/$name.client.err" ||
        fail "the client's script failed: $(cat "$work/$name.client.err")"
    end_server
    diff <(lines "$work/$name.served") "$work/$name.client" >&2 ||
        fail "the controllers got other lines, or answered others, than the client's ($name)"
}

# 1. On a free port.
serve "$sim_program" free vxi11:tcp:127.0.0.1:0
run_client free --port "${served##*:}" moves
said="$(paste -sd '|' "$work/free.said")"
say "on port ${served##*:}: ${said//|/; }; $(wc -l <"$work/free.client") lines, each as the controllers got or answered it"

# 2. On port 111, where it can be had.
launch --out "$work/default.out" --err "$work/default.err" \
    "$sim_program" --adapter-serve vxi11:tcp:127.0.0.1:111 --trace="$work/default.served"
server=$launched
serving_or_gone() { grep -q ' at ' "$work/default.out" || gone "$server"; }
wait_for "the simulator program serving on port 111, or its end" serving_or_gone
if grep -q ' at ' "$work/default.out"; then
    run_client default queries
    say "on port 111, the client as it comes: $(cat "$work/default.said")"
else
    wait "$server" 2>/dev/null || true
    say "port 111 cannot be served here ($(head -n 1 "$work/default.err")): the client on its default port is left out"
fi
