#!/usr/bin/env bash
# Sets up, builds and starts the panel on the simulated bus; options go to
# the program: --listeners 3,7, --stage FILE, --no-board, --no-listener,
# --trace [FILE], --adapter-serve TARGET (no panel: a simulated adapter to
# drive with orvane-control --adapter), --help, --version.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
bash scripts/build.sh build
exec build/app/orvane-control-sim "$@"
