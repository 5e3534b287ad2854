#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole game in a real terminal emulator: menu, instructions, games, and leaving. What
# the command line answers is in the unit tests (CommandLine); here only what a real process
# shows: its status, and which of its outputs gets what.
source "$(dirname "$0")/e2e_lib.sh"

not_a_terminal() {
  local status=0
  "$game" </dev/null >"$work/out" 2>"$work/err" || status=$?
  check "status without a terminal" 1 "$status"
  check "message without a terminal" "velmorintas: este nevoie de un terminal" "$(cat "$work/err")"
  check "nothing on standard output" "" "$(cat "$work/out")"
}

# Runs the game with the arguments, standard input from nowhere; its status in $status.
run() {
  status=0
  "$game" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
}

options() {
  local source_dir version
  source_dir=$(cd "$(dirname "$0")/../.." && pwd)
  version=$(sed -n 's/^project(velmorintas VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
  run --version
  check "--version: status" 0 "$status"
  check "--version: the project's version" "velmorintas $version" "$(cat "$work/out")"
  check "--version: nothing on standard error" "" "$(cat "$work/err")"
  run --help
  check "--help: status" 0 "$status"
  check "--help: where the record is kept, from the environment" \
    "  $XDG_STATE_HOME/velmorintas/record" "$(tail -1 "$work/out")"
  check "--help: nothing on standard error" "" "$(cat "$work/err")"
  status=0
  "$game" --help >/dev/full 2>"$work/err" || status=$?
  check "--help to a full disk" "1:velmorintas: iesirea nu poate fi scrisa" "$status:$(cat "$work/err")"
  run --foo
  check "--foo: status" 2 "$status"
  check "--foo: one line on standard error" \
    "velmorintas: optiune necunoscuta: --foo (vezi --help)" "$(cat "$work/err")"
  check "--foo: nothing on standard output" "" "$(cat "$work/out")"
  [ ! -e "$XDG_STATE_HOME" ] || fail "options alone made the state folder"
}

menu() {
  start_game
  check "title" "           |      VELMORINTAS       |" "$(row 6)"
  check "choice 1" "          1. Incepe jocul" "$(row 9)"
  check "cursor hidden, wrapping off" "0,0" "$(cursor | cut -d, -f3,4)"
}

instructions_and_back() {
  start_game
  keys 2
  wait_for "INSTRUCTIUNI"
  check "instructions heading" "INSTRUCTIUNI" "$(row 0)"
  check "instructions line 3" " Apasa spacebar ca sa faci pasarea sa zboare" "$(row 3)"
  check "instructions line 4" "   Apasa orice tasta sa reajungi la meniu." "$(row 4)"
  keys x
  wait_for "$menu_prompt"
  check "menu again" "          3. Iesi" "$(row 11)"
}

# The line the bird's upper row is on, counted from 1; empty when none shows.
bird_line() { screen | grep -nF '/--o\' | cut -d: -f1 | head -1 || true; }

game_left_with_escape() {
  start_game
  keys 1
  wait_for "Apasa orice tasta"
  check "top border" "$border" "$(row 0)"
  check "bottom border" "$border" "$(row 35)"
  check "score" "SCOR: 0" "$(row 5 | grep -oF 'SCOR: 0')"
  # The game started with an arrow key and fifteen spaces typed ahead: it takes one key a
  # tick, so however slowly a loaded machine reads the screen, the bird goes the same way. The
  # arrow key must neither leave the game nor end it (that it does not jump either is for the
  # unit tests to see); the spaces hold the bird near the top, above row 6 where it starts,
  # which falling alone never brings it to, from about the fourth tick to the twentieth, and
  # well before the first pipe reaches it.
  keys x Up $(printf 'Space %.0s' $(seq 15))
  local rose=false seen="" now
  for _ in $(seq 100); do
    now=$(bird_line)
    if [ -n "$now" ] && [ "$now" -le 6 ]; then
      rose=true
      break
    fi
    if [ -z "$now" ] && screen | grep -qF -e "$menu_prompt" -e "$game_over"; then
      fail "the game ended before the bird was seen rising: space did not lift it, or the arrow key ended the game"
    fi
    seen="$seen ${now:--}"
    sleep 0.05
  done
  [ "$rose" = true ] || fail "space did not lift the bird; its lines, read one by one:$seen"
  echo "ok: an arrow key took nothing, and space lifts the bird"
  keys Escape
  wait_for "$menu_prompt"
  if screen | grep -qF "$game_over"; then fail "Escape showed the game-over screen"; fi
  echo "ok: Escape went back to the menu"
}

game_that_falls() {
  mkdir -p "$XDG_STATE_HOME/velmorintas"
  printf 'velmorintas-record 1\nscore 4\n' >"$XDG_STATE_HOME/velmorintas/record"
  start_game
  keys 1
  wait_for "Apasa orice tasta"
  keys x
  wait_for "$game_over"
  check "game over" "                -------- AI PIERDUT :( -------" "$(row 2)"
  check "the score below" "                Scorul tau: 0" "$(row 7)"
  check "the record below it" "                Record: 4" "$(row 8)"
  check "the record kept" "velmorintas-record 1
score 4" "$(cat "$XDG_STATE_HOME/velmorintas/record")"
  sleep 0.6 # the game-over screen takes no key in its first half second
  keys x
  wait_for "$menu_prompt"
}

leaving() {
  start_game
  keys 3
  check_left "choice 3" 0
  check "choice left on the screen" "          ${menu_prompt} 3" "$(row 13)"
  check "title left on the screen" "           |      VELMORINTAS       |" "$(row 6)"
  check "cursor below the menu" "0,14" "$(cursor | cut -d, -f1,2)"
}

run_case "not a terminal" not_a_terminal
# Before any game has made the state folder.
run_case "options, without a terminal" options
run_case "menu" menu
run_case "instructions and back" instructions_and_back
run_case "a game left with Escape, space and an arrow key on the way" game_left_with_escape
run_case "a game that falls" game_that_falls
run_case "leaving" leaving
finish
