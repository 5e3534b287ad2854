#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/install-deps on a system without apt-get, as macOS and FreeBSD are: it installs
# nothing, says which tools are missing and how to get them there, and goes on once all are.
# Then on a Debian of stubs: each step asks apt-get for what it uses and lacks, and no more.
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
for step in windows-test web web-test bench pictures; do
  run "$step"
  [ "$status" = 1 ] && grep -q "needs Debian's packages" <<<"$said" || fail "$step elsewhere: $said"
done
ok "macOS, the other Debian-only steps say so"

fake_system Darwin
run format
expect "macOS, format, clang-format missing" 1 "Missing: clang-format
Install with Homebrew (https://brew.sh): brew install clang-format"
fake_system Darwin cmake
run npm
expect "macOS, npm, Node missing" 1 "Missing: node npm
Install with Homebrew (https://brew.sh): brew install node"

fake_system FreeBSD clang-format
run format
expect "FreeBSD, format, clang-format there, nothing else asked for" 0 ""
run plya
[ "$status" = 2 ] && grep -q "no step 'plya'" <<<"$said" || fail "a misspelt step: $status, $said"
ok "a misspelt step is refused, not taken for play"

# ---- Debian -----------------------------------------------------------------------------------

# A Debian of stubs, as root: dpkg-query knows as installed the packages given, apt-get writes
# what it was asked to install to $work/asked; the tools given besides (node, npm) are there.
fake_debian() {
  local installed=$1
  shift
  fake_system Linux "$@"
  local tool
  for tool in grep tee chmod rm; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
  printf '#!/bin/sh
echo 0
' >"$work/bin/id"
  printf '#!/bin/sh
for known in %s; do [ "$3" = "$known" ] && echo "install ok installed" && exit 0; done
exit 1
' \
    "$installed" >"$work/bin/dpkg-query"
  printf '#!/bin/sh
[ "$1" = install ] || exit 0
shift 4
echo "$@" >"%s"
if [ -x "$POLICY_RC_D" ]; then "$POLICY_RC_D" ssh start; echo "$?" >"%s"; fi
' \
    "$work/asked" "$work/policy-said" >"$work/bin/apt-get"
  chmod +x "$work/bin"/*
  rm -f "$work/asked" "$work/policy-said"
}
export POLICY_RC_D="$work/policy-rc.d"

# What `step` asks apt-get for, with nothing installed and no node or npm: in $asked, one a line.
asked_for() {
  fake_debian ""
  run "$1"
  [ "$status" = 0 ] || fail "$1 on Debian: status $status, said: $said"
  asked=$(tr ' ' '\n' <"$work/asked" | sort)
}

# `step` asks for each package of `wanted` and for none of `unwanted` (each a list).
expect_packages() {
  local step=$1 wanted=$2 unwanted=$3 package
  asked_for "$step"
  for package in $wanted; do
    grep -qx "$package" <<<"$asked" || fail "$step does not install $package; it installs:" $asked
  done
  for package in $unwanted; do
    if grep -qx "$package" <<<"$asked"; then
      fail "$step installs $package, which it does not use"
    fi
  done
  [ -z "$(uniq -d <<<"$asked")" ] || fail "$step asks more than once for" $(uniq -d <<<"$asked")
  ok "$step installs" $asked
}

browser="chromium chromium-driver python3-selenium fonts-dejavu-core webkit2gtk-driver firefox-esr"
wine="wine64 xvfb"
tests="pkg-config libgtest-dev libvterm-dev googletest tmux xterm"
ssh="openssh-server openssh-client"
expect_packages play "g++ cmake make" "$tests $browser $wine clang python3-pil emscripten $ssh"
expect_packages check "g++ cmake make pkg-config libgtest-dev libvterm-dev tmux xterm xvfb $ssh" \
  "$browser wine64 clang googletest lintian python3-pil emscripten g++-mingw-w64-x86-64"
expect_packages test \
  "g++ cmake make $tests xvfb clang libc++-dev lintian python3-pil fonts-dejavu-core
   clang-format black" \
  "chromium chromium-driver python3-selenium webkit2gtk-driver firefox-esr wine64 emscripten
   g++-mingw-w64-x86-64"
expect_packages bench "g++ cmake make pkg-config libncurses-dev strace libvterm-dev $ssh" \
  "libgtest-dev googletest tmux $browser $wine"
# The Windows build's configuration takes GoogleTest's sources; Wine only its tests.
expect_packages windows "cmake make g++-mingw-w64-x86-64 googletest" \
  "$browser $wine g++ pkg-config libgtest-dev emscripten"
expect_packages windows-test "cmake make g++-mingw-w64-x86-64 googletest $wine" \
  "$browser g++ emscripten"
# The page's build and its server: no browser.
expect_packages web "cmake make emscripten brotli python3 nodejs npm" \
  "$browser $wine g++ $tests g++-mingw-w64-x86-64"
# The page's tests in three engines, WebKitGTK's on a virtual X server.
expect_packages web-test "cmake make emscripten brotli python3 nodejs npm $browser xvfb libgl1-mesa-dri" \
  "wine64 g++ $tests g++-mingw-w64-x86-64"
expect_packages pictures "g++ cmake make tmux python3-pil fonts-dejavu-core" \
  "chromium python3-selenium $wine pkg-config libgtest-dev"
expect_packages format "clang-format black nodejs npm" "g++ cmake make emscripten"
expect_packages npm "nodejs npm" "g++ cmake make emscripten clang-format"

# openssh-server is installed with every service start refused, so that the machine's own sshd
# does not start on port 22; the refusal goes with the install. A policy of the machine's own is
# left as it is.
asked_for check
[ "$(cat "$work/policy-said" 2>/dev/null)" = 101 ] ||
  fail "openssh-server installed with services allowed to start"
[ ! -e "$POLICY_RC_D" ] || fail "the policy refusing services stayed after the install"
ok "openssh-server installed with no service started, the refusal gone after"
fake_debian ""
printf '#!/bin/sh\nexit 0\n' >"$POLICY_RC_D"
chmod +x "$POLICY_RC_D"
run check
[ "$(cat "$POLICY_RC_D")" = "$(printf '#!/bin/sh\nexit 0')" ] || fail "the machine's own policy changed"
rm -f "$POLICY_RC_D"
asked_for play
[ ! -e "$work/policy-said" ] || fail "play refused services while installing no sshd"
ok "the machine's own policy is left alone; steps without sshd refuse nothing"

# Node and npm from elsewhere are taken as they are.
fake_debian "" node npm
run web
grep -qwE "nodejs|npm" "$work/asked" && fail "web installs Node or npm where they are there:" \
  "$(cat "$work/asked")"
ok "web takes the node and npm it finds"

# Only what is missing is asked for; with nothing missing, apt-get is not called.
fake_debian "cmake make"
run play
[ "$status" = 0 ] && [ "$(cat "$work/asked")" = g++ ] ||
  fail "play with cmake and make there: status $status, asked for $(cat "$work/asked" 2>/dev/null)"
ok "play with cmake and make there asks only for g++"
fake_debian "cmake make emscripten brotli python3 nodejs npm"
run web
[ "$status" = 0 ] && [ ! -e "$work/asked" ] || fail "web with all there called apt-get: $said"
ok "web with all there installs nothing"

echo "install-deps: all passed"
