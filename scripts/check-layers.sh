#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or
# when the product includes the simulator. The layers, lowest first:
#
#   console/  <-  connection/  <-  bulletin/  <-  control/ (control/program/ too)
#
# sim/ stands beside the product: it may include console/, connection/ and
# itself. Of the product, only the port factory (control/program/
# port_factory.cpp) may include sim/. Every quoted include of these folders
# names its header from the top of the tree ("folder/name.h"); any other
# quoted include in them is an error too.
#
# Usage: scripts/check-layers.sh [ROOT]   (ROOT: the tree to check, default
# the repository this script is in)
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

port_factory="control/program/port_factory.cpp"

rank() {
    case "$1" in
    console) echo 0 ;;
    connection) echo 1 ;;
    bulletin) echo 2 ;;
    control) echo 3 ;;
    *) echo -1 ;;
    esac
}

failures=0
fail() {
    echo "check-layers: $1" >&2
    failures=$((failures + 1))
}

mapfile -t files < <(find console connection bulletin control sim -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
if [ "${#files[@]}" -eq 0 ]; then
    echo "check-layers: no sources under $(pwd)" >&2
    exit 1
fi

for file in "${files[@]}"; do
    own="${file%%/*}"
    # Every quoted include, however it is spaced: "line:target".
    while IFS= read -r hit; do
        [ -n "$hit" ] || continue
        line="${hit%%:*}"
        target="$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$hit")"
        where="$file:$line: includes \"$target\""
        if [[ "$target" != */* ]]; then
            fail "$where: name the header from the top of the tree (folder/name.h)"
            continue
        fi
        folder="${target%%/*}"
        if [ "$own" = "sim" ]; then
            case "$folder" in
            sim | console | connection) ;;
            *) fail "$where: the simulator stands on console/ and connection/ only" ;;
            esac
            continue
        fi
        if [ "$folder" = "sim" ]; then
            [ "$file" = "$port_factory" ] || fail "$where: only the port factory ($port_factory) reaches the simulator"
            continue
        fi
        theirs="$(rank "$folder")"
        if [ "$theirs" -lt 0 ]; then
            fail "$where: not a folder of the product"
        elif [ "$theirs" -gt "$(rank "$own")" ]; then
            fail "$where: $folder/ is a layer above $own/"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) against the layering (see docs/design.md)" >&2
    exit 1
fi
echo "check-layers: ${#files[@]} files, includes run one way"
