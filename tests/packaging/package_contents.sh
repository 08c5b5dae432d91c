#!/usr/bin/env bash
# The Debian package CPack builds: its name, version, runtime dependencies
# (from dpkg-shlibdeps) and description, and the files it holds.
set -euo pipefail
build=$1
expected=$2
version=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
[ "$(echo "$deb" | wc -l)" -eq 1 ] || { echo "expected one package, got: $deb"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = nimbrel ] || { echo "Package: $(field Package)"; exit 1; }
[ "$(field Version)" = "$version" ] || { echo "Version: $(field Version), not $version"; exit 1; }
depends=$(field Depends)
for lib in libc6 libstdc++6 libtinfo6; do
  echo "$depends" | grep -q "$lib" || { echo "Depends lacks $lib: $depends"; exit 1; }
done
[ "$(field Recommends)" = ansilove ] || { echo "Recommends: $(field Recommends), not ansilove"; exit 1; }
field Description | grep -q "BBS bulletins" || { echo "Description: $(field Description)"; exit 1; }
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./||' | LC_ALL=C sort)
want=$(LC_ALL=C sort "$expected")
if [ "$got" != "$want" ]; then
  echo "package contents differ from $expected:"
  diff <(echo "$want") <(echo "$got") || true
  exit 1
fi
echo "package $(basename "$deb") ok: Depends: $depends"
