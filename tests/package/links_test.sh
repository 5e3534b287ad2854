#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The read-me's and the other pages' links: every link and picture that points into the tree
# (not to a web address) names a file or folder that is there, from the page's own folder.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cd "$source_dir"
failed=0
for page in README.md BENCHMARKS.md doc/*.md; do
  # [words](target) and ![words](target), without a #place in the target
  while IFS= read -r target; do
    case "$target" in
      http://* | https://* | mailto:* | "#"*) continue ;;
    esac
    if [ ! -e "$(dirname "$page")/${target%%#*}" ]; then
      echo "FAIL: $page links to $target, which is not there"
      failed=1
    fi
  done < <(grep -o '\]([^) ]*)' "$page" | sed 's/^](\(.*\))$/\1/')
done
[ "$failed" = 0 ] && echo "ok: every link in README.md, BENCHMARKS.md and doc/ is there"
exit "$failed"
