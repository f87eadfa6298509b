#!/usr/bin/env bash
# Makes the Windows zip, build-win/orvane-control-<version>-win64.zip: the
# three programs, the Qt DLLs and plugins they load, qt.conf, the font the panel
# falls back to, the example stage, the licences and a README; and the
# installer of the same files,
# build-win/orvane-control-<version>-win64-setup.exe
# (packaging/windows/make-setup.sh). Cross-builds the programs first
# (scripts/build-windows.sh), unless called as package-windows.sh --built by
# what has just built them. Prints the zip's and the installer's paths and
# writes them to build-win/zip-name and build-win/setup-name.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
case "${1:-}" in
"") bash scripts/build-windows.sh orvane-control orvane-control-sim orvane-gpib ;;
--built) bash scripts/setup.sh --check build windows ;;
*)
    echo "usage: package-windows.sh [--built]" >&2
    exit 2
    ;;
esac
out="$here/build-win"
qt="$(cat "$out/qt-prefix")"
qt_origin="$(head -n 1 "$qt/orvane-qt-complete")"

version="$(sed -n 's/^project(OrvaneControl VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "package-windows: no project version in CMakeLists.txt" >&2; exit 1; }
name="orvane-control-$version-win64"
stage="$out/package/$name"
zip_file="$out/$name.zip"
rm -rf "$out/package" "$zip_file" "$out/setup-name"
mkdir -p "$stage"

cp "$out/project/app/orvane-control.exe" "$out/project/app/orvane-control-sim.exe" "$out/project/app/orvane-gpib.exe" \
    "$stage/"
