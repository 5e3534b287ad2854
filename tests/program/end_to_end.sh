#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole game in a real terminal emulator: menu, instructions, games, and leaving.
source "$(dirname "$0")/e2e_lib.sh"

echo "# not a terminal"
status=0
"$game" </dev/null >"$work/out" 2>"$work/err" || status=$?
check "status without a terminal" 1 "$status"
check "message without a terminal" "velmorintas: este nevoie de un terminal" "$(cat "$work/err")"
check "nothing on standard output" "" "$(cat "$work/out")"

echo "# options, without a terminal"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(velmorintas VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
# Runs the game with the arguments, standard input from nowhere; its status in $status.
run() {
  status=0
  "$game" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
}
run --version
check "--version: status" 0 "$status"
check "--version: the project's version" "velmorintas $version" "$(cat "$work/out")"
check "--version: nothing on standard error" "" "$(cat "$work/err")"
run --help
check "--help: status" 0 "$status"
check "--help: usage first" "Folosire: velmorintas [--help | --version]" "$(head -1 "$work/out")"
check "--help: where the record is kept" "  $XDG_STATE_HOME/velmorintas/record" "$(tail -1 "$work/out")"
check "--help: nothing on standard error" "" "$(cat "$work/err")"
status=0
env XDG_STATE_HOME=state HOME="$work/missing" "$game" --help >"$work/out" 2>&1 || status=$?
check "--help without a usable folder" "0:Recordul nu se pastreaza: mediul nu numeste niciun dosar pentru el." \
  "$status:$(tail -1 "$work/out")"
status=0
"$game" --help >/dev/full 2>"$work/err" || status=$?
check "--help to a full disk" "1:velmorintas: iesirea nu poate fi scrisa" "$status:$(cat "$work/err")"
for argument in --foo -h ""; do
  run "$argument"
  check "$argument: status" 2 "$status"
  check "$argument: one line on standard error" \
    "velmorintas: optiune necunoscuta: $argument (vezi --help)" "$(cat "$work/err")"
  check "$argument: nothing on standard output" "" "$(cat "$work/out")"
done
[ ! -e "$XDG_STATE_HOME" ] || fail "options alone made the state folder"

echo "# menu"
mkdir -p "$XDG_STATE_HOME/velmorintas"
printf 'velmorintas-record 1\nscore 4\n' >"$XDG_STATE_HOME/velmorintas/record"
start_game
check "title" "           |      VELMORINTAS       |" "$(row 6)"
check "choice 1" "          1. Incepe jocul" "$(row 9)"
check "cursor hidden, wrapping off" "0,0" "$(cursor | cut -d, -f3,4)"

echo "# instructions and back"
keys 2
wait_for "INSTRUCTIUNI"
check "instructions heading" "INSTRUCTIUNI" "$(row 0)"
check "instructions line 3" " Apasa spacebar ca sa faci pasarea sa zboare" "$(row 3)"
check "instructions line 4" "   Apasa orice tasta sa reajungi la meniu." "$(row 4)"
keys x
wait_for "$menu_prompt"
check "menu again" "          3. Iesi" "$(row 11)"

# The row the bird's upper line is on, 0 when none shows.
bird_row() { screen | grep -nF '/--o\' | cut -d: -f1 | head -1 || true; }

echo "# a game left with Escape, space and an arrow key on the way"
keys 1
wait_for "Apasa orice tasta"
check "top border" "$border" "$(row 0)"
check "bottom border" "$border" "$(row 35)"
check "score" "SCOR: 0" "$(row 5 | grep -oF 'SCOR: 0')"
keys x
wait_for '/--o\'
# An arrow key first: it must neither leave the game nor end it (that it does not jump either is
# for the unit tests to see). Then, left alone the bird only falls, so one row above the row seen
# before is a lift. Three spaces are typed each time the screen is read, so that even where a
# loaded machine takes a second to read it, the game (one key a tick) lifts the bird more than
# it falls. All of it, and Escape, well before the first pipe reaches the bird.
keys Up
before=$(bird_row)
rose=false
seen=$before
for _ in $(seq 100); do
  keys Space Space Space
  sleep 0.02
  now=$(bird_row)
  if [ -n "$now" ] && [ -n "$before" ] && [ "$now" -lt "$before" ]; then rose=true; break; fi
  if [ -z "$now" ] && screen | grep -qF -e "$menu_prompt" -e 'AI PIERDUT'; then
    fail "the game ended before the bird was seen rising: space did not lift it, or the arrow key ended the game"
  fi
  seen="$seen ${now:--}"
  [ -z "$now" ] || before=$now
done
[ "$rose" = true ] || fail "space did not lift the bird; its rows, read one by one: $seen"
echo "ok: an arrow key took nothing, and space lifts the bird"
keys Escape
wait_for "$menu_prompt"
screen | grep -qF 'AI PIERDUT' && fail "Escape showed the game-over screen"
echo "ok: Escape went back to the menu"

echo "# a game that falls"
keys 1
wait_for "Apasa orice tasta"
keys x
wait_for "AI PIERDUT"
check "game over" "                -------- AI PIERDUT :( -------" "$(row 2)"
check "the score below" "                Scorul tau: 0" "$(row 7)"
check "the record below it" "                Record: 4" "$(row 8)"
check "the record kept" "velmorintas-record 1
score 4" "$(cat "$XDG_STATE_HOME/velmorintas/record")"
sleep 0.6  # the game-over screen takes no key in its first half second
keys x
wait_for "$menu_prompt"

echo "# leaving"
keys 3
check_left "choice 3" 0
check "choice left on the screen" "          ${menu_prompt} 3" "$(row 13)"
check "title left on the screen" "           |      VELMORINTAS       |" "$(row 6)"
check "cursor below the menu" "0,14" "$(cursor | cut -d, -f1,2)"
echo "end to end: all passed"
