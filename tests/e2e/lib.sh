# The end-to-end tests' shell library, sourced by each of them: they run the
# programs as built, on a virtual X display of their own, and drive them with
# xdotool as an operator would. Sourcing it only defines; the test calls:
#   e2e_begin NAME     makes the work folder $work; at the end every process
#                      in started=() is ended, cleanup_more is run when the
#                      test defines it, and $work is removed. NAME leads the
#                      test's messages.
#   needs TOOL...      ends the test when a tool is missing: skipped (77), or
#                      with missing_status when the test sets it.
#   start_display      a display of the test's own at 96 dpi (15 twips to the
#                      pixel), with DISPLAY and XAUTHORITY pointing at it.
# Every wait polls its condition for up to wait_limit seconds (20 unless the
# test sets another); nothing waits for a fixed time.

e2e_name=e2e
wait_limit=20
missing_status=77
work=""
started=()

e2e_begin() {
    e2e_name="$1"
    work="$(mktemp -d)"
    # The programs' settings (a kept route) are the test's own, never the user's.
    export XDG_CONFIG_HOME="$work/config"
    trap e2e_end EXIT
}
e2e_end() {
    if declare -F cleanup_more >/dev/null; then cleanup_more || true; fi
    # Only what still runs as a job of this test: a process that has ended
    # and been reaped gives its number back, and on a busy machine the number
    # may by now be another test's display server.
    local pid live
    live=" $(jobs -p | tr '\n' ' ') "
    for pid in "${started[@]}"; do
        if [[ "$live" == *" $pid "* ]]; then kill "$pid" 2>/dev/null || true; fi
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}

say() { echo "$e2e_name: $*"; }

# launch [--in DIR] [--stdin FILE] [--out FILE] [--err FILE] COMMAND...:
# starts COMMAND in the background (in DIR; its standard input from FILE,
# which may be a fifo the test opens for writing after the launch; its
# standard output and error to FILE, the test's own where none is named, one
# stream where both name the same FILE; &N for ERR is the test's descriptor
# N), to be ended with the test when it is still running then; sets launched
# to its process. An environment for it goes in front as "env NAME=VALUE".
launched=""
launch() {
    local dir="" input="" out="" err=""
    while :; do
        case "$1" in
        --in) dir="$2" ;;
        --stdin) input="$2" ;;
        --out) out="$2" ;;
        --err) err="$2" ;;
        *) break ;;
        esac
        shift 2
    done
    (
        if [ -n "$dir" ]; then cd "$dir" || exit 126; fi
        if [ -n "$input" ]; then exec <"$input"; fi
        if [ -n "$out" ]; then exec >"$out"; fi
        # One file for both is one stream, as 2>&1 makes it: two openings would write over each other.
        if [ -n "$err" ] && [ "$err" = "$out" ]; then
            exec 2>&1
        elif [ "${err:0:1}" = "&" ]; then
            exec 2>&"${err:1}"
        elif [ -n "$err" ]; then
            exec 2>"$err"
        fi
        exec "$@"
    ) &
    launched=$!
    started+=("$launched")
}

# fail WHAT: ends the test, saying what went wrong, and what show_on_failure
# shows when the test defines it.
fail() {
    echo "$e2e_name: FAILED: $*" >&2
    if declare -F show_on_failure >/dev/null; then show_on_failure >&2; fi
    exit 1
}

needs() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null && continue
        if ((missing_status == 77)); then
            echo "skipped: $tool is missing (bash scripts/setup.sh installs it)"
        else
            echo "$e2e_name: $tool is missing: run bash scripts/setup.sh" >&2
        fi
        exit "$missing_status"
    done
}

# wait_for WHAT COMMAND...: polls COMMAND until it succeeds, else fails for
# the want of WHAT.
wait_for() {
    local what="$1"
    shift
    local deadline=$((SECONDS + wait_limit))
    until "$@"; do
        ((SECONDS < deadline)) || fail "no $what within $wait_limit s"
        sleep 0.05
    done
}