# The build keeps the programs' debug information; the bench has no use for it.
x86_64-w64-mingw32-strip --strip-debug "$stage"/*.exe
# The platform plugin, and the style Qt picks on Windows by default.
mkdir -p "$stage/platforms" "$stage/styles"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"

# Every DLL that a program or plugin imports from Qt's folder or from the
# compiler's runtime goes beside the programs, and the DLLs those import in
# turn; the rest are Windows' own. The vendor's GPIB library is not imported
# (the control program loads it from the system directory when it starts).
runtime_dirs=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
pending=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll)
while ((${#pending[@]})); do
    file="${pending[0]}"
    pending=("${pending[@]:1}")
    while read -r dll; do
        [ -n "$dll" ] || continue
        [ -e "$stage/$dll" ] && continue
        for d in "${runtime_dirs[@]}"; do
            found="$(find "$d" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)"
            if [ -n "$found" ]; then
                cp "$found" "$stage/$dll"
                pending+=("$stage/$dll")
                break
            fi
        done
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done

# Qt looks for its plugins beside the programs and nowhere else.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\n' >"$stage/qt.conf"

# The panel's font where Windows has neither it nor a Japanese font to stand
# in for it: IPA's proportional Gothic, which the programs load from their own
# folder. Its licence allows passing it on unchanged, under its own name, with
# the licence beside it; Debian's copyright file holds the licence's text.
font_package=fonts-ipafont-gothic
cp /usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf "$stage/"
font_version="$(dpkg-query -W -f='${Version}' "$font_package")"
font_copyright="$(sed -n '/^Files: \*\.ttf$/,/^$/s/^Copyright: //p' "/usr/share/doc/$font_package/copyright")"
awk '/^License: IPA-1$/ { text = 1; next } text && /^ / { print; next } { text = 0 }' \
    "/usr/share/doc/$font_package/copyright" | sed 's/^ //; s/^\.$//; s/$/\r/' >"$stage/LICENSE-IPA-Font.txt"
grep -q '^IPA Font License Agreement v1.0' "$stage/LICENSE-IPA-Font.txt" ||
    { echo "package-windows: no IPA font licence in Debian's copyright file of $font_package" >&2; exit 1; }

# The simulator's default stage written out, to copy and change for --stage;
# with Windows' line ends, which the stage reader takes as blanks.
sed 's/$/\r/' sim/stages/example.stage >"$stage/example.stage"

cp /usr/share/common-licenses/LGPL-3 "$stage/LICENSE-LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$stage/LICENSE-GPL-3.txt"
sed 's/$/\r/' >"$stage/README.txt" <<EOF
OrvaneControl $version for 64-bit Windows
=========================================

orvane-control.exe      the panel for the bench: drives a Velmora stage
                        controller over GPIB through the board "GPIB0"
orvane-control-sim.exe  the same panel on a simulated bus with a simulated
                        controller at address 7; needs no board or driver
orvane-gpib.exe         a console for the bus on the same routes: lists the
                        listeners, sends lines to a controller and shows
                        its replies
example.stage           the simulator's default stage, axis by axis, to copy
                        and change for orvane-control-sim.exe --stage FILE

Installing
----------
1. Install the vendor's NI-488.2 driver for your GPIB board (64-bit) and
   configure the board as "GPIB0". orvane-control.exe loads ni4882.dll from
   the Windows system directory when it starts; never copy it here.
2. Run the installer, $name-setup.exe, which puts
   these files into a folder (C:\\Program Files\\OrvaneControl for every
   user, %LOCALAPPDATA%\\Programs\\OrvaneControl just for you) and both
   programs into the Start menu; or, from the zip, unpack this folder
   anywhere, for instance into C:\\Program Files, and keep its files
   together: the programs need the DLLs, platforms\\, styles\\ and qt.conf
   beside them.

Neither adds the folder to PATH. To start a program with options, open a
command prompt (cmd) in its folder first:
  cd /d "%ProgramFiles%\\OrvaneControl"              installed for every user
  cd /d "%LOCALAPPDATA%\\Programs\\OrvaneControl"     installed just for you
or the folder the zip was unpacked into. The commands below are written for
that prompt (in PowerShell, write .\\orvane-control.exe).

Starting
--------
Connect the controller to the bus and start orvane-control.exe. It searches
the addresses 1 to 30 and offers the listeners it found. Without a board or
driver it shows "GPIB board is notthing", without a listener "Can not find
listener.", and ends; what the route reported of the cause is shown under
the message.

Esc in the panel sends Stop, whatever has the focus, as the Stop button
does. The address and origin lists turn with the mouse wheel only once
clicked, and a move button pressed and dragged off before it is let go
starts no step and no origin return.

Without a board, it drives the bus through a GPIB adapter given with
--adapter; no NI-488.2 driver is needed then:
  orvane-control.exe --adapter prologix:COM3      a Prologix GPIB-USB
  orvane-control.exe --adapter prologix:tcp:HOST  a Prologix GPIB-ETHERNET
                                      (port 1234; tcp:HOST:PORT for another)
  orvane-control.exe --adapter ar488:COM4         an AR488
  orvane-control.exe --adapter vxi11:HOST         a LAN/GPIB gateway (VXI-11),
                                      its interface gpib0 (vxi11:HOST/gpib1
                                      for another)
An adapter that cannot be opened or does not answer is "GPIB board is
notthing"; started from a command prompt, the program writes the reason
in that console.

To see what goes over the bus, start it from a command prompt with
"orvane-control.exe --trace" (every transfer in that console) or
"orvane-control.exe --trace bus-trace.txt" (to a new file); --help lists the
options.

The Start menu starts the board route. To start an adapter, a gateway or
VISA from it, keep that route once, from a command prompt in this folder:
  orvane-control.exe --adapter prologix:COM3 --keep-route
Every start that gives no route, the Start menu's included, then takes it;
a route given on the command line always wins. "orvane-control.exe
--forget-route" goes back to the board. A kept route that can no longer be
used is refused with a message that names it, never replaced by the board.
The route is kept in %LOCALAPPDATA%\OrvaneControl\route.conf.

orvane-control-sim.exe runs in a console window and takes options:
--listeners 3,7 (controllers at these addresses), --stage FILE,
--no-board, --no-listener, and --trace (every transfer on the console).
"OrvaneControl simulator (no hardware)" in the Start menu starts it with
--trace. With --adapter-serve tcp:127.0.0.1:5025 it shows no panel and
serves a simulated Prologix (ar488:tcp:127.0.0.1:5025: an AR488) with the
simulated controllers behind it, until Ctrl+C; "orvane-control.exe --adapter
prologix:tcp:127.0.0.1:5025" then drives it, for a trial without hardware.

orvane-gpib.exe answers "is the controller there, and what does it
answer?" on the route orvane-control.exe takes (the same options, the kept
route, --trace):
  orvane-gpib.exe --find                                 the listeners
  orvane-gpib.exe --address 7 "Axis1:Position?"          a line and its reply
  orvane-gpib.exe --adapter prologix:COM3 --address 7    lines typed at its
                                      prompt; ":address 8" changes the
                                      address, ":quit" ends
A line that ends in "?" is a query, and its reply is shown. It sends only
the lines it is given; ended by Ctrl+C, or by closing its console, it first
sends Stop to every address it sent a line that is not a query. At the end
of its lines it sends nothing more: a move it started goes on. It ends with
0, 1 when the bus did not come up or an exchange failed (the reason in the
console), 2 for a usage error; --help lists the options.

example.stage is the stage the simulator takes without --stage, spelled out
axis by axis (its comments say what each line is for). For a stage of your
own, copy it out of this folder, change the copy and start, for instance:
  orvane-control-sim.exe --stage "%USERPROFILE%\\Documents\\my.stage"

Silent installation and removal
-------------------------------
For a deployment:
  $name-setup.exe /S                for every user (as administrator)
  $name-setup.exe /S /CurrentUser   just for the user who runs it
  $name-setup.exe /S /D=C:\\Bench\\OrvaneControl
                                            into that folder (/D= last, unquoted)
and the uninstaller, as the uninstall key's QuietUninstallString has it (in
HKLM, or HKCU for a per-user installation, below
Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OrvaneControl):
  "C:\\Program Files\\OrvaneControl\\uninstall.exe" /AllUsers /S _?=C:\\Program Files\\OrvaneControl
_?= names the installation folder, last and unquoted; it makes the
uninstaller run in place and end when it is done. Without it the uninstaller
goes on from a copy of itself in the temporary folder and returns 0 at once,
whatever comes of it.

The installer and the uninstaller end with:
  0  done
  1  cancelled in their window
  2  any other failure; the uninstaller's when a file cannot be removed
     (another program holds it open): what it could remove is gone, and the
     uninstaller, its key and the shortcuts stay for a second run
  3  orvane-control.exe, orvane-control-sim.exe or orvane-gpib.exe runs
     from the folder:
     nothing was changed; close it and run the installer or the uninstaller
     again (neither ends the program)
  4  the installer's, when the uninstaller of the version installed before
     failed
The uninstaller's own file, and the folder, go a moment after its end: a
program cannot remove its own file while it runs. A trace you saved in the
folder stays, and the folder with it.

Qt and the licences
-------------------
The panel uses Qt $(sed -n 's/^Qt \([^ ]*\) .*/\1/p' <<<"$qt_origin") under the GNU Lesser General Public License version 3
(LICENSE-LGPL-3.txt, which refers to LICENSE-GPL-3.txt). The Qt DLLs here
(Qt6*.dll, platforms\\, styles\\) are unmodified builds and may be replaced by
any binary-compatible build of that Qt. They were built with mingw-w64 from
Debian's qt6-base source package, $qt_origin;
obtain the source with "apt-get source qt6-base" on Debian 12 or from
https://sources.debian.org/src/qt6-base/.

