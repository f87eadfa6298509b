#!/usr/bin/env bash
# Builds the Windows installer from a staged folder:
# make-setup.sh STAGE VERSION SETUP-EXE. Every file in STAGE is installed
# at its place below the installation folder, and the uninstaller removes
# exactly those files, by name, and then each folder that is left empty.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: make-setup.sh STAGE VERSION SETUP-EXE" >&2; exit 2; }
stage="$(cd "$1" && pwd)"
version="$2"
setup="$(realpath -m "$3")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v makensis >/dev/null || { echo "make-setup: makensis is missing: run bash scripts/setup.sh windows" >&2; exit 1; }

IFS=. read -ra parts <<<"$version"
while ((${#parts[@]} < 4)); do parts+=(0); done
version4="$(IFS=.; echo "${parts[*]:0:4}")"

lists="$(mktemp -d)"
trap 'rm -rf "$lists"' EXIT
files=()
while IFS= read -r -d '' file; do files+=("${file#./}"); done < <(cd "$stage" && find . -type f -print0 | LC_ALL=C sort -z)
((${#files[@]})) || { echo "make-setup: $stage is empty" >&2; exit 1; }
for file in "${files[@]}"; do
    # NSIS would read these as its own variables or quotes.
    case "$file" in
    *'$'* | *'"'* | *'`'* | *"'"*)
        echo "make-setup: the name $file cannot go into the installer" >&2
        exit 1
        ;;
    esac
done
win() { tr / '\\' <<<"$1"; }

# Folder by folder, top first, for the copy; the removal empties each folder
# and removes it deepest first (RMDir without /r leaves one that is not empty);
# the files come in a list of their own, so that one left over shows apart.
folder=""
{
    for file in "${files[@]}"; do
        dir="$(dirname "$file")"
        [ "$dir" = . ] && dir=""
        if [ "$dir" != "$folder" ] || [ -z "${started:-}" ]; then
            echo "SetOutPath \"\$INSTDIR${dir:+\\$(win "$dir")}\""
            folder="$dir" started=1
        fi
        echo "File \"$stage/$file\""
    done
} >"$lists/install.nsh"
for file in "${files[@]}"; do echo "Delete \"\$INSTDIR\\$(win "$file")\""; done >"$lists/remove.nsh"
for file in "${files[@]}"; do
    dir="$(dirname "$file")"
    while [ "$dir" != . ]; do
        echo "$dir"
        dir="$(dirname "$dir")"
    done
done | LC_ALL=C sort -u -r | while IFS= read -r dir; do echo "RMDir \"\$INSTDIR\\$(win "$dir")\""; done >"$lists/folders.nsh"

size_kb=$(($(cd "$stage" && du -s -k --apparent-size . | cut -f1)))
mkdir -p "$(dirname "$setup")"
makensis -V2 -WX -NOCD \
    -DVERSION="$version" -DVERSION4="$version4" -DOUTFILE="$setup" \
    -DFILES_INSTALL="$lists/install.nsh" -DFILES_REMOVE="$lists/remove.nsh" -DFOLDERS_REMOVE="$lists/folders.nsh" \
    -DSIZE_KB="$size_kb" \
    -DICON="$here/../icons/orvane-control.ico" "$here/orvane-control.nsi"