# wine_close PROGRAM: Wine's taskkill without /f posts WM_CLOSE to the
# program's top-level windows, as the close box would. A Wine that is busy
# setting up a fresh prefix may not find them at the first try: it is asked
# again until it has posted one.
wine_close() {
    local program="$1"
    posted() { "$wine" taskkill /im "$program" >/dev/null 2>&1; }
    wait_for "close request taken by $program's windows" posted
}

# The server takes every cookie in its file, whatever display the entry
# names. Its display number is drawn at random rather than the lowest free
# one: a server of another test that has just been ended may still be going
# away, and one that took its number then could lose its socket to that
# server's clean-up, and then take no client. A number taken already makes
# the server end at once, and another is drawn.
display_answers() { xdpyinfo >/dev/null 2>&1; }
start_display() {
    needs Xvfb xauth xdotool xdpyinfo
    local cookie number xvfb tries=0
    cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
    touch "$work/server-auth"
    xauth -q -f "$work/server-auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
    export XAUTHORITY="$work/auth"
    touch "$XAUTHORITY"
    while :; do
        number=$((100 + RANDOM % 30000))
        Xvfb ":$number" -auth "$work/server-auth" -nolisten tcp -screen 0 1280x1024x24 -dpi 96 \
            2>"$work/xvfb.log" &
        xvfb=$!
        started+=("$xvfb")
        export DISPLAY=":$number"
        xauth -q add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
        answers_or_gone() { display_answers || gone "$xvfb"; }
        wait_for "display $DISPLAY taking clients" answers_or_gone
        if ! gone "$xvfb"; then break; fi
        wait "$xvfb" 2>/dev/null || true
        ((++tries < 10)) || fail "no display after $tries numbers: $(tail -n 3 "$work/xvfb.log")"
    done

    export QT_QPA_PLATFORM=xcb
    # In a sanitized build: what the system's D-Bus library keeps is no leak of ours.
    export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/lsan.supp"
    unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING
}

# What the panel shows and sends. At start-up it refreshes axis X of the
# first listener (7), which stands still: its three queries, each answered.
title="Velmora Controller sample program"
startup='-> 7 Axis1:SB3?\r\n|<- 7 1\r\n|-> 7 Axis1:SB1?\r\n|<- 7 0\r\n|-> 7 Axis1:Position?\r\n|<- 7 0\r\n|'
jog='-> 7 Axis1:Unit 0:Selsp 0:LSpeed0 100:Rate0 200:FSpeed0 1000:Pulse 99999999:GO CW\r\n'
refresh='-> 7 Axis1:Position?\r\n'
stop='-> 7 Stop\r\n'

# The controls the tests click: X Y WIDTH HEIGHT in twips in the form's client
# area of 6750 x 4680. The method buttons lie in Frame3, at 120,2880.
declare -A control=(
    [move]="5400 3360 1215 855" # btnMove(0), "Move（＋）＞"
    [stop]="4320 3360 1095 855"
    [axis_y]="720 120 495 375"
    [continuous]="$((120 + 120)) $((2880 + 240)) 2655 255"
    [step]="$((120 + 120)) $((2880 + 600)) 1215 495"
)
client_width=6750 client_height=4680

# find_window PID NAME: sets window to a shown window of PID (of any process
# when PID is empty) whose title matches the pattern NAME (any, when empty).
window=""
find_window() {
    # The name is matched here: xdotool takes a window that meets any one of
    # its conditions, such as the start window of the same program, and
    # meets none with --all and a name.
    local w candidates
    if [ -n "$1" ]; then
        candidates="$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)" || return 1
    else
        candidates="$(xdotool search --onlyvisible --name "${2:-.}" 2>/dev/null)" || return 1
    fi
    for w in $candidates; do
        if [ -z "$2" ] || xdotool getwindowname "$w" 2>/dev/null | grep -qE -- "$2"; then
            window="$w"
            return 0
        fi
    done
    return 1
}
gone() { ! kill -0 "$1" 2>/dev/null; }

# Where the client area lies in $window. Qt's own X windows are the client
# area alone; Wine draws the frame of its windows inside theirs, the caption
# on top. client_origin measures it once $window is shown.
origin_x=0 origin_y=0
client_origin() {
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$window")"
    origin_x=$(((WIDTH - client_width / 15) / 2))
    origin_y=$((HEIGHT - client_height / 15 - origin_x))
}

