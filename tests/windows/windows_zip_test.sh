#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows download: CPack's zip holds the game, stripped, the README and the licence, and
# nothing else, at its root (Windows unpacks a zip into a folder of the zip's name). The zip is
# left in BUILD/download for the console test.
set -euo pipefail
build=$(cd "$1" && pwd)
objdump=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok: $*"; }

rm -rf "$build/download"
(cd "$build" && cpack -G ZIP -B "$build/download" >/dev/null)
zip=$(ls "$build"/download/*.zip)
listing=$(cd "$work" && cmake -E tar tf "$zip" | sort)
[ "$listing" = "LICENSE.txt
README.txt
velmorintas.exe" ] || fail "the zip holds: $listing"
ok "$(basename "$zip") holds velmorintas.exe, README.txt and LICENSE.txt"

(cd "$work" && cmake -E tar xf "$zip")
cmp -s "$work/README.txt" "$source_dir/README.md" || fail "README.txt is not the README"
cmp -s "$work/LICENSE.txt" "$source_dir/LICENSE" || fail "LICENSE.txt is not the licence"
game="$work/velmorintas.exe"
"$objdump" -t "$game" | grep -q 'no symbols' || fail "the game in the zip is not stripped"
ok "the README and the licence as they are; the game stripped, $(stat -c %s "$game") bytes" \
  "($(stat -c %s "$build/velmorintas.exe") built)"
