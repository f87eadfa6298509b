#!/usr/bin/env bash
# The Windows lane: cross-builds the whole project for 64-bit Windows against
# Qt for Windows from Debian's source (built once into a cache folder), runs
# every test program under Wine, smoke-tests the simulator program on a
# virtual display, makes the zip and smoke-tests it again unpacked into an
# empty folder with a fresh Wine prefix. Fails when any of it fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh build windows

bash scripts/build-windows.sh
out="$here/build-win"
qt="$(cat "$out/qt-prefix")"

# A Wine prefix of our own for the tests.
source scripts/lib/wine.sh
wine_tools
wine_prefix "$out/wineprefix"

# The test programs load the Qt DLLs from Qt's own folder, and Qt finds its
# plugins from where those DLLs lie (its plugins/ folder).
export WINEPATH="$(wine_path "$qt/bin")"
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir "$out/project" --output-on-failure -j "${ORVANE_JOBS:-6}" || status=$?
"$wineserver" -w
unset QT_QPA_PLATFORM
((status == 0)) || exit "$status"

# Wine hands no QT_ variable on to its programs, so the widget tests above ran
# on the offscreen platform their main picks. The window styles and the
# layout in Wine's fonts are measured once more on the windows platform, on a
# virtual display.
(
    source tests/e2e/lib.sh
    e2e_begin windows-platform
    missing_status=1
    start_display
    cd "$out/project/tests"
    "$wine" ./OrvaneControlTest.exe -platform windows \
        --gtest_filter="OrvaneControlTest.OnWindows*:OrvaneControlTest.LayoutFollowsTheTableAt96Dpi"
    "$wine" ./dlgSetPositionTest.exe -platform windows --gtest_filter="SetPositionTest.OnWindows*"
    # Wine's own processes let go of the display before it ends.
    "$wineserver" -w
)

# The simulator program from the build folder, in the prefix of the tests.
bash tests/e2e/smoke-windows.sh "$out/project/app"
# The control program through its own loader: without a GPIB library, then on
# the simulated one put where the loader looks, the prefix's system folder.
# The serial-port way needs the Linux simulator program of the plain build, when there is one.
linux_sim="$here/build/app/orvane-control-sim"
[ -x "$linux_sim" ] || linux_sim=""
bash tests/e2e/control-windows.sh "$out/project/app" "$out/project/tests/sim_gpib/ni4882.dll" ${linux_sim:+"$linux_sim"}

# The zip, unpacked into an empty folder and started there in a fresh prefix
# without WINEPATH: a DLL or plugin missing from the zip fails here.
bash scripts/package-windows.sh >/dev/null
zip_file="$(cat "$out/zip-name")"
unpacked="$out/unpacked"
rm -rf "$unpacked" "$out/wineprefix-zip"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$zip_file")
env -u WINEPATH WINEPREFIX="$out/wineprefix-zip" bash tests/e2e/smoke-windows.sh "$unpacked/$(basename "$zip_file" .zip)"
echo "test-windows: $zip_file passed its smoke test" >&2
