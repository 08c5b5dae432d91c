#!/usr/bin/env bash
# Runs the whole job once on the built-in simulated modem and weather service,
# with the example configuration, in a folder of its own; then lists the
# bulletins and, in a terminal, shows one of them.
set -euo pipefail
build=${1:-build}
out=${2:-$build/demo}
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$build" && pwd)
rm -rf "$out"
mkdir -p "$out"
cp -r "$here/examples/." "$out/"
cd "$out"
# The simulator's waits are real waits; half speed makes the demo brisker.
export NIMBREL_TIME_SCALE=${NIMBREL_TIME_SCALE:-0.5}
export NIMBREL_SCREEN_DUMP=${NIMBREL_SCREEN_DUMP:-$PWD/last-screen.txt}
"$bin/control/program/nimbrel" INI=QUORVAX.INI
echo
echo "Bulletins written in $(pwd):"
ls -l -- *.ANS *.ASC 2>/dev/null || echo "  (none)"
echo "Last screen: $NIMBREL_SCREEN_DUMP"
first=$(ls -- *.ANS 2>/dev/null | head -n 1 || true)
if [ -n "$first" ] && [ -t 1 ]; then
  echo "Showing $first (as a caller's terminal shows it):"
  "$bin/console/nimbrel-view" "$first"
fi
