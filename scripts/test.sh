#!/usr/bin/env bash
# Sets up, builds and runs every test: a plain build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer. Both must pass.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

bash scripts/build.sh build-asan -DORVANE_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The fuzz targets, about a minute each; scripts/fuzz.sh SECONDS runs them longer.
bash scripts/fuzz.sh "${ORVANE_FUZZ_SECONDS:-60}"

# The whole project cross-built for Windows and its tests run under Wine, and
# the Windows zip made and smoke-tested (Qt for Windows is built once, about
# six minutes, and then reused).
bash scripts/test-windows.sh
