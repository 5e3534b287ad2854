#!/usr/bin/env bash
# The install tree and the Debian package hold the game and its manual page, and the page
# renders without a warning.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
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
[ -x "$work/prefix/bin/velmorintas" ] || fail "no executable in bin/"
[ -f "$work/prefix/share/man/man6/velmorintas.6" ] || fail "no manual page in share/man/man6/"
ok "the install tree holds bin/velmorintas and share/man/man6/velmorintas.6"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
package=$(ls "$work"/*.deb)
echo "package: $(basename "$package")"
contents=$(dpkg-deb -c "$package")
echo "$contents"
grep -q '\./usr/bin/velmorintas$' <<<"$contents" || fail "the package has no /usr/bin/velmorintas"
grep -q '\./usr/share/man/man6/velmorintas\.6' <<<"$contents" || fail "the package has no manual page"
[ "$(dpkg-deb -f "$package" Section)" = games ] || fail "the package is not in section games"
ok "the Debian package holds the game and its manual page"
