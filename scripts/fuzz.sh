#!/usr/bin/env bash
# A fuzzing campaign: builds the libFuzzer harnesses with clang (libraries
# instrumented, address and undefined-behaviour sanitizers on) and runs each
# for FUZZ_SECONDS seconds, starting from its seed corpus.
#   scripts/fuzz.sh [BUILD_DIR] [HARNESS...]     (default build-fuzz, all)
# New inputs go to BUILD_DIR/corpus/<harness>/, crashes to
# BUILD_DIR/findings/<harness>/; the seed corpus in fuzz/corpus/ is only read.
# A finding is fixed with a test and its input added to fuzz/corpus/<harness>/,
# where make check replays it. Ends non-zero when any harness found something.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
scripts/ensure-deps.sh --with-clang
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBREL_FUZZ=ON \
    -DNIMBREL_TESTS=OFF -DNIMBREL_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then
    harnesses=("$@")
else
    mapfile -t harnesses < <(ls fuzz/corpus)
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("${h}_fuzz"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# One harness a job, up to JOBS at once; each writes its own log.
run_one() {
    local h=$1
    mkdir -p "$build/corpus/$h" "$build/findings/$h"
    local args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/findings/$h/")
    [ -f "fuzz/$h.dict" ] && args+=(-dict="fuzz/$h.dict")
    "$build/fuzz/${h}_fuzz" "${args[@]}" "$build/corpus/$h" "fuzz/corpus/$h" >"$build/findings/$h.log" 2>&1
}
declare -A pid_of
for h in "${harnesses[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    echo "== $h: ${seconds}s"
    run_one "$h" &
    pid_of[$h]=$!
done
found=0
for h in "${harnesses[@]}"; do
    if ! wait "${pid_of[$h]}"; then
        found=1
        echo "FINDING in $h: see $build/findings/$h.log and $build/findings/$h/" >&2
    fi
done
# The campaign's figures: executions, coverage (edges, features), corpus.
for h in "${harnesses[@]}"; do
    log="$build/findings/$h.log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$last")
    printf '%-14s executions %-10s cov %-6s ft %-7s corpus %s\n' "$h" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
done
exit $found
