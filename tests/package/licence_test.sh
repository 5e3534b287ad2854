#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file names its licence in its first three lines, so that a new file cannot go
# without. Data, documents and formats without comments are left out by name.
set -euo pipefail
cd "$(dirname "$0")/../.."

files=$(scripts/source-files)
missing=()
while IFS= read -r file; do
  case "$file" in
    LICENSE | *.md | *.json | *.webmanifest | *.png | *.gif | doc/screenshot.txt | tests/fuzz/corpus/* | \
      packaging/changelog | packaging/copyright | packaging/README-windows.txt | \
      packaging/ssh/conffiles) continue ;;
  esac
  head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || missing+=("$file")
done <<<"$files"
if [ ${#missing[@]} -gt 0 ]; then
  printf 'FAIL: no SPDX-License-Identifier: MIT at the top of %s\n' "${missing[@]}"
  exit 1
fi
echo "ok: every source file names its licence, MIT"
