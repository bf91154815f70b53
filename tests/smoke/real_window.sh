#!/usr/bin/env bash
# Starts the real program in a virtual X display with SDL's silent audio
# driver, reaches the main menu by keyboard and leaves it with Escape.
# Skips (exit 77) where no virtual display can be started.
set -uo pipefail
exe="$1"
assets="$2"
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "skip: Xvfb or xdotool is not installed"; exit 77
fi
work="$(mktemp -d)"
cleanup() {
  [ -n "${game:-}" ] && kill "$game" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number.
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.05
done
if ! kill -0 "$xvfb" 2>/dev/null; then echo "skip: Xvfb could not start"; exit 77; fi

# Leaks are the unit tests' business; the X11 and D-Bus libraries under SDL
# keep allocations to the end of the process.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export DISPLAY="$display" SDL_AUDIODRIVER=dummy ORVEX_LOG=debug ORVEX_LOG_STYLE=never
export ORVEX_DATA_DIR="$work/data" ORVEX_ASSETS="$assets" ORVEX_LANG=en
"$exe" >"$work/log" 2>&1 &
game=$!

wait_for() {  # pattern, seconds
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    grep -q "$1" "$work/log" && return 0
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "$1" "$work/log"
}
fail() { echo "FAIL: $1"; echo "--- log"; cat "$work/log"; exit 1; }

wait_for "screen: enter boot" 20 || fail "the boot screen never started"
# The introduction is skipped with Enter once the sounds are loaded.
deadline=$((SECONDS + 60))
while ! grep -q "screen: enter menu" "$work/log"; do
  [ $SECONDS -lt $deadline ] || fail "never reached the main menu"
  kill -0 "$game" 2>/dev/null || fail "the program ended before the menu"
  xdotool key Return 2>/dev/null
  sleep 0.5
done
sleep 0.5
xdotool key Down 2>/dev/null
sleep 0.3
xdotool key Escape 2>/dev/null
for _ in $(seq 1 200); do
  kill -0 "$game" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$game" 2>/dev/null; then fail "Escape did not end the program"; fi
wait "$game"; rc=$?
game=""
[ $rc -eq 0 ] || fail "exit code $rc"
[ -f "$work/data/save.json" ] || fail "no save.json after leaving"
grep -q "window: " "$work/log" && grep -q "window: video driver x11" "$work/log" || fail "no x11 window"
echo "smoke: reached the menu and quit cleanly"
