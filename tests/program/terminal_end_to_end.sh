#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every road out of the game leaves the terminal as it was; suspend, resize, a window too
# small and a terminal without UTF-8, in a real terminal emulator.
source "$(dirname "$0")/e2e_lib.sh"

# Starts a game and waits for the bird.
start_playing() {
  start_game "$@"
  keys 1
  wait_for "Apasa orice tasta"
  keys x
  wait_for '/--o\'
}

echo "# signals"
for road in "C-c:130" "C-\\:131" "TERM:143" "HUP:129" "SEGV:139" "ABRT:134"; do
  what=${road%%:*} status=${road##*:}
  start_playing
  case $what in
    C-*) keys "$what" ;;
    *) kill -"$what" "$(cat "$work/pid")" ;;
  esac
  check_left "$what" "$status"
  # The game's screen stays, moved up to leave a line for the shell below it.
  screen | grep -qxF "$border" || fail "$what: the game's screen was not left standing"
  [ "$(row 35)" != "$border" ] || fail "$what: the cursor was left on the game's screen"
done

echo "# suspend and resume"
new_window "bash --norc --noprofile -i"
keys "PS1='$ '; stty -g > $work/before; clear" Enter
sleep 0.3
keys "'$game'" Enter
wait_for "$menu_prompt"
keys 1
wait_for "Apasa orice tasta"
# Twice: what the first suspension took down is set up anew for the next.
for time in first second; do
  keys C-z
  wait_for "Stopped"
  rm -f "$work/after"
  keys "stty -g > $work/after" Enter
  wait_file "$work/after"
  check "$time suspension: terminal settings restored" "$(cat "$work/before")" "$(cat "$work/after")"
  check "$time suspension: cursor shown, wrapping on" "1,1" "$(cursor | cut -d, -f3,4)"
  keys "clear; fg" Enter
  wait_for "Apasa orice tasta"
  check "$time resumption: border repainted" "$border" "$(row 0)"
  check "$time resumption: cursor hidden, wrapping off" "0,0" "$(cursor | cut -d, -f3,4)"
done
keys x
wait_for '/--o\'
keys Escape
wait_for "$menu_prompt"
keys 3
keys "echo status-\$?" Enter
wait_for "status-0"

echo "# a window too small pauses the game"
start_playing
tmx resize-window -t game -x 100 -y 30
wait_for "Fereastra e prea mica: trebuie 131x36, acum 100x30."
sleep 3.5  # longer than a bird takes to fall out
tmx resize-window -t game -x 131 -y 36
wait_for '/--o\'
screen | grep -qF 'AI PIERDUT' && fail "time passed while the window was too small"
check "repainted: border" "$border" "$(row 0)"
echo "ok: the game went on where it was"

echo "# started in a window too small, the menu comes when it grows"
launch_game "" 120 30
wait_for "Fereastra e prea mica: trebuie 131x36, acum 120x30."
tmx resize-window -t game -x 131 -y 36
wait_for "$menu_prompt"
check "menu once the window is large enough" "           |      VELMORINTAS       |" "$(row 6)"

echo "# a larger window is repainted whole"
keys Escape
wait_for "$menu_prompt"
# tmux keeps what the window showed when it grows, so the screen alone cannot tell a repaint:
# what the game writes after the resize must draw the whole menu again.
tmx pipe-pane -o -t game "cat > '$work/repaint'"
tmx resize-window -t game -x 150 -y 40
for _ in $(seq 100); do
  grep -qF "$menu_prompt" "$work/repaint" 2>/dev/null && break
  sleep 0.05
done
tmx pipe-pane -t game
grep -qF "VELMORINTAS" "$work/repaint" && grep -qF "$menu_prompt" "$work/repaint" ||
  fail "growing the window did not draw the menu again"
echo "ok: the menu drawn again after growing"
check "menu after growing" "           |      VELMORINTAS       |" "$(row 6)"
keys 3
check_left "after a resize" 0

echo "# a terminal without UTF-8"
start_game "LC_ALL=C"
keys 1
wait_for "Apasa orice tasta"
line=$(tmx capture-pane -p -e -t game | sed -n 1p)
check "border from the line-drawing set" "$(printf '\016')$(printf 'a%.0s' $(seq 131))" "${line%$(printf '\017')}"
keys x Escape
wait_for "$menu_prompt"
keys 3
check_left "without UTF-8" 0
echo "terminal end to end: all passed"
