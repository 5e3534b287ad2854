#!/usr/bin/env bash
# The built game in a real terminal emulator: tmux runs it in a 131x36 window, keys are typed
# with send-keys and the screen is read with capture-pane.
set -euo pipefail

game=$(realpath "$1")
work=$(mktemp -d)
socket="velmorintas-e2e-$$"

tmx() { tmux -u -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tmx capture-pane -p -t game; }
row() { screen | sed -n "$(($1 + 1))p"; }
fail() {
  echo "FAIL: $*"
  echo "--- the screen:"
  screen || true
  exit 1
}
check() {
  local what=$1 want=$2 got=$3
  [ "$got" = "$want" ] || fail "$what: wanted [$want], got [$got]"
  echo "ok: $what"
}
# Waits up to five seconds for the screen to show the text.
wait_for() {
  for _ in $(seq 100); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  fail "the screen never showed [$1]"
}
keys() { tmx send-keys -t game "$@"; }
cursor() { tmx display-message -p -t game '#{cursor_x},#{cursor_y},#{cursor_flag}'; }
menu_prompt="Alege optiunea(1,2,3):"

echo "# not a terminal"
status=0
"$game" </dev/null >"$work/out" 2>"$work/err" || status=$?
check "status without a terminal" 1 "$status"
check "message without a terminal" "velmorintas: este nevoie de un terminal" "$(cat "$work/err")"
check "nothing on standard output" "" "$(cat "$work/out")"

echo "# menu"
tmx new-session -d -s game -x 131 -y 36 \
  "stty -g > '$work/before'; '$game'; echo \$? > '$work/status'; stty -g > '$work/after'; sleep 600"
wait_for "$menu_prompt"
check "title" "           |      VELMORINTAS       |" "$(row 6)"
check "choice 1" "          1. Incepe jocul" "$(row 9)"
check "cursor hidden" "0" "$(cursor | cut -d, -f3)"

echo "# instructions and back"
keys 2
wait_for "INSTRUCTIUNI"
check "instructions heading" "INSTRUCTIUNI" "$(row 0)"
check "instructions line 3" " Apasa spacebar ca sa faci pasarea sa zboare" "$(row 3)"
check "instructions line 4" "   Apasa orice tasta sa reajungi la meniu." "$(row 4)"
keys x
wait_for "$menu_prompt"
check "menu again" "          3. Iesi" "$(row 11)"

echo "# a game left with Escape, an arrow key on the way"
keys 1
wait_for "Apasa orice tasta"
border=$(printf '\xe2\x96\x92%.0s' $(seq 131))
check "top border" "$border" "$(row 0)"
check "bottom border" "$border" "$(row 35)"
check "score" "SCOR: 0" "$(row 5 | grep -oF 'SCOR: 0')"
keys x
wait_for '/--o\'
keys Up
sleep 0.4
screen | grep -qF '/--o\' || fail "an arrow key ended the game"
screen | grep -qF 'AI PIERDUT' && fail "an arrow key ended the game"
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
keys x
wait_for "$menu_prompt"

echo "# leaving"
keys 3
for _ in $(seq 100); do [ -s "$work/after" ] && break; sleep 0.05; done
check "exit status" 0 "$(cat "$work/status")"
check "choice left on the screen" "          ${menu_prompt} 3" "$(row 13)"
check "title left on the screen" "           |      VELMORINTAS       |" "$(row 6)"
check "cursor below the menu, shown" "0,14,1" "$(cursor)"
check "terminal settings restored" "$(cat "$work/before")" "$(cat "$work/after")"
echo "end to end: all passed"
