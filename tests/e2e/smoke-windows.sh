#!/usr/bin/env bash
# Smoke test of the Windows program under Wine on a virtual X display:
# smoke-windows.sh DIR starts DIR/orvane-control-sim.exe --trace with Qt's
# windows platform, waits for its window "Velmora Controller sample program"
# and the three exchanges of its start-up on the trace, then sends the window
# a close request (WM_CLOSE) and expects the program to end on its own with
# status 0; then DIR/orvane-gpib.exe --version answers. The font the panel
# falls back to must lie beside the program: without it a Windows without
# Japanese fonts draws the panel in whatever its system font resolves to.
# The Qt DLLs are found beside the program (the zip) or through WINEPATH (the
# build folder). WINEPREFIX names the Wine prefix to use; without it a fresh
# one is made for this run and removed afterwards.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: smoke-windows.sh DIR" >&2; exit 2; }
dir="$(cd "$1" && pwd)"
program=orvane-control-sim.exe
[ -f "$dir/$program" ] || { echo "smoke-windows: no $program in $dir" >&2; exit 1; }
[ -f "$dir/ipagp.ttf" ] || { echo "smoke-windows: no ipagp.ttf beside $program in $dir" >&2; exit 1; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/tests/e2e/lib.sh"
source "$here/scripts/lib/wine.sh"
e2e_begin smoke-windows
# A step of the Windows lane: a missing tool fails it.
missing_status=1
# Generous for Wine's first start in a fresh prefix; a pass takes a few seconds.
wait_limit="${ORVANE_SMOKE_TIMEOUT:-60}"
wine_tools
start_display
wine_prefix "${WINEPREFIX:-$work/wineprefix}"
# The run's wineserver is ended with it, so no program outlives the run.
cleanup_more() { "$wineserver" -k 2>/dev/null; }
show_on_failure() {
    echo "--- trace and messages of $program:"
    cat "$work/stderr" || true
}

# On Qt's windows platform, the default on Windows (Wine hands no QT_ variable on).
# The trace goes to the console, standard error.
launch --in "$dir" --out "$work/stdout" --err "$work/stderr" "$wine" "./$program" --trace
pid=$launched
panel_up "" "$work/stderr"
say "the window \"$title\" is shown and the three start-up exchanges are on the trace"

# Wine's taskkill without /f posts WM_CLOSE to the program's top-level
# windows, as the close box would; the program must then end by itself.
wine_close "$program"
ends_with 0 "$pid" "after the close request"
say "closed, status 0"

# The bus console beside it starts from the same folder: the DLLs it loads are there too.
console=orvane-gpib.exe
[ -f "$dir/$console" ] || fail "no $console in $dir"
said="$(cd "$dir" && "$wine" "./$console" --version 2>"$work/console.err")" ||
    fail "$console --version failed: $(cat "$work/console.err")"
[[ "$said" == "orvane-gpib "* ]] || fail "$console --version said \"$said\""
say "$console starts from the folder: \"$(tr -d '\r' <<<"$said")\""
