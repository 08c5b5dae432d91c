#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR gives exactly the expected tree,
# and the installed programs run from it.
set -euo pipefail
build=$1
expected=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
got=$(cd "$dest" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
want=$(LC_ALL=C sort "$expected")
if [ "$got" != "$want" ]; then
  echo "installed tree differs from $expected:"
  diff <(echo "$want") <(echo "$got") || true
  exit 1
fi
for p in nimbrel nimbrel-view nimbrel-sim; do
  [ -x "$dest/usr/bin/$p" ] || { echo "usr/bin/$p is not executable"; exit 1; }
  "$dest/usr/bin/$p" --version | grep -q "Nimbrel" || { echo "$p --version says nothing of Nimbrel"; exit 1; }
done
source=$(cd "$(dirname "$expected")/../.." && pwd)
doc=$dest/usr/share/doc/nimbrel
# The example configuration is the one in the source, unchanged.
cmp "$doc/examples/QUORVAX.INI" "$source/examples/QUORVAX.INI"
# Every document the README and the manual pages point to is installed, at
# the place they name (the doc folder keeps the source's layout).
refs=$(cd "$source" && grep -ohP '(?<![\w/.-])(docs|sim|examples)/[\w./-]*|/usr/share/doc/nimbrel/[\w./-]*' \
         README.md docs/unattended.md docs/man/*.scd | sed -E 's/[._]+$//; s|^/usr/share/doc/nimbrel/?||' | sort -u)
for ref in $refs; do
  [ -e "$doc/$ref" ] || { echo "README or a manual page names $ref, which is not installed in $doc"; exit 1; }
done
# The systemd unit's documentation is installed.
grep -qx 'Documentation=man:nimbrel(1) man:nimbrel(5)' "$doc/examples/systemd/nimbrel.service" ||
  { echo "nimbrel.service names no Documentation=man:nimbrel(1)"; exit 1; }
[ -e "$dest/usr/share/man/man1/nimbrel.1.gz" ] && [ -e "$dest/usr/share/man/man5/nimbrel.5.gz" ]
# The installed program carries the example board files for --init.
board=$dest/board
"$dest/usr/bin/nimbrel" --init "$board" >/dev/null
cmp "$board/NIMBRL/KEYWORDS.TXT" "$source/examples/NIMBRL/KEYWORDS.TXT"
cmp "$board/NIMBRL/COLORS.DAT" "$source/examples/NIMBRL/COLORS.DAT"
grep -q "^Weather command file=$board/WEATHER.CMD" "$board/QUORVAX.INI"
echo "install tree ok"
