# shellcheck shell=bash
# Sourced by the smoke tests after `set -uo pipefail`: a work folder that
# goes on exit together with the game ($game) and the virtual display
# ($xvfb), a failure that shows the game's log ($work/log), a virtual X
# display ($display) and waits on the game's log and its end.

work="$(mktemp -d)"
cleanup() {
  [ -n "${game:-}" ] && kill "$game" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $1"
  if [ -f "$work/log" ]; then echo "--- log"; cat "$work/log"; fi
  exit 1
}

# Starts Xvfb on a display number it picks itself (no race with other X
# servers) and sets $display; skips (exit 77) where it cannot.
start_display() {
  if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "skip: Xvfb or xdotool is not installed"; exit 77
  fi
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if ! kill -0 "$xvfb" 2>/dev/null || [ ! -s "$work/display" ]; then echo "skip: Xvfb could not start"; exit 77; fi
  display=":$(head -n1 "$work/display")"
}

key() { DISPLAY="$display" xdotool key "$1" 2>/dev/null; }

wait_for() {  # fixed string, seconds
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    grep -qF "$1" "$work/log" && return 0
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF "$1" "$work/log"
}

# Return until the main menu is entered: the introduction is skipped with
# Enter once the sounds are loaded.
enter_menu() {
  local deadline=$((SECONDS + 60))
  while ! grep -q "screen: enter menu" "$work/log"; do
    [ $SECONDS -lt $deadline ] || fail "never reached the main menu"
    kill -0 "$game" 2>/dev/null || fail "the program ended before the menu"
    key Return
    sleep 0.5
  done
}

# The game ends within $1 tenths of a second of Escape, with exit code 0.
expect_exit() {
  for _ in $(seq 1 "$1"); do
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$game" 2>/dev/null && fail "Escape did not end the program"
  wait "$game"
  local rc=$?
  game=""
  [ $rc -eq 0 ] || fail "exit code $rc"
}
