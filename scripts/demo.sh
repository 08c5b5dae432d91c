#!/usr/bin/env bash
# Runs the whole job once on the built-in simulated modem and weather service,
# with the example configuration, in a folder of its own. The program's last
# screen (the closing screen, after the summary) stays in view: below it the
# demo prints a few short lines: the folder, the files, the command that
# shows a bulletin, and where the pictures of the .ANS bulletins are (drawn by
# ansilove when it is installed; otherwise how to install it).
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
# Each .ANS as a picture, at 80 columns (and as its SAUCE record says, when
# it has one).
pictures=""
if command -v ansilove >/dev/null 2>&1 && [ -n "$first" ]; then
  mkdir -p pictures
  for ans in *.ANS; do
    ansilove -q -S -o "pictures/${ans%.*}.png" "$ans" >/dev/null 2>&1 || echo "ansilove could not draw $ans" >&2
  done
  pictures=$(cd pictures && ls -- *.png 2>/dev/null | tr "\n" " " || true)
fi
# Paths as the caller typed them, so that the lines fit the terminal.
cd "$start"
echo "Demo folder: $out (last-screen.txt: the final screen)"
echo "Written: ${files:-(no bulletins)}"
if [ -n "$first" ]; then
  echo "Show one: $build/console/nimbrel-view $out/$first"
  if [ -n "$pictures" ]; then
    echo "Pictures: $out/pictures/ (${pictures% })"
  elif ! command -v ansilove >/dev/null 2>&1; then
    echo "Pictures: none; install ansilove (sudo apt-get install ansilove) and run make demo again"
  fi
fi
exit "$status"
