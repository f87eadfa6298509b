#!/usr/bin/env bash
# Renders packaging/orvane-control.svg into the PNGs of the windows' icon
# (the Qt resource in app/, Qt for Windows having no SVG support) and into
# orvane-control.ico (the programs' and the installer's icon on Windows).
# They are kept beside this script so that no build needs the renderer; run
# it again after a change to the drawing. With --check it writes nothing and
# fails when a kept file differs from what the drawing gives.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
check=false
case "${1:-}" in
"") ;;
--check) check=true ;;
*)
    echo "usage: make-icons.sh [--check]" >&2
    exit 2
    ;;
esac
for tool in rsvg-convert icotool; do
    command -v "$tool" >/dev/null || { echo "make-icons: $tool is missing: run bash scripts/setup.sh windows" >&2; exit 1; }
done

made="$(mktemp -d)"
trap 'rm -rf "$made"' EXIT
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" -o "$made/orvane-control-$size.png" "$here/../orvane-control.svg"
done
# Windows takes the 256 px image as PNG; the smaller ones as bitmaps, which
# every version reads.
icotool -c -o "$made/orvane-control.ico" -r "$made/orvane-control-256.png" \
    $(for size in "${sizes[@]:0:6}"; do echo "$made/orvane-control-$size.png"; done)

status=0
for file in "$made"/*; do
    name="$(basename "$file")"
    if $check; then
        cmp -s "$file" "$here/$name" || { echo "make-icons: $name is not what the drawing gives: run bash packaging/icons/make-icons.sh" >&2; status=1; }
    else
        cp "$file" "$here/$name"
    fi
done
exit "$status"
