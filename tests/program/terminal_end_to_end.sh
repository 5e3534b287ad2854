#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every road out of the game leaves the terminal as it was; suspend under a shell, a resize and
# a terminal without UTF-8, in a real terminal emulator. A window too small is for the device
# and pseudo-terminal tests (DeviceTest, Terminal.TheTooSmallMessageIsOneSynchronizedUpdate).
source "$(dirname "$0")/e2e_lib.sh"

# Starts a game and waits for the bird.
start_playing() {
  start_game "$@"
  keys 1
  wait_for "Apasa orice tasta"
  keys x
  wait_for '/--o\'
}

# Ends the game by a key or a signal ("C-c:130" or "TERM:143"), with the status the shell sees.
signal_road() {
  local what=${1%%:*} status=${1##*:}
  start_playing
  case $what in
    C-*) keys "$what" ;;
    *) kill -"$what" "$(cat "$work/pid")" ;;
  esac
  check_left "$what" "$status"
  # The game's screen stays, moved up to leave a line for the shell below it.
  screen | grep -qxF "$border" || fail "$what: the game's screen was not left standing"
  [ "$(row 35)" != "$border" ] || fail "$what: the cursor was left on the game's screen"
}

suspend_and_resume() {
  # The shell keeps its history in the test's folder: by default an interactive bash appends to
  # ~/.bash_history as it ends, and cuts it to its last 500 lines, losing the user's own.
  new_window "HISTFILE=$work/history bash --norc --noprofile -i"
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
  # Typed before the game has read its last key, the shell's command would be read with it.
  for _ in $(seq 100); do
    [ "$(cursor | cut -d, -f3)" = 1 ] && break
    sleep 0.05
  done
  keys "echo status-\$?" Enter
  wait_for "status-0"
}

larger_window() {
  start_game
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
}

without_utf8() {
  start_game "LC_ALL=C"
  keys 1
  wait_for "Apasa orice tasta"
  local line
  line=$(tmx capture-pane -p -e -t game | sed -n 1p)
  check "border from the line-drawing set" "$(printf '\016')$(printf 'a%.0s' $(seq 131))" "${line%$(printf '\017')}"
  keys x Escape
  wait_for "$menu_prompt"
  keys 3
  check_left "without UTF-8" 0
}

for road in "C-c:130" "C-\\:131" "TERM:143" "HUP:129" "SEGV:139" "ABRT:134"; do
  run_case "signals: ${road%%:*}" signal_road "$road"
done
run_case "suspend and resume" suspend_and_resume
run_case "a larger window is repainted whole" larger_window
run_case "a terminal without UTF-8" without_utf8
finish
