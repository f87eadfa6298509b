#!/usr/bin/env bash
# Sets up, builds and starts the panel on the simulated bus; options go to the program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
bash scripts/build.sh build
if [ -x build/app/orvane-control-sim ]; then
    exec build/app/orvane-control-sim "$@"
fi
echo "The panel is not built yet: only the link and protocol layers exist so far." >&2
