#!/usr/bin/env bash
# Builds Qt for 64-bit Windows from Debian's qt6-base source package with
# mingw-w64 and Debian's host Qt tools: Core, Gui, Widgets and Test, the
# windows and offscreen platform plugins and the Windows styles. Installs it
# into a cache folder outside the tree named after the version and prints that
# folder on standard output (everything else goes to standard error).
# A folder whose stamp names the configure options and the toolchain file as
# they are now is complete and is reused as it is; the stamp is written last, so a
# build that broke off, or one made another way, is started afresh.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh --check build windows

# The host tools (moc, rcc, uic) run for the cross build, so both sides must
# be the same Qt: take the source of the very version installed for the host.
source_version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)"
qt_version="${source_version%%[+-]*}"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/orvane"
prefix="$cache/qt-$qt_version-mingw-w64"
stamp="$prefix/orvane-qt-complete"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
# Only what the programs and their tests load is built: the rest would take
# a quarter of the build's time and never run.
# The tablet header the windows plugin would include is not in Debian's
# source, hence no tablet events.
options=(-prefix "$prefix" -xplatform win32-g++ -qt-host-path /usr
    -release -shared -nomake tests -nomake examples
    -no-opengl -no-dbus -no-icu -qt-pcre -qt-zlib -qt-libpng -qt-freetype -qt-harfbuzz
    -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    # The Direct2D platform plugin, a second copy of the windows one: no
    # program starts on it. Gui keeps Direct2D itself, whose DirectWrite font
    # engine the windows platform picks for scaled displays and colour fonts.
    -no-feature-direct2d1_1
    # The image format plugins: the icons are PNG, which Gui reads itself, and
    # the zip ships none of them.
    -no-libjpeg -no-gif -no-ico
    # Gui's PDF, ODF and Markdown formats, animated images, the file system
    # model, the tray icon and the undo stack: no widget of the programs uses them.
    -no-feature-pdf -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
    -no-feature-movie -no-feature-filesystemmodel -no-feature-systemtrayicon -no-feature-undocommand
    # The widgets and dialogs the programs never make: theirs are line edits,
    # buttons, radio buttons, group boxes, combo boxes, labels, dialogs and
    # message boxes, and a line edit's context menu and action buttons stay.
    # The Windows styles need tree, table and tab views, spin boxes and the
    # input dialog to build, and Widgets' compatibility code the main window,
    # its tool bars and menu bar, so those stay too.
    -no-feature-graphicsview -no-feature-style-stylesheet -no-feature-dockwidget -no-feature-statusbar
    -no-feature-mdiarea -no-feature-toolbox -no-feature-splitter -no-feature-treewidget -no-feature-tablewidget
    -no-feature-listwidget -no-feature-columnview -no-feature-datawidgetmapper -no-feature-calendarwidget
    -no-feature-dial -no-feature-lcdnumber -no-feature-keysequenceedit -no-feature-commandlinkbutton
    -no-feature-fontcombobox -no-feature-textbrowser -no-feature-syntaxhighlighter -no-feature-splashscreen
    -no-feature-filedialog -no-feature-fontdialog -no-feature-colordialog -no-feature-errormessage
    -no-feature-progressdialog -no-feature-wizard
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DFEATURE_tabletevent=OFF)
# Any worktree of the project makes the same recipe: the options name the
# toolchain file by its place in the tree.
recipe="recipe $( (printf '%s\n' "${options[@]//"$here"/.}"; cat "$toolchain") | sha256sum | cut -d' ' -f1)"

# One build at a time; a second run waits for it and then reuses it.
mkdir -p "$cache"
exec 9>"$prefix.lock"
flock 9
if [ -f "$stamp" ] && [ "$(sed -n 2p "$stamp")" = "$recipe" ]; then
    echo "$prefix"
    exit 0
fi

work="$prefix-work"
rm -rf "$prefix" "$work"
mkdir -p "$work"

# Debian's source packages, through an apt configuration and state of our
# own: the machine's sources, lists and cache stay as they are. The source
# entries are the machine's own, for source packages: deb822 files with
# Types: deb-src, one-line entries with deb-src (an installed system may
# have either). ORVANE_APT_SOURCES names one deb822 file to use instead.
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"
deb822=(/etc/apt/sources.list.d/*.sources)
one_line=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
[ -z "${ORVANE_APT_SOURCES:-}" ] || { deb822=("$ORVANE_APT_SOURCES"); one_line=(); }
for f in "${deb822[@]}"; do
    if [ -f "$f" ]; then sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"; fi
done
for f in "${one_line[@]}"; do
    if [ -f "$f" ]; then sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"; fi
done
if [ ! -s "$apt_dir/sources.list" ] && [ -z "$(ls -A "$apt_dir/sources.list.d")" ]; then
    echo "qt-windows: no apt sources found in /etc/apt to fetch Debian's qt6-base source from" >&2
    exit 1
fi
apt=(apt-get -q
    -o Dir::Etc::sourcelist="$apt_dir/sources.list"
    -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
    -o Dir::State="$apt_dir/state"
    -o Dir::State::status=/var/lib/dpkg/status
    -o Dir::Cache="$apt_dir/cache"
    -o APT::Sandbox::User="$(id -un)")
echo "qt-windows: fetching Debian's qt6-base $source_version source" >&2
"${apt[@]}" update >&2
(cd "$work" && "${apt[@]}" source "qt6-base=$source_version" >&2)
src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)"
[ -n "$src" ] || { echo "qt-windows: the source package did not unpack" >&2; exit 1; }

echo "qt-windows: configuring Qt $qt_version for win32-g++ into $prefix" >&2
mkdir -p "$work/build"
(cd "$work/build" && "$src/configure" "${options[@]}" >&2)

echo "qt-windows: building (about twenty minutes of CPU time)" >&2
cmake --build "$work/build" --parallel "${ORVANE_QT_JOBS:-12}" >&2
cmake --install "$work/build" >&2

for f in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
    plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll; do
    [ -f "$prefix/$f" ] || { echo "qt-windows: $f was not built" >&2; exit 1; }
done

printf 'Qt %s for x86_64-w64-mingw32 from Debian qt6-base %s\n%s\n' "$qt_version" "$source_version" "$recipe" >"$stamp"
rm -rf "$work"
echo "$prefix"
