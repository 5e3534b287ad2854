# SPDX-License-Identifier: MIT
# Helpers for driving the built game in tmux: a session per run, keys typed with send-keys,
# the screen read with capture-pane. Sourced by the end-to-end scripts.
set -euo pipefail

game=$(realpath "$1")
# The game, and tmux, in a UTF-8 locale whatever the caller's; one test asks for another.
export LC_ALL=C.UTF-8
work=$(mktemp -d)
# The game keeps its record here, never in the home folder of whoever runs the tests.
export XDG_STATE_HOME="$work/state"
socket="velmorintas-e2e-$$"

tmx() { tmux -u -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tmx capture-pane -p -t game 2>/dev/null; }
row() { screen | sed -n "$(($1 + 1))p"; }

# The script is a list of cases, each run by `run_case` in a shell of its own: a check that
# fails marks its case failed and the case goes on; `fail` ends the case. Every case runs
# whatever failed before it, and `finish` names every case that failed.
case_failed=0
failed_cases=()
cases_run=0
fail() {
  echo "FAIL: $*"
  echo "--- the screen:"
  screen || true
  exit 1
}
check() {
  local what=$1 want=$2 got=$3
  if [ "$got" = "$want" ]; then
    echo "ok: $what"
  else
    echo "FAIL: $what: wanted [$want], got [$got]"
    case_failed=1
  fi
}
# Runs the case: a name, then a command and its arguments.
run_case() {
  local name=$1
  shift
  echo "# $name"
  cases_run=$((cases_run + 1))
  # In the background and waited for, so that set -e still holds within the case.
  (
    "$@"
    exit "$case_failed"
  ) &
  wait $! || failed_cases+=("$name")
}
finish() {
  if [ ${#failed_cases[@]} -gt 0 ]; then
    echo "${0##*/}: ${#failed_cases[@]} of $cases_run cases failed:"
    printf '  %s\n' "${failed_cases[@]}"
    exit 1
  fi
  echo "${0##*/}: all $cases_run cases passed"
}
# Waits up to five seconds for the screen to show the text.
wait_for() {
  for _ in $(seq 100); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  fail "the screen never showed [$1]"
}
# Waits up to five seconds for a file to be written.
wait_file() {
  for _ in $(seq 100); do
    if [ -s "$1" ]; then return 0; fi
    sleep 0.05
  done
  fail "$1 was never written"
}
keys() { tmx send-keys -t game "$@"; }
# Cursor column, row, whether it is shown, and whether line wrapping is on.
cursor() { tmx display-message -p -t game '#{cursor_x},#{cursor_y},#{cursor_flag},#{wrap_flag}'; }
menu_prompt="Alege optiunea(1,2,3):"
game_over="AI PIERDUT"
border=$(printf '\xe2\x96\x92%.0s' $(seq 131))

# A fresh tmux server with one window running the command, 131x36 unless given a size.
new_window() {
  tmx kill-server 2>/dev/null || true
  for _ in $(seq 50); do
    tmx new-session -d -s game -x "${2:-131}" -y "${3:-36}" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "tmux would not start"
}

# Starts the game in a new window, 131x36 unless given a size. The window's shell notes the
# terminal settings before and after, the game's pid and its exit status; `env` goes before
# the game.
launch_game() {
  local env="${1:-}"
  rm -f "$work"/{before,after,pid,status}
  new_window "bash -c \"trap true INT QUIT
    stty -g > '$work/before'
    bash -c 'echo \\\$\\\$ > $work/pid; exec env $env \\\"$game\\\"'
    echo \\\$? > '$work/status'
    stty -g > '$work/after'
    sleep 600\"" "${2:-131}" "${3:-36}"
}

start_game() {
  launch_game "$@"
  wait_for "$menu_prompt"
}

# Waits for the game to end; checks its status and that the terminal is as it was.
check_left() {
  local how=$1 status=$2
  wait_file "$work/after"
  check "$how: exit status" "$status" "$(cat "$work/status")"
  check "$how: terminal settings restored" "$(cat "$work/before")" "$(cat "$work/after")"
  check "$how: cursor shown, wrapping on" "1,1" "$(cursor | cut -d, -f3,4)"
}