Qt includes FreeType, HarfBuzz, PCRE2, zlib and libpng; their notices are in
that source package. Portions of this software are copyright (C) The
FreeType Project (www.freetype.org). All rights reserved.

The font
--------
The panel is laid out for a Japanese Windows font. Where Windows has neither
it nor another Japanese UI font, the programs draw the panel in ipagp.ttf
beside them, IPA P Gothic (IPAPGothic), which has the same metrics; they
load it for themselves and install nothing. It is the unmodified file of
Debian's $font_package package, $font_version,
copyright (C) $font_copyright,
distributed under the IPA Font License Agreement v1.0 (LICENSE-IPA-Font.txt,
in Japanese and in English). "IPA Font" is a registered trademark of IPA in
Japan.
EOF

# Nothing of the tests belongs in the zip: no test DLL and no stand-in for the
# vendor's GPIB library.
for dll in Qt6Test.dll ni4882.dll Gpib-32.dll gtest.dll; do
    if [ -n "$(find "$stage" -iname "$dll" -print -quit)" ]; then
        echo "package-windows: $dll must not be in the zip" >&2
        exit 1
    fi
done

(cd "$out/package" && zip -q -r -X "$zip_file" "$name")
echo "$zip_file" >"$out/zip-name"
echo "$zip_file"

# The installer, of the same files.
setup="$out/$name-setup.exe"
rm -f "$setup"
bash packaging/windows/make-setup.sh "$stage" "$version" "$setup"
echo "$setup" >"$out/setup-name"
echo "$setup"
