#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, and
# any further packages named as arguments (setup.sh PACKAGE...).
# Safe to run again: it only goes to apt-get when something is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev fonts-ipafont-gothic
    libgtest-dev googletest
    libasio-dev
    xvfb xauth xdotool libxcb1-dev
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # Another install may hold the package lock for a while: wait for it.
    lock=(-o DPkg::Lock::Timeout=900)
    $sudo apt-get "${lock[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
