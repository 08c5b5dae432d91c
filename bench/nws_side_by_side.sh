#!/usr/bin/env bash
# The wall time of whole runs against a stand-in of the weather service's web
# API that answers each request after a delay, for several builds of nimbrel
# side by side in one go (the same server, one run after the other):
#   bench/nws_side_by_side.sh [-n PRODUCTS] [-d DELAY] [-s SPEED] NIMBREL...
# Each run gets a board folder of its own with an empty cache, a script of
# PRODUCTS (20) generated products of 15 KB, and the program's clock at real
# time. -s adds speed=SPEED to the port setting (the line rate). Prints one
# line a run: the program, its exit status and the seconds it took.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
products=20
delay=0.5
speed=
while getopts n:d:s: opt; do
    case $opt in
    n) products=$OPTARG ;;
    d) delay=$OPTARG ;;
    s) speed=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-n PRODUCTS] [-d DELAY] [-s SPEED] NIMBREL..." >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
echo '{"*": [{"generated": 15360}]}' >"$work/script.json"
python3 "$here/tests/support/fake_nws_api.py" "$here/tests/data/nws/api" --script "$work/script.json" \
    --delay "$delay" >"$work/port" &
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
setting="sim:http://127.0.0.1:$port"
[ -n "$speed" ] && setting="$setting?speed=$speed"

n=0
for program in "$@"; do
    n=$((n + 1))
    board="$work/board$n"
    mkdir -p "$board"
    for i in $(seq "$products"); do
        printf 'WXGET ZFPB%02d OUT%02d Zone Forecast %d\r\n' "$i" "$i" "$i"
    done >"$board/W.CMD"
    printf '%s\r\n' "bbs name=The Weather Board" "comport1 device=$setting" "weather com port=1" \
        "weather access number=555-0199" "weather modem init=ATZ" "weather baud=9600" \
        "weather dial prefix=ATDT" "weather tries=2" "weather delay=3" "weather long distance=NONE" \
        "Weather leave line busy=NO" "Weather command file=W.CMD" >"$board/Q.INI"
    start=$(date +%s.%N)
    status=0
    (cd "$board" && QUORVAX= NIMBREL_TIME_SCALE=1 NIMBREL_NWS_CONTACT=bench@example.org \
        "$program" INI=Q.INI </dev/null >/dev/null 2>"$board/err") || status=$?
    end=$(date +%s.%N)
    written=$(ls "$board"/OUT*.ASC 2>/dev/null | wc -l)
    printf '%-60s exit %d  %d bulletins  %6.1f s\n' "$program" "$status" "$written" \
        "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
done
