#!/usr/bin/env bash
# Cross-builds the whole project for 64-bit Windows with mingw-w64 against Qt
# for Windows from Debian's source (scripts/qt-windows.sh, built when missing)
# and GoogleTest from Debian's source: build-windows.sh [TARGET...] builds the
# targets named, or everything. The build is build-win/project; the Qt folder
# is written to build-win/qt-prefix for the scripts that run or pack it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh --check build windows
qt="$(bash scripts/qt-windows.sh)"

out="$here/build-win"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
mkdir -p "$out"
echo "$qt" >"$out/qt-prefix"

# GoogleTest from Debian's sources, by the same cross compiler.
cmake -S /usr/src/googletest -B "$out/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$out/googletest-install" \
    -DBUILD_GMOCK=OFF >/dev/null
cmake --build "$out/googletest"
cmake --install "$out/googletest" >/dev/null

# ctest runs the test programs through Wine's loader.
source scripts/lib/wine.sh
wine_tools

# The target Qt runs moc, rcc and uic of Debian's host Qt, whose CMake
# packages are in Debian's own folder rather than below /usr/lib/cmake.
cmake -S "$here" -B "$out/project" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_QT_PREFIX="$qt" -DCMAKE_PREFIX_PATH="$qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DGTest_DIR="$out/googletest-install/lib/cmake/GTest" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$out/project" -j "${ORVANE_JOBS:-6}" "${targets[@]}"
