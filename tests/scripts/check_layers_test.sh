#!/usr/bin/env bash
# The layering check on small trees: each case is one file with one include,
# beside a header of every folder, and whether the check must pass.
set -euo pipefail
check="$1/scripts/check-layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# file | include line | pass or fail
cases=(
    'connection/a.cpp|#include "console/console.h"|pass'
    'bulletin/a.h|#include "connection/script.h"|pass'
    'control/program/run.cpp|#include "bulletin/writer.h"|pass'
    'control/program/port_factory.cpp|#include "sim/sim_port.h"|pass'
    'sim/a.cpp|#include "connection/serial.h"|pass'
    'console/a.cpp|#include <vector>|pass'
    'console/a.cpp|#include "connection/serial.h"|fail'
    'connection/a.h|#include "control/run_state.h"|fail'
    'connection/a.cpp|  #  include   "bulletin/job.h"  // spaced|fail'
    'bulletin/a.cpp|#include "control/leave.h"|fail'
    'control/run.cpp|#include "sim/sim_port.h"|fail'
    'connection/a.cpp|#include "sim/modem.h"|fail'
    'sim/a.cpp|#include "bulletin/writer.h"|fail'
    'sim/a.cpp|#include "control/run_state.h"|fail'
    'console/a.cpp|#include "local.h"|fail'
    'console/a.cpp|#include "tests/support/golden.h"|fail'
)

failures=0
for c in "${cases[@]}"; do
    IFS='|' read -r file include want <<<"$c"
    tree="$work/tree"
    rm -rf "$tree"
    for folder in console connection bulletin control control/program sim; do
        mkdir -p "$tree/$folder"
        echo '#pragma once' >"$tree/$folder/base.h"
    done
    printf '%s\n' "$include" >"$tree/$file"
    if "$check" "$tree" >/dev/null 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$want" ]; then
        echo "FAIL: $file with '$include': the check gave $got, expected $want"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "all ${#cases[@]} cases as expected"
exit "$failures"
