#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file names its licence in its first three lines, so that a new file cannot go
# without. Data, documents and formats without comments are left out by name.
set -euo pipefail
cd "$(dirname "$0")/../.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard)
else
  # Without git (a tarball, a copy): every file but those .gitignore leaves out, which the build,
  # npm and the tests make.
  skip=(-path ./.git)
  while IFS= read -r pattern; do
    case "$pattern" in '' | '#'*) continue ;; esac
    pattern=${pattern%/}
    case "$pattern" in
      /*) skip+=(-o -path ".$pattern") ;;
      *) skip+=(-o -name "$pattern") ;;
    esac
  done <.gitignore
  files=$(find . \( "${skip[@]}" \) -prune -o -type f -print | sed 's|^\./||')
fi
missing=()
while IFS= read -r file; do
  [ -f "$file" ] || continue
  case "$file" in
    LICENSE | *.md | *.json | *.webmanifest | *.png | *.gif | doc/screenshot.txt | tests/fuzz/corpus/* | \
      packaging/changelog | packaging/copyright | packaging/README-windows.txt) continue ;;
  esac
  head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || missing+=("$file")
done <<<"$files"
if [ ${#missing[@]} -gt 0 ]; then
  printf 'FAIL: no SPDX-License-Identifier: MIT at the top of %s\n' "${missing[@]}"
  exit 1
fi
echo "ok: every source file names its licence, MIT"
