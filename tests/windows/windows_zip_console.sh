#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows download as a player gets it: the zip in FOLDER unpacked into a new folder, and the
# game in it played by the console driver DRIVER under Wine, in a new Wine prefix that has
# nothing installed.
set -euo pipefail
zip=$(ls "$1"/*.zip)
driver=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
WINEPREFIX="$work/wine" "$(dirname "$0")/../../cmake/wine-run" --display "$driver" \
  "$work/unpacked/velmorintas.exe"
