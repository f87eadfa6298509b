#!/usr/bin/env bash
# The one set-up step: installs from Debian's packages what the named groups
# need. The lanes (test.sh, test-windows.sh, .ci/run) run it first; the
# scripts that only build, format or package run setup.sh --check instead,
# so that a missing package stops them with a word on how to install it.
#   setup.sh [GROUP...]          installs what is missing (build, by default)
#   setup.sh --check GROUP...    installs nothing; fails, naming what is
#                                missing and how to install it
# Groups:
#   build    the build, its tests, the end-to-end tests on a virtual display,
#            and the third-party Python VISA client for the gateway's test
#            and the benchmark's comparison
#   format   clang-format, for scripts/format.sh
#   deb      the Debian package and its checks (scripts/package-deb.sh)
#   fuzz     clang and the sanitizer and fuzzer runtimes of its version
#   windows  the cross build, Qt for Windows from source, Wine, the zip and
#            the installer, and the icons' renderer (packaging/icons/)
#   all      every group
# Safe to run again: it only goes to apt-get when something is missing.
set -euo pipefail

usage() {
    echo "usage: setup.sh [--check] [build|format|deb|fuzz|windows|all]..." >&2
    exit 2
}
check=false
if [ "${1:-}" = --check ]; then
    check=true
    shift
fi
groups=("$@")
((${#groups[@]})) || groups=(build)
for g in "${groups[@]}"; do
    case "$g" in
    build | format | deb | fuzz | windows) ;;
    all) groups=(build format deb fuzz windows) && break ;;
    *) usage ;;
    esac
done

packages_of() {
    case "$1" in
    build)
        echo cmake ninja-build g++ pkg-config qt6-base-dev fonts-ipafont-gothic \
            libgtest-dev googletest libasio-dev xvfb xauth xdotool x11-utils libxcb1-dev \
            python3-pyvisa python3-pyvisa-py
        ;;
    format) echo clang-format ;;
    deb) echo dpkg-dev lintian desktop-file-utils appstream ;;
    # The runtimes follow once clang is there: their package names its version.
    fuzz) echo clang ;;
    windows)
        echo mingw-w64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 qt6-base-dev-tools dpkg-dev \
            wine64 zip unzip nsis librsvg2-bin icoutils
        ;;
    esac
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# missing_of PACKAGE...: sets missing to those not installed.
missing=()
missing_of() {
    missing=()
    local p
    for p in "$@"; do installed "$p" || missing+=("$p"); done
}
# get PACKAGE...: installs those missing, or with --check fails naming them.
get() {
    missing_of "$@"
    ((${#missing[@]})) || return 0
    if $check; then
        echo "missing Debian packages: ${missing[*]}; bash scripts/setup.sh ${groups[*]} installs them" >&2
        exit 1
    fi
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # Another install may hold the package lock for a while: wait for it.
    local lock=(-o DPkg::Lock::Timeout=900)
    $sudo apt-get "${lock[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

packages=()
for g in "${groups[@]}"; do
    read -ra group_packages <<<"$(packages_of "$g")"
    packages+=("${group_packages[@]}")
done
get "${packages[@]}"

for g in "${groups[@]}"; do
    [ "$g" = fuzz ] || continue
    # The sanitizer and fuzzer runtimes must be those of the installed clang's major version.
    major="$(clang++ --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)"
    if [ -z "$major" ]; then
        echo "setup: cannot tell the version of clang++" >&2
        exit 1
    fi
    get "libclang-rt-$major-dev"
done