# point CONTROL: the centre of CONTROL in pixels of $window.
point() {
    local x y w h
    read -r x y w h <<<"${control[$1]}"
    echo $((origin_x + (x + w / 2) / 15)) $((origin_y + (y + h / 2) / 15))
}
click() { xdotool mousemove --window "$window" $(point "$1") click 1; }
press() { xdotool mousemove --window "$window" $(point "$1") mousedown 1; }
release() { xdotool mouseup 1; }

# The lines of a trace or of the simulated library's record, time stamps
# left out. A Windows program's console ends its lines with a carriage
# return; one that is sent shows as \r.
lines() { [ -f "$1" ] && cut -d' ' -f2- "$1" | tr -d '\r'; }
has_line() { lines "$1" | grep -qxF -- "$2"; }
last_line_is() { lines "$1" | tail -n 1 | grep -qxF -- "$2"; }
count_lines() { { lines "$1" || true; } | grep -cxF -- "$2" || true; }
line_number() { { lines "$1" || true; } | grep -nxF -- "$2" | head -n 1 | cut -d: -f1; }
# failed FILE: a transfer in FILE failed.
failed() { lines "$1" | grep -q ' ERR$'; }
more_lines() { (($(count_lines "$1" "$2") > $3)); }
started_up() { [ "$(lines "$1" | head -n 6 | tr '\n' '|')" = "$startup" ]; }

# panel_up PID FILE: waits for the main window of PID (of the one program
# with that title when PID is empty) and for the start-up refresh in FILE.
panel_up() {
    wait_for "main window \"$title\"" find_window "$1" "^$title\$"
    client_origin
    wait_for "start-up refresh in $(basename "$2")" started_up "$2"
}

# jog_and_stop FILE: holds "Move（＋）＞" down: the continuous move goes out
# and the refresh timer refreshes while it is held; the release sends Stop,
# after the move. FILE is the trace or record that shows it.
jog_and_stop() {
    local file="$1" refreshes
    refreshes=$(count_lines "$file" "$refresh")
    press move
    wait_for "continuous move in $(basename "$file")" has_line "$file" "$jog"
    wait_for "refresh while the button is held" more_lines "$file" "$refresh" "$refreshes"
    release
    wait_for "Stop in $(basename "$file") after the release" has_line "$file" "$stop"
    (($(line_number "$file" "$stop") > $(line_number "$file" "$jog"))) || fail "Stop came before the move"
}

# step_until_stood FILE: selects step movement and clicks "Move（＋）＞": the
# step goes out, and the wait polls until the controller answers 0.
step_until_stood() {
    local file="$1"
    click step
    click move
    stepped() { lines "$file" | grep -q -- '^-> 7 Axis1:.*:Pulse [0-9]*:Go CW\\r\\n$'; }
    wait_for "step in $(basename "$file")" stepped
    stood() { lines "$file" | sed -n '/:Go CW/,$p' | grep -A1 -xF -- '-> 7 MotionAll?\r\n' | grep -qxF -- '<- 7 0\r\n'; }
    wait_for "motion polls until the axis stands" stood
}

# ends_with STATUS PID WHEN: waits for PID to end, and fails unless it ended
# with STATUS.
ends_with() {
    wait_for "end of the program $3" gone "$2"
    local status=0
    wait "$2" || status=$?
    [ "$status" -eq "$1" ] || fail "the program ended with status $status, not $1, $3"
}

# answer_box: Return to the message box in $window, as the operator's Enter.
answer_box() {
    xdotool windowfocus --sync "$window" key Return 2>/dev/null || xdotool key --window "$window" Return
}

# box_beside PID MAIN TITLE: a window of PID other than MAIN, titled TITLE,
# is shown (a box; the failed Stop's bears the program's name); sets window to it.
box_beside() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        [ "$w" != "$2" ] && [ "$(xdotool getwindowname "$w")" = "$3" ] && window="$w" && return 0
    done
    return 1
}

