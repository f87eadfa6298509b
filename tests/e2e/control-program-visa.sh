#!/usr/bin/env bash
# The control program with --visa on a virtual X display, on the stand-in
# VISA library, driven by the mouse as an operator would:
#   control-program-visa.sh PROGRAM LIBRARY-FOLDER CLOSE-REQUEST SIM-PROGRAM DECOY-FOLDER
# 1. Started in a folder that holds a decoy libvisa.so.0 and libvisa.so
#    (which end the process with status 99 when loaded), with no VISA
#    library on its search path: the decoy is not loaded, the reason is on
#    standard error, the message box comes up and the program ends with 1.
# 2. --visa GPIB1, an interface the library does not have: the same box,
#    the library's reason on standard error, status 1.
# 3. --visa GPIB0 with the library's folder on LD_LIBRARY_PATH: the
#    start-up refresh, a jog and its Stop, a step and its motion polls in the
#    library's record; a close request ends the program with status 0.
# 4. The same operator clicks on the control program with --visa GPIB0
#    --trace and on the simulator program with --trace put the same lines
#    on the two traces, time stamps aside.
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail
program="$(realpath "$1")"
libdir="$(realpath "$2")"
close_request="$(realpath "$3")"
sim_program="$(realpath "$4")"
decoydir="$(realpath "$5")"

source "$(dirname "$(realpath "$0")")/lib.sh"
e2e_begin control-program-visa
start_display

record="$work/record"
show_on_failure() {
    if [ -s "$record" ]; then
        echo "the library's record:"
        lines "$record"
    fi
    local err
    for err in "$work"/*.err; do
        [ -s "$err" ] && { echo "$(basename "$err"):"; cat "$err"; }
    done
    return 0
}

# 1. No library on the search path; decoys in the working folder.
ldconfig="$(command -v ldconfig || echo /sbin/ldconfig)"
if "$ldconfig" -p | grep -q 'libvisa\.so'; then
    say "a VISA library is installed on this machine: the run without one is left out"
else
    mkdir "$work/empty" "$work/here"
    cp "$decoydir/libvisa.so" "$work/here/libvisa.so"
    cp "$decoydir/libvisa.so" "$work/here/libvisa.so.0"
    (cd "$work/here" && LD_LIBRARY_PATH="$work/empty" refused "without the library" "$work/none.err" \
        "$program" --visa GPIB0)
    if grep -q "DECOY" "$work/none.err"; then fail "the decoy library in the working folder was loaded"; fi
    grep -qxF "orvane-control: cannot load the VISA library libvisa.so.0 or libvisa.so" "$work/none.err" ||
        fail "no reason on standard error without the library"
    say "without the library, decoys in the working folder: not loaded; the reason, the message box, status 1"
fi

# 2. An interface that does not open.
export ORVANE_SIM_VISA_LISTENERS=7
LD_LIBRARY_PATH="$libdir" refused "on GPIB1" "$work/gpib1.err" "$program" --visa GPIB1
reason="orvane-control: GPIB1::INTFC: viOpen: "
[ "$(grep -c "^$reason" "$work/gpib1.err")" -eq 1 ] || fail "not one line \"$reason...\" on standard error"
say "an interface the library does not have: \"$(head -n 1 "$work/gpib1.err")\", the message box, status 1"

# 3. A jog and a step on the stand-in library.
export ORVANE_SIM_VISA_RECORD="$record"
launch --err "$work/run.err" env LD_LIBRARY_PATH="$libdir" "$program" --visa GPIB0
pid=$launched
panel_up "$pid" "$record"
jog_and_stop "$record"
step_until_stood "$record"
"$close_request" "$window"
ends_with 0 "$pid" "after the close request"
if failed "$record"; then fail "a transfer failed"; fi
if grep -q '^orvane-control: ' "$work/run.err"; then
    fail "the program reported on standard error: $(grep -m 1 '^orvane-control: ' "$work/run.err")"
fi
say "on the stand-in library: start-up, a jog and its Stop, a step and its polls; closed with status 0"

# 4. The same clicks on both programs give the same trace.
unset ORVANE_SIM_VISA_RECORD
LD_LIBRARY_PATH="$libdir" operate "$close_request" "$work/control.trace" "$program" --visa GPIB0
operate "$close_request" "$work/sim.trace" "$sim_program"
if ! diff <(lines "$work/control.trace") <(lines "$work/sim.trace") >&2; then
    fail "the control program through VISA and the simulator program traced different lines"
fi
say "the same clicks on both programs: the same $(wc -l <"$work/control.trace") trace lines"
