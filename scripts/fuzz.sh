#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) and runs them side
# by side for a bounded time: fuzz.sh [SECONDS] [libFuzzer options...], 60 s by
# default. Any finding fails the script; the input that found it is kept in
# build-fuzz/findings/ and can be replayed by passing it to the target.
# The committed seeds in fuzz/corpus/<name>/ are only read; what the runs
# learn is kept in build-fuzz/corpus/ and carries over to the next run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
seconds="${1:-60}"
shift || true
bash scripts/setup.sh --check build fuzz

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DORVANE_FUZZ=ON -DORVANE_PANEL=OFF -DORVANE_TESTS=OFF >/dev/null
cmake --build build-fuzz

mkdir -p build-fuzz/findings
# The targets run side by side: the lane takes SECONDS, not SECONDS for each,
# and on a small machine they share its cores. Each one's output is shown
# once it has ended, in order.
names=()
pids=()
for target in build-fuzz/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name="$(basename "$target")"
    seeds="fuzz/corpus/${name#fuzz_}"
    work="build-fuzz/corpus/$name"
    mkdir -p "$work"
    "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/findings/$name-" "$@" "$work" "$seeds" >"build-fuzz/$name.log" 2>&1 &
    names+=("$name")
    pids+=("$!")
done
failed=()
for i in "${!names[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    echo "== ${names[$i]} for ${seconds} s"
    cat "build-fuzz/${names[$i]}.log"
    ((status == 0)) || failed+=("${names[$i]}")
done

if ((${#failed[@]})); then
    echo "fuzzing found faults in: ${failed[*]} (inputs in build-fuzz/findings/)" >&2
    exit 1
fi
echo "fuzzing found nothing"
