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
# The example configuration is the one in the source, unchanged.
cmp "$dest/usr/share/doc/nimbrel/examples/QUORVAX.INI" "$(dirname "$expected")/../../examples/QUORVAX.INI"
echo "install tree ok"
