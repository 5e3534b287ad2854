#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The game waits on the terminal with select(): macOS's poll() refuses terminals, so the game
# must call no poll() of any kind. Its imports say so without a Mac.
set -euo pipefail
game=$1
nm=${2:-nm}

# GNU nm lists a shared object's imports with -D; the BSDs' and Apple's with -u.
if imports=$("$nm" -D --undefined-only "$game" 2>/dev/null); then :; else imports=$("$nm" -u "$game"); fi
found=$(printf '%s\n' "$imports" | awk '{print $NF}' | sed 's/@.*//; s/^_//' |
  grep -xE '_*(poll|ppoll|poll_chk|ppoll_chk|epoll_.*)' || true)
if [ -n "$found" ]; then
  printf 'FAIL: the game imports %s\n' $found
  exit 1
fi
printf '%s\n' "$imports" | grep -qw select || { echo "FAIL: the game imports no select()"; exit 1; }
echo "ok: the game imports select() and no poll()"
