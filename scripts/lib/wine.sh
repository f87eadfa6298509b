# Wine for the Windows lane and the tests of the Windows programs
# (scripts/build-windows.sh, scripts/test-windows.sh, tests/e2e/*-windows.sh).
# Sourcing it only defines; the caller calls:
#   wine_tools        sets wine and wineserver: Debian keeps the 64-bit loader
#                     out of PATH, and ctest and the tests run programs through it
#   wine_prefix DIR   makes DIR the Wine prefix of what follows, and starts it
#                     (its first start makes it, a few seconds)
#   wine_path PATH    PATH as a Windows program names it: Z:\...

wine_tools() {
    wine=/usr/lib/wine/wine64
    [ -x "$wine" ] || wine="$(command -v wine64 || command -v wine || true)"
    wineserver=/usr/lib/wine/wineserver
    [ -x "$wineserver" ] || wineserver="$(command -v wineserver || true)"
    if [ -z "$wine" ] || [ -z "$wineserver" ]; then
        echo "Wine is missing: run bash scripts/setup.sh windows" >&2
        return 1
    fi
}

# No .NET or browser runtime is wanted for these programs.
wine_prefix() {
    export WINEPREFIX="$1"
    export WINEDEBUG="${WINEDEBUG:--all}"
    export WINEDLLOVERRIDES="mscoree,mshtml="
    "$wine" wineboot --init >/dev/null 2>&1 || true
    "$wineserver" -w
}

wine_path() { printf 'Z:%s' "$1" | tr / '\\'; }
