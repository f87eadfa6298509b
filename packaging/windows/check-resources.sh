#!/usr/bin/env bash
# Reads the resources back out of the built Windows programs:
# check-resources.sh VERSION EXE... fails unless each carries an icon and a
# version resource whose numbers and texts are VERSION, the product's name
# and the file's own name: what Explorer's properties and the installer's
# entries show.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: check-resources.sh VERSION EXE..." >&2; exit 2; }
version="$1"
shift
# The binary fields hold four numbers: 0.1 is 0, 1, 0, 0.
IFS=. read -ra parts <<<"$version"
while ((${#parts[@]} < 4)); do parts+=(0); done
numbers="$(IFS=,; echo "${parts[*]}" | sed 's/,/, /g')"

status=0
for exe in "$@"; do
    name="$(basename "$exe")"
    rc="$(x86_64-w64-mingw32-windres -i "$exe" -O rc)"
    bad() {
        echo "check-resources: $name: $*" >&2
        status=1
    }
    value() { sed -n "s/^ *VALUE \"$1\", \"\(.*\)\"\$/\1/p" <<<"$rc"; }
    grep -q '^/\* Type: group icon' <<<"$rc" || bad "no icon"
    grep -qx " FILEVERSION $numbers" <<<"$rc" || bad "FILEVERSION is not $numbers"
    grep -qx " PRODUCTVERSION $numbers" <<<"$rc" || bad "PRODUCTVERSION is not $numbers"
    [ "$(value FileVersion)" = "$version" ] || bad "FileVersion \"$(value FileVersion)\" is not $version"
    [ "$(value ProductVersion)" = "$version" ] || bad "ProductVersion \"$(value ProductVersion)\" is not $version"
    [ "$(value ProductName)" = OrvaneControl ] || bad "ProductName \"$(value ProductName)\" is not OrvaneControl"
    [ "$(value OriginalFilename)" = "$name" ] || bad "OriginalFilename \"$(value OriginalFilename)\" is not $name"
    [ -n "$(value FileDescription)" ] || bad "no FileDescription"
    [ -n "$(value LegalCopyright)" ] || bad "no LegalCopyright"
    ((status)) || echo "$name: version $version, \"$(value FileDescription)\", with its icon"
done
exit "$status"
