#!/usr/bin/env bash
# Cross-builds the toolkit-free core (driver/, sim/, link/, protocol/) and its
# tests for 64-bit Windows with mingw-w64, GoogleTest included, and runs each
# test program under Wine. Fails when any test fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh mingw-w64 g++-mingw-w64-x86-64-posix wine64

out="$here/build-win"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"

# GoogleTest from Debian's sources, by the same cross compiler.
cmake -S /usr/src/googletest -B "$out/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$out/googletest-install" \
    -DBUILD_GMOCK=OFF >/dev/null
cmake --build "$out/googletest"
cmake --install "$out/googletest" >/dev/null

# Debian's wine64 package keeps its loader out of PATH.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

cmake -S "$here" -B "$out/core" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_PANEL=OFF -DGTest_DIR="$out/googletest-install/lib/cmake/GTest" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
cmake --build "$out/core"

# A Wine prefix of our own; its first start creates it (a few seconds). No
# .NET or browser runtime is wanted for console test programs.
export WINEPREFIX="$out/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wineserver" -w

status=0
ctest --test-dir "$out/core" --output-on-failure -j "$(nproc)" || status=$?
"$wineserver" -w
exit "$status"
