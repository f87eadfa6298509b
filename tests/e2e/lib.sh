# Sourced by the tests that run the programs on a virtual X display of their
# own and drive them with xdotool as an operator would. It makes the work
# folder $work (removed at the end, with every process in started=() ended),
# starts Xvfb at 96 dpi (15 twips to the pixel) and points DISPLAY and
# XAUTHORITY at it, and provides the helpers below. It exits 77 (skipped)
# when Xvfb, xauth or xdotool is missing. Every wait polls its condition with
# a time limit; nothing waits for a fixed time.
# A script may define show_on_failure, which fail runs before it ends.

for tool in Xvfb xauth xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is missing"
        exit 77
    fi
done

work="$(mktemp -d)"
started=()
cleanup() {
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# fail WHAT: ends the test, saying what went wrong.
fail() {
    echo "FAILED: $*" >&2
    if declare -F show_on_failure >/dev/null; then show_on_failure >&2; fi
    exit 1
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local limit="$1" what="$2"
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        ((SECONDS < deadline)) || fail "no $what within $limit s"
        sleep 0.05
    done
}

# A display of our own: Xvfb takes a free number and writes it once it is
# ready. The server takes every cookie in its file, whatever display the
# entry names; the clients' entry is made once the number is known.
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
touch "$work/server-auth"
xauth -q -f "$work/server-auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
Xvfb -displayfd 3 -auth "$work/server-auth" -nolisten tcp -screen 0 1024x768x24 -dpi 96 \
    3>"$work/display" 2>"$work/xvfb.log" &
started+=($!)
wait_for 20 "display from Xvfb" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
export XAUTHORITY="$work/auth"
touch "$XAUTHORITY"
xauth -q add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"

export QT_QPA_PLATFORM=xcb
# In a sanitized build: what the system's D-Bus library keeps is no leak of ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/lsan.supp"
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING

# find_window PID TITLE: sets window to the window of PID whose title is
# TITLE (any, when TITLE is empty), once it is shown.
window=""
find_window() {
    local name=()
    [ -z "$2" ] || name=(--name "$2")
    window="$(xdotool search --onlyvisible --pid "$1" "${name[@]}" 2>/dev/null | head -n 1)" && [ -n "$window" ]
}
gone() { ! kill -0 "$1" 2>/dev/null; }

# The centre of a control placed at X,Y twips with size W x H, in pixels.
centre() { echo $((($1 + $3 / 2) / 15)) $((($2 + $4 / 2) / 15)); }

# Lines of a trace file, time stamps left out.
traced() { [ -f "$1" ] && cut -d' ' -f2- "$1" | grep -qxF -- "$2"; }
traced_last() { [ -f "$1" ] && cut -d' ' -f2- "$1" | tail -n 1 | grep -qxF -- "$2"; }

# operate CLOSE-REQUEST TRACE-FILE PROGRAM [OPTION...]: starts the program
# with a trace, clicks axis Y, then Stop, each waited for until its last
# reply is on the trace, and closes it; it must end with status 0.
operate() {
    local close_request="$1" trace="$2" name
    shift 2
    name="$(basename "$1")"
    "$@" --trace="$trace" &
    local pid=$!
    started+=("$pid")
    wait_for 20 "main window of $name" find_window "$pid" "Velmora Controller sample program"
    wait_for 20 "start-up on the trace of $name" traced "$trace" '<- 7 0\r\n'
    xdotool mousemove --window "$window" $(centre 720 120 495 375) click 1
    wait_for 20 "axis Y's refresh on the trace of $name" traced "$trace" '-> 7 Axis2:Position?\r\n'
    wait_for 20 "axis Y's position on the trace of $name" traced_last "$trace" '<- 7 0\r\n'
    xdotool mousemove --window "$window" $(centre 4320 3360 1095 855) click 1
    wait_for 20 "Stop on the trace of $name" traced "$trace" '-> 7 Stop\r\n'
    wait_for 20 "Stop's refresh on the trace of $name" traced_last "$trace" '<- 7 0\r\n'
    "$close_request" "$window"
    wait_for 20 "end of $name after the close request" gone "$pid"
    wait "$pid" || fail "$name ended with status $?"
}
