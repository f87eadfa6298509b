#!/usr/bin/env bash
# The Windows lane: cross-builds the whole project for 64-bit Windows against
# Qt for Windows from Debian's source (built once into a cache folder), runs
# every test program under Wine, runs the end-to-end tests of both programs
# on a virtual display, makes the zip and smoke-tests it again unpacked into
# an empty folder with a fresh Wine prefix, and installs, starts, upgrades
# and uninstalls the installer in another one. Fails when any of it fails. Each
# part prints its wall time ("lane windows/PART: N s").
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
source scripts/lib/lanes.sh
source scripts/lib/wine.sh

bash scripts/setup.sh build windows
out="$here/build-win"

# Qt for Windows on its own, so that its time shows apart from the
# project's: the cross build below then finds it built.
lane windows/qt bash scripts/qt-windows.sh >/dev/null
lane windows/cross-build bash scripts/build-windows.sh
qt="$(cat "$out/qt-prefix")"

# What Windows reads out of the program files, read back from them: the
# version of the project and the icon, whose images must still be those of
# the drawing.
resources() {
    bash packaging/icons/make-icons.sh --check
    bash packaging/windows/check-resources.sh \
        "$(sed -n 's/^project(OrvaneControl VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" \
        "$out/project/app/orvane-control.exe" "$out/project/app/orvane-control-sim.exe" \
        "$out/project/app/orvane-gpib.exe"
}
lane windows/resources resources

wine_tests() {
    # A Wine prefix of our own for the tests, and for the end-to-end tests after.
    wine_tools
    wine_prefix "$out/wineprefix"
    # The test programs load the Qt DLLs from Qt's own folder, and Qt finds
    # its plugins from where those DLLs lie (its plugins/ folder).
    WINEPATH="$(wine_path "$qt/bin")"
    export WINEPATH
    local status=0
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$out/project" --output-on-failure -j "${ORVANE_JOBS:-6}" ||
        status=$?
    "$wineserver" -w
    ((status == 0)) || return "$status"

    # Wine hands no QT_ variable on to its programs, so the widget tests above
    # ran on the offscreen platform their main picks. The window styles and
    # the layout in Wine's fonts are measured once more on the windows
    # platform, on a virtual display.
    (
        source tests/e2e/lib.sh
        e2e_begin windows-platform
        missing_status=1
        start_display
        cd "$out/project/tests"
        "$wine" ./OrvaneControlTest.exe -platform windows \
            --gtest_filter="OrvaneControlTest.OnWindows*:OrvaneControlTest.LayoutKeepsTheDesignAt96Dpi:OrvaneControlTest.EveryCaption*:OrvaneControlTest.TheSelectedAxis*"
        "$wine" ./dlgSetPositionTest.exe -platform windows --gtest_filter="SetPositionTest.OnWindows*"
        # Wine's own processes let go of the display before it ends.
        "$wineserver" -w
    )
}
lane windows/wine-tests wine_tests

end_to_end() {
    # The simulator program from the build folder, in the prefix of the tests.
    bash tests/e2e/smoke-windows.sh "$out/project/app"
    # The control program through its own loader: without a GPIB library, then
    # on the simulated one put where the loader looks, the prefix's system
    # folder. The serial-port way needs the Linux simulator program of the
    # plain build, when there is one.
    local linux_sim="$here/build/app/orvane-control-sim"
    [ -x "$linux_sim" ] || linux_sim=""
    bash tests/e2e/control-windows.sh "$out/project/app" "$out/project/tests/sim_gpib/ni4882.dll" \
        ${linux_sim:+"$linux_sim"}
    # --visa: a decoy VISA library beside the program is never loaded; the
    # stand-in in the system folder is.
    bash tests/e2e/control-visa-windows.sh "$out/project/app" "$out/project/tests/sim_visa/visa64.dll" \
        "$out/project/tests/decoy_visa/visa64.dll"
    # The bus console on the board, VISA, a Prologix and a gateway, and on the
    # serial port when there is the Linux simulator program; Stop at Ctrl+C.
    bash tests/e2e/gpib-console-windows.sh "$out/project/app" "$out/project/tests/sim_gpib/ni4882.dll" \
        "$out/project/tests/sim_visa/visa64.dll" ${linux_sim:+"$linux_sim"}
}
lane windows/e2e end_to_end

# The zip, of the programs just built, unpacked into an empty folder and
# started there in a fresh prefix without WINEPATH: a DLL or plugin missing
# from the zip fails here.
zip_smoke() {
    bash scripts/package-windows.sh --built >/dev/null
    local zip_file unpacked="$out/unpacked"
    zip_file="$(cat "$out/zip-name")"
    rm -rf "$unpacked" "$out/wineprefix-zip"
    mkdir -p "$unpacked"
    (cd "$unpacked" && unzip -q "$zip_file")
    env -u WINEPATH WINEPREFIX="$out/wineprefix-zip" bash tests/e2e/smoke-windows.sh "$unpacked/$(basename "$zip_file" .zip)"
    echo "test-windows: $zip_file passed its smoke test" >&2
}
lane windows/zip-smoke zip_smoke

# The installer, made beside the zip of the same files, in a fresh prefix:
# installed, started, upgraded and uninstalled as on a bench PC.
lane windows/installer bash tests/e2e/installer-windows.sh "$(cat "$out/setup-name")"
