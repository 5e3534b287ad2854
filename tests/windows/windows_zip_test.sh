#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows download: CPack's zip holds the game, stripped, the read-me and the licence, and
# nothing else, at its root (Windows unpacks a zip into a folder of the zip's name). The text
# files read right in Notepad and in a console on code page 437: CRLF line ends, plain ASCII;
# the read-me names no file the zip does not hold and tells no one how to build. The zip is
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
readme=$work/README.txt
for text in "$readme" "$work/LICENSE.txt"; do
  name=$(basename "$text")
  unended=$(LC_ALL=C grep -vc $'\r$' "$text" || true)
  [ "$unended" = 0 ] && [ -z "$(tail -c 1 "$text")" ] ||
    fail "$name: $unended lines end without CRLF, or its last line has no line end"
  if LC_ALL=C grep -n $'[^\r -~]' "$text"; then fail "$name: bytes other than plain ASCII"; fi
done
sed 's/$/\r/' "$source_dir/LICENSE" | cmp -s - "$work/LICENSE.txt" ||
  fail "LICENSE.txt is not the licence"
version=$(basename "$zip" | sed 's/^velmorintas-\(.*\)-win64\.zip$/\1/')
head -n 1 "$readme" | grep -q "VELMORINTAS $version" || fail "README.txt does not name $version"
# Whatever looks like a file's name must be in the zip, but for the lock the game keeps beside
# the record.
for named in $(LC_ALL=C grep -oE '[A-Za-z0-9_-]+([/\\][A-Za-z0-9_-]+)*\.[A-Za-z][A-Za-z0-9]{1,3}\b' \
  "$readme" | sort -u); do
  [ "$named" = record.lock ] && continue
  grep -qxF "$named" <<<"$listing" || fail "README.txt names $named, which the zip does not hold"
done
if grep -niE "cmake|mingw|compil|visual studio|make (windows|play|test)" "$readme"; then
  fail "README.txt tells how to build"
fi
ok "README.txt and LICENSE.txt in CRLF and plain ASCII; the read-me names only files in the zip"
game="$work/velmorintas.exe"
"$objdump" -t "$game" | grep -q 'no symbols' || fail "the game in the zip is not stripped"
ok "the game stripped, $(stat -c %s "$game") bytes" \
  "($(stat -c %s "$build/velmorintas.exe") built)"
