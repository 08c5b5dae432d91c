#!/usr/bin/env bash
# Runs the whole job once on the built-in simulated modem and weather service,
# with the example configuration, in a folder of its own. The program's last
# screen (the closing screen, after the summary) stays in view: below it the
# demo prints three short lines, the folder, the files and the command that
# shows a bulletin.
set -euo pipefail
build=${1:-build}
out=${2:-$build/demo}
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$build" && pwd)
rm -rf "$out"
mkdir -p "$out"
cp -r "$here/examples/." "$out/"
start=$PWD
cd "$out"
# The simulator's waits are real waits; half speed makes the demo brisker.
export NIMBREL_TIME_SCALE=${NIMBREL_TIME_SCALE:-0.5}
export NIMBREL_SCREEN_DUMP=${NIMBREL_SCREEN_DUMP:-$PWD/last-screen.txt}
status=0
"$bin/control/program/nimbrel" --exit-status INI=QUORVAX.INI || status=$?
files=$(ls -- *.ANS *.ASC 2>/dev/null | tr '\n' ' ' || true)
first=$(ls -- *.ANS 2>/dev/null | head -n 1 || true)
# Paths as the caller typed them, so that the lines fit the terminal.
cd "$start"
echo "Demo folder: $out (last-screen.txt: the final screen)"
echo "Written: ${files:-(no bulletins)}"
if [ -n "$first" ]; then
  echo "Show one: $build/console/nimbrel-view $out/$first"
fi
exit "$status"
