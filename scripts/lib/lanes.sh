# The wall time of each lane of the test runs (scripts/test.sh,
# scripts/test-windows.sh), one line each, so a slow lane shows in the log.
# Sourcing it only defines; the caller calls:
#   lane NAME COMMAND...  runs COMMAND and prints "lane NAME: SECONDS s"; when
#                         COMMAND fails, the caller ends (set -e) and its end
#                         prints "lane NAME: failed after SECONDS s"
#   lanes_total           prints "lanes total: SECONDS s", the caller's run so far
lane_name=""
lane_start=0

lane() {
    trap lanes_end EXIT
    lane_name="$1"
    lane_start=$SECONDS
    shift
    "$@"
    echo "lane $lane_name: $((SECONDS - lane_start)) s" >&2
    lane_name=""
}
lanes_end() {
    if [ -n "$lane_name" ]; then echo "lane $lane_name: failed after $((SECONDS - lane_start)) s" >&2; fi
}
lanes_total() { echo "lanes total: $SECONDS s" >&2; }
