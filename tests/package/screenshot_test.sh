#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The script behind the README's pictures still plays the game and makes a picture of it, and
# an animation under 1 MB; run by `python`, a Python with Pillow.
set -euo pipefail
game=$1
python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$(dirname "$0")/../../scripts/screenshot.py" "$game" "$work/shot.png" "$work/game.gif"
[ "$(head -c 8 "$work/shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || {
  echo "FAIL: not a PNG"
  exit 1
}
grep -q 'SCOR: [3-9]' "$work/shot.txt" || {
  echo "FAIL: the picture shows no score of 3 or more"
  exit 1
}
echo "ok: picture made, $(wc -c <"$work/shot.png") bytes"
[ "$(head -c 6 "$work/game.gif")" = GIF89a ] || {
  echo "FAIL: the animation is not a GIF"
  exit 1
}
size=$(wc -c <"$work/game.gif")
[ "$size" -lt 1000000 ] || {
  echo "FAIL: the animation takes $size bytes"
  exit 1
}
frames=$("$python" -c 'import sys; from PIL import Image; print(Image.open(sys.argv[1]).n_frames)' "$work/game.gif")
[ "$frames" -ge 20 ] || {
  echo "FAIL: the animation has $frames frames"
  exit 1
}
echo "ok: animation made, $frames frames, $size bytes"
