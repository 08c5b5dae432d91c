#!/usr/bin/env bash
# Each built manual page renders without a single warning.
set -euo pipefail
status=0
[ $# -gt 0 ] || { echo "no pages given" >&2; exit 1; }
for page in "$@"; do
  [ -s "$page" ] || { echo "$page: missing or empty"; status=1; continue; }
  out=$(groff -man -ww -z "$page" 2>&1) || { echo "$page: groff failed"; status=1; }
  if [ -n "$out" ]; then
    echo "$page:"
    echo "$out"
    status=1
  fi
done
exit $status
