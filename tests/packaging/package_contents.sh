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
field Description | grep -q "BBS bulletins" || { echo "Description: $(field Description)"; exit 1; }
# The https source needs the authorities' certificates; ansilove draws the
# bulletins as pictures.
[ "$(field Recommends)" = "ca-certificates, ansilove" ] || { echo "Recommends: $(field Recommends)"; exit 1; }
# The licence, in Debian's machine-readable copyright format, with the text
# of LICENSE; the changelog of this version.
tree=$out/tree
dpkg-deb -x "$deb" "$tree"
copyright=$tree/usr/share/doc/nimbrel/copyright
source=$(cd "$(dirname "$expected")/../.." && pwd)
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  { echo "copyright: not in the machine-readable format"; exit 1; }
grep -qx 'Copyright: the Nimbrel developers' "$copyright" || { echo "copyright: no Copyright: line"; exit 1; }
licence=$(tac "$copyright" | sed '/^License: Expat$/q' | tac | tail -n +2 | sed -E 's/^ //; s/^\.$//')
[ "$licence" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] ||
  { echo "copyright: the Expat text differs from LICENSE"; exit 1; }
grep -qx 'Copyright the Nimbrel developers' "$source/LICENSE" && head -n 1 "$source/LICENSE" | grep -qx 'MIT License' ||
  { echo "LICENSE: not the MIT licence of the Nimbrel developers"; exit 1; }
zcat "$tree/usr/share/doc/nimbrel/changelog.gz" | head -n 1 | grep -q "^nimbrel ($version) " ||
  { echo "changelog.gz: its first entry is not version $version"; exit 1; }
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./||' | LC_ALL=C sort)
want=$(LC_ALL=C sort "$expected")
if [ "$got" != "$want" ]; then
  echo "package contents differ from $expected:"
  diff <(echo "$want") <(echo "$got") || true
  exit 1
fi
echo "package $(basename "$deb") ok: Depends: $depends"
