#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version is set once, in project() in CMakeLists.txt, and given here; every other file that
# must carry it as it is, where the build cannot write it, carries the same: the page's npm
# package and its lock, the AppStream metadata's newest release and the changelog's newest entry.
set -euo pipefail
version=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
failed=0

check() {
  local where=$1 found=$2
  if [ "$found" = "$version" ]; then
    echo "ok: $where: $found"
  else
    echo "FAIL: $where says [$found], the project $version"
    failed=1
  fi
}

check web/package.json "$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$source_dir/web/package.json")"
lock=$(sed -n 's/^ *"version": "\(.*\)",$/\1/p' "$source_dir/web/package-lock.json" | head -n 2 |
  sort -u)
check "web/package-lock.json (the package's own two)" "$lock"
check "packaging/velmorintas.metainfo.xml (the newest release)" \
  "$(grep -o '<release version="[^"]*"' "$source_dir/packaging/velmorintas.metainfo.xml" |
    head -n 1 | cut -d'"' -f2)"
check "packaging/changelog (the newest entry, without its Debian revision)" \
  "$(head -n 1 "$source_dir/packaging/changelog" | sed -n 's/^velmorintas (\(.*\)-[0-9]*).*/\1/p')"
exit "$failed"
