#!/usr/bin/env bash
# Sets up, builds and runs every test, lane after lane; each must pass:
# the plain build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Debian package, the fuzz targets, and the
# Windows build under Wine. Each lane prints its wall time ("lane NAME: N s"),
# and the run its total at the end.
#   test.sh          every lane (what CI runs)
#   test.sh --quick  the plain build and its tests only, for the edit-build-test loop
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
quick=false
case "${1:-}" in
"") ;;
--quick) quick=true ;;
*)
    echo "usage: test.sh [--quick]" >&2
    exit 2
    ;;
esac
source scripts/lib/lanes.sh
if $quick; then
    lane setup bash scripts/setup.sh build
else
    lane setup bash scripts/setup.sh build deb fuzz windows
fi

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

plain() {
    bash scripts/build.sh build
    ctest --test-dir build --output-on-failure -j "$jobs"
}
lane plain plain
if $quick; then
    lanes_total
    exit 0
fi

asan() {
    # The benchmark is run by no lane, and means nothing under the sanitizers.
    bash scripts/build.sh build-asan -DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF
    # A test program is run once more where it failed: LeakSanitizer's own
    # tracer now and then dies at a program's exit (signal 11, "LeakSanitizer
    # has encountered a fatal error") after every test of it passed. A fault
    # of ours fails both runs.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs" --repeat until-pass:2
}
lane asan asan

# The Debian package: lintian, its files, and its simulator program started once.
lane deb bash scripts/package-deb.sh

# The fuzz targets, side by side for about a minute; scripts/fuzz.sh SECONDS runs them longer.
lane fuzz bash scripts/fuzz.sh "${ORVANE_FUZZ_SECONDS:-60}"

# The whole project cross-built for Windows and its tests run under Wine, and
# the Windows zip made and smoke-tested (Qt for Windows is built once, about
# six minutes, and then reused); it prints the times of its own parts.
lane windows bash scripts/test-windows.sh
lanes_total
