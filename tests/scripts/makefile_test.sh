#!/usr/bin/env bash
# The Makefile's commands, read from a dry run (make -n), not run:
# - every build folder is configured with one set of flags by every target
#   that uses it, so that no target rebuilds what another built with others
#   (make build, then make check, then make demo rebuild nothing);
# - make demo builds the three programs only, not the tests and benchmarks.
set -euo pipefail
cd "$1"
status=0
dry() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n --no-print-directory "$@" JOBS=1 CMAKE_FLAGS=; }

declare -A flags_of
while read -r dir flags; do
  if [ -n "${flags_of[$dir]+set}" ] && [ "${flags_of[$dir]}" != "$flags" ]; then
    echo "build folder $dir is configured both with '${flags_of[$dir]}' and with '$flags'"
    status=1
  fi
  flags_of[$dir]=$flags
done < <(dry check build demo package bench | sed -nE 's/^cmake -S \. -B ([^ ]+) (.*)>\/dev\/null$/\1 \2/p' |
         sed -E 's/ +$//')
[ "${#flags_of[@]}" -ge 4 ] || { echo "expected four build folders or more, found: ${!flags_of[*]}"; status=1; }

builds=$(dry demo | grep -E '^cmake --build ' || true)
[ -n "$builds" ] || { echo "make demo builds nothing"; status=1; }
while read -r line; do
  [ -z "$line" ] && continue
  targets=$(sed -nE 's/.* --target (.*)$/\1/p' <<<"$line" | tr ' ' '\n' | sort | tr '\n' ' ')
  [ "$targets" = "nimbrel nimbrel-sim nimbrel-view " ] || { echo "make demo: $line"; status=1; }
done <<<"$builds"
[ "$status" -eq 0 ] && echo "Makefile: one configuration per build folder; make demo builds the programs only"
exit "$status"
