#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A plain install holds the game and its manual page; the Debian package lays them out as
# Debian's games are, with a desktop entry, its icon, AppStream metadata, the copyright file and
# the changelog, and passes desktop-file-validate, appstreamcli, hardening-check and lintian. The
# manual page renders without a warning.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok: $*"; }

warnings=$(groff -man -ww -z "$source_dir/doc/velmorintas.6" 2>&1)
[ -z "$warnings" ] || fail "the manual page warns: $warnings"
warnings=$(man --warnings -l "$source_dir/doc/velmorintas.6" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"
ok "the manual page renders without warnings"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f | sort)
[ "$installed" = "./bin/velmorintas
./share/man/man6/velmorintas.6" ] || fail "the plain install holds: $installed"
[ -x "$work/prefix/bin/velmorintas" ] || fail "bin/velmorintas is not executable"
ok "the install tree holds bin/velmorintas and share/man/man6/velmorintas.6, and nothing else"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
package=$(ls "$work"/*.deb)
echo "package: $(basename "$package")"
contents=$(dpkg-deb -c "$package")
echo "$contents"
for file in usr/games/velmorintas usr/share/man/man6/velmorintas.6.gz \
  usr/share/applications/velmorintas.desktop usr/share/metainfo/velmorintas.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/velmorintas.svg \
  usr/share/doc/velmorintas/copyright usr/share/doc/velmorintas/changelog.Debian.gz \
  etc/velmorintas/sshd_config lib/systemd/system/velmorintas-ssh.service \
  usr/lib/velmorintas/ssh-session; do
  grep -q "^-rw[-x]r-[-x]r-[-x] root/root .* \./$file$" <<<"$contents" ||
    fail "the package has no /$file owned by root, writable by root alone"
done
grep -q '^-rwxr-xr-x .* \./usr/games/velmorintas$' <<<"$contents" || fail "the game is not executable"
grep -q '^-rwxr-xr-x .* \./usr/lib/velmorintas/ssh-session$' <<<"$contents" ||
  fail "the ssh session is not executable"
[ "$(grep -c '^-' <<<"$contents")" = 10 ] || fail "the package holds other files"
[ "$(dpkg-deb -f "$package" Section)" = games ] || fail "the package is not in section games"
ok "the Debian package holds the game in /usr/games and its files where Debian's games have them"

# The game over ssh (doc/ssh.md): the session plays the packaged game; the configuration is a
# conffile, and sshd takes it; the account is made on install.
dpkg-deb -x "$package" "$work/ssh"
grep -qx 'exec /usr/games/velmorintas' "$work/ssh/usr/lib/velmorintas/ssh-session" ||
  fail "the packaged ssh session does not play the packaged game"
dpkg-deb --ctrl-tarfile "$package" | tar -xO ./conffiles | grep -qx /etc/velmorintas/sshd_config ||
  fail "the sshd configuration is not a conffile"
dpkg-deb --ctrl-tarfile "$package" | tar -xO ./postinst | grep -q 'adduser --system' ||
  fail "installing makes no account for the players"
if [ -x /usr/sbin/sshd ] && command -v ssh-keygen >/dev/null; then
  ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
  sed "s|^HostKey .*|HostKey $work/host_key|" "$work/ssh/etc/velmorintas/sshd_config" >"$work/sshd_config"
  /usr/sbin/sshd -t -f "$work/sshd_config" || fail "sshd refuses the packaged configuration"
  ok "sshd takes the packaged configuration"
fi
ok "the package serves the game over ssh: its session, configuration and service"

dpkg-deb -x "$package" "$work/root"
zcat "$work/root/usr/share/man/man6/velmorintas.6.gz" | cmp -s - "$source_dir/doc/velmorintas.6" ||
  fail "the compressed manual page is not the manual page"
version=$(dpkg-deb -f "$package" Version)
changelog=$(zcat "$work/root/usr/share/doc/velmorintas/changelog.Debian.gz" |
  dpkg-parsechangelog -l - -S Version)
[ "$changelog" = "$version" ] || fail "the changelog is at $changelog, the package at $version"
[ "$("$work/root/usr/games/velmorintas" --version)" = "velmorintas ${version%-*}" ] ||
  fail "the packaged game's --version is not the package's"
ok "the manual page and the changelog compressed, the versions agree"

copyright="$work/root/usr/share/doc/velmorintas/copyright"
grep -qx 'License: MIT' "$copyright" || fail "the copyright file does not name MIT"
sed -n '/^ Permission/,$p' "$copyright" | sed 's/^ //; s/^\.$//' |
  cmp -s - <(sed -n '/^Permission/,$p' "$source_dir/LICENSE") ||
  fail "the copyright file's licence text is not LICENSE's"
ok "the copyright file names MIT, with LICENSE's text"

desktop-file-validate "$work/root/usr/share/applications/velmorintas.desktop" ||
  fail "desktop-file-validate refuses the desktop entry"
ok "desktop-file-validate accepts the desktop entry"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/velmorintas.metainfo.xml" ||
  fail "appstreamcli refuses the metadata"
ok "appstreamcli accepts the AppStream metadata"

icon=$(sed -n 's/^Icon=//p' "$work/root/usr/share/applications/velmorintas.desktop")
[ -n "$icon" ] || fail "the desktop entry names no icon"
svg="$work/root/usr/share/icons/hicolor/scalable/apps/$icon.svg"
[ -f "$svg" ] || fail "the desktop entry's icon $icon is not in the hicolor theme"
grep -q "<icon type=\"stock\">$icon</icon>" "$work/root/usr/share/metainfo/velmorintas.metainfo.xml" ||
  fail "the AppStream metadata does not name the icon $icon"
python3 - "$svg" <<'PYTHON' || fail "the icon is no SVG picture"
import sys
import xml.etree.ElementTree as tree
sys.exit(tree.parse(sys.argv[1]).getroot().tag != "{http://www.w3.org/2000/svg}svg")
PYTHON
ok "the desktop entry and the AppStream metadata name the icon, an SVG picture in the hicolor theme"

# The packaged game is hardened where it comes from an optimised build; Debug builds, the
# sanitizer build among them, are not. The linker marks a program for control-flow protection
# only when every object in it is marked; where the C library's start-up files are not (Debian
# 12's are not), the game's own code is checked for the marking instead.
marked() { readelf -n "$1" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; }
check_hardening() {
  local compiler options=()
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [ "$(uname -m)" != x86_64 ]; then
    options+=(--nocfprotection)
  elif ! marked "$("$compiler" -print-file-name=Scrt1.o)"; then
    options+=(--nocfprotection)
    marked "$build/CMakeFiles/velmorintas.dir/entry.cpp.o" ||
      fail "the game's code is built without control-flow protection"
    echo "the C library's start-up files carry no control-flow marking; the game's code does"
  fi
  hardening-check "${options[@]}" "$work/root/usr/games/velmorintas" ||
    fail "hardening-check finds the packaged game unhardened"
  ok "hardening-check passes the packaged game"
}
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
case "$build_type" in
  Release | RelWithDebInfo | MinSizeRel)
    check_hardening
    unwanted="hardening|icon"
    ;;
  *)
    echo "a $build_type build is not hardened, and its hardening is not checked"
    unwanted="icon"
    ;;
esac

# Errors and warnings fail the test, and so do the unwanted tags at any level; the rest are
# shown. Lintian frowns on running as root, as a test run may.
status=0
report=$(lintian --fail-on error,warning --display-info "$package" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" = 0 ] || fail "lintian reports errors or warnings"
tags=$(grep -E "^[A-Z]: [^ ]+( [a-z]+)?: [a-z0-9-]*($unwanted)" <<<"$report" || true)
[ -z "$tags" ] || fail "lintian reports tags of $unwanted: $tags"
ok "lintian reports no errors, no warnings and no tags of $unwanted"
