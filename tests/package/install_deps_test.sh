#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/install-deps on a system without apt-get, as macOS and FreeBSD are: it installs
# nothing, says which tools are missing and how to get them there, and goes on once all are.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok: $*"; }

# A PATH holding only `uname`, answering as `system`, and stubs of the tools given; pkg-config
# knows the libraries given as pc:NAME.
fake_system() {
  local system=$1
  shift
  rm -rf "$work/bin"
  mkdir -p "$work/bin"
  printf '#!/bin/sh\necho %s\n' "$system" >"$work/bin/uname"
  local libraries=""
  for tool in "$@"; do
    case "$tool" in
      pc:*) libraries="$libraries ${tool#pc:}" ;;
      *) printf '#!/bin/sh\nexit 0\n' >"$work/bin/$tool" ;;
    esac
  done
  if [ -e "$work/bin/pkg-config" ]; then
    printf '#!/bin/sh\nfor known in %s; do [ "$2" = "$known" ] && exit 0; done\nexit 1\n' \
      "$libraries" >"$work/bin/pkg-config"
  fi
  chmod +x "$work/bin"/*
}

# Runs the script for `step`; its status in $status, what it said in $said.
run() {
  status=0
  said=$(PATH="$work/bin" "$BASH" "$script" "$1" 2>&1) || status=$?
}

expect() {
  local what=$1 want_status=$2 want=$3
  [ "$status" = "$want_status" ] || fail "$what: status $status, said: $said"
  [ "$said" = "$want" ] || fail "$what: said [$said], wanted [$want]"
  ok "$what"
}

all_test_tools=(c++ cmake make clang++ pkg-config pc:gtest pc:vterm tmux)

fake_system Darwin cmake
run play
expect "macOS, play, no compiler nor make" 1 "Missing: c++ make
Install Apple's command line tools: xcode-select --install
Install with Homebrew (https://brew.sh): brew install make"

fake_system Darwin c++ cmake make clang++ pkg-config
run test
expect "macOS, test, libraries and tmux missing" 1 "Missing: gtest vterm tmux
Install with Homebrew (https://brew.sh): brew install googletest libvterm tmux"

fake_system FreeBSD c++ clang++
run test
expect "FreeBSD, test, GNU make and the rest missing" 1 "Missing: cmake gmake pkg-config gtest vterm tmux
Install as root: pkg install cmake gmake pkgconf googletest libvterm tmux"

fake_system FreeBSD c++ cmake gmake clang++ pkg-config pc:gtest pc:vterm tmux
run test
expect "FreeBSD, test, all there" 0 ""

fake_system Darwin c++ cmake make pkg-config pc:gtest pc:vterm tmux
run check
expect "macOS, check, all there without clang" 0 ""
run test
expect "macOS, test, clang missing" 1 "Missing: clang++
Install Apple's command line tools: xcode-select --install"

fake_system Darwin "${all_test_tools[@]}"
run test
expect "macOS, test, all there" 0 ""
run play
expect "macOS, play, all there" 0 ""
run windows
[ "$status" = 1 ] && grep -q "needs Debian's packages" <<<"$said" || fail "windows elsewhere: $said"
ok "macOS, the Windows build says it needs Debian's packages"
echo "install-deps elsewhere: all passed"
