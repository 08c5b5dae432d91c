#!/usr/bin/env bash
# Fails when a source file of the product or the simulator is not formatted
# as .clang-format says. Fix with: scripts/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- 'console/*.cpp' 'console/*.h' 'connection/*.cpp' 'connection/*.h' \
    'bulletin/*.cpp' 'bulletin/*.h' 'control/*.cpp' 'control/*.h' 'sim/*.cpp' 'sim/*.h' | sort -u)
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
clang-format --dry-run -Werror "${files[@]}"
