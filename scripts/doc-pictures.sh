#!/usr/bin/env bash
# Draws the README's pictures into docs/pictures/ with ansilove: a bulletin of
# the demo (its .ANS as the board shows it) and the colour editor's screen
# (caught from a tmux pane, its colours made plain SGR codes, its glyphs
# CP437 again). Needs a build (make build), tmux, ansilove and python3.
#
# Usage: scripts/doc-pictures.sh [BUILD]   (BUILD: the build folder, default build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
out="$here/docs/pictures"
work=$(mktemp -d)
socket="nimbrel-pictures-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$out"

# The bulletin: the demo's first forecast.
"$here/scripts/demo.sh" "$build" "$work/demo" >/dev/null
cp "$work/demo/pictures/DMXNOW.png" "$out/bulletin.png"

# The editor, in an 80 x 25 pane, once its menu is up.
cd "$work/demo"
tmux -L "$socket" new-session -d -x 80 -y 25 "$build/control/program/nimbrel INI=QUORVAX.INI COLOR"
for _ in $(seq 100); do
  tmux -L "$socket" capture-pane -p -t 0 | grep -q "Selection:" && break
  sleep 0.1
done
tmux -L "$socket" capture-pane -e -p -t 0 >"$work/editor.txt"
tmux -L "$socket" send-keys -t 0 X

# tmux gives each change of colour as a difference (90-97 for the bright
# ones); ansilove wants whole PC attributes: each as ESC[0;(1;)(5;)3f;4bm.
python3 - "$work/editor.txt" "$work/editor.ans" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
fg, bg, bold, blink = 7, 0, False, False
out, shown = [], None
for m in re.finditer(r"\x1b\[([0-9;]*)m|\n|[^\x1b\n]", text):
    s = m.group(0)
    if s.startswith("\x1b["):
        for p in (m.group(1) or "0").split(";"):
            n = int(p or 0)
            if n == 0: fg, bg, bold, blink = 7, 0, False, False
            elif n == 1: bold = True
            elif n == 22: bold = False
            elif n == 5: blink = True
            elif n == 25: blink = False
            elif 30 <= n <= 37: fg = n - 30
            elif n == 39: fg = 7
            elif 40 <= n <= 47: bg = n - 40
            elif n == 49: bg = 0
            elif 90 <= n <= 97: fg = n - 90 + 8
            elif 100 <= n <= 107: bg = n - 100
        continue
    if s == "\n":
        out.append("\r\n")
        continue
    attr = "\x1b[0;%s%s3%d;4%dm" % ("1;" if fg > 7 or bold else "", "5;" if blink else "", fg & 7, bg & 7)
    if attr != shown:
        out.append(attr)
        shown = attr
    out.append(s)
open(sys.argv[2], "wb").write("".join(out).rstrip("\r\n").encode("cp437"))
EOF
ansilove -q -o "$out/color-editor.png" "$work/editor.ans" >/dev/null
echo "Pictures: $out/bulletin.png $out/color-editor.png"
