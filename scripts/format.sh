#!/usr/bin/env bash
# Formats the C++ sources in the house style (.clang-format, Debian's
# clang-format): format.sh rewrites them, format.sh --check only fails when
# one of them would change.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh --check format
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
case "${1:-}" in
"") clang-format -i "${sources[@]}" ;;
--check)
    if ! clang-format --dry-run -Werror "${sources[@]}"; then
        echo "format: the sources above are not in the house style; bash scripts/format.sh formats them" >&2
        exit 1
    fi
    ;;
*)
    echo "usage: format.sh [--check]" >&2
    exit 2
    ;;
esac
