#!/usr/bin/env bash
# Smoke test of the Windows program under Wine on a virtual X display:
# smoke-windows.sh DIR starts DIR/orvane-control-sim.exe --trace with Qt's
# windows platform, waits for its window "Velmora Controller sample program"
# and the three exchanges of its start-up on the trace, then sends the window
# a close request (WM_CLOSE) and expects the program to end on its own with
# status 0.
# The Qt DLLs are found beside the program (the zip) or through WINEPATH (the
# build folder). WINEPREFIX names the Wine prefix to use; without it a fresh
# one is made for this run and removed afterwards.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: smoke-windows.sh DIR" >&2; exit 2; }
dir="$(cd "$1" && pwd)"
program=orvane-control-sim.exe
caption="Velmora Controller sample program"
# Generous for Wine's first start in a fresh prefix; a pass takes a few seconds.
timeout_s="${ORVANE_SMOKE_TIMEOUT:-60}"

[ -f "$dir/$program" ] || { echo "smoke-windows: no $program in $dir" >&2; exit 1; }

# Once more on a display of its own, which xvfb-run finds free and removes after.
if [ -z "${ORVANE_SMOKE_ON_XVFB:-}" ]; then
    here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    bash "$here/../scripts/setup.sh" wine64 xvfb xauth xdotool >&2
    exec env ORVANE_SMOKE_ON_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "${BASH_SOURCE[0]}" "$dir"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/wine.sh"

fail() {
    echo "smoke-windows: $*" >&2
    echo "--- trace and messages of $program:" >&2
    cat "$work/stderr" >&2 || true
    exit 1
}

# On Qt's windows platform, the default on Windows (Wine hands no QT_ variable on).
(cd "$dir" && exec "$wine" "./$program" --trace >"$work/stdout" 2>"$work/stderr") &
pid=$!

# The start-up refreshes axis X of the first listener (7), which stands still:
# axis status, operation status and position, each a query and its reply.
startup_exchanges() {
    sed -E 's/^[0-9.]+ //' "$work/stderr" | head -n 6 | awk '
        NR == 1 && /^-> 7 Axis1:SB3\?/ { ok++ }
        NR == 3 && /^-> 7 Axis1:SB1\?/ { ok++ }
        NR == 5 && /^-> 7 Axis1:Position\?/ { ok++ }
        NR % 2 == 0 && /^<- 7 / && !/ ERR$/ { ok++ }
        END { exit ok == 6 ? 0 : 1 }'
}
window_shown() { xdotool search --onlyvisible --name "^$caption\$" >/dev/null 2>&1; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

wait_for window_shown || fail "no window \"$caption\" within ${timeout_s} s"
echo "smoke-windows: the window \"$caption\" is shown" >&2
wait_for startup_exchanges || fail "the start-up exchanges are not on the trace"
echo "smoke-windows: the three start-up exchanges are on the trace" >&2

# Wine's taskkill without /f posts WM_CLOSE to the program's top-level
# windows, as the close box would; the program must then end by itself.
"$wine" taskkill /im "$program" >/dev/null 2>&1 || fail "the close request could not be sent"
wait_for ended || fail "still running ${timeout_s} s after the close request"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "ended with status $status after the close request"
echo "smoke-windows: closed, status 0" >&2
