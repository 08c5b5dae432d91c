#!/usr/bin/env bash
# Each built manual page renders without a single warning, and without an
# underscore of scdoc's markup left in its text (a word that starts or ends
# in "_", as "LCK..device_" where the markup did not close).
set -euo pipefail
status=0
[ $# -gt 0 ] || { echo "no pages given" >&2; exit 1; }
for page in "$@"; do
  [ -s "$page" ] || { echo "$page: missing or empty"; status=1; continue; }
  out=$(groff -man -ww -z "$page" 2>&1) || { echo "$page: groff failed"; status=1; }
  stray=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null |
          grep -nE '(^|[^[:alnum:]_])_[[:alnum:]]|[[:alnum:].]_([^[:alnum:]_]|$)' || true)
  if [ -n "$stray" ]; then
    echo "$page: markup left in the text:"
    echo "$stray"
    status=1
  fi
  if [ -n "$out" ]; then
    echo "$page:"
    echo "$out"
    status=1
  fi
done
exit $status
