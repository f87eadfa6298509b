#!/usr/bin/env bash
# The Windows bus console end to end under Wine, on the routes a bench PC has:
#   gpib-console-windows.sh DIR GPIB-DLL VISA-DLL [LINUX-SIM-PROGRAM]
# DIR holds orvane-gpib.exe and orvane-control-sim.exe. The routes: the GPIB
# board on GPIB-DLL (the simulated GPIB library, built as ni4882.dll) in the
# prefix's system folder, where the loader looks; --visa GPIB0 on VISA-DLL
# (the stand-in VISA library, visa64.dll) there too; --adapter through a
# simulated Prologix on TCP and a simulated VXI-11 gateway, each served by
# orvane-control-sim.exe; and, when LINUX-SIM-PROGRAM (the Linux build of
# orvane-control-sim) is given, --adapter ar488:COM9 through Windows' serial
# port calls to a simulated AR488 it serves on a pseudo-terminal, which the
# prefix maps to COM9. On each the checks of console-routes.sh: the
# listeners, replies from standard input and from LINEs, Stop when asked to
# end, none at the end of the input, the route's failure; and usage errors.
#
# Asked to end: Wine turns SIGINT to the program's process into the console's
# CTRL_C_EVENT, which reaches the handler SetConsoleCtrlHandler registered
# even where the program has no console (its standard streams files and a
# fifo, as here); that is the Ctrl+C of a console on Windows. SIGTERM and
# SIGHUP it leaves to the system, which ends the process on the spot as
# TerminateProcess would: no Windows program sees them, and none can send a
# Stop then.
#
# Needs no display. The Qt DLLs come from beside the programs or through
# WINEPATH; WINEPREFIX names the prefix, else a fresh one is made for this run.
set -euo pipefail
[ $# -eq 3 ] || [ $# -eq 4 ] || {
    echo "usage: gpib-console-windows.sh DIR GPIB-DLL VISA-DLL [LINUX-SIM-PROGRAM]" >&2
    exit 2
}
dir="$(cd "$1" && pwd)"
gpib_dll="$(realpath "$2")"
visa_dll="$(realpath "$3")"
linux_sim="${4:+$(realpath "$4")}"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/tests/e2e/lib.sh"
source "$here/tests/e2e/console-routes.sh"
source "$here/scripts/lib/wine.sh"
e2e_begin gpib-console-windows
# A step of the Windows lane: a missing tool fails it.
missing_status=1
# Generous for Wine's first start in a fresh prefix.
wait_limit="${ORVANE_SMOKE_TIMEOUT:-60}"
end_signal=INT
wine_tools
wine_prefix "${WINEPREFIX:-$work/wineprefix}"
cd "$dir"

# The libraries and the serial port of the run never stay in the prefix
# after it; the run's wineserver is ended with it, so no program outlives it.
system32="$WINEPREFIX/drive_c/windows/system32"
com_port="$WINEPREFIX/dosdevices/com9"
made_com_port=""
cleanup_more() {
    rm -f "$system32/ni4882.dll" "$system32/visa64.dll"
    if [ -n "$made_com_port" ]; then rm -f "$com_port"; fi
    "$wineserver" -k 2>/dev/null || true
}
rm -f "$system32/ni4882.dll" "$system32/visa64.dll"

show_on_failure() {
    local file
    for file in "$work"/*.record "$work"/*.served "$work"/*.err "$work"/*.stdout "$work"/*.out; do
        [ -s "$file" ] && { echo "--- $(basename "$file"):"; tr -d '\r' <"$file"; }
    done
    return 0
}

console=(env ORVANE_SIM_GPIB_LISTENERS=3,7 ORVANE_SIM_VISA_LISTENERS=3,7 "$wine" ./orvane-gpib.exe)

route_board() {
    cp "$gpib_dll" "$system32/ni4882.dll"
    record="$work/board.record" outlives=""
    via=(env ORVANE_SIM_GPIB_RECORD="$(wine_path "$record")" "${console[@]}")
}
break_board() {
    rm -f "$system32/ni4882.dll"
    via=("${console[@]}")
    reason="cannot load the GPIB library ni4882.dll"
}

route_visa() {
    cp "$visa_dll" "$system32/visa64.dll"
    record="$work/visa.record" outlives=""
    via=(env ORVANE_SIM_VISA_RECORD="$(wine_path "$record")" "${console[@]}" --visa GPIB0)
}
break_visa() {
    via=("${console[@]}" --visa GPIB1)
    reason="GPIB1::INTFC: viOpen: "
}

# served_peer NAME TARGET: orvane-control-sim.exe serves TARGET, a loopback
# port, with listeners 3 and 7; sets served to its tcp:HOST:PORT.
served_peer() {
    local name="$1" target="$2"
    record="$work/$name.served" outlives=1
    launch --out "$work/$name.out" --err "$work/$name.out" "$wine" ./orvane-control-sim.exe \
        --adapter-serve "$target" --listeners 3,7 --trace="$(wine_path "$record")"
    server=$launched
    serving() { grep -q ' at tcp:' "$work/$name.out"; }
    wait_for "word from the simulator program of where it serves $name" serving
    served="$(tr -d '\r' <"$work/$name.out" | sed -n 's/.* at \(tcp:[^ ]*\).*/\1/p' | head -n 1)"
}
route_ar488() {
    serve "$linux_sim" ar488 ar488:pty --listeners 3,7
    record="$work/ar488.served" outlives=1
    ln -sn "$served" "$com_port"
    made_com_port=1
    via=("${console[@]}" --adapter ar488:COM9)
}
break_ar488() {
    end_server
    reason="ar488:COM9: "
}

routes=(board visa prologix vxi11)
if [ -z "$linux_sim" ]; then
    say "no Linux simulator program given, the serial port is left out"
elif [ -e "$com_port" ] || [ -L "$com_port" ]; then
    say "the prefix has a COM9 of its own, the serial port is left out"
else
    routes+=(ar488)
fi
for route in "${routes[@]}"; do
    exercise "$route"
done

usage_errors "${console[@]}"
say "usage errors: the reason, the usage, status 2"
