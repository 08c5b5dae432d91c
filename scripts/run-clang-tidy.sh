#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of the
# product, the simulator, the benchmarks, the fuzz harnesses and the tests,
# on the compile database of a build (default: build-check, the Release build
# that make test configures). Fails on any finding.
#   scripts/run-clang-tidy.sh [BUILD_DIR] [JOBS]
# The tests are checked without the path-sensitive analyzer: on the
# GoogleTest expansions it costs most of the run and finds nothing the tests
# themselves would not show.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-check}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
    echo "run-clang-tidy: no $db; configure the build first (make test)" >&2
    exit 1
fi
command -v clang-tidy >/dev/null || { echo "run-clang-tidy: clang-tidy is not installed" >&2; exit 1; }
# A configuration that does not parse would silently check nothing.
config_errors=$(clang-tidy --dump-config 2>&1 >/dev/null || echo "clang-tidy --dump-config failed")
if [ -n "$config_errors" ]; then
    echo "$config_errors" >&2
    exit 1
fi

# Only the sources the database knows (generated and clang-only ones are not).
mapfile -t known < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" | sort -u)
root=$(pwd)
product=() tests=()
for f in "${known[@]}"; do
    rel=${f#"$root"/}
    case "$rel" in
        /*) ;;   # outside the tree
        tests/*) tests+=("$rel") ;;
        *) product+=("$rel") ;;
    esac
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
tidy=(clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option)
status=0
printf '%s\n' "${product[@]}" | xargs -r -P "$jobs" -n 2 "${tidy[@]}" >>"$log" 2>/dev/null || status=1
printf '%s\n' "${tests[@]}" | xargs -r -P "$jobs" -n 2 "${tidy[@]}" --checks='-clang-analyzer-*' >>"$log" 2>/dev/null || status=1
if [ "$status" -ne 0 ] || grep -q 'error:' "$log"; then
    grep -A3 -E '(warning|error):' "$log" >&2 || cat "$log" >&2
    echo "clang-tidy: findings above (${#product[@]} + ${#tests[@]} files)" >&2
    exit 1
fi
echo "clang-tidy: ${#product[@]} + ${#tests[@]} files clean"
