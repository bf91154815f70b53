#!/usr/bin/env bash
# Starts the real program in a virtual X display with SDL's silent audio
# driver, reaches the main menu by keyboard and leaves it with Escape.
# Skips (exit 77) where no virtual display can be started.
set -uo pipefail
exe="$1"
assets="$2"
# shellcheck source=tests/smoke/lib.sh
. "$(dirname "$0")/lib.sh"
start_display

# Leaks are the unit tests' business; the X11 and D-Bus libraries under SDL
# keep allocations to the end of the process.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export DISPLAY="$display" SDL_AUDIODRIVER=dummy ORVEX_LOG=debug ORVEX_LOG_STYLE=never
export ORVEX_DATA_DIR="$work/data" ORVEX_ASSETS="$assets" ORVEX_LANG=en
"$exe" >"$work/log" 2>&1 &
game=$!

wait_for "screen: enter boot" 20 || fail "the boot screen never started"
enter_menu
sleep 0.5
key Down
sleep 0.3
key Escape
expect_exit 200
[ -f "$work/data/save.json" ] || fail "no save.json after leaving"
grep -q "window: " "$work/log" && grep -q "window: video driver x11" "$work/log" || fail "no x11 window"
echo "smoke: reached the menu and quit cleanly"
