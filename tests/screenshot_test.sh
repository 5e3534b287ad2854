#!/usr/bin/env bash
# The script behind the README's picture still plays the game and makes a picture of it.
set -euo pipefail
game=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/../scripts/screenshot.py" "$game" "$work/shot.png"
[ "$(head -c 8 "$work/shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || {
  echo "FAIL: not a PNG"
  exit 1
}
grep -q 'SCOR: [3-9]' "$work/shot.txt" || {
  echo "FAIL: the picture shows no score of 3 or more"
  exit 1
}
echo "ok: picture made, $(wc -c <"$work/shot.png") bytes"
