#!/usr/bin/env bash
# lintian on the Debian package CPack builds: no error and no warning. And the
# programs carry Debian's hardening (fortified calls, the stack protector,
# full RELRO, PIE): none of lintian's hardening tags, but for fortification
# in nimbrel-view, whose library calls all have sizes known only at run
# time, so that no call of it can be fortified (lintian says so of such a
# program too). Calls are fortified in the optimised builds only: the second
# argument says whether this is one ("optimised"), else fortification is not
# asked for.
#   lintian.sh BUILD_DIR optimised|unoptimised
set -euo pipefail
build=$1
unfortified='hardening-no-fortify-functions \[usr/bin/nimbrel-view\]$'
[ "${2:-}" = optimised ] || unfortified='hardening-no-fortify-functions '
command -v lintian >/dev/null || { echo "lintian is not installed (scripts/ensure-deps.sh installs it)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
# lintian's own exit status follows its errors only; the tags are read here.
report=$(lintian --display-info "$deb" 2>/dev/null || true)
status=0
if grep -E '^[EW]: ' <<<"$report"; then
  echo "lintian: errors or warnings above"
  status=1
fi
if grep -E 'hardening-' <<<"$report" | grep -vE "$unfortified"; then
  echo "lintian: hardening missing above"
  status=1
fi
[ "$status" -eq 0 ] && echo "lintian: no error, no warning ($(grep -c '^I: ' <<<"$report" || true) notes)"
exit "$status"