# box_or_end PID: the message box of PID is up, or PID has ended. The box
# bears the program's name; the start window of a slow start does not.
box_or_end() { find_window "$1" "^orvane-control" || gone "$1"; }

# refused WHEN ERR-FILE PROGRAM [OPTION...]: the program comes up with its
# message box, which Return answers, then ends with status 1; its standard
# error goes to ERR-FILE. Sets pid.
refused() {
    local when="$1" err="$2"
    shift 2
    launch --err "$err" "$@"
    pid=$launched
    wait_for "message box $when" box_or_end "$pid"
    gone "$pid" && fail "the program ended without its message box $when"
    answer_box
    ends_with 1 "$pid" "$when, after the message box"
}

# serve SIM-PROGRAM NAME TARGET [OPTION...]: starts the simulator program
# serving a simulated adapter or gateway at TARGET (--adapter-serve), with
# the further OPTIONs (--listeners 3,7), its controllers' lines on
# $work/NAME.served; sets server to its process and served to where it
# serves ("tcp:127.0.0.1:40123", "/dev/pts/5"). end_server ends it.
server="" served=""
serve() {
    local sim_program="$1" name="$2" target="$3"
    shift 3
    launch --out "$work/$name.out" --err "$work/$name.err" \
        "$sim_program" --adapter-serve "$target" --trace="$work/$name.served" "$@"
    server=$launched
    wait_for "address of the simulated $target" grep -q ' at ' "$work/$name.out"
    served="$(sed -n 's/.* at \([^ ]*\).*/\1/p' "$work/$name.out" | head -n 1)"
    [ -n "$served" ] || fail "the simulator program did not say where it serves: $(cat "$work/$name.out")"
}
end_server() {
    kill "$server"
    wait "$server" 2>/dev/null || true
}

# lost_during_jog CLOSE-REQUEST SERVER TRACE ERR-FILE REASON: the program
# $pid (its window $window) holds a continuous jog while SERVER, the far end
# of its route, is killed: a refresh fails at once, a line starting with
# REASON comes on ERR-FILE, the release's Stop fails and its box is
# answered, and a close request ends the program with status 0. Sets
# reason_line to the line of reason.
lost_during_jog() {
    local close_request="$1" server="$2" trace="$3" err="$4" prefix="$5" jogs main_window
    click continuous
    jogs=$(count_lines "$trace" "$jog")
    press move
    wait_for "the second continuous move on the trace" more_lines "$trace" "$jog" "$jogs"
    kill -KILL "$server"
    wait "$server" 2>/dev/null || true
    wait_for "a failed refresh after the loss" failed "$trace"
    has_reason() { grep -q "^$prefix" "$err"; }
    wait_for "the reason on standard error" has_reason
    reason_line="$(grep -m 1 "^$prefix" "$err")"
    release
    wait_for "the failed Stop of the release" has_line "$trace" "$stop ERR"
    main_window="$window"
    wait_for "the box of the failed Stop" box_beside "$pid" "$main_window" orvane-control
    answer_box
    "$close_request" "$main_window"
    ends_with 0 "$pid" "after the loss and the close request"
}

# operate CLOSE-REQUEST TRACE-FILE PROGRAM [OPTION...]: starts the program
# with a trace, clicks axis Y, then Stop, each waited for until its last
# reply is on the trace, and closes it; it must end with status 0.
operate() {
    local close_request="$1" trace="$2" name
    shift 2
    name="$(basename "$1")"
    launch "$@" --trace="$trace"
    local pid=$launched
    panel_up "$pid" "$trace"
    click axis_y
    wait_for "axis Y's refresh on the trace of $name" has_line "$trace" '-> 7 Axis2:Position?\r\n'
    wait_for "axis Y's position on the trace of $name" last_line_is "$trace" '<- 7 0\r\n'
    click stop
    wait_for "Stop on the trace of $name" has_line "$trace" "$stop"
    wait_for "Stop's refresh on the trace of $name" last_line_is "$trace" '<- 7 0\r\n'
    "$close_request" "$window"
    ends_with 0 "$pid" "of $name after the close request"
}
