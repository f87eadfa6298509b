# Sourced by the scripts that start the Windows programs under Wine on a
# virtual X display (smoke-windows.sh, control-windows.sh): the Wine
# commands, a prefix and a work folder, and a wait on a condition.
#   wine, wineserver  Debian keeps the 64-bit loader out of PATH
#   work              a folder of this run's own, removed at the end
#   WINEPREFIX        the caller's, else a fresh one in $work for this run
#   wait_for CMD...   polls CMD every tenth of a second, up to $timeout_s
# A script that has more to undo at the end defines cleanup_more.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

work="$(mktemp -d)"
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX="$work/wineprefix"
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
# The run's wineserver is ended with it, so no program outlives the run.
cleanup() {
    if declare -F cleanup_more >/dev/null; then cleanup_more; fi
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$wine" wineboot --init >/dev/null 2>&1 || true
"$wineserver" -w

wait_for() {
    local tries=$((timeout_s * 10))
    until "$@"; do
        tries=$((tries - 1))
        ((tries > 0)) || return 1
        sleep 0.1
    done
}
