#!/usr/bin/env bash
# Builds the Debian package orvane-control_<version>_<arch>.deb in
# build-deb/, checks it with lintian (errors fail), unpacks it into a
# throwaway root, checks that it holds what it must, validates its desktop
# entries and its AppStream metadata, and starts the unpacked
# simulator program there once, until its trace shows the start-up
# exchanges, so a missing library or Qt plugin fails here.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh --check build deb

out="$here/build-deb"
# Debian's hardening flags, all of them, as a Debian build of the package would use.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$out"
rm -f "$out"/orvane-control_*.deb
(cd "$out" && cpack -G DEB >/dev/null)

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")"
deb="$out/orvane-control_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package $deb" >&2; exit 1; }
echo "== $deb"
dpkg-deb --field "$deb" Depends Recommends Suggests

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb"

root="$(mktemp -d)"
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
dpkg -x "$deb" "$root"
for file in usr/bin/orvane-control usr/bin/orvane-control-sim usr/bin/orvane-gpib \
    usr/share/man/man1/orvane-control.1.gz usr/share/man/man1/orvane-control-sim.1.gz \
    usr/share/man/man1/orvane-gpib.1.gz \
    usr/share/applications/orvane-control.desktop usr/share/applications/orvane-control-sim.desktop \
    usr/share/icons/hicolor/scalable/apps/orvane-control.svg usr/share/icons/hicolor/48x48/apps/orvane-control.png \
    usr/share/icons/hicolor/256x256/apps/orvane-control.png usr/share/orvane-control/example.stage \
    usr/share/metainfo/org.example.OrvaneControl.metainfo.xml; do
    [ -f "$root/$file" ] || { echo "the package lacks /$file" >&2; exit 1; }
done

# The menu entries and the software centres' entry as installed; any
# warning fails, as the desktops may then drop the entry.
echo "== desktop entries and AppStream metadata"
desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml

echo "== the unpacked simulator program"
trace="$root/trace.txt"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/orvane-control-sim" \
    --stage "$root/usr/share/orvane-control/example.stage" --trace "$trace" </dev/null 2>"$root/stderr.txt" &
pid=$!
# Start-up reads the status of axis X; the program runs until it is ended.
for _ in $(seq 200); do
    grep -q ' -> 7 Axis1:SB3?' "$trace" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q ' -> 7 Axis1:SB3?' "$trace" 2>/dev/null; then
    echo "the unpacked orvane-control-sim showed no start-up exchange within 20 s:" >&2
    cat "$root/stderr.txt" >&2
    exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
head -n 4 "$trace"

echo "== the unpacked bus console, through the unpacked simulator program's gateway"
"$root/usr/bin/orvane-control-sim" --adapter-serve vxi11:tcp:127.0.0.1:0 >"$root/served.txt" 2>&1 </dev/null &
pid=$!
for _ in $(seq 200); do
    grep -q ' at ' "$root/served.txt" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
gateway="$(sed -n 's/.* at \(tcp:[^ ]*\).*/\1/p' "$root/served.txt" | head -n 1)"
[ -n "$gateway" ] || { echo "the unpacked orvane-control-sim served no gateway:" >&2; cat "$root/served.txt" >&2; exit 1; }
found="$("$root/usr/bin/orvane-gpib" --adapter "vxi11:$gateway" --find)"
[ "$found" = 7 ] || { echo "the unpacked orvane-gpib found \"$found\" behind the gateway, not 7" >&2; exit 1; }
echo "orvane-gpib --find: $found"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
echo "the package is good"
